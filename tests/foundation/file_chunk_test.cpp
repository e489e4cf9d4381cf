#include <gtest/gtest.h>

#include <string>

#include "foundation/FileChunk.h"
#include "foundation/FileStream.h"
#include "temp_folder.h"

using Kelb::IO::FileChunk;

namespace {

std::string Bytes(const ByteBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
}

std::string Written(const FileChunk& chunk)
{
    MemoryStream out;
    out.OpenForWriting(kStreamWrite);
    EXPECT_TRUE(chunk.Write(out));
    return Bytes(out.GetBuffer());
}

} // namespace

TEST(FileChunk, WritesHeaderAndPayload)
{
    FileChunk chunk(0xF100);
    chunk.AppendU8(1);
    chunk.AppendU8(2);
    EXPECT_EQ(Written(chunk), std::string("\x00\xF1\x02\x00\x00\x00\x01\x02", 8));
    EXPECT_EQ(Bytes(chunk.ToByteBuffer()), std::string("\x00\xF1\x02\x00\x00\x00\x01\x02", 8));
    EXPECT_EQ(Written(FileChunk(5)), std::string("\x05\x00\x00\x00\x00\x00", 6));

    FileChunk inner(7);
    inner.AppendU8(0xAB);
    FileChunk outer(1);
    outer.AppendChunk(inner);
    EXPECT_EQ(Bytes(outer), std::string("\x07\x00\x01\x00\x00\x00\xAB", 7));
}

TEST(FileChunk, WriteFailsWhenTheTargetTakesLess)
{
    FileChunk chunk(1);
    chunk.AppendU32(5);
    MemoryStream reader("x", 1, kStreamRead);
    EXPECT_FALSE(chunk.Write(reader));
}

TEST(FileChunk, StreamSideReadsThePayload)
{
    FileChunk chunk(3);
    EXPECT_EQ(chunk.WriteString("hey"), 7u);
    chunk.WriteU16(0x0102);
    EXPECT_EQ(chunk.Size(), 9u);
    EXPECT_EQ(chunk.ReadString(), "hey");
    EXPECT_EQ(chunk.ReadU32(), 0u); // 2 bytes delivered: the end is flagged at once
    EXPECT_TRUE(chunk.IsEOF());
    EXPECT_FALSE(chunk.IsGood());
    EXPECT_EQ(chunk.GetSize(), 0u);
    EXPECT_EQ(chunk.Seek(0, kSeekBegin), 0);

    MemoryStream view = chunk.ToMemoryStream();
    EXPECT_EQ(view.ReadString(), "hey");
    EXPECT_EQ(view.ReadU16(), 0x0102);
}

TEST(FileChunk, ReadsAChunkedFileUntilTheEnd)
{
    TempFolder dir;
    {
        Kelb::IO::FileStream out(dir.Engine("level.dat"), kStreamWrite);
        FileChunk a(1), b(2);
        a.AppendString("name");
        b.AppendU32(42);
        ASSERT_TRUE(a.Write(out));
        ASSERT_TRUE(b.Write(out));
    }
    Kelb::IO::FileStream in(dir.Engine("level.dat"), kStreamRead);
    FileChunk chunk;
    ASSERT_TRUE(chunk.Read(in));
    EXPECT_EQ(chunk.Type(), 1);
    EXPECT_EQ(chunk.ToMemoryStream().ReadString(), "name");
    ASSERT_TRUE(chunk.Read(in));
    EXPECT_EQ(chunk.Type(), 2);
    EXPECT_EQ(chunk.ReadU32(), 42u);
    EXPECT_FALSE(chunk.Read(in));
    EXPECT_TRUE(chunk.Empty());
}

TEST(FileChunk, TruncatedOrBogusSizesFailWithoutAllocating)
{
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"4-byte file", std::string("\x01\x00\x02\x00", 4)},
        {"10 announced, 4 there", std::string("\x01\x00\x0A\x00\x00\x00" "abcd", 10)},
        {"4 GiB announced", std::string("\x01\x00\xFF\xFF\xFF\xFF" "abcd", 10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryStream memory(c.bytes.data(), static_cast<u32>(c.bytes.size()), kStreamRead);
        FileChunk chunk;
        EXPECT_FALSE(chunk.Read(memory));
        EXPECT_EQ(chunk.Capacity(), 0u);

        // A chunk as the source cannot tell its size: read in steps, still refused.
        FileChunk outer(9);
        outer.AppendData(c.bytes.data(), static_cast<u32>(c.bytes.size()));
        EXPECT_FALSE(chunk.Read(outer));
        EXPECT_TRUE(chunk.Empty());

        TempFolder dir;
        dir.Put("c.bin", c.bytes);
        Kelb::IO::FileStream file(dir.Engine("c.bin"), kStreamRead);
        EXPECT_FALSE(chunk.Read(file));
        EXPECT_EQ(chunk.Capacity(), 0u);
    }
}

TEST(FileChunk, NestedChunksReadFromAnOuterChunk)
{
    FileChunk inner(7);
    inner.AppendString("in");
    FileChunk outer(1);
    outer.AppendChunk(inner);
    outer.AppendChunk(FileChunk(8));
    FileChunk got;
    ASSERT_TRUE(got.Read(outer));
    EXPECT_EQ(got.Type(), 7);
    EXPECT_EQ(got.ReadString(), "in");
    ASSERT_TRUE(got.Read(outer));
    EXPECT_EQ(got.Type(), 8);
    EXPECT_TRUE(got.Empty());
    EXPECT_FALSE(got.Read(outer));
}
