#include <gtest/gtest.h>
#include "winapi.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
