/*
 * Calls Win32-style functions on a POSIX system and compares their results with what the system
 * itself shows: files on disk, exit codes of child processes, environment variables and the fake
 * backend's clipboard. Tests that write to disk do so in a temporary folder, and most registry
 * tests point XDG_CONFIG_HOME there before the first registry call, which keeps the user's own
 * store out of reach. Helper objects put the environment back when they go out of scope, so their
 * order of declaration matters. A replacement for getpwuid_r lets one test decide what the
 * password database says through a shared atomic pointer.
 */
#include "fake_backend.h"
#include "platform/winapi/icons.h"
#include "winapi.h"
#include "tests/ForkWhileBusy.h"
#include "tests/Sanitizer.h"

#include <dlfcn.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Widens byte by byte, so it suits ASCII and Latin-1 but does not decode UTF-8: the two bytes of a
// UTF-8 "é" become two units. The step through unsigned char stops sign extension, which would
// turn byte 0xE9 into 0xFFE9 where char is signed.
std::u16string W(const char* s)
{
    std::u16string out;
    while (*s) out += static_cast<char16_t>(static_cast<unsigned char>(*s++));
    return out;
}

// A temporary folder, removed at the end.
struct TempDir {
    fs::path path;
    TempDir()
    {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/winapi-test-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Points an environment variable elsewhere for one test.
struct EnvSet {
    std::string name, old;
    // Kept apart from the old text so that a variable that was set but empty comes back as empty
    // and is not removed.
    bool had;
    EnvSet(const char* n, const std::string& v) : name(n)
    {
        const char* o = std::getenv(n);
        had = o != nullptr;
        // Copied before the change, because the pointer from getenv may no longer hold the old
        // text once setenv has run.
        if (o) old = o;
        setenv(n, v.c_str(), 1);
    }
    // Objects are destroyed in reverse order of declaration, so two that change the same variable
    // in nested scopes unwind to the first value.
    ~EnvSet()
    {
        if (had) setenv(name.c_str(), old.c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Takes an environment variable away for one test.
struct EnvUnset {
    std::string name, old;
    bool had;
    explicit EnvUnset(const char* n) : name(n)
    {
        const char* o = std::getenv(n);
        had = o != nullptr;
        if (o) old = o;
        unsetenv(n);
    }
    // If the variable was absent at the start there is nothing to put back, and the environment is
    // left as the test leaves it.
    ~EnvUnset()
    {
        if (had) setenv(name.c_str(), old.c_str(), 1);
    }
};

// The password database as a test gives it: while set, every user's entry has this home
// folder, and the empty text means that the user has no entry.
std::atomic<const char*> g_passwordHome {nullptr};

} // namespace

// Takes the place of the C library's function of the same name, which needs C linkage and the
// exact signature. With g_passwordHome null it passes the call on, with an empty text it reports
// no entry, and with other text it builds an entry in the caller's buffer.
extern "C" int getpwuid_r(uid_t uid, struct passwd* entry, char* buffer, size_t size, struct passwd** result)
{
    const char* home = g_passwordHome.load();
    if (!home) {
        using Real = int (*)(uid_t, struct passwd*, char*, size_t, struct passwd**);
        // RTLD_NEXT looks for the symbol after this object in the search order; a plain lookup
        // could find this function again and recurse without end. The static keeps the result, so
        // the lookup is done once even with several threads.
        static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getpwuid_r"));
        if (!real) {
            *result = nullptr;
            // This function family returns the error number itself instead of leaving it in errno.
            return ENOSYS;
        }
        return real(uid, entry, buffer, size, result);
    }
    *result = nullptr;
    // A return of 0 with a null result is how POSIX tells "no such user" from a failure.
    if (!*home) return 0; // no entry
    // The buffer holds the home folder with its terminator, then "tester" with its own. For
    // "/tmp/a" length is 7, the name takes bytes 7 to 13, and the check below asks for 15 bytes,
    // one more than is used.
    const size_t length = std::strlen(home) + 1;
    // ERANGE tells the caller that its buffer is too small, and the usual answer is to try again
    // with a larger one.
    if (size < length + 8) return ERANGE;
    std::memcpy(buffer, home, length);
    std::memcpy(buffer + length, "tester", 7);
    *entry = {};
    entry->pw_name = buffer + length;
    // Six past the start of "tester" is its terminating zero, so this field is an empty string and
    // not null. The gecos and shell fields share the same byte.
    entry->pw_passwd = buffer + length + 6;
    // Echoes the user asked for, so that an entry exists for whichever id the caller passes.
    entry->pw_uid = uid;
    entry->pw_gid = uid;
    entry->pw_gecos = buffer + length + 6;
    entry->pw_dir = buffer;
    entry->pw_shell = buffer + length + 6;
    *result = entry;
    return 0;
}

// Starts with the probe library in the program's own folder, then puts a copy under another name
// elsewhere and tries to reach it with and without a path.
TEST(Modules, LibrariesLoadOnlyFromTheProgramFolderByName)
{
    HMODULE m = LoadLibraryA("ZizProbe.dll");
    ASSERT_NE(m, nullptr) << "ZizProbe.so beside the test program";
    auto answer = reinterpret_cast<int (*)()>(reinterpret_cast<void*>(GetProcAddress(m, "ZizProbeAnswer")));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 42);
    EXPECT_EQ(GetProcAddress(m, "NoSuchExport"), nullptr);
    EXPECT_EQ(LoadLibraryA("ZizProbe"), m); // the same library, counted twice
    // The two loads, by "ZizProbe.dll" and by "ZizProbe", gave one handle with a count of two. Two
    // frees therefore succeed and the third is refused; the function pointer taken above must not
    // be called after them.
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_TRUE(FreeLibrary(m));
    EXPECT_FALSE(FreeLibrary(m));

    // A library in the current folder is not found by its bare name, only by its path.
    TempDir dir;
    // The copy gets a name that the program folder does not use, so a successful load by the bare
    // name could not come from there by mistake.
    fs::copy_file(winapi::detail::ProgramFolder() + "/ZizProbe.so", dir.path / "Outside.so");
    fs::path cwd = fs::current_path();
    fs::current_path(dir.path);
    // The current folder and the library path now both name the folder of the copy, and the bare
    // name must still fail.
    EnvSet path("LD_LIBRARY_PATH", dir.path.string());
    EXPECT_EQ(LoadLibraryA("Outside.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(LoadLibraryA(".\\Outside.dll") != nullptr, true); // a folder in the name: as given
    // The path mixes forward slashes from the temporary folder with a backslash before the file
    // name, and asks for .dll where the file ends in .so; both have to be translated.
    HMODULE full = LoadLibraryA((dir.path.string() + "\\Outside.dll").c_str());
    EXPECT_NE(full, nullptr);
    // The checks since the folder was changed are EXPECTs, which do not leave the test when they
    // fail, so this line is still reached and later tests start in the old folder.
    fs::current_path(cwd);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
}

// Without a HOME variable (a service, env -i) the store is in the home folder of the user's
// entry in the password database, as every folder of the user is; without that either it has
// no file, and no change is written anywhere else (such as /tmp, where another user could make
// the folder first).
TEST(Registry, WithoutHomeTheStoreIsInThePasswordDatabasesHome)
{
    TempDir dir;
    EnvUnset home("HOME");
    // With either XDG variable set, the folders would come from it and the home folder would not
    // be put to the test.
    EnvUnset config("XDG_CONFIG_HOME");
    EnvUnset data("XDG_DATA_HOME");
    const std::string passwordHome = (dir.path / "home").string();
    fs::create_directories(passwordHome);
    // The atomic holds only a pointer into passwordHome, so that string must not change or go away
    // while the pointer is in use.
    g_passwordHome = passwordHome.c_str();
    EXPECT_EQ(ZizHomeFolder(), passwordHome);
    char folder[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder), S_OK);
    std::string expected = passwordHome + "/.local/share";
    // The folder functions answer with backslashes, so the expected path is turned round before
    // the comparison: "/tmp/x" becomes "\tmp\x".
    for (char& c : expected) if (c == '/') c = '\\';
    EXPECT_EQ(std::string(folder), expected);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, W("Software\\Kelb Games\\NoHome").c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char* text = "kept";
    // The length 4 covers the letters of "kept" without the terminating zero, which a caller may
    // leave out.
    EXPECT_EQ(RegSetValueExA(key, "Where", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), 4), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(fs::exists(dir.path / "home" / ".config" / "Kelb Games" / "registry"));

    // No entry either: nothing is written, and the shell folders are not given.
    const bool tmpStore = fs::exists("/tmp/.config/Kelb Games/registry");
    // From here on the replacement finds no entry, and with HOME unset as well no source for a
    // home folder remains.
    g_passwordHome = "";
    EXPECT_EQ(ZizHomeFolder(), "");
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder), E_FAIL);
    testing::internal::CaptureStderr();
    EXPECT_NE(RegCreateKeyExW(HKEY_CURRENT_USER, W("Software\\Kelb Games\\Nowhere").c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no home folder"), std::string::npos);
    // Compared with the state noted before the call, since such a file may already have been
    // there; only one that appears now counts as a failure.
    EXPECT_EQ(fs::exists("/tmp/.config/Kelb Games/registry"), tmpStore);
    // Hands later lookups back to the real password database, and drops the pointer before the
    // string it points into is destroyed.
    g_passwordHome = nullptr;
}

// Writes values through both the wide and the narrow calls, closes the key, then opens it again
// under other letter case and reads them back, so the types, sizes and text conversion are checked
// on stored data.
TEST(Registry, TypedValuesPersistInTheUserConfigFolder)
{
    TempDir dir;
    EnvSet config("XDG_CONFIG_HOME", dir.path.string());
    HKEY key = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, W("Software\\Kelb Games\\Test").c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    // The store starts in an empty temporary folder, so the key cannot have existed before.
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    std::u16string text = W("hello");
    // Registry sizes are in bytes and here include the terminator: "hello" is 5 units, and (5 + 1)
    // * 2 gives the 12 expected further down.
    ASSERT_EQ(RegSetValueExW(key, W("Greeting").c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * 2)),
              ERROR_SUCCESS);
    DWORD number = 41;
    ASSERT_EQ(RegSetValueExW(key, W("Count").c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), ERROR_SUCCESS);
    const char* narrow = "Ziz";
    // Stored through the narrow call without its terminator, and read below through the wide one,
    // so the text has to be converted between the two.
    ASSERT_EQ(RegSetValueExA(key, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(narrow), 3), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_TRUE(fs::exists(dir.path / "Kelb Games" / "registry"));

    // Read back (letter case of names does not matter), sizes first.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, W("software\\kelb games\\TEST").c_str(), 0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    // A null data pointer asks only for the type and the size, which lets a caller allocate before
    // the real read.
    ASSERT_EQ(RegQueryValueExW(key, W("greeting").c_str(), nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 12u);
    char16_t small[2];
    // The size goes in as the room available and comes out as the room needed: 4 bytes go in, 12
    // come out together with ERROR_MORE_DATA.
    DWORD smallSize = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key, W("greeting").c_str(), nullptr, &type, reinterpret_cast<BYTE*>(small), &smallSize),
              ERROR_MORE_DATA);
    EXPECT_EQ(smallSize, 12u);
    DWORD value = 0;
    // Set again before the read because the earlier query overwrote it with 12.
    size = 4;
    ASSERT_EQ(RegQueryValueExW(key, W("Count").c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
    EXPECT_EQ(value, 41u);
    // Zeroed, so the comparison below finds an end to the text whether or not the stored value
    // carries a terminator.
    char16_t wide[8] = {};
    size = sizeof wide;
    ASSERT_EQ(RegQueryValueExW(key, W("DisplayName").c_str(), nullptr, &type, reinterpret_cast<BYTE*>(wide), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wide), W("Ziz"));
    // subKeys starts at 9 so that the 0 expected below must have been written by the call and is
    // not just the starting value.
    DWORD values = 0, subKeys = 9;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 3u);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(RegDeleteValueW(key, W("Count").c_str()), ERROR_SUCCESS);
    // Deleting twice shows that the first call really removed the value, and that a missing one is
    // reported as an error.
    EXPECT_EQ(RegDeleteValueW(key, W("Count").c_str()), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    // A handle that is already closed has to be recognised, not just ignored.
    EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);

    // A key with sub-keys stays; an empty one goes.
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, W("Software\\Kelb Games").c_str()), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, W("Software\\Kelb Games\\Test").c_str()), ERROR_SUCCESS);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, W("Software\\Kelb Games\\Test").c_str(), 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
}

// Key and value names are given exactly or not at all: one with a UTF-16 unit without its pair
// is refused by every function that takes a name, and never stored as the replacement
// character's name, which stays a name of its own.
TEST(Registry, NamesWithoutAnExactFormAreRefused)
{
    TempDir dir;
    EnvSet config("XDG_CONFIG_HOME", dir.path.string());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, W("Software\\Kelb Games\\Exact").c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // U+FFFD is what a lossy conversion puts in place of an unpaired unit. Storing a value under
    // that name first means that any lossy path below would read, change or delete it and be
    // noticed.
    const std::u16string replacement = W("v") + char16_t(0xFFFD);
    DWORD one = 1;
    ASSERT_EQ(RegSetValueExW(key, replacement.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), 4), ERROR_SUCCESS);
    testing::internal::CaptureStderr();
    // These are the first and last of the high surrogates and the first of the low ones. Placed at
    // the end of a name, none of them has a partner.
    for (char16_t lone : {char16_t(0xD800), char16_t(0xDBFF), char16_t(0xDC00)}) {
        SCOPED_TRACE(static_cast<unsigned>(lone));
        const std::u16string value = W("v") + lone;
        DWORD two = 2, got = 0, size = 4;
        EXPECT_EQ(RegSetValueExW(key, value.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&two), 4), ERROR_INVALID_NAME);
        EXPECT_EQ(RegQueryValueExW(key, value.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size),
                  ERROR_INVALID_NAME);
        EXPECT_EQ(RegDeleteValueW(key, value.c_str()), ERROR_INVALID_NAME);
        EXPECT_EQ(ZizRegUpdateValueW(key, value.c_str(), false, [](ZizRegValue&) { return true; }), ERROR_INVALID_NAME);
        // Here the unpaired unit is in the last part of a key path whose other parts are valid, so
        // the refusal must come from that part alone.
        const std::u16string sub = W("Software\\Kelb Games\\Exact\\k") + lone;
        HKEY child = nullptr;
        EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                                  nullptr, &child, nullptr),
                  ERROR_INVALID_NAME);
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &child), ERROR_INVALID_NAME);
        EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, sub.c_str()), ERROR_INVALID_NAME);
    }
    EXPECT_NE(testing::internal::GetCapturedStderr().find("without its pair"), std::string::npos);
    // The replacement character's value is the one stored, as it was; its key is one of its own.
    DWORD got = 0, size = 4, values = 0, subKeys = 0;
    ASSERT_EQ(RegQueryValueExW(key, replacement.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size),
              ERROR_SUCCESS);
    // A write that had gone to the replacement name would have left 2, and a delete would have
    // made the query fail.
    EXPECT_EQ(got, 1u);
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                               nullptr, nullptr),
              ERROR_SUCCESS);
    // The counts show that the refused calls left neither a value nor a sub-key behind under some
    // other name.
    EXPECT_EQ(values, 1u);
    EXPECT_EQ(subKeys, 0u);
    RegCloseKey(key);
    EXPECT_EQ(RegDeleteKeyW(HKEY_CURRENT_USER, W("Software\\Kelb Games\\Exact").c_str()), ERROR_SUCCESS);
}

