// The place a name means (ZizFilePlace): one place however the name is spelled.
#include <gtest/gtest.h>
#include "winapi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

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
