// The place a name means (ZizFilePlace): one place however the name is spelled.
#include <gtest/gtest.h>
#include "winapi.h"

#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::u16string Wide(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

struct FilePlace {
    bool found = false;
    unsigned long long device = 0, inode = 0;
    std::string last;
    bool operator==(const FilePlace& o) const
    {
        return found == o.found && device == o.device && inode == o.inode && last == o.last;
    }
};

FilePlace PlaceOf(const std::string& name)
{
    FilePlace p;
    p.found = ZizFilePlace(name, p.device, p.inode, p.last);
    return p;
}

FilePlace PlaceOfW(const std::u16string& name)
{
    FilePlace p;
    p.found = ZizFilePlace(reinterpret_cast<LPCWSTR>(name.c_str()), p.device, p.inode, p.last);
    return p;
}

// The Windows spelling of a path of this system ("\\?\" and backslashes).
std::u16string WindowsForm(const fs::path& p)
{
    std::string s = p.string();
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return u"\\\\?\\" + Wide(s);
}

LPCWSTR L(const std::u16string& s)
{
    return reinterpret_cast<LPCWSTR>(s.c_str());
}

void Put(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string Get(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FilePlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ziz_fileplace_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "sub");
        start = fs::current_path();
    }
    void TearDown() override
    {
        fs::current_path(start);
        fs::remove_all(dir);
    }
    fs::path dir, start;
};

} // namespace

// A file reached by its name, by a link to it, by "dir//s.dat", "dir/./s.dat" or
// "dir/sub/../s.dat", relative or by the Windows spelling, gives one place: its folder's
// device and inode and its last part.
TEST_F(FilePlaces, EverySpellingOfAFileGivesOnePlace)
{
    std::ofstream(dir / "s.dat") << "old";
    fs::create_symlink("s.dat", dir / "link.dat");
    fs::create_symlink(dir, dir / "sub" / "back");
    struct stat folder {};
    ASSERT_EQ(::stat(dir.c_str(), &folder), 0);
    const FilePlace expected = PlaceOf((dir / "s.dat").string());
    ASSERT_TRUE(expected.found);
    EXPECT_EQ(expected.inode, folder.st_ino);
    EXPECT_EQ(expected.last, "s.dat");
    const std::string d = dir.string();
    const struct {
        const char* what;
        std::string name;
    } spellings[] = {
        {"a link to it", d + "/link.dat"},
        {"a doubled slash", d + "//s.dat"},
        {"a dot", d + "/./s.dat"},
        {"a folder and back", d + "/sub/../s.dat"},
        {"a link to its folder", d + "/sub/back/s.dat"},
        {"a link to its folder and a link to it", d + "/sub/back/link.dat"},
    };
    for (const auto& s : spellings) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(PlaceOf(s.name), expected);
        std::string windows = "\\\\?\\" + s.name;
        for (char& c : windows)
            if (c == '/')
                c = '\\';
        EXPECT_EQ(PlaceOfW(Wide(windows)), expected);
    }
    // A relative name is taken against the current folder at the call.
    fs::current_path(dir / "sub");
    EXPECT_EQ(PlaceOf("../s.dat"), expected);
    EXPECT_EQ(PlaceOf("back/link.dat"), expected);
    EXPECT_EQ(PlaceOfW(u"..\\s.dat"), expected);
    fs::current_path(dir);
    EXPECT_EQ(PlaceOf("s.dat"), expected);
    EXPECT_EQ(PlaceOf("./link.dat"), expected);

    // A file not there yet has its place; its folder must be there.
    const FilePlace fresh = PlaceOf(d + "/sub/../new.dat");
    EXPECT_TRUE(fresh.found);
    EXPECT_EQ(fresh.inode, folder.st_ino);
    EXPECT_EQ(fresh.last, "new.dat");
    EXPECT_FALSE(PlaceOf(d + "/missing/new.dat").found);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // A loop of links cannot be walked.
    fs::create_symlink("loop2", dir / "loop1");
    fs::create_symlink("loop1", dir / "loop2");
    EXPECT_FALSE(PlaceOf(d + "/loop1").found);
    EXPECT_EQ(errno, ELOOP);
    // A name with a UTF-16 unit without its pair is refused.
    std::u16string lone = Wide(d + "/v");
    lone += char16_t(0xD800);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(PlaceOfW(lone).found);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
}

