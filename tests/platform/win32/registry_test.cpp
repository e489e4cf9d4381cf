/*
 * Tests a registry emulation kept in a file, its wrappers in R, and the shell helpers that write
 * desktop entries. A test declares its folders object before the first registry call, because the
 * store's file, its lock and the shortcuts lie under that object's folders. Most tests then change
 * state through the wrappers and read it back the same way. Those on the store itself also write
 * its file by hand, or run a second program on it, to see what really reached the disk.
 * Hand-written stores come from KeyLine and TextLine, and Probe starts the second program, which
 * shares nothing with the test but the files.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <csignal>
#include <filesystem>
#include <future>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "foundation/LogCapture.h"
#include "foundation/FileUtil.h"
#include "platform/win32/Registry.h"
#include "platform/winapi/counters.h"
#include "tests/platform/win32/win32_test_util.h"

namespace R = Win::Registry;

namespace {

// Below HKEY_CURRENT_USER. Stores written by hand need the root's name in front of it, as their
// key lines hold full paths.
const char* const kKey = "Software\\Kelb Games\\Test";

// Writes a value of any type straight through the registry functions.
void Put(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size)
{
    // The wrappers write text and binary values only, so other types and odd sizes have to go in
    // here. The size is in bytes and is passed on unchecked, which lets a test store a value cut
    // off in the middle of a character. A failed ASSERT leaves only this function; the calling
    // test runs on.
    HKEY key = nullptr;
    std::u16string p = R::UTF8ToWide(path), n = R::UTF8ToWide(name);
    // Opens the key if it is there and creates it otherwise, so callers need not prepare the path.
    ASSERT_EQ(RegCreateKeyExW(root, p.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, n.c_str(), 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

} // namespace

// Covers how a value's stored type and length decide what the readers return, including reads that
// ask for another type or for fewer bytes than are stored.
TEST(Registry, ReadsByType)
{
    UserFolders folders;
    Kelb::String text;
    EXPECT_FALSE(R::ReadString(HKEY_CURRENT_USER, kKey, "missing", text));

    // Letters outside ASCII show that text is converted both ways: these 5 letters are 7 bytes in
    // UTF-8 and 10 in UTF-16.
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "Name", "Grüße"));
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "Name", text));
    EXPECT_EQ(text, Kelb::String("Grüße"));
    // A null name and an empty one mean the same unnamed default value of the key, so what is
    // written with one is read with the other.
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, nullptr, "default"));
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "", text));
    EXPECT_EQ(text, Kelb::String("default"));

    u32 word = 0x12345678;
    // Reading a number as text succeeds with an empty text. The result therefore tells that the
    // value exists, not that it held text.
    Put(HKEY_CURRENT_USER, kKey, "Word", REG_DWORD, &word, 4);
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "Word", text));
    EXPECT_EQ(text, Kelb::String(""));
    // Starts at a value that differs from the stored one, so an output left unset would show.
    u32 back = 1;
    EXPECT_TRUE(R::ReadDWord(HKEY_CURRENT_USER, kKey, "Word", &back));
    EXPECT_EQ(back, 0x12345678u);

    // Text without its terminating NUL, and an odd byte count: read up to the value's end only.
    const char16_t raw[] = {u'a', u'b', u'c'};
    // 5 bytes are two whole 16-bit characters and half of the third. The half is dropped, which
    // leaves "ab".
    Put(HKEY_CURRENT_USER, kKey, "Raw", REG_SZ, raw, 5);
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "Raw", text));
    EXPECT_EQ(text, Kelb::String("ab"));
    const char16_t multi[] = u"one\0two\0";
    // The array is 9 characters or 18 bytes: both words with their NULs and the one the literal
    // adds. A plain text read stops at the first NUL and gives "one".
    Put(HKEY_CURRENT_USER, kKey, "Multi", REG_MULTI_SZ, multi, sizeof(multi));
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "Multi", text));
    EXPECT_EQ(text, Kelb::String("one"));

    // Must be set before the read, since the variable is replaced when the value is read; the
    // stored text keeps its percent signs.
    ScopedEnv var("ZIZ_REG_TEST", "expanded");
    std::u16string expand = u"[%ZIZ_REG_TEST%]";
    // The size counts the terminating NUL and is in bytes: (16 + 1) * 2 = 34.
    Put(HKEY_CURRENT_USER, kKey, "Expand", REG_EXPAND_SZ, expand.c_str(), DWORD((expand.size() + 1) * 2));
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "Expand", text));
    EXPECT_EQ(text, Kelb::String("[expanded]"));

    u8 bytes[6] = {1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(R::WriteBinary(HKEY_CURRENT_USER, kKey, "Bin", bytes, 6));
    u8 small[4] = {9, 9, 9, 9};
    // Asks for 3 of the 6 stored bytes. A value longer than the buffer is no error: its front is
    // copied and the rest left out.
    EXPECT_TRUE(R::ReadBinary(HKEY_CURRENT_USER, kKey, "Bin", small, 3));
    EXPECT_EQ(small[2], 3);
    EXPECT_EQ(small[3], 9); // beyond the size given: untouched
}

// The steps build on each other: a key can go only after its sub-keys, and each deletion is
// checked by the state it leaves.
TEST(Registry, DeletingValuesAndKeys)
{
    UserFolders folders;
    // A key that was never made counts as empty, so this result does not prove that the key
    // exists.
    EXPECT_TRUE(R::IsKeyEmpty(HKEY_CURRENT_USER, kKey));
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "v", "1"));
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, "Software\\Kelb Games\\Test\\Sub", "v", "1"));
    EXPECT_FALSE(R::IsKeyEmpty(HKEY_CURRENT_USER, kKey));
    EXPECT_FALSE(R::DeleteKey(HKEY_CURRENT_USER, kKey)); // has a sub-key
    // This key still holds the value "v" and is deleted all the same: values do not keep a key
    // from being deleted, only sub-keys do.
    EXPECT_TRUE(R::DeleteKey(HKEY_CURRENT_USER, "Software\\Kelb Games\\Test\\Sub"));
    EXPECT_TRUE(R::DeleteValue(HKEY_CURRENT_USER, kKey, "v"));
    // Deleting a value that is gone reports failure, so the result tells whether something was
    // removed.
    EXPECT_FALSE(R::DeleteValue(HKEY_CURRENT_USER, kKey, "v"));
    EXPECT_TRUE(R::IsKeyEmpty(HKEY_CURRENT_USER, kKey));
    // The keys on the way to the shell folders have sub-keys, so none of them is deleted.
    for (const char* path : {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer",
                             "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"})
        EXPECT_FALSE(R::DeleteKey(HKEY_CURRENT_USER, path)) << path;
}

// Counters are decimal texts below "Software\" in either root. Incrementing returns the new count;
// decrementing returns true once no counter is left, and false while one remains.
TEST(Registry, Counters)
{
    UserFolders folders;
    Kelb::String text;
    for (bool perUser : {true, false}) {
        HKEY root = perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
        // The root not counted in, read to show that the per-user and the machine-wide counter of
        // the same name are kept apart.
        HKEY other = perUser ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        // A missing counter counts as 0, so the first increment stores and returns 1.
        EXPECT_EQ(R::IncrementCounter("ZizCount", "Runs", perUser), 1);
        EXPECT_TRUE(R::ReadString(root, "Software\\ZizCount", "Runs", text));
        EXPECT_EQ(text, Kelb::String("1"));
        EXPECT_FALSE(R::ReadString(other, "Software\\ZizCount", "Runs", text));

        ASSERT_TRUE(R::WriteString(root, "Software\\ZizCount", "Runs", "41"));
        EXPECT_EQ(R::IncrementCounter("ZizCount", "Runs", perUser), 42);
        ASSERT_TRUE(R::WriteString(root, "Software\\ZizCount", "Runs", "2"));
        // 2 becomes 1, so the counter lives on and the result is false. The next decrement would
        // reach 0 and removes the value instead of storing "0".
        EXPECT_FALSE(R::DecrementCounter("ZizCount", "Runs", perUser));
        EXPECT_TRUE(R::ReadString(root, "Software\\ZizCount", "Runs", text));
        EXPECT_EQ(text, Kelb::String("1"));
        EXPECT_TRUE(R::DecrementCounter("ZizCount", "Runs", perUser));
        EXPECT_FALSE(R::ReadString(root, "Software\\ZizCount", "Runs", text));
        EXPECT_TRUE(R::IsKeyEmpty(root, "Software\\ZizCount"));
        // Nothing is there to count down. That gives true as well, the same answer as for a
        // counter that has just run out.
        EXPECT_TRUE(R::DecrementCounter("ZizCount", "Runs", perUser));

        // The largest counter stays where it is.
        ASSERT_TRUE(R::WriteString(root, "Software\\ZizCount", "Runs", "2147483647"));
        // 2147483647 is the largest 32-bit signed number; one more would wrap to a negative count.
        EXPECT_EQ(R::IncrementCounter("ZizCount", "Runs", perUser), 2147483647);
        EXPECT_TRUE(R::ReadString(root, "Software\\ZizCount", "Runs", text));
        EXPECT_EQ(text, Kelb::String("2147483647"));
        // Texts beyond 32 bits are held at the ends of the range, not wrapped.
        struct Beyond {
            // The stored text, then what an increment returns, then the text a decrement leaves. A
            // null there means the decrement removed the value.
            const char* text;
            i32 incremented;
            const char* decremented;
        };
        // "-99999999999" is held at -2147483648, so an increment gives -2147483647, and a
        // decrement ends at or below zero and removes the value. "4294967297" is 2^32 + 1 and
        // would be 1 if only its low 32 bits were kept. The last text has 23 digits and does not
        // fit 64 bits either, so reading it into a wider integer is not enough.
        for (const Beyond& b : {Beyond {"-99999999999", -2147483647, nullptr},
                                Beyond {"2147483648", 2147483647, "2147483646"},
                                Beyond {"4294967297", 2147483647, "2147483646"},
                                Beyond {"99999999999", 2147483647, "2147483646"},
                                Beyond {"99999999999999999999999", 2147483647, "2147483646"}}) {
            ASSERT_TRUE(R::WriteString(root, "Software\\ZizCount", "Runs", b.text));
            EXPECT_EQ(R::IncrementCounter("ZizCount", "Runs", perUser), b.incremented) << b.text;
            // Written again because the increment above has replaced the text, and the decrement
            // must start from the same one.
            ASSERT_TRUE(R::WriteString(root, "Software\\ZizCount", "Runs", b.text));
            EXPECT_EQ(R::DecrementCounter("ZizCount", "Runs", perUser), b.decremented == nullptr) << b.text;
            EXPECT_EQ(R::ReadString(root, "Software\\ZizCount", "Runs", text), b.decremented != nullptr) << b.text;
            // The text is shared by all rounds, so the empty result also shows that a failed read
            // clears its output instead of leaving the previous round's text.
            EXPECT_EQ(text, Kelb::String(b.decremented ? b.decremented : "")) << b.text;
        }
        EXPECT_TRUE(R::DeleteKey(root, "Software\\ZizCount"));
    }
}

// Checks that the copy in memory is taken back when the file cannot be written. Otherwise this
// program would see changes that no other program, and no later run, ever gets.
TEST(Registry, AChangeThatCannotBeSavedChangesNothing)
{
    UserFolders folders;
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "Kept", "old"));
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, "Software\\Kelb Games\\Gone", "v", "1"));
    // A folder where the store's file is replaced: every save fails, also for the superuser.
    const std::string file = folders.dir.Native("config") + "/Kelb Games/registry";
    // The file has to go first, as no folder can be created where a regular file stands. Both
    // values must have been written before this point.
    std::filesystem::remove(file);
    std::filesystem::create_directories(file + "/blocked");

    // One attempt for each kind of change: a value replaced, a value added, a key created, a value
    // deleted, a key deleted.
    EXPECT_FALSE(R::WriteString(HKEY_CURRENT_USER, kKey, "Kept", "new"));
    EXPECT_FALSE(R::WriteString(HKEY_CURRENT_USER, kKey, "Added", "x"));
    EXPECT_FALSE(R::WriteString(HKEY_CURRENT_USER, "Software\\Kelb Games\\New", "v", "x"));
    EXPECT_FALSE(R::DeleteValue(HKEY_CURRENT_USER, kKey, "Kept"));
    EXPECT_FALSE(R::DeleteKey(HKEY_CURRENT_USER, "Software\\Kelb Games\\Gone"));

    Kelb::String text;
    // The store's file has been removed above, so these values can only come from memory; they
    // must be those from before the failed changes.
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "Kept", text));
    EXPECT_EQ(text, Kelb::String("old"));
    EXPECT_FALSE(R::ReadString(HKEY_CURRENT_USER, kKey, "Added", text));
    EXPECT_TRUE(R::IsKeyEmpty(HKEY_CURRENT_USER, "Software\\Kelb Games\\New"));
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, "Software\\Kelb Games\\Gone", "v", text));
    EXPECT_EQ(text, Kelb::String("1"));
}

// Registering links an extension to a document type and its open command; the test follows that
// link and then takes it back.
TEST(Registry, FileTypes)
{
    UserFolders folders;
    EXPECT_FALSE(R::IsFileTypeRegistered(".zlv", "ZizLevel"));
    R::RegisterFileType(".zlv", "ZizLevel", "icon.ico", "ziz.exe \"%1\"");
    // Asked with the type in lower case: the names are compared without regard to case.
    EXPECT_TRUE(R::IsFileTypeRegistered(".zlv", "zizlevel"));
    Kelb::String text;
    // The command is the unnamed default value of its key, hence the null name. Its quotes and the
    // %1 are stored as given.
    EXPECT_TRUE(R::ReadString(HKEY_CLASSES_ROOT, "ZizLevel.Document\\shell\\open\\command", nullptr, text));
    EXPECT_EQ(text, Kelb::String("ziz.exe \"%1\""));
    EXPECT_TRUE(R::UnregisterFileType(".zlv", "ZizLevel"));
    // Nothing is left to remove the second time, and the result says so.
    EXPECT_FALSE(R::UnregisterFileType(".zlv", "ZizLevel"));
}

// Two ways lead to the same folder, the registry's shell folder values and the path helpers, and
// they must not drift apart.
TEST(Registry, ShellFoldersAgreeWithTheUserDataFolder)
{
    UserFolders folders;
    EXPECT_EQ(Win::Util::ShellFolderPath("AppData", true), Win::Util::AppDataPath());
    EXPECT_EQ(Win::Util::ShellFolderPath("AppData", false), Win::Util::CommonAppDataPath());
    // An unknown name gives an empty path and no other sign of failure, so callers have to check
    // for it before appending to the path.
    EXPECT_EQ(Win::Util::ShellFolderPath("NoSuchFolder", true), Kelb::String(""));
    EXPECT_EQ(Win::Util::CurrentVersionPath("NoSuchValue"), Kelb::String(""));
    ASSERT_TRUE(R::WriteString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir",
                               "\\opt"));
    // Stored without a separator at its end and returned with one, so a file name can be appended
    // directly.
    EXPECT_EQ(Win::Util::CurrentVersionPath("ProgramFilesDir"), Kelb::String("\\opt\\"));
    EXPECT_TRUE(Win::Util::CreateProgramsSubFolder("Ziz", true));
    EXPECT_TRUE(Win::Util::DirectoryExists(Win::Util::ProgramsFolderPath(true) + "\\Ziz"));
}

// Empty input must come back empty in both directions, without a stray NUL; the last line converts
// there and back.
TEST(Registry, EmptyConversions)
{
    EXPECT_TRUE(R::UTF8ToWide("").empty());
    EXPECT_EQ(R::WideToUTF8(u""), Kelb::String(""));
    EXPECT_EQ(R::WideToUTF8(R::UTF8ToWide("Ziz Wendrel ä")), Kelb::String("Ziz Wendrel ä"));
}

namespace {

std::string ReadAll(const std::string& path)
{
    // A file that is missing or cannot be opened reads as an empty text, so a shortcut that was
    // not written fails the comparisons instead of stopping the test.
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Follows one entry through creation, replacement and the choice of its folder, then checks the
// names and arguments that must be refused.
TEST(Registry, ShortcutsAreDesktopEntriesInTheUsersFolders)
{
    UserFolders folders;
    // The desktop folder is looked for below HOME, both by default and through "$HOME" in the
    // folder settings, so it must point into the test's folders.
    ScopedEnv home("HOME", folders.dir.Native("home"));
    const std::string programs = folders.dir.Native("share") + "/applications/Ziz Wendrel.desktop";
    const std::string desktop = folders.dir.Native("home") + "/Desktop/Ziz Wendrel.desktop";

    // Backslashes in the target become slashes, and Path is the target's folder. Target and
    // arguments are quoted word by word, so the blank in "ziz games" does not split the program's
    // name. The 3 leaves no trace in the entry.
    ASSERT_TRUE(Win::Util::CreateProgramsShortcut("Ziz Wendrel", "\\opt\\ziz games\\ziz", "-w", "/opt/icon.png", 3, true));
    EXPECT_EQ(ReadAll(programs), "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Ziz Wendrel\n"
                                 "Exec=\"/opt/ziz games/ziz\" \"-w\"\nPath=/opt/ziz games\nIcon=/opt/icon.png\n"
                                 "Terminal=false\n");
    EXPECT_EQ(std::filesystem::status(programs).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::owner_exec);
    // The same name again replaces the entry; characters that keep a meaning in Exec are escaped.
    ASSERT_TRUE(Win::Util::CreateProgramsShortcut("Ziz Wendrel", "/opt/a$b\"c/ziz", "--level 100%", "", 0, true));
    const std::string replaced = ReadAll(programs);
    // Two layers of escaping add up: quoting in Exec puts a backslash before $ and ", and a
    // backslash in a value is itself written twice, so the file holds two before each. A percent
    // sign starts a field code in Exec and is doubled instead: 100% becomes 100%%.
    EXPECT_NE(replaced.find("Exec=\"/opt/a\\\\$b\\\\\"c/ziz\" \"--level\" \"100%%\"\n"), std::string::npos) << replaced;
    // An empty icon leaves the line out altogether instead of writing a key without a value.
    EXPECT_EQ(replaced.find("Icon="), std::string::npos);

    ASSERT_TRUE(Win::Util::CreateDesktopShortcut("Ziz Wendrel", "/opt/ziz/ziz", "", 0, true));
    EXPECT_NE(ReadAll(desktop).find("Exec=\"/opt/ziz/ziz\"\n"), std::string::npos);
    // The desktop folder of the user's folder settings.
    std::filesystem::create_directories(folders.dir.Native("config"));
    // The comment line has to be skipped and $HOME replaced by the folder set above.
    folders.dir.Put("config/user-dirs.dirs", "# made by the desktop\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
    ASSERT_TRUE(Win::Util::CreateDesktopShortcut("Ziz Wendrel", "/opt/ziz/ziz", "", 0, true));
    EXPECT_TRUE(std::filesystem::exists(folders.dir.Native("home") + "/Schreibtisch/Ziz Wendrel.desktop"));
    // Escaped characters of the folder settings are taken as they are.
    folders.dir.Put("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/My \\\"Desk\\\" top\"\n");
    ASSERT_TRUE(Win::Util::CreateDesktopShortcut("Ziz Wendrel", "/opt/ziz/ziz", "", 0, true));
    EXPECT_TRUE(std::filesystem::exists(folders.dir.Native("home") + "/My \"Desk\" top/Ziz Wendrel.desktop"));
    // No all-users desktop folder is recorded.
    EXPECT_FALSE(Win::Util::CreateDesktopShortcut("Ziz Wendrel", "/opt/ziz/ziz", "", 0, false));

    // A line break would add keys of its own; a separator would leave the folder.
    EXPECT_FALSE(Win::Util::CreateProgramsShortcut("Bad\nExec=rm", "/opt/ziz/ziz", "", "", 0, true));
    EXPECT_FALSE(Win::Util::CreateProgramsShortcut("Ziz", "/opt/ziz/ziz", "-w\nExec=x", "", 0, true));
    EXPECT_FALSE(Win::Util::CreateProgramsShortcut("../Ziz", "/opt/ziz/ziz", "", "", 0, true));
    // From the applications folder, "../Ziz" would have landed here, one level up.
    EXPECT_FALSE(std::filesystem::exists(folders.dir.Native("share") + "/Ziz.desktop"));
}

// Folder settings that are no regular file are passed over: a pipe nobody writes is not waited
// on, and a device is not read without end; the desktop is then "Desktop" in the home folder.
TEST(Registry, FolderSettingsThatAreNoRegularFileArePassedOver)
{
    UserFolders folders;
    ScopedEnv home("HOME", folders.dir.Native("home"));
    std::filesystem::create_directories(folders.dir.Native("config"));
    const std::string settings = folders.dir.Native("config") + "/user-dirs.dirs";
    for (const char* kind : {"a pipe", "a link to /dev/zero"}) {
        SCOPED_TRACE(kind);
        // Clears what the previous round put there; in the first round there is nothing to remove,
        // which is no error.
        std::filesystem::remove(settings);
        if (std::string(kind) == "a pipe")
            ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
        else
            std::filesystem::create_symlink("/dev/zero", settings);
        // Runs in a thread of its own, because a call that blocks on the pipe or reads the device
        // could not be stopped from here.
        auto made = std::async(std::launch::async, [] {
            return Win::Util::CreateDesktopShortcut("Ziz Wendrel", "/opt/ziz/ziz", "", 0, true);
        });
        if (made.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the folder settings are waited on or read without end";
            // Returning is no way out: the destructor of a future made by std::async waits for its
            // thread, which would hang the test on the very call that does not end. Leaving the
            // process at once avoids that.
            std::_Exit(1);
        }
        EXPECT_TRUE(made.get());
        EXPECT_TRUE(std::filesystem::exists(folders.dir.Native("home") + "/Desktop/Ziz Wendrel.desktop"));
    }
}

// Arguments arrive as one command line, are split into words, and each word is quoted on its own
// in Exec.
TEST(Registry, ShortcutArgumentsAreQuotedWords)
{
    UserFolders folders;
    const std::string entry = folders.dir.Native("share") + "/applications/Ziz.desktop";
    struct Case {
        const char* target;
        const char* arguments;
        // Read these through the C++ escapes: C:\Games ends up with four backslashes, doubled once
        // by the quoting and again as a value. Quotes group "two words" into one word, and ""
        // stays as an empty word. An apostrophe, & and ; need no escape inside the quotes. A
        // target directly below the root has "/" as its Path.
        const char* exec; // as written in the file
    } cases[] = {
        {"/opt/ziz/ziz", "--title it's", "Exec=\"/opt/ziz/ziz\" \"--title\" \"it's\"\n"},
        {"/opt/ziz/ziz", "--dir C:\\Games", "Exec=\"/opt/ziz/ziz\" \"--dir\" \"C:\\\\\\\\Games\"\n"},
        {"/opt/ziz/ziz", "--cheat a&b;c", "Exec=\"/opt/ziz/ziz\" \"--cheat\" \"a&b;c\"\n"},
        {"/opt/ziz/ziz", "--home $HOME", "Exec=\"/opt/ziz/ziz\" \"--home\" \"\\\\$HOME\"\n"},
        {"/opt/ziz/ziz", "\"two words\" `x` \"\"", "Exec=\"/opt/ziz/ziz\" \"two words\" \"\\\\`x\\\\`\" \"\"\n"},
        {"/ziz", "", "Exec=\"/ziz\"\nPath=/\n"},
    };
    for (const Case& c : cases) {
        // Each round writes the same name, so the entry read next is always the one just replaced.
        ASSERT_TRUE(Win::Util::CreateProgramsShortcut("Ziz", c.target, c.arguments, "", 0, true)) << c.arguments;
        const std::string text = ReadAll(entry);
        EXPECT_NE(text.find(c.exec), std::string::npos) << c.arguments << "\n" << text;
    }
}

// Puts one unfit character at a time into each text of an entry and checks that the call fails
// before it touches the entry already there.
TEST(Registry, ShortcutsRefuseTextsTheFormatCannotHold)
{
    TempFolder dir;
    const Kelb::String folder = dir.Engine();
    const std::string entry = dir.Native("Ziz.desktop");
    auto with = [](const char* text, char c) {
        std::string s = text;
        // Inserted in the middle, so trimming the ends cannot hide it: "Ziz" becomes "Z", the
        // character, "iz". The length is passed on explicitly, or a NUL would end the text early
        // and go unnoticed.
        s.insert(s.size() / 2, 1, c);
        return Kelb::String(s.c_str(), u32(s.size()));
    };
    ASSERT_TRUE(Win::Util::CreateShortcut(folder, "Ziz", "/opt/ziz/ziz", "/opt/ziz.png", 0, "-w"));
    // The entry every refused call is measured against; it has to exist before the loop.
    const std::string good = ReadAll(entry);
    // NUL cannot be written at all; the other control characters have no escape in a value,
    // and desktops refuse an entry with bytes that are not UTF-8.
    for (char c : {'\0', '\x1b', '\x7f', '\a', '\x01', '\x1f', '\xff', '\xe9', '\x80', '\xc3'}) {
        // One case per text, with the others valid, so a refusal can only be due to that text.
        // Among the bytes tried, 0xff occurs nowhere in UTF-8, 0x80 is a continuation byte without
        // a start, and 0xe9 and 0xc3 start a character that the next letter does not continue.
        struct Case {
            Kelb::String name, target, icon, arguments;
        } cases[] = {
            {with("Ziz", c), "/opt/ziz/ziz", "", ""},
            {"Ziz", with("/opt/ziz/ziz", c), "", ""},
            {"Ziz", with("/ziz-game", c), "", ""},
            {"Ziz", "/opt/ziz/ziz", with("/opt/ziz.png", c), ""},
            {"Ziz", "/opt/ziz/ziz", "", with("-w -x", c)},
        };
        for (const Case& k : cases) {
            EXPECT_FALSE(Win::Util::CreateShortcut(folder, k.name, k.target, k.icon, 0, k.arguments)) << int(c);
            EXPECT_EQ(ReadAll(entry), good) << int(c); // the entry there is left as it was
        }
    }
    // The folder needs the same check as the entry's texts: cut off at the NUL, it would name a
    // different folder.
    const Kelb::String folderWithNul = with(dir.Engine().CStr(), '\0');
    EXPECT_FALSE(Win::Util::CreateShortcut(folderWithNul, "Ziz", "/opt/ziz/ziz", "", 0, ""));
    // UTF-8 is written as it is.
    ASSERT_TRUE(Win::Util::CreateShortcut(folder, "Z\xc3\xadz", "/opt/z\xc3\xadz/ziz", "", 0, "--name W\xc3\xa9ndrel"));
    EXPECT_NE(ReadAll(dir.Native("Z\xc3\xadz.desktop")).find("Name=Z\xc3\xadz\n"), std::string::npos);
    // A tab is escaped.
    ASSERT_TRUE(Win::Util::CreateShortcut(folder, "Ziz\tWendrel", "/opt/ziz/ziz", "", 0, ""));
    // Only the value is escaped; the file's name holds the tab itself.
    EXPECT_NE(ReadAll(dir.Native("Ziz\tWendrel.desktop")).find("Name=Ziz\\tWendrel\n"), std::string::npos);
}

// An entry left by an earlier installation must not mix with the new one, so a value the new entry
// does not write is planted first.
TEST(Registry, UninstallEntryIsMadeAnew)
{
    UserFolders folders;
    const char* const key = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\ZizWendrel";
    ASSERT_TRUE(R::WriteString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "x", "y"));
    ASSERT_TRUE(R::WriteString(HKEY_LOCAL_MACHINE, key, "Stale", "old"));
    ASSERT_TRUE(R::WriteUninstallEntry("ZizWendrel", "Ziz Wendrel", "\"/opt/ziz/uninstall\" -q"));
    Kelb::String text;
    ASSERT_TRUE(R::ReadString(HKEY_LOCAL_MACHINE, key, "DisplayName", text));
    EXPECT_EQ(text, Kelb::String("Ziz Wendrel"));
    ASSERT_TRUE(R::ReadString(HKEY_LOCAL_MACHINE, key, "UninstallString", text));
    EXPECT_EQ(text, Kelb::String("\"/opt/ziz/uninstall\" -q"));
    // Overwriting value by value would have kept this one; it is gone because the key is made
    // afresh.
    EXPECT_FALSE(R::ReadString(HKEY_LOCAL_MACHINE, key, "Stale", text));
    // The name becomes a single key below Uninstall. An empty one would mean Uninstall itself, and
    // a backslash would lead one key deeper.
    for (const char* bad : {"", "..", "a\\b", "a/b"}) {
        EXPECT_FALSE(R::WriteUninstallEntry(bad, "x", "y")) << bad;
    }
}

namespace {

// Runs the other program on the store with these arguments; its exit code.
int Probe(std::vector<std::string> args)
{
    // Found next to the running test program through /proc/self/exe, so the current folder does
    // not matter.
    const std::string program = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "registry_probe").string();
    args.insert(args.begin(), program);
    // These pointers lead into the strings of args, which must not be changed or moved until the
    // program has been started. The program's own path was put in front as its first argument.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // The current environment is handed on, so variables changed by the test reach the program as
    // well.
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return -1;
    int status = 0;
    // A signal may interrupt the wait, which is no result yet, so it is repeated.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal gives -1, as does one that could not be started, so neither is
    // mistaken for the 0 the tests expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names, paths and data stand in the store's file as two lower-case digits per byte: "A" is 41.
std::string HexOf(const std::string& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, because a negative char from a UTF-8 byte would give an index outside the digits.
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    // An empty field would leave nothing between the blanks of a line, so a dash stands for it.
    return out.empty() ? "-" : out;
}

// A REG_SZ value line of the store's file.
std::string TextLine(const std::string& name, const std::string& ascii)
{
    // Each character is followed by a zero byte, which is UTF-16 with the low byte first and right
    // for ASCII only. The terminating NUL belongs to the data: name "A" with text "a" gives "v 1
    // 41 61000000".
    std::string utf16;
    for (char c : ascii + '\0') {
        utf16 += c;
        utf16 += '\0';
    }
    return "v 1 " + HexOf(name) + " " + HexOf(utf16) + "\n";
}

// Holds the full path with the root's name. The value lines after it belong to this key until the
// next key line.
std::string KeyLine(const std::string& path)
{
    return "k " + HexOf(path) + "\n";
}

} // namespace

// Fills the store until a write is refused. Were the file allowed to outgrow what the reader
// takes, the next program would lose part of it.
TEST(RegistryStore, TheWriterRefusesWhatTheReaderWouldNotTakeBack)
{
    UserFolders folders;
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, "Software\\Kelb Games\\Other", "Small", "kept"));
    // Each value is within the value limit; together, hex-coded, they pass the file's.
    const std::vector<u8> big(1 << 20, 0xAB);
    // Also the number of the first value refused, as the names count up from Big0. Each value is 1
    // MiB and takes 2 MiB of hex digits in the file.
    int written = 0;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "Big" + std::to_string(i);
        if (!R::WriteBinary(HKEY_CURRENT_USER, kKey, name.c_str(), big.data(), u32(big.size())))
            break;
        ++written;
    }
    ASSERT_GT(written, 0);
    // Eight values would need 16 MiB of digits alone, so the limit has to be met before that.
    ASSERT_LT(written, 8);
    // The refused value is not kept in memory either.
    u8 first = 0;
    EXPECT_FALSE(R::ReadBinary(HKEY_CURRENT_USER, kKey, ("Big" + std::to_string(written)).c_str(), &first, 1));
    EXPECT_TRUE(R::ReadBinary(HKEY_CURRENT_USER, kKey, "Big0", &first, 1));
    EXPECT_EQ(first, 0xAB);
    // The next program reads the whole store.
    EXPECT_EQ(Probe({"expect", "Software\\Kelb Games\\Other", "Small", "kept"}), 0);
    // Smaller changes still fit.
    EXPECT_TRUE(R::DeleteValue(HKEY_CURRENT_USER, kKey, "Big0"));
    EXPECT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "After", "yes"));
    EXPECT_EQ(Probe({"expect", kKey, "After", "yes"}), 0);
}

// The store's file is written by hand here, with damage in the middle, so that the good lines
// after it show whether reading went on.
TEST(RegistryStore, AReaderSkipsBadLinesAndKeepsTheRest)
{
    UserFolders folders;
    const std::string file = folders.dir.Native("config") + "/Kelb Games/registry";
    const std::string test = std::string("HKEY_CURRENT_USER\\") + kKey;
    std::string text = "zizreg 1\n" + KeyLine(test) + TextLine("A", "a");
    // "zz" is no hex, so only this line is dropped.
    text += "v 1 " + HexOf("Bad") + " zz\n";
    // 2 * (2^20 + 1) digits are 1048577 bytes, one more than the longest value accepted.
    text += "v 3 " + HexOf("Huge") + " " + std::string(2 * ((1 << 20) + 1), 'a') + "\n";
    text += TextLine("B", "b");
    // The values of a key that cannot be read belong to no other key.
    text += "k zz\n" + TextLine("Orphan", "o");
    // A readable key line ends the stretch that is skipped, and values count again from here.
    text += KeyLine(test + "\\Sub") + TextLine("C", "c");
    folders.dir.Put("config/Kelb Games/registry", text);

    Kelb::String value;
    for (const auto& [key, name, expected] : {std::tuple {kKey, "A", "a"}, std::tuple {kKey, "B", "b"},
                                              std::tuple {"Software\\Kelb Games\\Test\\Sub", "C", "c"}}) {
        EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, key, name, value)) << name;
        EXPECT_EQ(value, Kelb::String(expected)) << name;
    }
    // "Orphan" is looked for in the key that came before the unreadable one, where it would end up
    // if the bad key line were simply ignored.
    for (const char* name : {"Bad", "Huge", "Orphan"})
        EXPECT_FALSE(R::ReadString(HKEY_CURRENT_USER, kKey, name, value)) << name;

    // A file larger than the store may be keeps what lies within the limit.
    text = "zizreg 1\n" + KeyLine(test) + TextLine("A", "first");
    // Nine values of 2 MiB of digits each make more than 18 MiB of text. "A" stands at the front
    // and so lies within the limit.
    for (int i = 0; i < 9; ++i)
        text += "v 3 " + HexOf("Pad" + std::to_string(i)) + " " + std::string(2 << 20, 'b') + "\n";
    folders.dir.Put("config/Kelb Games/registry", text);
    // The file was replaced behind the registry's back and "A" has a new text, so an answer from
    // the earlier copy in memory would show.
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "A", value));
    EXPECT_EQ(value, Kelb::String("first"));
    EXPECT_EQ(Probe({"expect", kKey, "A", "first"}), 0);
}

// Takes turns with a second program on one store. Each change must start from what the file holds
// now, not from the copy in memory.
TEST(RegistryStore, ProgramsSharingTheStoreKeepEachOthersValues)
{
    UserFolders folders;
    Kelb::String text;
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "Ours", "1"));
    ASSERT_EQ(Probe({"set", kKey, "Theirs", "2"}), 0);
    // This write comes after the other program's. Saving the older copy from memory would drop
    // "Theirs".
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "Later", "3"));
    EXPECT_EQ(Probe({"expect", kKey, "Theirs", "2"}), 0);
    EXPECT_EQ(Probe({"expect", kKey, "Ours", "1"}), 0);
    EXPECT_EQ(Probe({"expect", kKey, "Later", "3"}), 0);
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "Theirs", text));
    EXPECT_EQ(text, Kelb::String("2"));

    // One value written by both: the newest write wins, on either side.
    ASSERT_EQ(Probe({"set", kKey, "Ours", "theirs"}), 0);
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "Ours", text));
    EXPECT_EQ(text, Kelb::String("theirs"));
    // A change elsewhere in the store saves the whole file and must carry the other program's
    // value along, not the "1" first written here.
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, "Software\\Kelb Games\\Elsewhere", "v", "x"));
    EXPECT_EQ(Probe({"expect", kKey, "Ours", "theirs"}), 0);
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "Ours", "newest"));
    EXPECT_EQ(Probe({"expect", kKey, "Ours", "newest"}), 0);

    // What the other program deleted stays deleted.
    ASSERT_EQ(Probe({"delete", kKey, "Later"}), 0);
    // Saving an outdated copy at this point would bring the deleted value back.
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "Last", "4"));
    EXPECT_EQ(Probe({"missing", kKey, "Later"}), 0);
    EXPECT_FALSE(R::ReadString(HKEY_CURRENT_USER, kKey, "Later", text));
    EXPECT_EQ(Probe({"expect", kKey, "Last", "4"}), 0);
}

// When the present contents cannot be taken in, saving would replace them with an incomplete
// store, so the change has to fail.
TEST(RegistryStore, NoChangeIsWrittenOverAFileThatCannotBeRead)
{
    UserFolders folders;
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "Theirs", "kept"));
    const std::string file = folders.dir.Native("config") + "/Kelb Games/registry";
    Kelb::String text;
    // A file that cannot be opened for reading (as root every file can be, so it is left out then).
    if (geteuid() != 0) {
        // Write-only: saving would be possible, but the value already in the file could not be
        // read and would be lost.
        ASSERT_EQ(::chmod(file.c_str(), 0200), 0);
        EXPECT_FALSE(R::WriteString(HKEY_CURRENT_USER, kKey, "Ours", "lost"));
        // Readable again, so that the file itself can show that "Theirs" survived and "Ours" was
        // not added.
        ASSERT_EQ(::chmod(file.c_str(), 0600), 0);
        EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "Theirs", text));
        EXPECT_EQ(text, Kelb::String("kept"));
        EXPECT_FALSE(R::ReadString(HKEY_CURRENT_USER, kKey, "Ours", text));
    }
    // A pipe in the file's place is neither waited on nor replaced.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    EXPECT_FALSE(R::WriteString(HKEY_CURRENT_USER, kKey, "Ours", "x"));
    EXPECT_FALSE(R::ReadString(HKEY_CURRENT_USER, kKey, "Ours", text));
    EXPECT_TRUE(std::filesystem::is_fifo(file));
    // The other program must get past the pipe too, and finds no values in it.
    EXPECT_EQ(Probe({"missing", kKey, "Theirs"}), 0);
}

// A key's sub-keys are counted once each, with a bounded number of name comparisons per key
// below it, whatever lies beside it in the store.
TEST(RegistryStore, SubKeysAreCountedOnceEachAtLogCost)
{
    UserFolders folders;
    const std::string test = std::string("HKEY_CURRENT_USER\\") + kKey;
    // Enough keys for the cost to show: a count that compared them pairwise would go far beyond
    // the bound checked below.
    constexpr int kChildren = 4000;
    std::string text = "zizreg 1\n" + KeyLine(test) + TextLine("A", "a");
    // Each child has a sub-key of its own, so a child's name turns up in two paths but may be
    // counted only once.
    for (int i = 0; i < kChildren; ++i) {
        const std::string child = test + "\\Sub" + std::to_string(i);
        text += KeyLine(child) + KeyLine(child + "\\Deeper");
    }
    // "B" and "B!" both sort before "B\C": the first child shows up apart.
    for (const char* path : {"\\B", "\\B!", "\\B\\C", "\\longest child name", "2", "\\\xC3\xA9"})
        text += KeyLine(test + path);
    // "Tes" is the start of the key's own name, and "Test2" above continues it. Neither is below
    // the key, so comparing only the beginnings of paths is not enough.
    text += KeyLine(std::string("HKEY_CURRENT_USER\\Software\\Kelb Games\\Tes"));
    folders.dir.Put("config/Kelb Games/registry", text);

    HKEY key = nullptr;
    const std::u16string path = R::UTF8ToWide(kKey);
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
    // The comparisons are counted for the whole process, so only the difference across the call
    // says what it cost.
    const u64 before = winapi::detail::subKeyCompares;
    DWORD subKeys = 0, longest = 0, values = 0;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, &longest, nullptr, &values, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    const u64 compares = winapi::detail::subKeyCompares - before;
    RegCloseKey(key);
    // 4000 + 4 = 4004. "B\C" and the "Deeper" keys lie two levels down and do not count.
    EXPECT_EQ(subKeys, DWORD(kChildren + 4)); // Sub*, B, B!, the longest and the accented one
    // 18 characters, without a terminating NUL. A path that runs on into the next level must not
    // count as a longer name.
    EXPECT_EQ(longest, DWORD(std::string("longest child name").size()));
    EXPECT_EQ(values, 1u);
    // All keys below at any depth: 4000 children, their 4000 sub-keys and 5 of the extra ones,
    // 8005 in all.
    const u64 below = 2 * kChildren + 5;
    // 8005 is below 2^13 = 8192, so a binary search among them fits in 14 steps. Twice that per
    // key allows 224140 comparisons, where comparing every pair would take about 32 million.
    EXPECT_LE(compares, below * 2 * 14);
    EXPECT_FALSE(R::IsKeyEmpty(HKEY_CURRENT_USER, kKey));
    EXPECT_TRUE(R::IsKeyEmpty(HKEY_CURRENT_USER, "Software\\Kelb Games\\Test\\Sub7\\Deeper"));
}

namespace {

std::string FileText(const std::string& path)
{
    // Binary, since the result is compared with the store byte for byte, carriage returns
    // included.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// A store this program does not write (a newer program's header, lines ended by hand with
// CR LF, a store over the size limit, a line the reader skips) is read as far as it can be,
// and never written over: each change fails, counters included.
TEST(RegistryStore, AStoreOfAnotherFormIsNeverWrittenOver)
{
    const std::string test = std::string("HKEY_CURRENT_USER\\") + kKey;
    // The same oversized store as in the reader's test: "A" comes first and can still be read.
    std::string huge = "zizreg 1\n" + KeyLine(test) + TextLine("A", "a");
    for (int i = 0; i < 9; ++i)
        huge += "v 3 " + HexOf("Pad" + std::to_string(i)) + " " + std::string(2 << 20, 'b') + "\n";
    std::string crlf = "zizreg 1\r\n" + KeyLine(test) + TextLine("A", "a");
    // The header already ends in CR LF and is 10 characters long, so the search starts behind it.
    // Inserting the CR moves the line feed to at + 1, so the next search begins at + 2; starting
    // earlier would find the same one forever.
    for (std::size_t at = crlf.find('\n', 10); at != std::string::npos; at = crlf.find('\n', at + 2))
        crlf.insert(at, "\r");
    std::string many = "zizreg 1\n" + KeyLine(test) + TextLine("A", "a");
    // 65544 values of one byte each: the number of entries passes its limit while the file stays
    // far below the size limit.
    for (int i = 0; i < (1 << 16) + 8; ++i)
        many += "v 1 " + HexOf("N" + std::to_string(i)) + " 00\n";
    const struct {
        const char* what;
        std::string text;
        // False only for the unknown header, where nothing after it is taken. In the other cases
        // "A" stands before whatever is skipped.
        bool readable; // the value A can be read
    } cases[] = {
        {"another version's header", "zizreg 2\n" + KeyLine(test) + TextLine("A", "a"), false},
        {"lines ended with CR LF", crlf, true},
        {"over the size limit", huge, true},
        // Stores the reader does not take whole: what it skipped would be lost by the next change.
        {"a value over its limit", "zizreg 1\n" + KeyLine(test) + TextLine("A", "a") + "v 3 " + HexOf("Big") + " " +
                                       std::string((1 << 21) + 2, 'b') + "\n", true},
        {"a key path over its limit", "zizreg 1\n" + KeyLine(test) + TextLine("A", "a") +
                                          KeyLine(test + "\\" + std::string(1100, 'p')) + TextLine("C", "c"), true},
        {"entries past the limit", many, true},
        {"a line it cannot read", "zizreg 1\n" + KeyLine(test) + TextLine("A", "a") + "v x y z\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew in each round, so no store, lock or memory of one case reaches the next.
        UserFolders folders;
        const std::string file = folders.dir.Native("config") + "/Kelb Games/registry";
        folders.dir.Put("config/Kelb Games/registry", c.text);
        Kelb::String value;
        EXPECT_EQ(R::ReadString(HKEY_CURRENT_USER, kKey, "A", value), c.readable);
        EXPECT_EQ(value, Kelb::String(c.readable ? "a" : ""));
        testing::internal::CaptureStderr();
        EXPECT_FALSE(R::WriteString(HKEY_CURRENT_USER, kKey, "B", "lost"));
        // The counter lies in the key used above, as "Software\" is put in front. 0 reports
        // failure here, since a first count would be 1.
        EXPECT_EQ(R::IncrementCounter("Kelb Games\\Test", "Runs", true), 0);
        EXPECT_FALSE(R::DeleteValue(HKEY_CURRENT_USER, kKey, "A"));
        const std::string told = testing::internal::GetCapturedStderr();
        // The message has to name the place, so the user can find the store that was refused.
        EXPECT_NE(told.find(folders.dir.Native("config")), std::string::npos) << told;
        // Compared outside EXPECT_EQ, which would print both texts on a failure, and some are many
        // megabytes long.
        EXPECT_TRUE(FileText(file) == c.text);
        // A third entry would be a temporary file left behind by a change that was given up.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folders.dir.Native("config") + "/Kelb Games"),
                                std::filesystem::directory_iterator()),
                  2) << "the store and its lock, nothing else";
    }
}

// Another program holding the store's lock and never letting it go: a change fails after a
// bounded wait and says so, and reads in other threads go on meanwhile.
TEST(RegistryStore, ALockThatIsNotLetGoFailsTheChange)
{
    UserFolders folders;
    // Needed for more than its value: it leaves the lock file behind, which the other process
    // opens without creating it.
    ASSERT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "Before", "1"));
    const std::string lock = folders.dir.Native("config") + "/Kelb Games/registry.lock";
    // Through this pipe the child says that it holds the lock. Without it the write below could
    // come first and succeed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        const int fd = open(lock.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0 || flock(fd, LOCK_EX) != 0)
            _exit(1);
        (void)!write(ready[1], "x", 1);
        pause(); // a program stopped in a debugger
        _exit(0);
    }
    char c = 0;
    // Blocks until the child's byte arrives, which it sends only after taking the lock.
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    Kelb::LogCapture log;
    testing::internal::CaptureStderr();
    // Starts as true, so the check below passes only if the call really returned false. It is read
    // after the join, when the thread no longer writes it.
    bool written = true;
    std::thread writer([&] { written = R::WriteString(HKEY_CURRENT_USER, kKey, "During", "2"); });
    Kelb::String value;
    // Meant to run while the writer waits for the lock: reading must not need what the waiting
    // change holds.
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, kKey, "Before", value));
    writer.join();
    EXPECT_FALSE(written);
    EXPECT_EQ(R::IncrementCounter("Kelb Games\\Test", "Runs", true), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is locked by another program"), std::string::npos);
    kill(holder, SIGKILL);
    // The system drops the lock when its holder is gone. Waiting for that end also makes sure the
    // write below does not meet it still held.
    waitpid(holder, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_TRUE(R::WriteString(HKEY_CURRENT_USER, kKey, "After", "3"));
    // The change that failed was given up for good and does not slip in with the next successful
    // one.
    EXPECT_FALSE(R::ReadString(HKEY_CURRENT_USER, kKey, "During", value));
}

// Two programs counting at once: every count is kept.
TEST(RegistryStore, CountersOfProgramsCountingAtOnceAddUp)
{
    UserFolders folders;
    // Two processes, not threads, so only the store's file and lock can keep their counts
    // together.
    pid_t children[2];
    for (pid_t& child : children) {
        child = fork();
        if (child == 0) {
            int counted = 0;
            for (int i = 0; i < 60; ++i)
                counted += R::IncrementCounter("Kelb Games\\Count", "Runs", true) > 0;
            // Leaves at once, so the child does not run the destructors and exit handlers it
            // shares with the parent, whose folders are still in use.
            _exit(counted == 60 ? 0 : 1);
        }
    }
    for (pid_t child : children) {
        // -1 does not read as a normal exit, so a wait that failed is not taken for success.
        int status = -1;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Kelb::String value;
    EXPECT_TRUE(R::ReadString(HKEY_CURRENT_USER, "Software\\Kelb Games\\Count", "Runs", value));
    // 2 * 60. Reading the count, adding one and saving must happen under one lock; otherwise both
    // could store the same number and the sum would fall short.
    EXPECT_EQ(value, Kelb::String("120"));
    // Down again: the last decrement removes the value and the key it leaves empty.
    for (int i = 0; i < 119; ++i)
        ASSERT_FALSE(R::DecrementCounter("Kelb Games\\Count", "Runs", true));
    // 119 decrements have brought 120 down to 1, and this one uses up the last.
    EXPECT_TRUE(R::DecrementCounter("Kelb Games\\Count", "Runs", true));
    EXPECT_FALSE(R::ReadString(HKEY_CURRENT_USER, "Software\\Kelb Games\\Count", "Runs", value));
    HKEY key = nullptr;
    // Opened directly, because IsKeyEmpty gives true for a missing key as well as for an empty one
    // and could not tell them apart.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, R::UTF8ToWide("Software\\Kelb Games\\Count").c_str(), 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}