// A child made by fork while another thread reads and changes the registry reads and changes
// it too: the store's locks are never inherited taken.
TEST(Registry, AChildMadeWhileAnotherThreadUsesTheRegistryEnds)
{
    // Skipped before anything is set up; the shared constant supplies the reason shown in the test
    // report.
    if (kSanitized)
        GTEST_SKIP() << kForkWhileAllocating;
    TempDir dir;
    EnvSet config("XDG_CONFIG_HOME", dir.path.string());
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, W("Software\\Kelb Games\\Fork").c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    DWORD count = 0;
    // Takes its number by value, so the address handed to the registry is that of a private copy
    // and not of the shared counter. Both the busy work and the child use it.
    auto set = [&](DWORD value) {
        return RegSetValueExW(key, W("Count").c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&value), 4) ==
               ERROR_SUCCESS;
    };
    ASSERT_TRUE(set(0));
    const ZizTest::ForkOutcome outcome = ZizTest::ForkWhileBusy(
        100,
        [&] {
            // The results of these calls are not looked at: this side only keeps the store in use,
            // and success is judged in the child.
            DWORD got = 0, size = 4;
            set(++count);
            RegQueryValueExW(key, W("Count").c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&got), &size);
            // A moment without the file's lock, in which a child's change takes its turn.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        },
        [&] {
            DWORD got = 0, size = 4;
            // The child passes only if both the read and the write succeed; the write is not tried
            // when the read fails.
            return RegQueryValueExW(key, W("Count").c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&got),
                                    &size) == ERROR_SUCCESS &&
                   set(7);
        });
    // A child that never finished and one that finished with an error are counted apart, since a
    // lock inherited taken shows up as the first.
    EXPECT_EQ(outcome.stuck, 0);
    EXPECT_EQ(outcome.failed, 0);
    RegCloseKey(key);
}

