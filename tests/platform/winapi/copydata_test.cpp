#include "fake_backend.h"
#include "platform/winapi/copydata.h"
#include "platform/winapi/icons.h"
#include "winapi.h"
#include "tests/ForkWhileBusy.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

// Flushes to the disk in the test program (files_test.cpp counts them).
extern std::atomic<int> g_fsyncs;

namespace {

struct Received {
    ULONG_PTR dwData = 0;
    std::string bytes;
};
std::vector<Received> g_received;

LRESULT CALLBACK Target(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COPYDATA) {
        const auto* cds = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        g_received.push_back({cds->dwData, std::string(static_cast<const char*>(cds->lpData), cds->cbData)});
        return 1;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

std::string ToolPath(const char* tool)
{
    const char* bin = std::getenv("ZIZ_BIN_DIR");
    return (bin && *bin ? std::string(bin) : winapi::detail::ProgramFolder() + "/../bin") + "/" + tool;
}

std::u16string W(const std::string& s)
{
    std::u16string out;
    for (unsigned char c : s) out += static_cast<char16_t>(c);
    return out;
}

// Starts a program with a command line; the process handle, or null.
HANDLE Start(const std::string& commandLine)
{
    std::u16string cmd = W(commandLine);
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
}

// Pumps messages until the process ends; its exit code, or -1 after the time-out.
long PumpUntilExit(HANDLE process, int ms = 10000)
{
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        Pump();
        if (WaitForSingleObject(process, 5) == WAIT_OBJECT_0) {
            Pump();
            DWORD code = 0;
            GetExitCodeProcess(process, &code);
            return static_cast<long>(code);
        }
    }
    TerminateProcess(process, 99);
    return -1;
}

// Sends one raw frame to a socket; the reply bytes read (0 or -1 when the peer closed or reset, -2: no connection).
ssize_t RawSend(const std::string& path, std::uint32_t size, const std::string& payload, std::int64_t* reply)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -2;
    }
    std::vector<std::uint8_t> f;
    auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) f.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(winapi::detail::kCopyDataMagic, 4);
    put(winapi::detail::kCopyDataVersion, 4);
    put(WM_COPYDATA, 4);
    put(0, 8);
    put(0, 8);
    put(size, 4);
    f.insert(f.end(), payload.begin(), payload.end());
    send(fd, f.data(), f.size(), MSG_NOSIGNAL);
    timeval tv{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ssize_t got = recv(fd, reply, sizeof *reply, MSG_WAITALL);
    close(fd);
    return got;
}

class CopyData : public FakeWindowTest {
protected:
    std::string runtime, oldRuntime;
    bool hadRuntime = false;
    HWND target = nullptr;
    std::string title;

    void SetUp() override
    {
        FakeWindowTest::SetUp();
        g_received.clear();
        char tmpl[] = "/tmp/winapi-run-XXXXXX";
        runtime = mkdtemp(tmpl); // mode 0700
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        hadRuntime = old != nullptr;
        if (old) oldRuntime = old;
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        WNDCLASSA wc{};
        wc.lpfnWndProc = Target;
        wc.lpszClassName = "CopyTarget";
        RegisterClassA(&wc);
        // Not ASCII: the tool gets the title as UTF-8, the window was made with a 1252 text.
        title = "Copy Target \xE9 " + std::to_string(getpid());
        target = CreateWindowExA(0, "CopyTarget", title.c_str(), 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    }
    void TearDown() override
    {
        FakeWindowTest::TearDown();
        if (hadRuntime) setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
        else unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtime);
    }
};

} // namespace

