// The one save path: the file replaced whole or not at all, and every failure reported.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "foundation/FileChunk.h"
#include "foundation/FileUtil.h"
#include "foundation/LocalRegistry.h"
#include "foundation/LogCapture.h"
#include "foundation/MemoryStream.h"
#include "foundation/SaveFile.h"
#include "foundation/Xml.h"
#include "temp_folder.h"
#include "tests/CutWrite.h"

namespace fs = std::filesystem;
using Kelb::IO::SaveFile;

namespace {

std::size_t Entries(const fs::path& folder)
{
    return std::distance(fs::directory_iterator(folder), fs::directory_iterator());
}

mode_t Mode(const std::string& path)
{
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Takes nothing that is written, as a full disk.
class FullStream : public IIOStream {
public:
    FullStream() { m_open = 1; }
    bool IsGood() const override { return true; }
    u32 ReadBlock(void*, u32) override { return 0; }
    u32 WriteBlock(const void*, u32 count) override { return count > 3 ? count - 3 : 0; }
};

} // namespace

TEST(SaveFile, ReplacesTheFileWholeAndLeavesNothingBeside)
{
    TempFolder dir;
    dir.Put("a.dat", "old");
    ASSERT_TRUE(SaveFile(dir.Engine("a.dat"), "new bytes", 9));
    EXPECT_EQ(dir.Get("a.dat"), "new bytes");
    ASSERT_TRUE(SaveFile(dir.Engine("a.dat"), [](IIOStream& s) { return s.WriteU32(7) == 4; }));
    EXPECT_EQ(dir.Get("a.dat"), std::string("\x07\0\0\0", 4));
    ASSERT_TRUE(SaveFile(dir.Engine("empty.dat"), nullptr, 0));
    EXPECT_EQ(dir.Get("empty.dat"), "");
    EXPECT_EQ(Entries(dir.path), 2u);

    // Any name the folder takes can be saved: the temporary's name is short.
    for (std::size_t length : {252, 254, 255}) {
        const std::string name(length, 'n');
        EXPECT_TRUE(SaveFile(dir.Engine(name), "x", 1)) << length;
        EXPECT_EQ(dir.Get(name), "x");
    }
    EXPECT_FALSE(ZizTest::TemporaryLeft(dir.path.string()));
}

TEST(SaveFile, AFailureLeavesTheOldFileAndIsLogged)
{
    TempFolder dir;
    dir.Put("a.dat", "old");
    Kelb::LogCapture log;
    // A writer that cannot put the content together.
    EXPECT_FALSE(SaveFile(dir.Engine("a.dat"), [](IIOStream& s) {
        s.WriteU32(1);
        return false;
    }));
    EXPECT_TRUE(log.Contains("could not be put together"));
    // No folder for it, a folder in its place, a read-only file.
    EXPECT_FALSE(SaveFile(dir.Engine("none/a.dat"), "x", 1));
    fs::create_directories(dir.path / "folder");
    EXPECT_FALSE(SaveFile(dir.Engine("folder"), "x", 1));
    dir.Put("ro.dat", "read-only");
    fs::permissions(dir.path / "ro.dat", fs::perms::owner_read);
    EXPECT_FALSE(SaveFile(dir.Engine("ro.dat"), "x", 1));
    EXPECT_EQ(dir.Get("ro.dat"), "read-only");
    EXPECT_TRUE(log.Contains("the old file is left as it was"));
    // Cut short at any point.
    const std::string content(5000, 'c');
    for (std::size_t limit : {0, 1, 2500, 4999}) {
        EXPECT_EQ(ZizTest::WriteCutShort(limit, [&] { return SaveFile(dir.Engine("a.dat"), content.data(), 5000); }),
                  ZizTest::CutResult::kFailed)
            << limit;
        EXPECT_EQ(dir.Get("a.dat"), "old");
    }
    EXPECT_EQ(dir.Get("a.dat"), "old");
    EXPECT_FALSE(ZizTest::TemporaryLeft(dir.path.string()));
}

TEST(SaveFile, AKeptFileIsNotReplaced)
{
    TempFolder dir;
    dir.Put("kept.dat", "theirs");
    Kelb::IO::KeepFile(dir.Engine("kept.dat"));
    EXPECT_TRUE(Kelb::IO::IsKept(dir.Native("kept.dat").c_str()));
    Kelb::LogCapture log;
    EXPECT_FALSE(SaveFile(dir.Engine("kept.dat"), "ours", 4));
    EXPECT_FALSE(Win::Util::WriteFile(dir.Engine("kept.dat"), Kelb::String("ours")));
    EXPECT_EQ(dir.Get("kept.dat"), "theirs");
    EXPECT_TRUE(log.Contains("is not replaced: it could not be read and is kept as it is"));
    EXPECT_FALSE(Kelb::IO::IsKept(dir.Engine("other.dat")));
}

// The mark is the file's own: every spelling of its path, and every link to it, finds it.
TEST(SaveFile, AKeptFileIsKeptUnderEveryName)
{
    TempFolder dir;
    dir.Put("sub/kept.dat", "theirs");
    fs::create_directories(dir.path / "other");
    fs::create_directory_symlink("sub", dir.path / "linked");
    fs::create_symlink("sub/kept.dat", dir.path / "link.dat");
    Kelb::IO::KeepFile(dir.Engine("sub/kept.dat"));
    const std::string base = dir.path.string();
    const std::string names[] = {
        base + "/sub/./kept.dat", base + "/sub//kept.dat", base + "/other/../sub/kept.dat",
        base + "\\sub\\.\\kept.dat", base + "/linked/kept.dat", base + "/link.dat",
    };
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(Kelb::IO::IsKept(name.c_str()));
        EXPECT_FALSE(SaveFile(name.c_str(), "ours", 4));
        EXPECT_EQ(dir.Get("sub/kept.dat"), "theirs");
    }
}