namespace {

// fs.protected_symlinks set to 0 while it lives (the kernel then follows any link, as on a
// machine where it is off), and given back as it was; ok false when it cannot be set.
class LinksUnprotected {
public:
    LinksUnprotected()
    {
        old = Read();
        ok = old == "0" || (Write("0") && Read() == "0");
    }
    ~LinksUnprotected()
    {
        if (!old.empty() && old != "0")
            Write(old);
    }
    bool ok = false;

private:
    static constexpr const char* kSetting = "/proc/sys/fs/protected_symlinks";
    static std::string Read()
    {
        std::ifstream in(kSetting);
        std::string value;
        in >> value;
        return value;
    }
    static bool Write(const std::string& value)
    {
        std::ofstream out(kSetting);
        out << value << "\n";
        out.flush();
        return bool(out);
    }
    std::string old;
};

// A user number that no user of this system has.
uid_t UnusedUser()
{
    for (uid_t uid = 61000; uid < 65000; ++uid)
        if (!::getpwuid(uid))
            return uid;
    return 65534;
}

} // namespace

// Another user who swaps a link to the player's notes in and out of the place of a log file in
// a shared sticky folder (on a machine where the kernel would follow it) never gets the notes
// written through: every function opens what its walk checked, the last part in the held
// folder without following a link there, so the link is refused where it is met and the log
// file written where it is not.
TEST_F(FilePlaces, ALinkSwappedInByAnotherUserIsNeverWrittenThrough)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's links can only be made as root";
    LinksUnprotected unprotected;
    if (!unprotected.ok)
        GTEST_SKIP() << "fs.protected_symlinks cannot be set to 0 here; with it on, the kernel refuses the link itself";
    const uid_t stranger = UnusedUser();
    const fs::path shared = dir / "tmp";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    const fs::path notes = dir / "notes.txt", log = shared / "log.txt", source = dir / "source.txt";
    Put(notes, "my notes");
    Put(source, "copied");
    // The log file is the other user's from the start: a file of ours there could not be
    // replaced by them (the folder is sticky).
    Put(log, "");
    ASSERT_EQ(::chown(log.c_str(), stranger, stranger), 0);
    ASSERT_EQ(::chmod(log.c_str(), 0666), 0);
    const std::string notesText = notes.string(), logText = log.string();
    const std::string linkText = (shared / "l.new").string(), fileText = (shared / "f.new").string();

    const pid_t swapper = ::fork();
    ASSERT_GE(swapper, 0);
    if (swapper == 0) {
        if (::setgid(stranger) != 0 || ::setuid(stranger) != 0)
            ::_exit(2);
        struct timespec start, now;
        ::clock_gettime(CLOCK_MONOTONIC, &start);
        do {
            ::symlink(notesText.c_str(), linkText.c_str());
            ::rename(linkText.c_str(), logText.c_str());
            const int fd = ::open(fileText.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd >= 0)
                ::close(fd);
            ::rename(fileText.c_str(), logText.c_str());
            ::clock_gettime(CLOCK_MONOTONIC, &now);
        } while (now.tv_sec - start.tv_sec < 30);
        ::_exit(0);
    }

    const std::u16string name = WindowsForm(log), from = WindowsForm(source);
    // Opens the log file and writes text into it; true when it was written.
    auto writes = [&](DWORD access, DWORD disposition, const char* text) {
        HANDLE h = CreateFileW(L(name), access, 0, nullptr, disposition, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return false;
        DWORD put = 0;
        WriteFile(h, text, DWORD(std::strlen(text)), &put, nullptr);
        CloseHandle(h);
        return true;
    };
    const struct {
        const char* what;
        std::function<bool()> write;
    } writers[] = {
        {"a file made anew", [&] { return writes(GENERIC_WRITE, CREATE_ALWAYS, "log"); }},
        {"an append", [&] { return writes(FILE_APPEND_DATA, OPEN_ALWAYS, "line"); }},
        {"a truncation", [&] { return writes(GENERIC_WRITE, TRUNCATE_EXISTING, ""); }},
        {"a copy", [&] { return CopyFileW(L(from), L(name), FALSE) != FALSE; }},
    };
    int written[4] = {}, refused[4] = {};
    testing::internal::CaptureStderr(); // each link met is told
    // A second and a half at least, and on a loaded machine until the link was met and the
    // file written, ten seconds at most.
    const auto started = std::chrono::steady_clock::now();
    auto racing = [&] {
        const auto now = std::chrono::steady_clock::now();
        const bool both = (written[0] + written[1] + written[2] + written[3]) > 0 &&
                          (refused[0] + refused[1] + refused[2] + refused[3]) > 0;
        return now < started + std::chrono::milliseconds(1500) || (!both && now < started + std::chrono::seconds(10));
    };
    bool kept = true;
    while (kept && racing()) {
        for (int i = 0; i < 4 && kept; ++i) {
            (writers[i].write() ? written : refused)[i]++;
            kept = Get(notes) == "my notes";
            if (!kept)
                ADD_FAILURE() << "the notes were written through the link by " << writers[i].what;
        }
    }
    testing::internal::GetCapturedStderr();
    ::kill(swapper, SIGKILL);
    int status = 0;
    ::waitpid(swapper, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the swapper did not run as the other user";
    EXPECT_EQ(Get(notes), "my notes");
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(writers[i].what);
        // The race was run: the log file was written, and the link was met.
        EXPECT_GT(written[i] + refused[i], 0);
    }
    EXPECT_GT(written[0] + written[1] + written[2] + written[3], 0);
    EXPECT_GT(refused[0] + refused[1] + refused[2] + refused[3], 0);
}

