#include <gtest/gtest.h>
#include "winapi.h"

#define ZIZ_WATCH_TEMPORARIES
#include "tests/BoundSocket.h"
#include "tests/TemporaryWatch.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// The long-path form the file stream passes: "\\?\" and backslashes.
std::u16string LongForm(const fs::path& p)
{
    std::string s = p.string();
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return u"\\\\?\\" + Wide(s);
}

std::string Narrow(const char16_t* s)
{
    std::string out;
    for (; *s; ++s)
        out += static_cast<char>(*s);
    return out;
}

class WinFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ziz_winfiles_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    void Put(const fs::path& p, const std::string& bytes)
    {
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string Get(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
};

} // namespace

TEST_F(WinFiles, WriteSeekReadThroughLongPath)
{
    std::u16string name = LongForm(dir / "a.bin");
    HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    DWORD n = 0;
    EXPECT_TRUE(WriteFile(h, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    EXPECT_EQ(GetFileSize(h, nullptr), 11u);
    LARGE_INTEGER to{}, at{};
    to.QuadPart = -5;
    EXPECT_TRUE(SetFilePointerEx(h, to, &at, FILE_END));
    EXPECT_EQ(at.QuadPart, 6);
    char buf[16] = {};
    EXPECT_TRUE(ReadFile(h, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::string(buf, 5), "world");
    EXPECT_TRUE(ReadFile(h, buf, 4, &n, nullptr));
    EXPECT_EQ(n, 0u);
    to.QuadPart = -1;
    EXPECT_FALSE(SetFilePointerEx(h, to, nullptr, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_TRUE(FlushFileBuffers(h));
    EXPECT_TRUE(CloseHandle(h));
    EXPECT_FALSE(CloseHandle(h));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReadFile(h, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(WinFiles, OpenErrorsUseWindowsCodes)
{
    Put(dir / "there", "x");
    struct Case {
        std::u16string name;
        DWORD access, creation, error;
    } cases[] = {
        {LongForm(dir / "missing"), GENERIC_READ, OPEN_EXISTING, ERROR_FILE_NOT_FOUND},
        {LongForm(dir / "nofolder" / "x"), GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
        {LongForm(dir / "there"), GENERIC_WRITE, CREATE_NEW, ERROR_FILE_EXISTS},
        {LongForm(dir), GENERIC_READ, OPEN_EXISTING, ERROR_ACCESS_DENIED},
        {LongForm(dir), GENERIC_WRITE, CREATE_ALWAYS, ERROR_ACCESS_DENIED},
        {u"", GENERIC_READ, OPEN_EXISTING, ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        HANDLE h = CreateFileW(c.name.c_str(), c.access, 0, nullptr, c.creation, 0, nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE) << Narrow(c.name.c_str());
        EXPECT_EQ(GetLastError(), c.error) << Narrow(c.name.c_str());
    }
    // Creating calls on an existing file succeed and say so.
    HANDLE h = CreateFileW(LongForm(dir / "there").c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    DWORD n;
    EXPECT_TRUE(WriteFile(h, "yz", 2, &n, nullptr));
    char c;
    EXPECT_FALSE(ReadFile(h, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(h);
    EXPECT_EQ(Get(dir / "there"), "xyz");
}

TEST_F(WinFiles, AttributesFoldersAndNames)
{
    Put(dir / "f.txt", "12345");
    WIN32_FILE_ATTRIBUTE_DATA data{};
    EXPECT_TRUE(GetFileAttributesExW(LongForm(dir / "f.txt").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_FALSE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(GetFileAttributesExW(LongForm(dir).c_str(), GetFileExInfoStandard, &data));
    EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(GetFileAttributesExW(LongForm(dir / "no").c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    EXPECT_TRUE(CreateDirectoryW(LongForm(dir / "sub").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryW(LongForm(dir / "sub").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_FALSE(CreateDirectoryW(LongForm(dir / "a" / "b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    EXPECT_TRUE(CopyFileW(LongForm(dir / "f.txt").c_str(), LongForm(dir / "sub" / "g.txt").c_str(), TRUE));
    EXPECT_FALSE(CopyFileW(LongForm(dir / "f.txt").c_str(), LongForm(dir / "sub" / "g.txt").c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Get(dir / "sub" / "g.txt"), "12345");

    EXPECT_FALSE(RemoveDirectoryW(LongForm(dir / "sub").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    EXPECT_FALSE(DeleteFileW(LongForm(dir / "sub").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    EXPECT_FALSE(MoveFileExW(LongForm(dir / "f.txt").c_str(), LongForm(dir / "sub" / "g.txt").c_str(), 0));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExW(LongForm(dir / "f.txt").c_str(), LongForm(dir / "sub" / "g.txt").c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED));
    EXPECT_FALSE(fs::exists(dir / "f.txt"));

    EXPECT_TRUE(DeleteFileW(LongForm(dir / "sub" / "g.txt").c_str()));
    EXPECT_FALSE(DeleteFileW(LongForm(dir / "sub" / "g.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(RemoveDirectoryW(LongForm(dir / "sub").c_str()));
}

TEST_F(WinFiles, FindListsMatchesInNameOrder)
{
    Put(dir / "b.png", "");
    Put(dir / "a.PNG", "");
    Put(dir / "c.txt", "");
    fs::create_directories(dir / "d.png");
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileExW(LongForm(dir / "*.png").c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                nullptr, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::string names = Narrow(data.cFileName);
    bool sawFolder = false;
    while (FindNextFileW(h, &data)) {
        names += "," + Narrow(data.cFileName);
        sawFolder |= (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    EXPECT_EQ(names, "a.PNG,b.png,d.png");
    EXPECT_TRUE(sawFolder);

    EXPECT_EQ(FindFirstFileW(LongForm(dir / "*.none").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileW(LongForm(dir / "no" / "*").c_str(), &data), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(WinFiles, FileTimesAndSystemTime)
{
    HANDLE h = CreateFileW(LongForm(dir / "t").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME written{};
    EXPECT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
    SYSTEMTIME st{};
    EXPECT_TRUE(FileTimeToSystemTime(&written, &st));
    EXPECT_GE(st.wYear, 2020);
    // 1 January 1970, 00:00:00.5 UTC.
    unsigned long long ticks = 116444736000000000ull + 5000000ull;
    FILETIME epoch{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    EXPECT_TRUE(FileTimeToSystemTime(&epoch, &st));
    EXPECT_EQ(st.wYear, 1970);
    EXPECT_EQ(st.wMonth, 1);
    EXPECT_EQ(st.wDay, 1);
    EXPECT_EQ(st.wDayOfWeek, 4);
    EXPECT_EQ(st.wMilliseconds, 500);
}

TEST_F(WinFiles, ProcessFoldersUseBackslashes)
{
    char16_t buf[4096];
    DWORD n = GetModuleFileNameW(nullptr, buf, 4096);
    ASSERT_GT(n, 0u);
    std::string exe = Narrow(buf);
    EXPECT_EQ(exe[0], '\\');
    EXPECT_EQ(exe.find('/'), std::string::npos);
    EXPECT_NE(exe.find("winapi_tests"), std::string::npos);
    // Too small: cut, terminated, and the size given back.
    EXPECT_EQ(GetModuleFileNameW(nullptr, buf, 3), 3u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(buf[2], 0);

    DWORD need = GetCurrentDirectoryW(0, nullptr);
    ASSERT_GT(need, 1u);
    EXPECT_EQ(GetCurrentDirectoryW(4096, buf), need - 1);
    fs::path before = fs::current_path();
    EXPECT_TRUE(SetCurrentDirectoryW(LongForm(dir).c_str()));
    GetCurrentDirectoryW(4096, buf);
    std::string cwd = Narrow(buf);
    fs::current_path(before);
    std::string expected = fs::canonical(dir).string();
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(cwd, expected);
}

TEST_F(WinFiles, AppDataFollowsXdgDataHome)
{
    const char* old = std::getenv("XDG_DATA_HOME");
    std::string saved = old ? old : "";
    ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    char path[MAX_PATH];
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    std::string expected = (dir / "data").string();
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(std::string(path), expected);
    EXPECT_EQ(ZizUserDataHome(), expected);
    EXPECT_TRUE(fs::is_directory(dir / "data"));
    // Relative values do not count (XDG).
    ::setenv("XDG_DATA_HOME", "relative", 1);
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
    EXPECT_NE(std::string(path).find("\\.local\\share"), std::string::npos);
    EXPECT_EQ(SHGetFolderPathA(nullptr, 0x7F, nullptr, SHGFP_TYPE_CURRENT, path), E_INVALIDARG);
    if (old)
        ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// Counts the flushes to the disk of the whole test program.
std::atomic<int> g_fsyncs {0};

extern "C" int fsync(int fd)
{
    ++g_fsyncs;
    using Real = int (*)(int);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fsync"));
    return real ? real(fd) : 0;
}

// A symbolic link in the file's place stays, and the file it names (through any number of
// links, relative or absolute, even one not made yet) is the one replaced.
TEST_F(WinFiles, ASaveThroughALinkReplacesTheFileItNames)
{
    fs::create_directories(dir / "dotfiles" / "deeper");
    Put(dir / "dotfiles" / "deeper" / "real.dat", "old");
    fs::create_symlink("deeper/real.dat", dir / "dotfiles" / "hop.dat");
    const struct {
        const char* what;
        fs::path link;
        fs::path target; // the link's text
        fs::path written;
    } cases[] = {
        {"a relative link", dir / "a.dat", "dotfiles/deeper/real.dat", dir / "dotfiles" / "deeper" / "real.dat"},
        {"an absolute link", dir / "b.dat", dir / "dotfiles" / "deeper" / "real.dat",
         dir / "dotfiles" / "deeper" / "real.dat"},
        {"a link to a link", dir / "c.dat", "dotfiles/hop.dat", dir / "dotfiles" / "deeper" / "real.dat"},
        {"a link to a file not made yet", dir / "d.dat", "dotfiles/new.dat", dir / "dotfiles" / "new.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::create_symlink(c.target, c.link);
        const std::string text = std::string("saved through ") + c.what;
        ASSERT_TRUE(ZizSaveFileW(reinterpret_cast<LPCWSTR>(LongForm(c.link).c_str()), text.data(), DWORD(text.size()),
                                 0));
        EXPECT_TRUE(fs::is_symlink(c.link));
        EXPECT_EQ(fs::read_symlink(c.link), c.target);
        EXPECT_EQ(Get(c.written), text);
        EXPECT_TRUE(fs::is_symlink(dir / "dotfiles" / "hop.dat"));
    }
    // Links that never end at a file: nothing is written.
    fs::create_symlink("loop2.dat", dir / "loop1.dat");
    fs::create_symlink("loop1.dat", dir / "loop2.dat");
    EXPECT_FALSE(ZizSaveFile((dir / "loop1.dat").string(), "x", 1, 0));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(fs::is_symlink(dir / "loop1.dat"));
}

// The owner and group of a file saved over by another user (root here) stay the file's.
TEST_F(WinFiles, ASaveKeepsTheFilesOwnerGroupAndMode)
{
    Put(dir / "theirs.dat", "old");
    ASSERT_EQ(chmod((dir / "theirs.dat").c_str(), 0600), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir / "theirs.dat").c_str(), 4321, 5432), 0);
    }
    ASSERT_TRUE(ZizSaveFile((dir / "theirs.dat").string(), "new", 3, 0));
    struct stat st {};
    ASSERT_EQ(stat((dir / "theirs.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 4321u);
        EXPECT_EQ(st.st_gid, 5432u);
    }
    EXPECT_EQ(Get(dir / "theirs.dat"), "new");
}

// A file that does not outlive the program is not flushed to the disk; every other save is,
// with its folder.
TEST_F(WinFiles, OnlyLastingFilesAreFlushed)
{
    const int before = g_fsyncs;
    ASSERT_TRUE(ZizSaveFile((dir / "address.info").string(), "1\n", 2, 0, false));
    EXPECT_EQ(g_fsyncs - before, 0);
    EXPECT_EQ(Get(dir / "address.info"), "1\n");
    ASSERT_TRUE(ZizSaveFile((dir / "settings.dat").string(), "1\n", 2, 0));
    EXPECT_EQ(g_fsyncs - before, 2);
}

namespace {

using ZizTest::BoundSocket;

mode_t KindOf(const fs::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
}

bool AnyTemporary(const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().rfind(".~", 0) == 0)
            return true;
    return false;
}

// A null device of the test's own where the test may make one (root): a save that went wrong
// would replace that one, not the system's /dev/null. Otherwise the system's, which a user
// cannot replace.
fs::path NullDevice(const fs::path& folder)
{
    const fs::path own = folder / "null";
    if (::geteuid() == 0 && ::mknod(own.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 && ::chmod(own.c_str(), 0666) == 0)
        return own;
    return "/dev/null";
}

} // namespace

// What is not a regular file is never replaced: a pipe or a character device is written into in
// place, directly or at the end of a link (a link to /dev/null keeps nothing); a pipe without a
// reader, a socket and a block device are refused with their reason.
TEST_F(WinFiles, ASaveNeverReplacesWhatIsNotARegularFile)
{
    const fs::path pipe = dir / "settings.dat";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ZizSaveFile(pipe.string(), "abc", 3, 0));
    EXPECT_EQ(errno, ENXIO);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("a pipe that no program reads"), std::string::npos);
    EXPECT_FALSE(ZizSaveFileW(reinterpret_cast<LPCWSTR>(LongForm(pipe).c_str()), "abc", 3, 0));
    EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
    EXPECT_EQ(KindOf(pipe), S_IFIFO);

    // A pipe that a program reads takes the save, through a link too.
    fs::create_symlink("settings.dat", dir / "link.dat");
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(ZizSaveFile((dir / "link.dat").string(), "through the pipe", 16, 0600));
    char got[32] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 16);
    EXPECT_EQ(std::string(got), "through the pipe");
    EXPECT_EQ(KindOf(pipe), S_IFIFO);
    EXPECT_TRUE(fs::is_symlink(dir / "link.dat"));
    // One that reads nothing holds the save a while, not for ever; one that goes away fails it,
    // and the program is not ended by the signal of a closed pipe.
    const std::string big(1 << 20, 'x');
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ZizSaveFile(pipe.string(), big.data(), big.size(), 0));
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    std::thread goes([reader] {
        char some[100];
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        while (::read(reader, some, sizeof some) < 0 && errno == EAGAIN)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ::close(reader);
    });
    EXPECT_FALSE(ZizSaveFile(pipe.string(), big.data(), big.size(), 0));
    goes.join();
    EXPECT_EQ(errno, EPIPE);
    EXPECT_EQ(KindOf(pipe), S_IFIFO);

    // A link to a null device: the save is taken and kept nowhere; the device stays as it was.
    const fs::path null = NullDevice(dir);
    struct stat before {};
    ASSERT_EQ(::stat(null.c_str(), &before), 0);
    fs::create_symlink(null, dir / "morvane.cfg");
    EXPECT_TRUE(ZizSaveFile((dir / "morvane.cfg").string(), "thrown away", 11, 0755));
    EXPECT_TRUE(ZizSaveFileW(reinterpret_cast<LPCWSTR>(LongForm(dir / "morvane.cfg").c_str()), "again", 5, 0));
    struct stat after {};
    ASSERT_EQ(::stat(null.c_str(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_TRUE(fs::is_symlink(dir / "morvane.cfg"));

    // A socket is refused, directly and through a link.
    const BoundSocket socket(dir / "savegame.dat");
    ASSERT_GE(socket.fd, 0);
    fs::create_symlink("savegame.dat", dir / "save-link.dat");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ZizSaveFile((dir / "savegame.dat").string(), "abc", 3, 0));
    EXPECT_EQ(errno, ENOTSUP);
    EXPECT_FALSE(ZizSaveFile((dir / "save-link.dat").string(), "abc", 3, 0));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is a socket; it is not replaced"), std::string::npos);
    EXPECT_EQ(KindOf(dir / "savegame.dat"), S_IFSOCK);
    EXPECT_FALSE(AnyTemporary(dir));
}

namespace {

// Makes a symbolic link at link (naming target) belonging to the user owner.
void LinkOf(uid_t owner, const fs::path& target, const fs::path& link)
{
    fs::create_symlink(target, link);
    ASSERT_EQ(::lchown(link.c_str(), owner, owner), 0);
}

} // namespace

// A link in a sticky folder that every user may write is followed only where the kernel's
// protected-links rule would follow it (its owner is the follower or the folder's owner),
// whatever the kernel's setting, at every link on the way; otherwise the save is refused with
// the reason and the file the link names is left as it was.
TEST_F(WinFiles, AStrangersLinkInASharedFolderIsNotFollowed)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "links of another user can only be made as root";
    const uid_t stranger = 65534;
    const fs::path shared = dir / "tmp";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    Put(dir / "notes.txt", "my notes");

    const struct {
        const char* what;
        fs::path link;          // given to the save
        std::function<void()> make;
        bool followed;
    } cases[] = {
        {"a stranger's link", shared / "shot1.tga", [&] { LinkOf(stranger, dir / "notes.txt", shared / "shot1.tga"); },
         false},
        {"my link to a stranger's link", dir / "mine.tga",
         [&] {
             LinkOf(stranger, dir / "notes.txt", shared / "hop.tga");
             LinkOf(0, shared / "hop.tga", dir / "mine.tga");
         },
         false},
        {"a stranger's link to a folder on the way", shared / "folder" / "notes.txt",
         [&] { LinkOf(stranger, dir, shared / "folder"); }, false},
        {"my own link", shared / "own.tga", [&] { LinkOf(0, dir / "notes.txt", shared / "own.tga"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Put(dir / "notes.txt", "my notes");
        c.make();
        const std::string text = std::string("saved through ") + c.what;
        testing::internal::CaptureStderr();
        const bool saved = ZizSaveFile(c.link.string(), text.data(), text.size(), 0);
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(saved, c.followed);
        EXPECT_EQ(Get(dir / "notes.txt"), c.followed ? text : std::string("my notes"));
        if (!c.followed) {
            EXPECT_EQ(errno, EACCES);
            EXPECT_NE(told.find("belongs to user 65534"), std::string::npos) << told;
            EXPECT_NE(told.find("sticky folder every user may write"), std::string::npos) << told;
            // The other functions that follow links refuse it too.
            const std::u16string name = LongForm(c.link);
            EXPECT_EQ(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                      INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            EXPECT_EQ(GetFileAttributesW(name.c_str()), INVALID_FILE_ATTRIBUTES);
            EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
            EXPECT_EQ(ZizLinkTarget(c.link.string()), "");
        }
        EXPECT_FALSE(AnyTemporary(shared));
        EXPECT_FALSE(AnyTemporary(dir));
    }
    EXPECT_TRUE(fs::is_symlink(shared / "shot1.tga"));

    // The stranger's link in the stranger's own sticky folder, and in a folder that is not
    // sticky, are followed, as the kernel follows them.
    const fs::path theirs = dir / "theirs";
    fs::create_directories(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), 01777), 0);
    ASSERT_EQ(::chown(theirs.c_str(), stranger, stranger), 0);
    LinkOf(stranger, dir / "notes.txt", theirs / "a.dat");
    EXPECT_TRUE(ZizSaveFile((theirs / "a.dat").string(), "a", 1, 0));
    EXPECT_EQ(Get(dir / "notes.txt"), "a");
    const fs::path open = dir / "open";
    fs::create_directories(open);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    LinkOf(stranger, dir / "notes.txt", open / "b.dat");
    EXPECT_TRUE(ZizSaveFile((open / "b.dat").string(), "b", 1, 0));
    EXPECT_EQ(Get(dir / "notes.txt"), "b");
}

// The temporary is its owner's alone while it is written; the file gets its old mode, the mode
// asked for, or, when new, the mode the umask gives.
TEST_F(WinFiles, TheTemporaryIsPrivateWhileItIsWritten)
{
    const mode_t mask = ::umask(022);
    struct Case {
        const char* what;
        unsigned oldMode; // 0: no old file
        unsigned permissions;
        mode_t umask;
        unsigned expected;
    } cases[] = {
        {"an owner-only file", 0600, 0, 022, 0600},
        {"a file others may read", 0644, 0, 022, 0644},
        {"a new file", 0, 0, 022, 0644},
        {"a new file under umask 027", 0, 0, 027, 0640},
        {"a desktop entry", 0, 0755, 022, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "file.dat";
        fs::remove(file);
        if (c.oldMode) {
            Put(file, "old");
            ASSERT_EQ(::chmod(file.c_str(), c.oldMode), 0);
        }
        ::umask(c.umask);
        const std::string text(100000, 's');
        ZizTest::TemporaryWatch watch;
        ASSERT_TRUE(ZizSaveFile(file.string(), text.data(), text.size(), c.permissions));
        EXPECT_GT(watch.Writes(), 0);
        EXPECT_EQ(watch.Modes(), 0600u) << std::oct << watch.Modes();
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.expected) << std::oct << (st.st_mode & 07777);
    }
    ::umask(mask);
}

// A name is given to the system exactly or not at all: a UTF-16 unit without its pair names no
// file (the file that its U+FFFD would name is not touched), and a name of this system that is
// not UTF-8 is not handed back as another one; names that do round-trip still work.
TEST_F(WinFiles, ANameWithoutAnExactFormIsRefusedByEveryFunction)
{
    // "caf" and a lone surrogate, "\\?\" in front; the file its replacement would name is there.
    const std::string replaced = "caf\xEF\xBF\xBD.dat";
    Put(dir / replaced, "not this one");
    std::u16string bad = LongForm(dir) + u"\\caf";
    bad += char16_t(0xDC01);
    bad += u".dat";
    const LPCWSTR name = bad.c_str();
    const std::u16string good = LongForm(dir / "good.dat");
    Put(dir / "good.dat", "good");
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    WIN32_FIND_DATAW found;
    unsigned long long device, inode, born;
    const struct {
        const char* function;
        std::function<bool()> call; // true when it failed
    } table[] = {
        {"CreateFileW read", [&] { return CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr) ==
                                          INVALID_HANDLE_VALUE; }},
        {"CreateFileW write", [&] { return CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr) ==
                                           INVALID_HANDLE_VALUE; }},
        {"GetFileAttributesExW", [&] { return !GetFileAttributesExW(name, GetFileExInfoStandard, &attributes); }},
        {"GetFileAttributesW", [&] { return GetFileAttributesW(name) == INVALID_FILE_ATTRIBUTES; }},
        {"CreateDirectoryW", [&] { return !CreateDirectoryW(name, nullptr); }},
        {"RemoveDirectoryW", [&] { return !RemoveDirectoryW(name); }},
        {"DeleteFileW", [&] { return !DeleteFileW(name); }},
        {"CopyFileW from", [&] { return !CopyFileW(name, (good + u"2").c_str(), FALSE); }},
        {"CopyFileW to", [&] { return !CopyFileW(good.c_str(), name, FALSE); }},
        {"MoveFileExW from", [&] { return !MoveFileExW(name, (good + u"3").c_str(), MOVEFILE_REPLACE_EXISTING); }},
        {"MoveFileExW to", [&] { return !MoveFileExW(good.c_str(), name, MOVEFILE_REPLACE_EXISTING); }},
        {"ZizSaveFileW", [&] { return !ZizSaveFileW(name, "new", 3, 0); }},
        {"ZizFileKey", [&] { return !ZizFileKey(name, device, inode, born); }},
        {"FindFirstFileExW", [&] { return FindFirstFileExW(name, FindExInfoStandard, &found, FindExSearchNameMatch,
                                                           nullptr, 0) == INVALID_HANDLE_VALUE; }},
        {"FindFirstFileW", [&] { return FindFirstFileW(name, &found) == INVALID_HANDLE_VALUE; }},
        {"SetCurrentDirectoryW", [&] { return !SetCurrentDirectoryW(name); }},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.function);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(row.call());
        EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("without its pair"), std::string::npos);
        EXPECT_EQ(Get(dir / replaced), "not this one");
        EXPECT_EQ(Get(dir / "good.dat"), "good");
    }
    EXPECT_FALSE(fs::exists(dir / "good.dat2"));
    EXPECT_FALSE(fs::exists(dir / "good.dat3"));

    // Names that round-trip: UTF-8 beyond ASCII, and "\" turned to "/".
    const std::u16string cafe = LongForm(dir) + u"\\caf\u00E9\\\U0001F600.dat";
    EXPECT_TRUE(CreateDirectoryW((LongForm(dir) + u"\\caf\u00E9").c_str(), nullptr));
    EXPECT_TRUE(ZizSaveFileW(cafe.c_str(), "emoji", 5, 0));
    EXPECT_EQ(Get(dir / "caf\xC3\xA9" / "\xF0\x9F\x98\x80.dat"), "emoji");
    EXPECT_NE(GetFileAttributesW(cafe.c_str()), INVALID_FILE_ATTRIBUTES);

    // A name of this system that is not UTF-8 is left out of a list, and a current folder so
    // named is not given, as either would come back as another name.
    Put(dir / "caf\xE9.dat", "latin-1");
    HANDLE h = FindFirstFileW((LongForm(dir) + u"\\caf*").c_str(), &found);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    std::vector<std::u16string> names {reinterpret_cast<const char16_t*>(found.cFileName)};
    while (FindNextFileW(h, &found))
        names.emplace_back(reinterpret_cast<const char16_t*>(found.cFileName));
    FindClose(h);
    EXPECT_EQ(names, (std::vector<std::u16string> {u"caf\u00E9", u"caf\uFFFD.dat"}));
    fs::create_directories(dir / "d\xE9j\xE0");
    const fs::path before = fs::current_path();
    ASSERT_EQ(::chdir((dir / "d\xE9j\xE0").c_str()), 0);
    char16_t buffer[4096];
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetCurrentDirectoryW(4096, buffer), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is not named in UTF-8"), std::string::npos);
    fs::current_path(before);
}

// An exclusive create makes the name itself, as the kernel's O_EXCL does: any name that exists
// is refused, a link too, and a dangling link's target is never made.
TEST_F(WinFiles, AnExclusiveCreateRefusesEveryNameThatExists)
{
    Put(dir / "file", "file");
    Put(dir / "source", "source");
    fs::create_symlink("nowhere", dir / "dangling");
    fs::create_symlink(dir / "far" / "made", dir / "dangling-absolute");
    fs::create_directory(dir / "far");
    fs::create_symlink("file", dir / "to-file");
    struct Case {
        const char* name;
        const char* madeThrough; // what a followed link would have made, or null
    } cases[] = {
        {"file", nullptr},
        {"dangling", "nowhere"},
        {"dangling-absolute", "far/made"},
        {"to-file", nullptr},
    };
    struct Call {
        const char* what;
        std::function<bool(const fs::path&)> run;
    } calls[] = {
        {"CreateFileW CREATE_NEW", [](const fs::path& p) {
             HANDLE h = CreateFileW(LongForm(p).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
             if (h != INVALID_HANDLE_VALUE)
                 CloseHandle(h);
             return h != INVALID_HANDLE_VALUE;
         }},
        {"CopyFileW without overwriting", [this](const fs::path& p) {
             return CopyFileW(LongForm(dir / "source").c_str(), LongForm(p).c_str(), TRUE) != FALSE;
         }},
    };
    for (const Case& c : cases) {
        // The kernel's own answer for the name.
        const int fd = ::open((dir / c.name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        EXPECT_EQ(fd, -1) << c.name;
        EXPECT_EQ(errno, EEXIST) << c.name;
        for (const Call& call : calls) {
            SCOPED_TRACE(std::string(call.what) + " " + c.name);
            EXPECT_FALSE(call.run(dir / c.name));
            EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
            if (c.madeThrough) {
                EXPECT_FALSE(fs::exists(dir / c.madeThrough));
            }
            EXPECT_EQ(Get(dir / "file"), "file");
        }
    }
    EXPECT_TRUE(fs::is_symlink(dir / "dangling"));
    // A name that is free is made.
    for (const Call& call : calls) {
        SCOPED_TRACE(call.what);
        const fs::path fresh = dir / (std::string("fresh ") + call.what);
        EXPECT_TRUE(call.run(fresh));
        EXPECT_TRUE(fs::is_regular_file(fresh));
    }
}

// A move onto another name of the same file (a hard link) leaves the file under the target's
// name only, as any move that succeeds: rename(2) alone would leave both names and report
// success. Without leave to replace, the target's name is one that exists.
TEST_F(WinFiles, AMoveOntoAnotherNameOfItsFileRemovesTheSource)
{
    struct Case {
        DWORD flags;
        bool moved;
    } cases[] = {
        {MOVEFILE_REPLACE_EXISTING, true},
        {MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED, true},
        {0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        fs::remove_all(dir / "sub");
        fs::create_directory(dir / "sub");
        Put(dir / "a", "content");
        fs::create_hard_link(dir / "a", dir / "sub" / "b");
        EXPECT_EQ(MoveFileExW(LongForm(dir / "a").c_str(), LongForm(dir / "sub" / "b").c_str(), c.flags) != FALSE,
                  c.moved);
        if (c.moved) {
            EXPECT_FALSE(fs::exists(dir / "a"));
            EXPECT_EQ(fs::hard_link_count(dir / "sub" / "b"), 1u);
        } else {
            EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
            EXPECT_TRUE(fs::exists(dir / "a"));
        }
        EXPECT_EQ(Get(dir / "sub" / "b"), "content");
        fs::remove(dir / "a");
    }
    // One name given twice is a move that changes nothing, and succeeds.
    Put(dir / "same", "same");
    EXPECT_TRUE(MoveFileExW(LongForm(dir / "same").c_str(), LongForm(dir / "." / "same").c_str(),
                            MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Get(dir / "same"), "same");
}

// /proc/self/fd/N of an open file whose name was removed opens that file, as the kernel opens
// it: the link's text ("... (deleted)") names nothing, so the kernel's own jump is taken there.
TEST_F(WinFiles, AnOpenFileWithoutANameIsReachedThroughProc)
{
    Put(dir / "gone", "still here");
    const int fd = ::open((dir / "gone").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::unlink((dir / "gone").c_str()), 0);
    const fs::path proc = "/proc/self/fd/" + std::to_string(fd);
    // The kernel opens it.
    const int again = ::open(proc.c_str(), O_RDONLY);
    EXPECT_GE(again, 0);
    if (again >= 0)
        ::close(again);
    HANDLE h = CreateFileW(LongForm(proc).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char text[32] = {};
    DWORD got = 0;
    EXPECT_TRUE(ReadFile(h, text, sizeof text, &got, nullptr));
    EXPECT_EQ(std::string(text, got), "still here");
    CloseHandle(h);
    WIN32_FILE_ATTRIBUTE_DATA data {};
    EXPECT_TRUE(GetFileAttributesExW(LongForm(proc).c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 10u);
    EXPECT_TRUE(CopyFileW(LongForm(proc).c_str(), LongForm(dir / "copy").c_str(), TRUE));
    EXPECT_EQ(Get(dir / "copy"), "still here");
    // Opening it never makes a file named by the link's text.
    h = CreateFileW(LongForm(proc).c_str(), GENERIC_READ, 0, nullptr, OPEN_ALWAYS, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);
    ::close(fd);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1) << "only the copy";
}
