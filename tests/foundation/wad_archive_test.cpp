/*
 * Builds small archives in memory and checks how they are opened, searched and read, from a
 * buffer, a file or another stream. An archive is a 23-byte header, a count, a table of entries
 * and then the bytes of the files, which the table points to by offset. Damaged archives are made
 * by overwriting single numbers in a good one. The last test puts a file system on top, which
 * looks in loose folders before it looks in archives.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/LogCapture.h"
#include "foundation/WadArchive.h"
#include "temp_folder.h"

namespace {

// Reads single bytes from the current position until the stream gives no more, which shows where
// it ends.
std::string Read(IIOStream& s)
{
    std::string out;
    char c;
    while (s.ReadBlock(&c, 1) == 1)
        out += c;
    return out;
}

// An archive with the given files, their bytes after the table.
ByteBuffer Archive(const std::vector<std::pair<std::string, std::string>>& files)
{
    // The header's 23 bytes and the 4 of the count. Each entry adds its name and 16 bytes: 4 for
    // the name's length and 12 for three numbers.
    u32 table = 27;
    for (const auto& f : files)
        table += 16 + static_cast<u32>(f.first.size());
    ByteBuffer b;
    b.AppendData("ZIZ-WAD-HEADER-23-BYTES", 23);
    b.AppendU32(static_cast<u32>(files.size()));
    // The file bytes start right after the table. For kFiles that is 27 + 23 + 26 + 21 = 97, so
    // the entries lie at 97, 104 and 106.
    u32 offset = table;
    for (const auto& f : files) {
        b.AppendString(f.first.c_str());
        b.AppendU32(offset);
        b.AppendU32(static_cast<u32>(f.second.size()));
        b.AppendU32(0);
        offset += static_cast<u32>(f.second.size());
    }
    for (const auto& f : files)
        b.AppendData(f.second.data(), static_cast<u32>(f.second.size()));
    return b;
}

// The last entry is empty and starts exactly at the archive's end, which still has to count as
// valid.
const std::vector<std::pair<std::string, std::string>> kFiles = {
    {"map.dat", "MAPDATA"}, {"data\\x.bin", "xx"}, {"empty", ""}};

} // namespace

TEST(WADFile, ReadsFromMemory)
{
    ByteBuffer bytes = Archive(kFiles);
    WADFile wad;
    ASSERT_TRUE(wad.OpenFromMemory(bytes));
    EXPECT_EQ(wad.EntryCount(), 3u);
    // Entry names are found regardless of case.
    EXPECT_EQ(wad.FindEntry("MAP.DAT"), 0);
    EXPECT_EQ(wad.FindEntry("none"), -1);
    EXPECT_EQ(wad.EntryName(1), "data\\x.bin");
    EXPECT_EQ(wad.SizeOf("DATA\\X.BIN"), 2u);
    // An unknown name gives 0, which cannot be a real entry's offset because the header lies
    // there.
    EXPECT_EQ(wad.OffsetOf("none"), 0u);
    EXPECT_EQ(wad.EntryName(9), "");
    EXPECT_EQ(wad.TotalSize(), 9u);
    MemoryStream s = wad.EntryStream(0);
    EXPECT_EQ(Read(s), "MAPDATA"); // limited to the entry
    MemoryStream e = wad.EntryStream(2);
    // An empty entry gives a good stream of size 0, whereas an index past the table gives one that
    // is not good.
    EXPECT_TRUE(e.IsGood());
    EXPECT_EQ(e.GetSize(), 0u);
    EXPECT_FALSE(wad.EntryStream(3).IsGood());
    EXPECT_EQ(wad.ArchiveName(), "");
}

TEST(WADFile, ReadsFromAFile)
{
    TempFolder dir;
    ByteBuffer bytes = Archive(kFiles);
    dir.Put("a.wad", std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()));
    WADFile wad;
    ASSERT_TRUE(wad.OpenFile(dir.Engine("a.wad").CStr()));
    EXPECT_TRUE(wad.IsGood());
    EXPECT_EQ(wad.ArchiveName(), dir.Engine("a.wad"));
    EXPECT_EQ(wad.EntryCount(), 3u);
    // Read out of order, so each stream must begin at its own entry's offset.
    MemoryStream x = wad.EntryStream(1);
    EXPECT_EQ(Read(x), "xx");
    MemoryStream m = wad.EntryStream(0);
    EXPECT_EQ(Read(m), "MAPDATA");
    EXPECT_TRUE(wad.EntryStream(2).IsGood());
    // Drops the table as well as the file.
    wad.Reset();
    EXPECT_FALSE(wad.IsGood());
    EXPECT_EQ(wad.EntryCount(), 0u);
    EXPECT_FALSE(wad.OpenFile(dir.Engine("missing.wad").CStr()));
}

TEST(WADFile, SmallAndCorruptArchives)
{
    Kelb::LogCapture log;
    WADFile wad;
    ByteBuffer empty = Archive({});
    // Header and count alone make the smallest valid archive.
    EXPECT_EQ(empty.Size(), 27u);
    EXPECT_TRUE(wad.OpenFromMemory(empty));
    EXPECT_EQ(wad.EntryCount(), 0u);

    ByteBuffer twenty(20);
    EXPECT_FALSE(wad.OpenFromMemory(twenty));
    EXPECT_TRUE(log.Contains("open from stream"));
    EXPECT_FALSE(wad.OpenFromMemory(ByteBuffer()));
    EXPECT_TRUE(log.Contains("Memory open failed"));

    // A count far beyond what the archive holds.
    ByteBuffer huge = Archive({});
    // The count follows the 23-byte header. So many entries of at least 16 bytes each would need 4
    // GiB, a product that is 0 in 32 bits.
    huge.SetU32At(23, 0x10000000);
    EXPECT_FALSE(wad.OpenFromMemory(huge));
    EXPECT_EQ(wad.EntryCount(), 0u);

    // An entry whose bytes lie past the end.
    ByteBuffer outside = Archive({{"a", "1234"}});
    // The 4 bytes of the name's length and its 1 byte precede the offset field, and the size comes
    // 4 bytes later. The file lies at 44 in an archive of 48 bytes, so a size of 5 ends at 49, one
    // too far.
    outside.SetU32At(27 + 4 + 1 + 4, 5);
    EXPECT_FALSE(wad.OpenFromMemory(outside));
    ByteBuffer wrap = Archive({{"a", "1234"}});
    // Overwrites the offset this time; it lies far behind the archive's 48 bytes.
    wrap.SetU32At(27 + 4 + 1, 0xFFFFFFF0u);
    EXPECT_FALSE(wad.OpenFromMemory(wrap));

    MemoryStream closed;
    EXPECT_FALSE(wad.Open(closed));
    EXPECT_TRUE(log.Contains("WADFile::Open stream is not good"));
}

TEST(WADFile, ATableFromAnOutsideStreamGivesNoBytes)
{
    ByteBuffer bytes = Archive(kFiles);
    MemoryStream source(static_cast<const ByteBuffer&>(bytes), kStreamRead);
    WADFile wad;
    ASSERT_TRUE(wad.Open(source));
    EXPECT_EQ(wad.EntryCount(), 3u);
    // The table was read from the caller's stream, but the entries' bytes cannot be reached
    // through it afterwards.
    EXPECT_FALSE(wad.EntryStream(0).IsGood());
}

TEST(CWADFileSystem, LooseFilesFirstThenArchives)
{
    TempFolder dir;
    ByteBuffer bytes = Archive(kFiles);
    dir.Put("a.wad", std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()));
    dir.Put("loose/map.dat", "LOOSE");
    Kelb::LogCapture log;
    CWADFileSystem fs;
    // A failed open still returns an object, so callers test IsGood and not the pointer.
    EXPECT_FALSE(fs.OpenFile("map.dat")->IsGood());
    EXPECT_TRUE(log.Contains("CWADFileSystem::OpenFile  No Source given when trying to open map.dat\n"));

    EXPECT_TRUE(fs.AddArchive(dir.Engine("a.wad").CStr()));
    // Adding the same archive again succeeds.
    EXPECT_TRUE(fs.AddArchive(dir.Engine("a.wad").CStr()));
    EXPECT_FALSE(fs.AddArchive(dir.Engine("b.wad").CStr()));
    auto fromArchive = fs.OpenFile("MAP.DAT");
    ASSERT_TRUE(fromArchive->IsGood());
    EXPECT_EQ(fromArchive->GetSize(), 7u);
    EXPECT_EQ(Read(*fromArchive), "MAPDATA"); // stops at the entry's end
    EXPECT_TRUE(fromArchive->IsEOF());
    // Positions count within the entry, not the archive: 3 before the end of 7 is 4, and "ATA"
    // follows.
    EXPECT_EQ(fromArchive->Seek(-3, kSeekEnd), 4);
    EXPECT_EQ(Read(*fromArchive), "ATA");
    // A target past the entry's end is refused with -1, even though the archive has more bytes
    // there.
    EXPECT_EQ(fromArchive->Seek(8, kSeekBegin), -1);
    EXPECT_EQ(fromArchive->Seek(1, kSeekBegin), 1);
    EXPECT_EQ(fromArchive->ReadU8(), 'A');
    EXPECT_EQ(fromArchive->GetPosition(), 2u);

    // Added after the archive, yet its map.dat is the one found.
    fs.AddFolder(dir.Engine("loose").CStr());
    auto loose = fs.OpenFile("map.dat");
    EXPECT_EQ(Read(*loose), "LOOSE");
    EXPECT_FALSE(fs.OpenFile("nothing")->IsGood());
    EXPECT_TRUE(log.Contains("CWADFileSystem::OpenFile  File not found nothing\n"));

    fs.RemoveArchive(dir.Engine("a.wad").CStr());
    // One removal was enough although the archive was added twice, and the loose folder has no
    // such file.
    EXPECT_FALSE(fs.OpenFile("data\\x.bin")->IsGood());
    EXPECT_EQ(CWADFileSystem::Instance(), CWADFileSystem::Instance());
}