TEST(Registry, ShellFoldersAgreeWithTheFolderFunctions)
{
    TempDir dir;
    EnvSet config("XDG_CONFIG_HOME", dir.path.string());
    // Moves the data folder into the temporary one, so both ways of asking have a path to agree on
    // that does not depend on the user's own settings.
    EnvSet data("XDG_DATA_HOME", (dir.path / "data").string());
    char expected[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, expected), S_OK);
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, W("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders").c_str(),
                            0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    char16_t buf[MAX_PATH] = {};
    DWORD type = 0, size = sizeof buf;
    ASSERT_EQ(RegQueryValueExW(key, W("AppData").c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    // The narrow path is widened byte by byte for this comparison, which holds as long as the
    // temporary path is ASCII.
    EXPECT_EQ(std::u16string(buf), W(expected));
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, W("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders").c_str(),
                            0, KEY_QUERY_VALUE, &key),
              ERROR_SUCCESS);
    // Each query writes the length it found into size, so the full room has to be given again
    // before the next one.
    size = sizeof buf;
    EXPECT_EQ(RegQueryValueExW(key, W("Common AppData").c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_SUCCESS);
    size = sizeof buf;
    // The machine-wide key has the common folders but not the user's own desktop, so the name must
    // be missing here although the key exists.
    EXPECT_EQ(RegQueryValueExW(key, W("Desktop").c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size),
              ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// A damaged store must neither stop the program nor bring up keys: opening one reports it as not
// found, and the bad lines are mentioned on stderr.
TEST(Registry, AnUnreadableStoreFileIsIgnored)
{
    TempDir dir;
    fs::create_directories(dir.path / "Kelb Games");
    {
        std::ofstream out(dir.path / "Kelb Games" / "registry");
        // Among the lines are one with "zz" where others have hexadecimal digits, one with the
        // number 4294967296, which is one more than 32 bits can hold, and one with a run of 5000
        // letters.
        out << "zizreg 1\nk 48\nv 1 zz 00\nv 4294967296 41 00\nk " << std::string(5000, 'a') << "\nv 4 41 2a000000\n";
    }
    EnvSet config("XDG_CONFIG_HOME", dir.path.string());
    testing::internal::CaptureStderr();
    HKEY key;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, W("Nothing").c_str(), 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("unreadable lines"), std::string::npos);
}

TEST(Environment, VariablesAndExpansion)
{
    EXPECT_TRUE(SetEnvironmentVariableA("ZIZ_TEST_VAR", "value"));
    // Six bytes are exactly "value" and its terminator, so the second read below just fits.
    char buf[6];
    // The two results count differently: when the buffer is too small the answer includes the
    // terminator, 6, and on success it does not, 5.
    EXPECT_EQ(GetEnvironmentVariableA("ZIZ_TEST_VAR", buf, 3), 6u); // too small: the size needed
    EXPECT_EQ(GetEnvironmentVariableA("ZIZ_TEST_VAR", buf, sizeof buf), 5u);
    EXPECT_STREQ(buf, "value");
    char16_t wbuf[32];
    // A name that is not set stays in the text with its percent signs, and so does an empty "%%".
    std::u16string src = W("<%ZIZ_TEST_VAR%|%NOT_SET_ANYWHERE%|%%>");
    DWORD n = ExpandEnvironmentStringsW(src.c_str(), wbuf, 32);
    EXPECT_EQ(std::u16string(wbuf), W("<value|%NOT_SET_ANYWHERE%|%%>"));
    // The count includes the terminator: the expanded text has 29 units, so n is 30 and fits the
    // 32 given.
    EXPECT_EQ(n, std::u16string(wbuf).size() + 1);
    // A null value removes the variable, which the next read confirms.
    EXPECT_TRUE(SetEnvironmentVariableW(W("ZIZ_TEST_VAR").c_str(), nullptr));
    EXPECT_EQ(GetEnvironmentVariableA("ZIZ_TEST_VAR", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
    // The equals sign separates name from value in the environment, so it cannot be part of a name
    // here.
    EXPECT_FALSE(SetEnvironmentVariableA("A=B", "x"));
    std::u16string line = GetCommandLineW();
    EXPECT_NE(line.find(W("winapi_tests")), std::u16string::npos);
}

// A name with a UTF-16 unit without its pair has no exact form: it names no variable, and
// setting one is refused, so the variable named with the replacement character is never read,
// set or removed in its place. A program's environment block is given exactly or not at all.
TEST(Environment, NamesWithoutAnExactFormAreRefused)
{
    const std::u16string replaced = W("ZIZ_PLAT9_") + char16_t(0xFFFD);
    // This variable is the one a lossy conversion would hit; it must still read "theirs" at the
    // end of the test.
    ASSERT_TRUE(SetEnvironmentVariableW(replaced.c_str(), W("theirs").c_str()));
    for (char16_t lone : {char16_t(0xD800), char16_t(0xDBFF), char16_t(0xDC00)}) {
        SCOPED_TRACE(static_cast<unsigned>(lone));
        const std::u16string name = W("ZIZ_PLAT9_") + lone;
        char16_t got[16] = {};
        EXPECT_EQ(GetEnvironmentVariableW(name.c_str(), got, 16), 0u);
        EXPECT_EQ(GetLastError(), ERROR_ENVVAR_NOT_FOUND);
        EXPECT_FALSE(SetEnvironmentVariableW(name.c_str(), W("mine").c_str()));
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        // Removal is refused as well, otherwise it could take away the variable with the
        // replacement character.
        EXPECT_FALSE(SetEnvironmentVariableW(name.c_str(), nullptr));
        // A value is held to the same rule as a name; the check after the loop confirms that no
        // variable was made from it.
        EXPECT_FALSE(SetEnvironmentVariableW(W("ZIZ_PLAT9_VALUE").c_str(), (W("v") + lone).c_str()));
        // Since the name matches no variable, expansion must hand back the text unit for unit, the
        // unpaired one included.
        const std::u16string quoted = W("<%") + name + W("%>");
        char16_t expanded[32] = {};
        ExpandEnvironmentStringsW(quoted.c_str(), expanded, 32);
        EXPECT_EQ(std::u16string(expanded), quoted);

        TempDir dir;
        // An environment block is a row of NAME=value texts, each ended by a zero, with one more
        // zero to close the row. The appended unit is in the value of the first entry.
        const std::u16string block = W("ZIZ_CHILD=") + lone + u'\0' + W("PATH=/bin:/usr/bin") + u'\0' + u'\0';
        // The command would write the variable to a file, so the absence of that file shows that
        // no program was run.
        std::u16string line = W(("/bin/sh -c \"echo \\\"$ZIZ_CHILD\\\" > " + (dir.path / "out").string() + "\"").c_str());
        STARTUPINFOW si {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi {};
        testing::internal::CaptureStderr();
        EXPECT_FALSE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                                    const_cast<char16_t*>(block.c_str()), nullptr, &si, &pi));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("without its pair"), std::string::npos);
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
        EXPECT_FALSE(fs::exists(dir.path / "out"));
    }
    EXPECT_FALSE(GetEnvironmentVariableA("ZIZ_PLAT9_VALUE", nullptr, 0));
    char kept[16] = {};
    // The narrow call takes the name in UTF-8, where U+FFFD is the bytes EF BF BD.
    const std::string narrow = "ZIZ_PLAT9_\xEF\xBF\xBD";
    EXPECT_EQ(GetEnvironmentVariableA(narrow.c_str(), kept, sizeof kept), 6u);
    EXPECT_STREQ(kept, "theirs");

    // An exact block reaches the program as it was given.
    TempDir dir;
    // The child gets this block in place of the test's environment, so PATH has to be in it too.
    const std::u16string block = W("ZIZ_CHILD=caf") + char16_t(0xE9) + u'\0' + W("PATH=/bin:/usr/bin") + u'\0' + u'\0';
    std::u16string line = W(("/bin/sh -c \"echo \\\"$ZIZ_CHILD\\\" > " + (dir.path / "out").string() + "\"").c_str());
    STARTUPINFOW si {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi {};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                               const_cast<char16_t*>(block.c_str()), nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::ifstream in(dir.path / "out");
    std::string written;
    std::getline(in, written);
    // The unit 0xE9 reaches the child as its two UTF-8 bytes, C3 A9.
    EXPECT_EQ(written, "caf\xC3\xA9");
    // Removes the variable so that it does not stay in the process for the tests that follow.
    SetEnvironmentVariableW(replaced.c_str(), nullptr);
}

TEST(Processes, SpawnWaitAndExitCodes)
{
    TempDir dir;
    // Kept in a writable string because CreateProcessW takes a non-const command line. The
    // relative out.txt lands in the folder passed as the child's working folder.
    std::u16string cmd = W("/bin/sh -c \"pwd > out.txt; exit 3\"");
    std::u16string cwd = W(dir.path.string().c_str());
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE | CREATE_NEW_PROCESS_GROUP,
                               nullptr, cwd.c_str(), &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 3u);
    std::ifstream in(dir.path / "out.txt");
    std::string written;
    std::getline(in, written);
    // Both sides are resolved first, since the shell may print the folder with or without symbolic
    // links in it.
    EXPECT_EQ(fs::canonical(written), fs::canonical(dir.path));
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));

    std::u16string sleeper = W("sleep 5");
    ASSERT_TRUE(CreateProcessW(nullptr, sleeper.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // 20 ms against a sleep of 5 seconds: the wait has to run out and leave the program running.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, 20), WAIT_TIMEOUT);
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(TerminateProcess(pi.hProcess, 9));
    // There is no wait in between, so the code given to TerminateProcess must be readable as soon
    // as that call returns.
    ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 9u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    // A program is started as the file its walk found, held open; a script by its name, which
    // its interpreter opens, both through a link of the user's own.
    {
        // The unnamed stream closes at the end of this statement. Linux refuses to run a file that
        // is still open for writing.
        std::ofstream(dir.path / "run.sh") << "#!/bin/sh\nexit 4\n";
        fs::permissions(dir.path / "run.sh", fs::perms::owner_all);
        // A relative link target is resolved from the link's own folder, so this works whatever
        // the current folder is.
        fs::create_symlink("run.sh", dir.path / "script-link");
        fs::create_symlink("/bin/true", dir.path / "program-link");
        // The exit codes differ, 4 from the script and 0 from /bin/true, which shows that each
        // link led to its own target.
        for (const auto& [name, expected] : {std::pair<const char*, DWORD>{"script-link", 4u}, {"program-link", 0u}}) {
            SCOPED_TRACE(name);
            std::u16string line = W(("\"" + (dir.path / name).string() + "\"").c_str());
            ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
            EXPECT_EQ(WaitForSingleObject(pi.hProcess, 10000), WAIT_OBJECT_0);
            ASSERT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
            EXPECT_EQ(code, expected);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }

    std::u16string missing = W("\"/no/such/program.exe\" x");
    // A program that does not exist must make the call itself fail, not start a child that then
    // exits with an error.
    EXPECT_FALSE(CreateProcessW(nullptr, missing.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(Processes, WinMainProgramsGetTheirCommandLine)
{
    std::string probe = winapi::detail::ProgramFolder() + "/winmain_probe";
    // The quoted "a b" is one argument despite its space, and c is a second one.
    std::u16string cmd = W(("\"" + probe + "\" \"a b\" c").c_str());
    STARTUPINFOW si{};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, INFINITE), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    // The probe has to be built beside the test program; 42 is the exit code expected of it here
    // and in the next test.
    EXPECT_EQ(code, 42u);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

TEST(Processes, CommandLinesSplitBackIntoTheArgumentsGiven)
{
    // Started with exactly these arguments, the program's command lines (the whole one, both
    // widths, and the one WinMain gets) must split back into them.
    const std::vector<std::vector<std::string>> cases = {
        {"say \"hi\""},
        {"a\"b", "plain"},
        {"ends in a backslash\\"},
        {"two\\\\"},
        {"C:\\Games\\", "x"},
        {"back\\\"quote", "\\\\\""},
        {"", "empty before", ""},
        {"tab\there", " lead", "trail "},
        {"\\\\server\\share", "a\\b c"},
        {"\"", "\"\"", "\\"},
        {"Grüße \"Ziz\""},
    };
    // With "split" as its first argument, the probe is given the words of the case after it.
    const std::string probe = winapi::detail::ProgramFolder() + "/winmain_probe";
    for (const auto& c : cases) {
        std::vector<std::string> args = {probe, "split"};
        args.insert(args.end(), c.begin(), c.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so they are taken only after the list is
        // complete; adding to it later could move the strings. The array must end with a null.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        // posix_spawn hands over the words one by one with no command line in between, so any
        // quoting and splitting happens on the started program's side. It returns an error number,
        // with 0 for success.
        ASSERT_EQ(posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 42) << c[0];
    }
}

TEST(Processes, CommandLinesSplitIntoArguments)
{
    // Two backslashes before a quote give one backslash and let the quote open a quoted part, so
    // \\"q" becomes \q. One backslash before a quote gives a plain quote, and backslashes
    // elsewhere stay as they are, as in C:\Games. An empty line gives no words.
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"a  b\tc", {"a", "b", "c"}},
        {"\"two words\" \"\" x\"y z\"", {"two words", "", "xy z"}},
        {"C:\\Games \\\\\"q\" \\\"", {"C:\\Games", "\\q", "\""}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Starts at -1 so that the 0 of the empty line must come from the call.
        int count = -1;
        const std::u16string line = W(c.line);
        LPWSTR* words = CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(words, nullptr) << c.line;
        std::vector<std::string> got;
        for (int i = 0; i < count; ++i) {
            std::string word;
            for (const char16_t* p = words[i]; *p; ++p)
                word += static_cast<char>(*p); // the cases are ASCII
            got.push_back(word);
        }
        EXPECT_EQ(got, c.args) << c.line;
        EXPECT_EQ(words[count], nullptr);
        // One LocalFree releases the whole result, so the words are copied into got first.
        EXPECT_EQ(LocalFree(words), nullptr);
    }
    int count = 0;
    EXPECT_EQ(CommandLineToArgvW(nullptr, nullptr), nullptr);
    // With a place for the count, a null line is an empty list and not an error; without one, the
    // call above gives null.
    LPWSTR* none = CommandLineToArgvW(nullptr, &count);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(count, 0);
    LocalFree(none);
}

TEST(FileMapping, NamedSectionsHoldAPointer)
{
    // The process id keeps the name apart from that of another run of the test at the same time.
    std::string name = "Kelb_CWND_HELPER_" + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    HANDLE created = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name.c_str());
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Creating an existing name still gives a handle; only the last error tells the caller that
    // the section was there already.
    HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    CloseHandle(again);

    HANDLE writer = OpenFileMappingA(FILE_MAP_WRITE, FALSE, name.c_str());
    // A length of 0 maps the section from the offset to its end.
    void* view = MapViewOfFile(writer, FILE_MAP_WRITE, 0, 0, 0);
    ASSERT_NE(view, nullptr);
    void* address = &name;
    // The section was asked for with 4 bytes, the size of a 32-bit pointer, while 8 are written
    // here, so it must have more room than requested.
    std::memcpy(view, &address, sizeof address); // a whole 64-bit pointer fits
    EXPECT_TRUE(UnmapViewOfFile(view));
    EXPECT_FALSE(UnmapViewOfFile(view));
    CloseHandle(writer);

    HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    void* r1 = MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0);
    void* r2 = MapViewOfFile(reader, FILE_MAP_READ, 0, 0, 0);
    ASSERT_NE(r1, nullptr);
    void* read = nullptr;
    // The writer's view and handle are gone by now; the contents remain because the first handle
    // is still open. Reading through the second view shows that both see the same memory.
    std::memcpy(&read, r2, sizeof read);
    EXPECT_EQ(read, address);
    // The handle was opened for reading only, so a view for writing is refused.
    EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_READ, 0, 64, 0), nullptr);
    UnmapViewOfFile(r1);
    UnmapViewOfFile(r2);
    CloseHandle(reader);
    CloseHandle(created);
    // With the last handle and view gone, the name is free again and can no longer be opened.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str()), nullptr);
    // Memory without a file is asked for with INVALID_HANDLE_VALUE; a null file handle is not the
    // same thing and is refused.
    EXPECT_EQ(CreateFileMappingA(nullptr, nullptr, PAGE_READWRITE, 0, 4, "file backed"), nullptr);
}

TEST(Versions, TheSystemIsNotWindows)
{
    OSVERSIONINFOA info{};
    // The caller states the structure's size before the call, which is how the function tells the
    // versions of the structure apart.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(GetVersionExA(&info));
    EXPECT_NE(info.dwPlatformId, VER_PLATFORM_WIN32s);
    EXPECT_NE(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
    EXPECT_NE(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
    // Windows sets the top bit of this number on the systems not based on NT, so a program testing
    // it must not take this one for such a system.
    EXPECT_EQ(GetVersion() & 0x80000000u, 0u);
    char dir[8];
    EXPECT_EQ(GetSystemDirectoryA(dir, sizeof dir), 0u);
    // There is no system library to describe, so a program looking for its version gets a size of
    // 0.
    EXPECT_EQ(GetFileVersionInfoSizeA("ddraw.dll", nullptr), 0u);
    HANDLE token;
    EXPECT_FALSE(OpenProcessToken(nullptr, 0, &token));
}

using Clipboard = FakeWindowTest;

TEST_F(Clipboard, TextTravelsInCodePage1252)
{
    // In code page 1252 these bytes are ü, ß and the euro sign. The last one matters most: 0x80 is
    // a control character in Latin-1, so simple widening would not give the E2 82 AC expected
    // below.
    const char* text = "Gr\xFC\xDF \x80";
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The clipboard has one opener at a time, and a second attempt fails even from the same
    // thread.
    EXPECT_FALSE(OpenClipboard(nullptr));
    EXPECT_TRUE(EmptyClipboard());
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, std::strlen(text) + 1);
    std::memcpy(GlobalLock(block), text, std::strlen(text) + 1);
    GlobalUnlock(block);
    // After this succeeds the block belongs to the clipboard, so the test does not free it.
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_EQ(fake->clipboard, "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");

    // Set directly in the fake, as if another program had copied UTF-8 text. The é exists in code
    // page 1252 and the Chinese character does not, so it comes back as a question mark.
    fake->clipboard = "caf\xC3\xA9 \xE4\xB8\xAD";
    EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr); // not open
    ASSERT_TRUE(OpenClipboard(nullptr));
    HANDLE got = GetClipboardData(CF_TEXT);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(static_cast<const char*>(GlobalLock(got)), "caf\xE9 ?");
    // The block from GetClipboardData stays the clipboard's own: it is unlocked but not freed.
    GlobalUnlock(got);
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(CloseClipboard());
}
