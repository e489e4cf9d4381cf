// A place held for a later save (ZizHoldPlace, ZizSaveFileAt): the save is written in the folder
// that was held, under the last part the name led to, whatever is renamed or linked meanwhile;
// a link put there afterwards is followed only by the protected-links rule.
#include <gtest/gtest.h>
#include "winapi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

std::u16string LongForm(const fs::path& p)
{
    std::string s = p.string();
    for (char& c : s)
        if (c == '/')
            c = '\\';
    return u"\\\\?\\" + std::u16string(s.begin(), s.end());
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

class HeldPlaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("ziz_heldplace_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "d");
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

} // namespace

TEST_F(HeldPlaces, ASaveIsWrittenInTheFolderThatWasHeld)
{
    struct Row {
        const char* name;
        const char* held;                                  // the name held, below dir
        std::function<void(const fs::path& dir)> meanwhile; // what changes before the save
        const char* written;                               // the file that gets the save, or null
        const char* untouched;                             // a file that keeps its content
    };
    const Row rows[] = {
        {"its folder renamed", "d/s.dat", [](const fs::path& d) { fs::rename(d / "d", d / "moved"); }, "moved/s.dat",
         nullptr},
        {"its folder renamed and another made in its place", "d/s.dat",
         [](const fs::path& d) {
             fs::rename(d / "d", d / "moved");
             fs::create_directories(d / "d");
             Put(d / "d" / "s.dat", "new folder's");
         },
         "moved/s.dat", "d/s.dat"},
        {"held through a link, the link then pointed elsewhere", "l.dat",
         [](const fs::path& d) {
             fs::remove(d / "l.dat");
             fs::create_symlink("other.dat", d / "l.dat");
         },
         "s.dat", "other.dat"},
        {"held by a name that ends as a folder's", "s.dat/.", [](const fs::path&) {}, nullptr, "s.dat"},
    };
    for (const Row& row : rows) {
        fs::remove_all(dir);
        fs::create_directories(dir / "d");
        Put(dir / "d" / "s.dat", "old");
        Put(dir / "s.dat", "old");
        Put(dir / "other.dat", "other");
        fs::create_symlink("s.dat", dir / "l.dat");
        ZizPlace place;
        ASSERT_TRUE(ZizHoldPlace(L(LongForm(dir / row.held)), place)) << row.name;
        row.meanwhile(dir);
        const std::string before = row.untouched ? Get(dir / row.untouched) : "";
        const BOOL saved = ZizSaveFileAt(place, "saved", 5, 0);
        ZizReleasePlace(place);
        EXPECT_EQ(place.folder, -1) << row.name;
        EXPECT_EQ(saved != FALSE, row.written != nullptr) << row.name;
        if (row.written) {
            EXPECT_EQ(Get(dir / row.written), "saved") << row.name;
        }
        if (row.untouched) {
            EXPECT_EQ(Get(dir / row.untouched), before) << row.name;
        }
    }
    // The name that ends as a folder's is refused by the save by name too, as the kernel refuses it.
    Put(dir / "s.dat", "old");
    EXPECT_FALSE(ZizSaveFile((dir / "s.dat").string() + "/.", "saved", 5, 0));
    EXPECT_EQ(Get(dir / "s.dat"), "old");
}

// A link another user put in the held last part's place, in a sticky folder every user may
// write, is not followed by the save; a link of this user is.
TEST_F(HeldPlaces, ALinkPutInTheHeldPlaceIsFollowedOnlyByTheRule)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's links can only be made as root";
    const fs::path shared = dir / "shared";
    fs::create_directories(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    Put(dir / "notes.txt", "my notes");
    for (const bool foreign : {true, false}) {
        fs::remove(shared / "log.txt");
        ZizPlace place;
        ASSERT_TRUE(ZizHoldPlace(L(LongForm(shared / "log.txt")), place));
        fs::create_symlink(dir / "notes.txt", shared / "log.txt");
        if (foreign) {
            ASSERT_EQ(::lchown((shared / "log.txt").c_str(), 65534, 65534), 0);
        }
        testing::internal::CaptureStderr();
        const BOOL saved = ZizSaveFileAt(place, "log", 3, 0);
        const DWORD error = GetLastError();
        const std::string told = testing::internal::GetCapturedStderr();
        ZizReleasePlace(place);
        if (foreign) {
            EXPECT_FALSE(saved);
            EXPECT_EQ(error, ERROR_ACCESS_DENIED);
            EXPECT_NE(told.find("is not followed"), std::string::npos) << told;
            EXPECT_EQ(Get(dir / "notes.txt"), "my notes");
        } else {
            EXPECT_TRUE(saved);
            EXPECT_EQ(Get(dir / "notes.txt"), "log");
        }
        EXPECT_TRUE(fs::is_symlink(shared / "log.txt"));
    }
}
