/*
 * Exercises FileStream against real files in a temporary folder: opening, cached reads, seeking,
 * writing, appending and sharing between copies. Tests that need file content first write it
 * through TempFolder, hand the engine-style path to the stream, and then compare the bytes read or
 * the file left on disk. Position, end flag and mode guards are checked after short and refused
 * operations as well as successful ones. Reads go through a cache, so many sizes and offsets are
 * picked around its edge.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "foundation/FileStream.h"
#include "winapi.h"
#include "temp_folder.h"

using Kelb::IO::FileStream;

namespace {

// Multiplying by 7 runs through all 256 byte values before repeating, and the i / 256 term shifts
// each following run by one. Index 0 gives 0 and index 256 gives 1, so data served from the wrong
// 256-byte block shows up as a mismatch.
std::string Pattern(size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

// Cuts each 16-bit unit down to one char, so it is exact only for ASCII paths such as those
// compared here.
std::string Narrow(const std::u16string& w)
{
    return std::string(w.begin(), w.end());
}

} // namespace

TEST(FileStream, MissingFileAndSecondOpenFail)
{
    TempFolder dir;
    FileStream s;
    EXPECT_FALSE(s.Open(dir.Engine("missing.bin"), kStreamRead));
    // 2 is the Windows code for a file not found; the missing folder below gives 3, path not
    // found.
    EXPECT_EQ(s.LastError(), 2);
    EXPECT_FALSE(s.IsGood());
    EXPECT_FALSE(s.IsOpen());
    EXPECT_EQ(s.GetPosition(), ~u64(0));
    EXPECT_EQ(s.Seek(0, kSeekBegin), -1);
    EXPECT_FALSE(s.Open(dir.Engine("nofolder\\x.bin"), kStreamWrite));
    EXPECT_EQ(s.LastError(), 3);
    EXPECT_FALSE(s.Open(dir.Engine("x.bin"), 6));

    dir.Put("a.bin", "first");
    dir.Put("b.bin", "second");
    ASSERT_TRUE(s.Open(dir.Engine("a.bin"), kStreamRead));
    EXPECT_TRUE(s.IsOpen());
    EXPECT_EQ(s.Mode(), kStreamRead);
    // Opening an open stream is refused and leaves the first file attached: the next byte is the
    // 'f' of "first", not the 's' of "second".
    EXPECT_FALSE(s.Open(dir.Engine("b.bin"), kStreamRead));
    EXPECT_EQ(s.ReadU8(), 'f');
    s.Close();
    EXPECT_FALSE(s.IsGood());
    EXPECT_EQ(s.Mode(), 0u);
}

TEST(FileStream, LongPathMakesNamesAbsolute)
{
    TempFolder dir;
    dir.Put("data/x.bin", "rel");
    std::filesystem::path before = std::filesystem::current_path();
    // The current directory belongs to the whole process. It is put back before the first ASSERT,
    // since a failing ASSERT leaves the test early.
    std::filesystem::current_path(dir.path);
    FileStream s("data\\x.bin", kStreamRead);
    std::string cwd = Narrow(FileStream::LongPath("data\\.\\x.bin"));
    std::filesystem::current_path(before);
    ASSERT_TRUE(s.IsGood());
    Kelb::String line;
    s.ReadLine(line);
    EXPECT_EQ(line, "rel");
    // canonical resolves symbolic links, so the expected text matches the resolved folder that the
    // system reports as current.
    std::string expected = std::filesystem::canonical(dir.path).string() + "/data/x.bin";
    for (char& c : expected)
        if (c == '/')
            c = '\\';
    EXPECT_EQ(cwd, "\\\\?\\" + expected);
    // Drive and network names are used as they are.
    EXPECT_EQ(Narrow(FileStream::LongPath("C:\\a\\.\\b/c")), "\\\\?\\C:\\a\\b\\c");
    // The prefix is put in front without changing the leading backslashes of the name, so they
    // stand next to the prefix's own.
    EXPECT_EQ(Narrow(FileStream::LongPath("\\\\srv\\x")), "\\\\?\\\\\\srv\\x");
    EXPECT_EQ(Narrow(FileStream::LongPath("/tmp/x")), "\\\\?\\\\tmp\\x");
}

TEST(FileStream, ByteReadsAcrossTheCacheDeliverEveryByte)
{
    TempFolder dir;
    std::string data = Pattern(300);
    dir.Put("f.bin", data);
    FileStream s(dir.Engine("f.bin"), kStreamRead);
    std::string got;
    for (int i = 0; i < 300; ++i)
        got += static_cast<char>(s.ReadU8());
    EXPECT_EQ(got, data);
    // Reading the last byte does not set the end flag; only the next read, which finds nothing and
    // yields 0, does. The position then stays at 300.
    EXPECT_FALSE(s.IsEOF());
    EXPECT_EQ(s.ReadU8(), 0);
    EXPECT_TRUE(s.IsEOF());
    EXPECT_EQ(s.GetPosition(), 300u);
}

TEST(FileStream, BlockReadsAtCacheBoundaries)
{
    TempFolder dir;
    std::string data = Pattern(2000);
    dir.Put("f.bin", data);
    FileStream s(dir.Engine("f.bin"), kStreamRead);
    // Sizes chosen to hit: inside the cache, across its end, larger than the cache,
    // exactly the cache size, and past the end of the file.
    const u32 sizes[] = {250, 10, 300, 256, 1, 255, 257, 1000};
    size_t at = 0;
    for (u32 n : sizes) {
        std::vector<char> buf(n);
        u32 got = s.ReadBlock(buf.data(), n);
        // The first seven sizes add up to 1329, so the last request for 1000 bytes can get only
        // the remaining 671 and is the one that flags the end.
        size_t expected = std::min<size_t>(n, data.size() - at);
        ASSERT_EQ(got, expected) << "at " << at;
        EXPECT_EQ(std::string(buf.data(), got), data.substr(at, got)) << "at " << at;
        at += got;
        EXPECT_EQ(s.GetPosition(), at);
        EXPECT_EQ(s.IsEOF(), got < n);
    }
    EXPECT_EQ(at, data.size());
}

TEST(FileStream, LargeReadFromSmallFileFlagsTheEnd)
{
    TempFolder dir;
    dir.Put("f.bin", Pattern(600));
    FileStream s(dir.Engine("f.bin"), kStreamSharedRead);
    std::vector<char> buf(1000);
    // A single request larger than both cache and file returns what exists, 600 bytes, and flags
    // the end in the same call.
    EXPECT_EQ(s.ReadBlock(buf.data(), 1000), 600u);
    EXPECT_TRUE(s.IsEOF());
    EXPECT_EQ(s.GetSize(), 600u);
}

TEST(FileStream, SeeksMoveTheLogicalPosition)
{
    TempFolder dir;
    std::string data = Pattern(100);
    dir.Put("f.bin", data);
    FileStream s(dir.Engine("f.bin"), kStreamRead);
    // Seek returns the new absolute position, or -1 when refused.
    EXPECT_EQ(s.Seek(0, kSeekEnd), 100);
    EXPECT_EQ(s.GetPosition(), 100u);
    EXPECT_EQ(s.Seek(-10, kSeekEnd), 90);
    EXPECT_EQ(s.ReadU8(), static_cast<u8>(data[90]));
    EXPECT_EQ(s.Seek(0, kSeekCurrent), 91);
    // Relative seeks count from the byte the caller has reached, not from how far the cache has
    // read ahead: 91 - 41 = 50.
    EXPECT_EQ(s.Seek(-41, kSeekCurrent), 50);
    EXPECT_EQ(s.ReadU8(), static_cast<u8>(data[50]));
    // A failed seek leaves position and cache as they were.
    EXPECT_EQ(s.Seek(-5, kSeekBegin), -1);
    // From position 51 this would land at -49, so it is refused.
    EXPECT_EQ(s.Seek(-100, kSeekCurrent), -1);
    EXPECT_EQ(s.Seek(0, 7), -1);
    EXPECT_EQ(s.GetPosition(), 51u);
    EXPECT_EQ(s.ReadU8(), static_cast<u8>(data[51]));
}

TEST(FileStream, ReadWriteModeWritesWhereTheReaderStopped)
{
    TempFolder dir;
    dir.Put("f.bin", std::string(20, 'a'));
    FileStream s(dir.Engine("f.bin"), kStreamReadWrite);
    char buf[10];
    EXPECT_EQ(s.ReadBlock(buf, 10), 10u);
    // The write must land at offset 10, where the caller stopped reading, even if the cache
    // already holds later bytes. The following read must then continue at 14 with the old content.
    EXPECT_EQ(s.WriteBlock("WXYZ", 4), 4u);
    EXPECT_EQ(s.GetPosition(), 14u);
    EXPECT_EQ(s.ReadU8(), 'a');
    s.Close();
    EXPECT_EQ(dir.Get("f.bin"), "aaaaaaaaaaWXYZaaaaaa");
}

TEST(FileStream, ModesGuardReadsAndWrites)
{
    TempFolder dir;
    FileStream w(dir.Engine("f.bin"), kStreamWrite);
    ASSERT_TRUE(w.IsGood());
    // The count includes the four-byte length in front of the three characters.
    EXPECT_EQ(w.WriteString("abc"), 7u);
    u8 c;
    // Reading from a write-only stream delivers nothing and raises the end flag, so loops that
    // wait for the end still stop.
    EXPECT_EQ(w.ReadBlock(&c, 1), 0u);
    EXPECT_TRUE(w.IsEOF());
    EXPECT_TRUE(w.Flush());
    w.Close();
    EXPECT_FALSE(w.Flush());

    FileStream r(dir.Engine("f.bin"), kStreamRead);
    EXPECT_EQ(r.WriteU32(1), 0u);
    EXPECT_EQ(r.ReadString(), "abc");

    FileStream shared(dir.Engine("f.bin"), kStreamSharedRead);
    EXPECT_EQ(shared.WriteU8(1), 0u);
    EXPECT_NE(shared.LastError(), 0);
}

TEST(FileStream, AppendCreatesAndAppends)
{
    TempFolder dir;
    {
        FileStream a(dir.Engine("log.txt"), kStreamAppend);
        ASSERT_TRUE(a.IsGood());
        a.WriteLine("one");
    }
    {
        FileStream a(dir.Engine("log.txt"), kStreamAppend);
        a.WriteLine("two");
    }
    EXPECT_EQ(dir.Get("log.txt"), "one\r\ntwo\r\n");
}

TEST(FileStream, CopiesShareFileAndPosition)
{
    TempFolder dir;
    dir.Put("f.bin", "abcdef");
    FileStream first(dir.Engine("f.bin"), kStreamRead);
    EXPECT_EQ(first.ReadU8(), 'a');
    {
        FileStream copy(first);
        // The three objects take turns reading one sequence, a to d, which shows that they share a
        // single position and cache.
        EXPECT_EQ(copy.ReadU8(), 'b');
        EXPECT_EQ(first.ReadU8(), 'c');
        FileStream assigned;
        assigned = copy;
        EXPECT_EQ(assigned.ReadU8(), 'd');
        // Close acts on the shared file, so it ends the other holders' access too.
        copy.Close();
        EXPECT_FALSE(first.IsGood());
        EXPECT_FALSE(assigned.IsGood());
    }
    u8 c;
    EXPECT_EQ(first.ReadBlock(&c, 1), 0u);
    EXPECT_TRUE(first.IsEOF());
    // The last holder closes the file without Close.
    FileStream* held = new FileStream(dir.Engine("f.bin"), kStreamRead);
    // The raw handle is kept so that it can be tried after the stream is gone. CloseHandle refuses
    // it only because deleting the last holder already closed it.
    HANDLE handle = held->Handle();
    delete held;
    EXPECT_FALSE(CloseHandle(handle));
}
