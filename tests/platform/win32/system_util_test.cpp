/*
 * Runs the Win::Util helpers against real files, windows and child processes: resource strings and
 * streams, waiting with a message loop, starting programs, and finding the default browser and its
 * version. Tests lay out what they need in a temporary folder, the environment or the registry,
 * call the helper and compare its result. Those with a window share the counter g_dispatched,
 * which must be reset before messages are posted. Queued messages, hooks and the current folder
 * outlast a test, so they are cleared or restored before it ends.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include "platform/win32/Registry.h"
#include "platform/win32/SystemUtil.h"
#include "tests/platform/win32/win32_test_util.h"

namespace U = Win::Util;

TEST(ResourceStrings, FromTheTablesOfTheApplicationFolder)
{
    TempFolder app;
    // Covers a # line, a carriage return before the line end, a backslash and n that become a line
    // break, a value that itself holds =, and two lines without a usable number.
    app.Put("strings.txt", "# neutral\n100=Start\r\n101=Two\\nlines\n7=x=y\nbad line\n=9\n");
    app.Put("strings.0407.txt", "100=Anfang\n");
    EXPECT_EQ(U::LoadResourceStringFrom(app.Engine(), 100, 0x0407), Kelb::String("Anfang"));
    EXPECT_EQ(U::LoadResourceStringFrom(app.Engine(), 100, 0), Kelb::String("Start"));
    EXPECT_EQ(U::LoadResourceStringFrom(app.Engine(), 101, 0), Kelb::String("Two\nlines"));
    EXPECT_EQ(U::LoadResourceStringFrom(app.Engine(), 7, 0), Kelb::String("x=y"));
    // Number 101 exists only in the neutral table, and the lookup for 0x0407 does not fall back to
    // it.
    EXPECT_EQ(U::LoadResourceStringFrom(app.Engine(), 101, 0x0407), Kelb::String(""));
    EXPECT_EQ(U::LoadResourceStringFrom(app.Engine(), 5, 0), Kelb::String(""));
    EXPECT_EQ(U::LoadResourceStringFrom(app.Engine("none"), 100, 0), Kelb::String(""));
    // The program's own folder has no tables.
    EXPECT_EQ(U::LoadResourceString(100), Kelb::String(""));
}

TEST(ResourceStreams, ReadTheResourceFileByTypeAndName)
{
    TempFolder app;
    std::filesystem::create_directories(app.Native("resources/DATA"));
    app.Put("resources/DATA/17", "abc");
    app.Put("resources/DATA/level.bin", "xyz!");
    // MAKEINTRESOURCEA packs 17 into the pointer itself, so it must not be read as text; the
    // number becomes the file name 17.
    MemoryStream byId = U::OpenResourceStreamFrom(app.Engine(), MAKEINTRESOURCEA(17), "DATA");
    EXPECT_EQ(byId.GetSize(), 3u);
    EXPECT_EQ(byId.ReadU8(), u8('a'));
    MemoryStream byName = U::OpenResourceStreamFrom(app.Engine(), "level.bin", "DATA");
    EXPECT_EQ(byName.GetSize(), 4u);
    // Names that are empty, step to a parent or hold a separator give an empty stream, the same
    // result as a missing file.
    for (const char* bad : {"..", "../strings.txt", "a\\b", ""}) {
        EXPECT_EQ(U::OpenResourceStreamFrom(app.Engine(), bad, "DATA").GetSize(), 0u) << bad;
    }
    EXPECT_EQ(U::OpenResourceStreamFrom(app.Engine(), "level.bin", "..").GetSize(), 0u);
    EXPECT_EQ(U::OpenResourceStreamFrom(app.Engine(), "missing", "DATA").GetSize(), 0u);
}

namespace {

int g_dispatched = 0;

LRESULT CountingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER + 7)
        ++g_dispatched;
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HWND CountingWindow()
{
    WNDCLASSA cls {};
    cls.lpfnWndProc = &CountingProc;
    cls.lpszClassName = "SystemUtilCounting";
    // The class outlives the window, so a later call in the same process finds the name taken.
    // That failure can be ignored because the class already registered has the same procedure.
    RegisterClassA(&cls);
    return CreateWindowExA(0, "SystemUtilCounting", "Counting window 42", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                           nullptr);
}

} // namespace

TEST(WaitWithMessages, DispatchesWhileWaitingAndStopsAtQuit)
{
    HWND hwnd = CountingWindow();
    ASSERT_NE(hwnd, nullptr);
    g_dispatched = 0;
    PostMessageA(hwnd, WM_USER + 7, 0, 0);
    const DWORD start = GetTickCount();
    EXPECT_TRUE(U::WaitWithMessages(60));
    // The difference is unsigned, so it stays right when the tick count wraps to 0 in between.
    EXPECT_GE(GetTickCount() - start, 60u);
    EXPECT_EQ(g_dispatched, 1);

    // The wait must return false on the quit message and post it again with its code 5, so that an
    // outer message loop can end too. The peek below takes it out of the queue, or the next wait
    // on this thread would stop at it.
    PostQuitMessage(5);
    EXPECT_FALSE(U::WaitWithMessages(5000));
    MSG msg {};
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)); // posted again
    EXPECT_EQ(msg.wParam, 5u);

    EXPECT_EQ(U::FindWindowByTitle("window 42"), hwnd);
    EXPECT_EQ(U::FindWindowByTitle("Window 42"), nullptr);
    // The whole title is searched, however long.
    const std::string title = std::string(700, '-') + "tail 43";
    ASSERT_TRUE(SetWindowTextA(hwnd, title.c_str()));
    EXPECT_EQ(U::FindWindowByTitle("tail 43"), hwnd);
    DestroyWindow(hwnd);
}

namespace {

HHOOK g_filter = nullptr;

// Takes WM_USER + 8 away from the wait.
LRESULT FilterProc(int code, WPARAM wParam, LPARAM lParam)
{
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    // A nonzero answer tells the caller of the filters that the message is taken and must not be
    // dispatched.
    if (code == -1 && msg->message == WM_USER + 8)
        return 1;
    return CallNextHookEx(g_filter, code, wParam, lParam);
}

int g_endSession = 0;

LRESULT EndSessionProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ENDSESSION)
        ++g_endSession;
    return CountingProc(hwnd, message, wParam, lParam);
}

} // namespace

TEST(WaitWithMessages, EveryMessageGoesThroughTheFiltersAndIsDispatched)
{
    HWND hwnd = CountingWindow();
    ASSERT_NE(hwnd, nullptr);
    // Changes the procedure of this window only; the class keeps CountingProc for windows created
    // later.
    SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EndSessionProc));
    g_filter = SetWindowsHookExA(WH_MSGFILTER, &FilterProc, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_filter, nullptr);
    g_dispatched = g_endSession = 0;
    // WM_USER + 7 is posted last, so its count shows that neither WM_ENDSESSION nor the filtered
    // message ended the wait.
    PostMessageA(hwnd, WM_ENDSESSION, 1, 0);
    PostMessageA(hwnd, WM_USER + 8, 0, 0);
    PostMessageA(hwnd, WM_USER + 7, 0, 0);
    EXPECT_TRUE(U::WaitWithMessages(30));
    EXPECT_EQ(g_endSession, 1);
    EXPECT_EQ(g_dispatched, 1);
    MSG msg {};
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)); // the filtered one is gone too
    // The hook sits on the thread, not on the window, and would go on filtering later waits.
    UnhookWindowsHookEx(g_filter);
    DestroyWindow(hwnd);
}

TEST(RunProcess, ProgramPartAndItsFolder)
{
    struct Case {
        const char* line;
        const char* program;
        const char* folder;
    };
    // A quoted program runs to the closing quote, blanks included, an unquoted one to the first
    // blank. The folder loses its last separator, as in /bin, except at a root: /ziz gives / and
    // C:\ziz.exe gives C:\. A bare ziz has an empty folder.
    for (const Case& c : {Case {"\"/opt/my games/ziz\" -w", "/opt/my games/ziz", "/opt/my games"},
                          Case {"/bin/sh -c x", "/bin/sh", "/bin"}, Case {"/ziz", "/ziz", "/"},
                          Case {"\"C:\\ziz.exe\" a", "C:\\ziz.exe", "C:\\"}, Case {"ziz -x", "ziz", ""}}) {
        Kelb::String program, folder;
        U::SplitProgram(c.line, program, folder);
        EXPECT_EQ(program, Kelb::String(c.program)) << c.line;
        EXPECT_EQ(folder, Kelb::String(c.folder)) << c.line;
    }
}

namespace {

// Children of this process that are still there, running or ended but not reaped.
int ChildrenLeft()
{
    int count = 0;
    const std::string self = std::to_string(getpid());
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // Entries without a readable stat line are skipped: those that are no process, and
        // processes that ended since the listing. The name may itself hold blanks and brackets, so
        // the fields are counted from the last closing one.
        if (!std::getline(stat, line) || line.rfind(')') == std::string::npos)
            continue;
        // pid (name) state ppid ...
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state, parent;
        rest >> state >> parent;
        count += parent == self;
    }
    return count;
}

} // namespace

TEST(RunProcess, ProgramsThatEndAreReaped)
{
    ASSERT_EQ(ChildrenLeft(), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(U::RunProcess("/bin/true", 0));
    // Each ends at once; none may stay behind as a zombie.
    for (int tries = 0; tries < 500 && ChildrenLeft() > 0; ++tries)
        Sleep(10);
    EXPECT_EQ(ChildrenLeft(), 0);
}

TEST(RunProcess, StartsInTheProgramsFolderAndWaitsForTheExitCode)
{
    TempFolder dir;
    std::filesystem::create_directories(dir.Native("my tools"));
    const std::string script = dir.Native("my tools/tool.sh");
    dir.Put("my tools/tool.sh", "#!/bin/sh\npwd > \"$1\"\nexit 7\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    const std::string out = dir.Native("out.txt");
    HWND hwnd = CountingWindow();
    g_dispatched = 0;
    PostMessageA(hwnd, WM_USER + 7, 0, 0);
    i32 code = -1;
    // Both parts are quoted because the folder "my tools" holds a blank. The starting value -1
    // shows that the 7 came from the script.
    ASSERT_TRUE(U::RunProcessAndWait(("\"" + script + "\" \"" + out + "\"").c_str(), &code, 0));
    EXPECT_EQ(code, 7);
    EXPECT_EQ(g_dispatched, 1); // messages kept flowing
    std::ifstream in(out);
    std::string cwd;
    std::getline(in, cwd);
    EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::canonical(dir.Native("my tools")));
    EXPECT_FALSE(U::RunProcess("/no/such/program", 0));
    EXPECT_FALSE(U::RunProcessAndWait("", &code, 0));
    DestroyWindow(hwnd);
}

TEST(RunProcess, ARelativeProgramCountsFromTheCallersFolder)
{
    TempFolder dir;
    dir.Put("tools/tool.sh", "#!/bin/sh\npwd > \"$1\"\nexit 5\n");
    std::filesystem::permissions(dir.Native("tools/tool.sh"), std::filesystem::perms::owner_all);
    // A program named without a folder is the one in the caller's folder, not one on PATH.
    dir.Put("here.sh", "#!/bin/sh\nexit 6\n");
    std::filesystem::permissions(dir.Native("here.sh"), std::filesystem::perms::owner_all);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);
    i32 code = -1, here = -1;
    // The program is looked up from the caller's folder, but the script opens its argument while
    // running in tools, so ../waited.txt lands in the temporary folder itself.
    const bool waited = U::RunProcessAndWait("tools/tool.sh ../waited.txt", &code, 0);
    const bool started = U::RunProcess("tools\\tool.sh ../started.txt", 0);
    const bool bare = U::RunProcessAndWait("here.sh", &here, 0);
    // Goes back before the first ASSERT, which on failure would leave the test with the process
    // still in the temporary folder.
    std::filesystem::current_path(before);
    ASSERT_TRUE(waited);
    EXPECT_EQ(code, 5);
    ASSERT_TRUE(started);
    ASSERT_TRUE(bare);
    EXPECT_EQ(here, 6);
    // Both ran in the program's folder.
    for (int tries = 0; tries < 500 && dir.Get("started.txt").find('\n') == std::string::npos; ++tries)
        Sleep(10);
    // RunProcess does not wait for the script, so the loop above polls until started.txt has a
    // full line, not just until the file exists.
    for (const char* out : {"waited.txt", "started.txt"}) {
        std::ifstream in(dir.Native(out));
        std::string cwd;
        std::getline(in, cwd);
        EXPECT_EQ(std::filesystem::path(cwd), std::filesystem::canonical(dir.Native("tools"))) << out;
    }
}

TEST(SystemInfo, DefaultBrowserOfTheXdgSettings)
{
    UserFolders folders;
    ScopedEnv configDirs("XDG_CONFIG_DIRS", folders.dir.Native("etc"));
    ScopedEnv dataDirs("XDG_DATA_DIRS", folders.dir.Native("usr/local") + ":" + folders.dir.Native("usr"));
    // The variable is a list; its entry GNOME, in lower case, selects gnome-mimeapps.list, and
    // X-Test has no list here.
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "X-Test:GNOME");
    for (const char* folder : {"config", "etc", "share/applications", "usr/applications"})
        std::filesystem::create_directories(folders.dir.Native(folder));
    EXPECT_EQ(U::DefaultBrowser(), Kelb::String(""));
    // The applications installed, in the user's and the system's folders (one below a
    // sub-folder: "vendor-web.desktop" is "vendor/web.desktop").
    for (const char* file : {"usr/applications/system.desktop", "share/applications/data.desktop",
                             "usr/applications/vendor/web.desktop", "usr/local/applications/gnome.desktop"})
        folders.dir.Put(file, "[Desktop Entry]\nType=Application\n");

    // Each file below wins over the ones before it.
    struct Case {
        const char* file;
        const char* text;
        const char* browser;
    } cases[] = {
        {"usr/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=system.desktop\n",
         "system.desktop"},
        {"share/applications/mimeapps.list", "[Default Applications]\r\nx-scheme-handler/http = data.desktop\r\n",
         "data.desktop"},
        {"etc/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=no.desktop\n", "data.desktop"},
        {"config/mimeapps.list",
         "[Added Associations]\nx-scheme-handler/http=added.desktop\n"
         "[Default Applications]\ntext/html=html.desktop\nx-scheme-handler/http=;removed.desktop;vendor-web.desktop;\n",
         "vendor-web.desktop"},
        {"config/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/http=gnome.desktop\n",
         "gnome.desktop"},
        // Applications no longer installed are passed over, in a list and from list to list.
        {"config/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/http=removed.desktop;gone.desktop\n",
         "vendor-web.desktop"},
        {"config/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=removed.desktop\n", "data.desktop"},
        {"share/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=web.desktop\n",
         "system.desktop"},
    };
    // The files pile up from row to row, and a row that names a file again overwrites it. The
    // third row sets only https, so data.desktop stays. In the last three rows the lists lose
    // their installed entries: the search falls from config/gnome-mimeapps.list to
    // config/mimeapps.list, then past etc to share/applications, and at last to usr/applications,
    // since web.desktop is not the id of vendor/web.desktop.
    for (const Case& c : cases) {
        folders.dir.Put(c.file, c.text);
        EXPECT_EQ(U::DefaultBrowser(), Kelb::String(c.browser)) << c.file;
    }
}

// A list that is not a regular file is passed over and the next list is read: a pipe nobody
// writes is not waited on, and a device is not read without end.
TEST(SystemInfo, DefaultBrowserPassesOverWhatIsNoRegularFile)
{
    UserFolders folders;
    ScopedEnv configDirs("XDG_CONFIG_DIRS", folders.dir.Native("etc"));
    ScopedEnv dataDirs("XDG_DATA_DIRS", folders.dir.Native("usr"));
    ScopedEnv desktop("XDG_CURRENT_DESKTOP", "GNOME");
    for (const char* folder : {"config", "etc", "usr/applications"})
        std::filesystem::create_directories(folders.dir.Native(folder));
    folders.dir.Put("usr/applications/system.desktop", "[Desktop Entry]\nType=Application\n");
    folders.dir.Put("usr/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/http=system.desktop\n");
    const std::string pipe = folders.dir.Native("config/gnome-mimeapps.list");
    // Opening a pipe for reading normally blocks until someone opens it for writing, and /dev/zero
    // below has neither an end nor a line break.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folders.dir.Native("config/mimeapps.list"));
    std::filesystem::create_symlink("/dev/null", folders.dir.Native("etc/mimeapps.list"));
    auto found = std::async(std::launch::async, [] { return U::DefaultBrowser(); });
    if (found.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "DefaultBrowser waits on a pipe or reads a device without end";
        // The future of std::async joins its thread when destroyed, so returning from the test
        // would hang as well; _Exit ends the process without running destructors.
        std::_Exit(1);
    }
    EXPECT_EQ(found.get(), Kelb::String("system.desktop"));
}

TEST(SystemInfo, BrowserVersionOfTheRegistry)
{
    UserFolders folders;
    const char* const key = "SOFTWARE\\Microsoft\\Internet Explorer";
    EXPECT_EQ(U::InternetExplorerVersion(), 0);
    struct Case {
        const char* iVer;
        i32 code;
    } cases[] = {{"100", 1}, {"101", 2}, {"102", 2}, {"103", 3}, {"104", 0}, {"4294967396", 0}};
    // 4294967396 is 2^32 + 100: cut to 32 bits it would read as 100 and give 1, but it must give
    // 0, like the 104 before it.
    for (const Case& c : cases) {
        ASSERT_TRUE(Win::Registry::WriteString(HKEY_LOCAL_MACHINE, key, "IVer", c.iVer));
        EXPECT_EQ(U::InternetExplorerVersion(), c.code) << c.iVer;
    }
    // IVer still holds the last row's value, which alone gives 0; Version is preferred, and its
    // first number, 11, is the answer.
    ASSERT_TRUE(Win::Registry::WriteString(HKEY_LOCAL_MACHINE, key, "Version", "11.0.9600.18838"));
    EXPECT_EQ(U::InternetExplorerVersion(), 11);
    // A number beyond 32 bits is held at the largest, not wrapped.
    ASSERT_TRUE(Win::Registry::WriteString(HKEY_LOCAL_MACHINE, key, "Version", "4294967307.0"));
    // 4294967307 is 2^32 + 11, so wrapping would give the same 11 as the check before.
    EXPECT_EQ(U::InternetExplorerVersion(), 2147483647);
}