// No file function waits on a pipe that has no program at its other end, as the readers and
// the save path never did: a copy from one and onto one, a move onto one from another file
// system, and the opens answer at once.
TEST_F(FilePlaces, NoFileFunctionWaitsOnAPipeWithoutAPeer)
{
    const fs::path pipe = dir / "pipe", file = dir / "file.dat";
    // Another file system: a move to the pipe is a copy there.
    fs::path elsewhere;
    struct stat here {}, shm {};
    if (::stat(dir.c_str(), &here) == 0 && ::stat("/dev/shm", &shm) == 0 && here.st_dev != shm.st_dev &&
        ::access("/dev/shm", W_OK) == 0)
        elsewhere = fs::path("/dev/shm") / ("ziz_fileplace_" + std::to_string(::getpid()));
    const std::u16string p = WindowsForm(pipe), f = WindowsForm(file), copy = WindowsForm(dir / "copy.dat");
    const std::u16string away = WindowsForm(elsewhere / "moved.dat");
    auto opens = [&](DWORD access, DWORD disposition) {
        HANDLE h = CreateFileW(L(p), access, 0, nullptr, disposition, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return FALSE;
        CloseHandle(h);
        return TRUE;
    };
    const struct {
        const char* what;
        std::function<BOOL()> call;
        BOOL result;
        DWORD error; // when it fails
        bool needsElsewhere;
    } rows[] = {
        {"a copy from the pipe", [&] { return CopyFileW(L(p), L(copy), FALSE); }, FALSE, ERROR_ACCESS_DENIED, false},
        {"a copy onto the pipe", [&] { return CopyFileW(L(f), L(p), FALSE); }, FALSE, ERROR_PIPE_NOT_CONNECTED, false},
        {"a copy onto the pipe, not over it", [&] { return CopyFileW(L(f), L(p), TRUE); }, FALSE, ERROR_FILE_EXISTS,
         false},
        {"a move onto the pipe from another file system",
         [&] { return MoveFileExW(L(away), L(p), MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED); }, TRUE, 0, true},
        {"a read", [&] { return opens(GENERIC_READ, OPEN_EXISTING); }, FALSE, ERROR_ACCESS_DENIED, false},
        {"a write", [&] { return opens(GENERIC_WRITE, OPEN_EXISTING); }, FALSE, ERROR_PIPE_NOT_CONNECTED, false},
        {"an append", [&] { return opens(FILE_APPEND_DATA, OPEN_ALWAYS); }, FALSE, ERROR_PIPE_NOT_CONNECTED, false},
        {"a write over it", [&] { return opens(GENERIC_WRITE, CREATE_ALWAYS); }, FALSE, ERROR_PIPE_NOT_CONNECTED, false},
        {"a save", [&] { return ZizSaveFileW(L(p), "x", 1, 0); }, FALSE, ERROR_PIPE_NOT_CONNECTED, false},
        {"its attributes", [&] { return GetFileAttributesW(L(p)) != INVALID_FILE_ATTRIBUTES; }, TRUE, 0, false},
    };
    testing::internal::CaptureStderr();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        if (row.needsElsewhere && elsewhere.empty()) {
            std::fprintf(stdout, "  (%s: no second file system here)\n", row.what);
            continue;
        }
        fs::remove(pipe);
        ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
        Put(file, "content");
        if (!elsewhere.empty()) {
            fs::create_directories(elsewhere);
            Put(elsewhere / "moved.dat", "moved");
        }
        auto done = std::async(std::launch::async, [&] {
            const BOOL result = row.call();
            return std::make_pair(result, GetLastError());
        });
        if (done.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            ADD_FAILURE() << "waited on the pipe";
            // Both ends at once: whatever waits is let go.
            const int release = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
            done.wait();
            ::close(release);
            continue;
        }
        const auto [result, error] = done.get();
        EXPECT_EQ(result, row.result);
        if (!row.result) {
            EXPECT_EQ(error, row.error);
        }
    }
    testing::internal::GetCapturedStderr();
    // The move replaced the pipe by the file, as a rename on one file system does.
    if (!elsewhere.empty()) {
        EXPECT_FALSE(fs::exists(dir / "copy.dat"));
        fs::remove_all(elsewhere);
    }
}