TEST_F(CopyData, AnotherProcessDeliversTextToTheWindowProcedure)
{
    ASSERT_NE(target, nullptr);
    std::string socket = winapi::detail::CopyDataSocketPath(target);
    ASSERT_FALSE(socket.empty());
    struct stat st;
    ASSERT_EQ(stat((runtime + "/ziz-winapi").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    HANDLE p = Start("\"" + ToolPath("sendtext") + "\" --data 7 \"" + title + "\" \"[set]Music.Volume=50\"");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(PumpUntilExit(p), 0);
    CloseHandle(p);
    ASSERT_EQ(g_received.size(), 1u);
    EXPECT_EQ(g_received[0].dwData, 7u);
    EXPECT_EQ(g_received[0].bytes, std::string("[set]Music.Volume=50\0", 21)); // with its terminating zero

    // Once the window is gone its socket is too.
    DestroyWindow(target);
    EXPECT_FALSE(fs::exists(socket));
    p = Start("\"" + ToolPath("sendtext") + "\" \"" + title + "\" x");
    EXPECT_EQ(PumpUntilExit(p), 1);
    CloseHandle(p);
}

TEST_F(CopyData, FindWindowReachesTheLogViewerOfAnotherProcess)
{
    // Outside ASCII: the viewer gets the title as UTF-8 and is found through either form of it.
    const std::string narrowTitle = "Viewer \xE9 " + std::to_string(getpid());
    EXPECT_EQ(FindWindowA(nullptr, narrowTitle.c_str()), nullptr);
    HANDLE p = Start("\"" + ToolPath("logviewer") + "\" --title \"" + narrowTitle + "\"");
    ASSERT_NE(p, nullptr);
    HWND viewer = nullptr;
    // A loaded machine (or a sanitizer build) may take a while to start the viewer.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!viewer && std::chrono::steady_clock::now() < until) {
        viewer = FindWindowA(nullptr, narrowTitle.c_str());
        if (!viewer) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(FindWindowA("wistrelviewer", narrowTitle.c_str()), viewer);
    EXPECT_EQ(FindWindowW(u"WistrelViewer", W(narrowTitle).c_str()), viewer);
    EXPECT_EQ(FindWindowA("OtherClass", narrowTitle.c_str()), nullptr);
    std::string line = "a line for the viewer\n";
    COPYDATASTRUCT cds{0, static_cast<DWORD>(line.size() + 1), line.data()};
    // The viewer answers once its message loop runs; a slow start can outlast one send's time-out.
    LRESULT answer = 0;
    until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answer == 0 && std::chrono::steady_clock::now() < until) {
        answer = SendMessageA(viewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    }
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(SendMessageA(viewer, WM_USER, 0, 0), 0); // nothing but WM_COPYDATA crosses
    TerminateProcess(p, 0);
    CloseHandle(p);
}

// An address entry that is no regular file is passed over: a pipe nobody writes is not waited
// on, and a device is not read without end.
TEST_F(CopyData, AnEntryThatIsNoRegularFileIsPassedOver)
{
    const std::string folder = winapi::detail::CopyDataFolder();
    ASSERT_FALSE(folder.empty());
    const std::string pipe = folder + "/w-pipe.info", device = folder + "/w-zero.info";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", device);
    auto found = std::async(std::launch::async, [] { return FindWindowA(nullptr, "no such window"); });
    if (found.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "an address entry is waited on or read without end";
        std::_Exit(1);
    }
    EXPECT_EQ(found.get(), nullptr);
    fs::remove(pipe);
    fs::remove(device);
}

TEST_F(CopyData, AnAddressOfAProcessNumberNoProcessCanHaveIsDropped)
{
    // Each number, read into 32 bits with a wrap, would name process 1, which is alive.
    const std::string folder = winapi::detail::CopyDataFolder();
    ASSERT_FALSE(folder.empty());
    for (const char* pid : {"4294967297", "99999999999999999999", "1x", " 1"}) {
        const std::string info = folder + "/w-stale.info";
        const std::string hexTitle = "7374616c65"; // "stale"
        {
            std::ofstream out(info);
            out << pid << "\n" << hexTitle << "\n" << hexTitle << "\n";
        }
        EXPECT_EQ(FindWindowA(nullptr, "stale"), nullptr) << pid;
        EXPECT_FALSE(fs::exists(info)) << pid;
    }
}

// A killed viewer's entry whose process number has since been given to another program (here:
// one that runs, this test's parent) is told by its socket, which takes no connection: both of
// its files are removed, and the live window of the same title behind it is the one found.
TEST_F(CopyData, AnEntryWhoseSocketIsDeadIsRemovedThoughItsNumberLives)
{
    const std::string folder = winapi::detail::CopyDataFolder();
    ASSERT_FALSE(folder.empty());
    const std::string viewerTitle = "Viewer killed " + std::to_string(getpid());
    // Listed before any live window's entry ("w" and a number).
    const std::string info = folder + "/w-killed.info", socketPath = folder + "/w-killed.sock";
    {
        std::string hexTitle, hexClass;
        for (unsigned char c : viewerTitle) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            hexTitle += two;
        }
        for (unsigned char c : std::string("WistrelViewer")) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            hexClass += two;
        }
        std::ofstream(info) << getppid() << "\n" << hexClass << "\n" << hexTitle << "\n";
        const int dead = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(bind(dead, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        close(dead); // the socket's file stays, and nothing listens on it
    }
    HANDLE p = Start("\"" + ToolPath("logviewer") + "\" --title \"" + viewerTitle + "\"");
    ASSERT_NE(p, nullptr);
    std::string line = "a line for the live viewer\n";
    COPYDATASTRUCT cds{0, static_cast<DWORD>(line.size() + 1), line.data()};
    LRESULT answer = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (answer == 0 && std::chrono::steady_clock::now() < until) {
        if (HWND viewer = FindWindowA(nullptr, viewerTitle.c_str()))
            answer = SendMessageA(viewer, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(answer, 1);
    EXPECT_FALSE(fs::exists(info));
    EXPECT_FALSE(fs::exists(socketPath));
    TerminateProcess(p, 0);
    CloseHandle(p);
}

TEST_F(CopyData, OversizedAndMalformedFramesAreDropped)
{
    std::string socket = winapi::detail::CopyDataSocketPath(target);
    ASSERT_FALSE(socket.empty());
    std::int64_t reply = 0;
    ssize_t got = -1;
    std::thread t([&] { got = RawSend(socket, winapi::detail::kMaxCopyData + 1, "x", &reply); });
    t.join();
    EXPECT_TRUE(got == 0 || got == -1) << got; // closed without an answer
    // A frame whose data stops short is dropped after the read time-out.
    std::thread t2([&] { got = RawSend(socket, 100, "short", &reply); });
    t2.join();
    Pump();
    EXPECT_TRUE(g_received.empty());
    // A good frame is answered once the main thread pumps its messages.
    std::thread t3([&] { got = RawSend(socket, 3, std::string("ok\0", 3), &reply); });
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (g_received.empty() && std::chrono::steady_clock::now() < until) Pump();
    t3.join();
    EXPECT_EQ(got, 8);
    EXPECT_EQ(reply, 1);
    ASSERT_EQ(g_received.size(), 1u);
}

TEST_F(CopyData, ASenderOfAnotherUserIsRefused)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(winapi::detail::PeerIsSameUser(pair[0]));
    close(pair[0]);
    close(pair[1]);
    if (geteuid() != 0) GTEST_SKIP() << "changing the user of a sender needs root";

    // Open the folder and socket to everyone, so that only the peer check stands in the way.
    std::string socket = winapi::detail::CopyDataSocketPath(target);
    ASSERT_EQ(chmod(runtime.c_str(), 0755), 0);
    ASSERT_EQ(chmod((runtime + "/ziz-winapi").c_str(), 0755), 0);
    ASSERT_EQ(chmod(socket.c_str(), 0666), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        std::int64_t reply = 0;
        ssize_t got = RawSend(socket, 5, std::string("evil\0", 5), &reply);
        _exit(got == -2 ? 4 : got == 8 ? 1 : 0);
    }
    int status = -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(child, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until) Pump();
    Pump();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3 no user change, 4 no connection, 1 answered";
    EXPECT_TRUE(g_received.empty());
}

// The address files live in the runtime folder, which does not outlive the session: they are
// written without a flush to the disk, at a window's start and at each change of its title.
TEST_F(CopyData, AddressFilesAreNotFlushedToTheDisk)
{
    const int before = g_fsyncs;
    HWND other = CreateWindowExA(0, "CopyTarget", "Another Target", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
    ASSERT_NE(other, nullptr);
    ASSERT_FALSE(winapi::detail::CopyDataSocketPath(other).empty());
    EXPECT_TRUE(SetWindowTextA(other, "Another Title"));
    EXPECT_EQ(g_fsyncs - before, 0);
    DestroyWindow(other);
}

// A child made by fork while another thread looks window addresses up looks them up too: the
// addresses' lock is never inherited taken.
TEST(CopyDataFork, AChildMadeWhileAnotherThreadLooksUpAddressesEnds)
{
    const ZizTest::ForkOutcome outcome = ZizTest::ForkWhileBusy(
        200, [] { winapi::detail::CopyDataSocketPath(nullptr); },
        [] { return winapi::detail::CopyDataSocketPath(nullptr).empty(); });
    EXPECT_EQ(outcome.stuck, 0);
    EXPECT_EQ(outcome.failed, 0);
}