// The mark lasts as long as its reason: it lapses when the file is gone, when another file
// stands in its place, and when the file has since been read.
TEST(SaveFile, AKeptMarkLapsesWithItsReason)
{
    const struct {
        const char* what;
        std::function<void(const TempFolder& dir)> change;
    } cases[] = {
        {"the file is gone", [](const TempFolder& dir) { fs::remove(dir.path / "kept.dat"); }},
        {"another file stands in its place", [](const TempFolder& dir) {
             dir.Put("mended.dat", "mended");
             fs::rename(dir.path / "mended.dat", dir.path / "kept.dat");
         }},
        {"the file has since been read", [](const TempFolder& dir) { Kelb::IO::FileWasRead(dir.Engine("kept.dat")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder dir;
        dir.Put("kept.dat", "theirs");
        Kelb::IO::KeepFile(dir.Engine("kept.dat"));
        ASSERT_FALSE(SaveFile(dir.Engine("kept.dat"), "ours", 4));
        c.change(dir);
        EXPECT_FALSE(Kelb::IO::IsKept(dir.Engine("kept.dat")));
        EXPECT_TRUE(SaveFile(dir.Engine("kept.dat"), "ours", 4));
        EXPECT_EQ(dir.Get("kept.dat"), "ours");
        // Saved again later: the new file is the program's own, whatever its inode number.
        EXPECT_TRUE(SaveFile(dir.Engine("kept.dat"), "again", 5));
        EXPECT_EQ(dir.Get("kept.dat"), "again");
    }
}

TEST(SaveFile, PermissionsAreTheOldFilesOrTheOnesAskedFor)
{
    TempFolder dir;
    dir.Put("private.dat", "old");
    ASSERT_EQ(chmod(dir.Native("private.dat").c_str(), 0600), 0);
    ASSERT_TRUE(SaveFile(dir.Engine("private.dat"), "new", 3));
    EXPECT_EQ(Mode(dir.Native("private.dat")), 0600u);
    ASSERT_TRUE(SaveFile(dir.Engine("run.desktop"), "x", 1, 0755));
    EXPECT_EQ(Mode(dir.Native("run.desktop")), 0755u);
}

// Writers that said "saved" when the stream took less.
TEST(Writers, ReportAStreamThatTakesLess)
{
    XML document;
    document.CreateElement("Root", "text");
    FullStream full;
    EXPECT_FALSE(document.Save(full));
    MemoryStream memory;
    memory.OpenForWriting(kStreamWrite);
    EXPECT_TRUE(document.Save(memory));

    LocalRegistry values;
    values.SetString("A.B", "value");
    FullStream alsoFull;
    EXPECT_FALSE(values.Save(alsoFull));

    TempFolder dir;
    dir.Put("values.txt", "A=old\r\n");
    EXPECT_EQ(ZizTest::WriteCutShort(3, [&] { return values.SaveText(dir.Engine("values.txt")); }),
              ZizTest::CutResult::kFailed);
    EXPECT_EQ(dir.Get("values.txt"), "A=old\r\n");
    EXPECT_TRUE(values.SaveText(dir.Engine("values.txt")));
    EXPECT_EQ(dir.Get("values.txt"), "A.B=value\r\n");
}

// A chunk larger than its reader takes is refused from its header, before anything is read.
TEST(FileChunk, AChunkOverItsReadersLimitIsRefused)
{
    Kelb::IO::FileChunk big(5);
    big.AppendData(std::string(100, 'x').data(), 100);
    MemoryStream out;
    out.OpenForWriting(kStreamWrite);
    ASSERT_TRUE(big.Write(out));
    const ByteBuffer bytes = out.GetBuffer();
    Kelb::IO::FileChunk back;
    MemoryStream in(bytes, kStreamRead);
    EXPECT_FALSE(back.Read(in, 99));
    EXPECT_TRUE(back.Empty());
    MemoryStream again(bytes, kStreamRead);
    EXPECT_TRUE(back.Read(again, 100));
    EXPECT_EQ(back.Size(), 100u);
}
