/*
 * Checks the helpers that find the application folder from a program's path, format text and time
 * stamps, and fill memory with repeated units of one to four bytes. The folder rule is tested
 * twice, against a table and against Win::Util::AppPathOf, so that the two functions cannot drift
 * apart. Fills run over guard bytes, so a write past the byte count shows.
 */
#include "foundation/FileUtil.h"
#include "foundation/ModulePath.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "foundation/DateTime.h"

namespace {

using Kelb::String;

TEST(ModulePath, AppFolderDropsReleaseAndDebug)
{
    struct Case {
        const char* program;
        const char* folder;
    };
    // Each name is dropped at most once and in that order. Debug\Release loses both, but
    // Release\Debug keeps Release, because that step is over when Debug goes. A program without a
    // folder gives an empty text.
    const Case cases[] = {
        {"C:\\Game\\Release\\x.exe", "C:\\Game\\"},
        {"C:\\Game\\release\\x.exe", "C:\\Game\\"},
        {"C:\\Game\\Bin\\x.exe", "C:\\Game\\Bin\\"},
        // Release goes first, then Debug; only whole folder names count.
        {"C:\\Game\\Debug\\Release\\x.exe", "C:\\Game\\"},
        {"C:\\Game\\debug\\RELEASE\\x.exe", "C:\\Game\\"},
        {"C:\\Game\\Release\\Release\\x.exe", "C:\\Game\\Release\\"},
        {"C:\\Game\\MyDebug\\Release\\x.exe", "C:\\Game\\MyDebug\\"},
        {"/opt/game/Debug/Release/ziz", "/opt/game/"},
        {"Debug\\Release\\x.exe", ""},
        {"C:\\Game\\Release\\Debug\\x.exe", "C:\\Game\\Release\\"},
        {"C:\\Game\\MyRelease\\x.exe", "C:\\Game\\MyRelease\\"},
        {"C:\\Game\\NoDebug\\x.exe", "C:\\Game\\NoDebug\\"},
        {"/opt/game/Debug/ziz", "/opt/game/"},
        {"\\Release\\x.exe", "\\"},
        {"Release\\x.exe", ""},
        {"x.exe", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Kelb::Path::AppFolderOf(c.program), String(c.folder)) << c.program;
    }
}

TEST(ModulePath, StaticPrintfCutsToItsBuffer)
{
    EXPECT_STREQ(StaticPrintf("data\\%s.dat", "level1"), "data\\level1.dat");
    std::string big(5000, 'a');
    // The result points into the static buffer, so its length must be read before the next
    // StaticPrintf call overwrites it.
    char* text = StaticPrintf("%s", big.c_str());
    EXPECT_EQ(std::strlen(text), 2999u);
    // EXPECT_EQ on two char pointers compares addresses, not text.
    EXPECT_EQ(StaticPrintf("%d", 7), text); // one buffer
}

TEST(ModulePath, TimeStampFormat)
{
    DateTime t;
    // 42000 is printed as 042: divided by 1000 and padded to three digits.
    t.Set(7, 3, 2009, 18, 5, 9, 42000, false);
    EXPECT_STREQ(TimeStamp(t), "<07.03.2009-18:05:09:042>");
    EXPECT_EQ(std::strlen(TimeStamp()), 25u);
}

TEST(ModulePath, FillsWriteWholeUnitsAtAnyAlignment)
{
    // Four offsets in a row reach every alignment to a four-byte boundary, wherever the buffer
    // itself starts.
    for (u32 offset = 0; offset < 4; ++offset) {
        u8 buffer[40];
        std::memset(buffer, 0xEE, sizeof(buffer));
        // Five bytes hold two 16-bit units, so the fifth keeps its 0xEE. The upper half of the
        // value, 0x1234, is ignored.
        Kelb::Fill16(buffer + offset, 5, 0x1234ABCD);
        const u8 want16[] = {0xCD, 0xAB, 0xCD, 0xAB, 0xEE};
        EXPECT_EQ(std::memcmp(buffer + offset, want16, 5), 0) << offset;

        std::memset(buffer, 0xEE, sizeof(buffer));
        // Only the low three bytes are used, lowest first: 0x99 is dropped and 33 22 11 repeats
        // five times.
        Kelb::Fill24(buffer + offset, 15, 0x99112233);
        const u8 want24[] = {0x33, 0x22, 0x11};
        for (u32 i = 0; i < 15; ++i) {
            EXPECT_EQ(buffer[offset + i], want24[i % 3]) << offset << " " << i;
        }
        EXPECT_EQ(buffer[offset + 15], 0xEE);

        std::memset(buffer, 0xEE, sizeof(buffer));
        Kelb::Fill32(buffer + offset, 6, 0x01020304);
        const u8 want32[] = {0x04, 0x03, 0x02, 0x01, 0xEE, 0xEE};
        EXPECT_EQ(std::memcmp(buffer + offset, want32, 6), 0) << offset;

        std::memset(buffer, 0xEE, sizeof(buffer));
        Kelb::Fill8(buffer + offset, 3, 0x1FF);
        const u8 want8[] = {0xFF, 0xFF, 0xFF, 0xEE};
        EXPECT_EQ(std::memcmp(buffer + offset, want8, 4), 0) << offset;
    }
    // Longer runs mix whole blocks and single units.
    u8 run[31];
    std::memset(run, 0, sizeof(run));
    Kelb::Fill24(run, 30, 0x030201);
    for (u32 i = 0; i < 30; ++i) {
        EXPECT_EQ(run[i], i % 3 + 1) << i;
    }
    EXPECT_EQ(run[30], 0);
    Kelb::Fill16(run, 14, 0x0605);
    for (u32 i = 0; i < 14; ++i) {
        EXPECT_EQ(run[i], i % 2 + 5) << i;
    }
}

} // namespace

namespace {

TEST(ModulePath, AppFolderFollowsTheSameRuleAsAppPath)
{
    for (const char* program : {"C:\\Game\\Release\\x.exe", "C:\\Game\\DEBUG\\x.exe", "C:\\Game\\MyRelease\\x.exe",
                                "C:\\Game\\Debug\\Release\\x.exe", "C:\\Game\\Release\\Debug\\x.exe",
                                "C:\\Game\\Bin\\x.exe", "C:\\x.exe"}) {
        // AppPathOf ends without a separator, so one is added. A bare "x.exe" would not fit here:
        // its AppFolderOf is empty, while the right side is never empty.
        EXPECT_EQ(Kelb::Path::AppFolderOf(program), Win::Util::AppPathOf(program) + "\\") << program;
    }
}

TEST(ModulePath, AppFilePathJoinsTheProgramFolder)
{
    const String path = Kelb::Path::AppFilePath("data\\%s.dat", "level1");
    EXPECT_EQ(path.Mid(path.Length() - 16), String("\\data\\level1.dat"));
    // The tests run from the build's "tests" folder.
    EXPECT_NE(path.Find(String("\\tests\\data"), 0), String::npos) << path;
}

} // namespace