// A name of this system that holds a "\" is never handed back, as the file functions would take
// it for a folder's end and name another file: it is left out of a list, and a current folder
// with one in its name is not given.
TEST_F(FilePlaces, ANameHoldingABackslashIsNeverHandedBack)
{
    fs::create_directories(dir / "x");
    Put(dir / "x" / "y.lvl", "the other file");
    Put(dir / "x\\y.lvl", "unpacked from an archive");
    WIN32_FIND_DATAW found;
    testing::internal::CaptureStderr();
    HANDLE find = FindFirstFileW(L(WindowsForm(dir / "*")), &found);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::u16string> names;
    do {
        names.push_back(reinterpret_cast<const char16_t*>(found.cFileName));
    } while (FindNextFileW(find, &found));
    FindClose(find);
    EXPECT_EQ(FindFirstFileW(L(WindowsForm(dir / "*.lvl")), &found), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is left out of the list"), std::string::npos);
    EXPECT_NE(std::find(names.begin(), names.end(), u"x"), names.end());
    for (const auto& n : names)
        EXPECT_EQ(n.find(u'\\'), std::u16string::npos);

    // The current folder "we\ird": not given; a relative name still means the file in it.
    const fs::path weird = dir / "we\\ird";
    fs::create_directories(weird);
    fs::create_directories(dir / "we" / "ird");
    Put(weird / "settings.dat", "right");
    Put(dir / "we" / "ird" / "settings.dat", "wrong");
    fs::current_path(weird);
    char16_t buffer[4096];
    testing::internal::CaptureStderr();
    EXPECT_EQ(GetCurrentDirectoryW(4096, reinterpret_cast<LPWSTR>(buffer)), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("it cannot be given"), std::string::npos);
    HANDLE h = CreateFileW(L(u"settings.dat"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char text[16] = {};
    DWORD got = 0;
    ReadFile(h, text, sizeof text, &got, nullptr);
    CloseHandle(h);
    EXPECT_EQ(std::string(text, got), "right");
    fs::current_path(start);

    // Nor a user's folder with one.
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::string kept = old ? old : "";
    ::setenv("XDG_DATA_HOME", (dir / "da\\ta").c_str(), 1);
    char folder[MAX_PATH];
    testing::internal::CaptureStderr();
    EXPECT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder), E_FAIL);
    testing::internal::GetCapturedStderr();
    if (old)
        ::setenv("XDG_DATA_HOME", kept.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// A save that was killed left its temporary beside the file: the next save of a file in that
// folder removes the temporaries whose lock nobody holds, and only those (this user's regular
// files whose names a save gives). A live save holds its temporary's lock wherever it runs: in
// another process namespace or on another machine sharing the folder, the number in its name
// is no process here, and a number that is a process here may be another namespace's.
TEST_F(FilePlaces, ASaveRemovesTheTemporariesOfKilledSaves)
{
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    auto temporary = [](pid_t pid, const char* tail) {
        char name[64];
        std::snprintf(name, sizeof name, ".~%x-%s", static_cast<unsigned>(pid), tail);
        return std::string(name);
    };
    const std::vector<std::string> deadOnes = {
        temporary(gone, "1.tmp"),
        temporary(gone, "2a.tmp"),
        temporary(1, "3.tmp"),          // a number that runs here, and nobody's lock
        temporary(::getpid(), "4.tmp"), // this program's number, and nobody's lock
    };
    const std::vector<std::string> kept = {
        temporary(gone, "5.tmpx"), // no temporary's name
        temporary(gone, "6.tmp.old"),
    };
    // Saves that run elsewhere: their numbers are no process here.
    const std::vector<std::string> live = {temporary(gone, "9.tmp"), temporary(1, "a.tmp")};
    for (const auto& name : deadOnes)
        Put(dir / name, "half a save");
    for (const auto& name : kept)
        Put(dir / name, "kept");
    std::vector<int> holders;
    for (const auto& name : live) {
        Put(dir / name, "being written");
        const int fd = ::open((dir / name).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
        holders.push_back(fd);
    }
    const std::string link = temporary(gone, "7.tmp");
    fs::create_symlink("s.dat", dir / link);
    std::string theirs;
    if (::geteuid() == 0) {
        theirs = temporary(gone, "8.tmp");
        Put(dir / theirs, "another user's");
        ASSERT_EQ(::chown((dir / theirs).c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(ZizSaveFile((dir / "s.dat").string(), "new", 3, 0));
    EXPECT_EQ(Get(dir / "s.dat"), "new");
    for (const auto& name : deadOnes)
        EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    for (size_t i = 0; i < live.size(); ++i) {
        EXPECT_EQ(Get(dir / live[i]), "being written") << live[i];
        ::close(holders[i]);
    }
    EXPECT_TRUE(fs::is_symlink(dir / link));
    if (!theirs.empty()) {
        EXPECT_TRUE(fs::exists(dir / theirs));
    }
}
