/*
 * Pins down the byte-level behaviour of ByteBuffer, a growable block of bytes, and of
 * MemoryStream, which reads such a block in place or appends to one. The buffer tests cover byte
 * order, growth, bounds and conversions; out-of-range calls must log, fail and leave the content
 * alone. The stream tests follow the life of a stream from opening through reading, seeking or
 * writing to closing, including what a stream that failed to open answers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/LogCapture.h"
#include "foundation/MemoryStream.h"

namespace {

// Copies by size, so NULs in the buffer take part in the comparison.
std::string Bytes(const ByteBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
}

// A literal passed here is cut at its first NUL when it becomes a std::string, so the callers use
// text without one.
ByteBuffer Of(const std::string& s)
{
    return ByteBuffer(s.data(), static_cast<u32>(s.size()));
}

} // namespace

TEST(ByteBuffer, AppendsAreLittleEndian)
{
    ByteBuffer b;
    b.AppendU16(0x1234);
    EXPECT_EQ(Bytes(b), "\x34\x12");
    b.AppendString("ab");
    // AppendString writes a 32-bit length and then the characters, with no terminator: 2 + 4 + 2 =
    // 8 bytes. The literal is split because "\x00ab" would be read as one long hex escape.
    EXPECT_EQ(Bytes(b), std::string("\x34\x12\x02\x00\x00\x00" "ab", 8));
    EXPECT_GE(b.Capacity(), 8u);
    b.AppendU32NetworkOrder(0x01020304);
    b.AppendF32(1.0f);
    // Network order puts the high byte first, unlike the other appends; 1.0f is 0x3F800000 and is
    // stored low byte first.
    EXPECT_EQ(Bytes(b).substr(8), std::string("\x01\x02\x03\x04\x00\x00\x80\x3F", 8));
    EXPECT_EQ(b.AppendData(nullptr, 3), 0u);
    EXPECT_EQ(b.AppendData("x", 0), 0u);
    // Appending a part of itself survives the reallocation.
    ByteBuffer self = Of("abc");
    // The source lies inside the buffer's own block, so growing must not release that block before
    // the bytes are copied.
    self.AppendData(self.Data() + 1, 2);
    EXPECT_EQ(Bytes(self), "abcbc");
}

TEST(ByteBuffer, ManySmallAppendsGrowTheBlockGeometrically)
{
    // A writer of many small values (a savegame of many variables) must not copy the
    // whole content on every append.
    ByteBuffer b;
    u32 growths = 0;
    u32 capacity = 0;
    for (u32 i = 0; i < 1000000; ++i) {
        b.AppendU8(u8(i));
        // Counts reallocations by watching the capacity. Doubling reaches a million bytes in about
        // 20 steps, whereas adding a fixed 16 bytes each time would take 62500.
        if (b.Capacity() != capacity) {
            ++growths;
            capacity = b.Capacity();
        }
    }
    EXPECT_EQ(b.Size(), 1000000u);
    EXPECT_EQ(*b.At(999999), u8(999999));
    EXPECT_LT(growths, 64u);
}

TEST(ByteBuffer, RoomGrownAheadHoldsZeros)
{
    // Blocks freed with bytes in them, for the buffer's blocks to come from.
    for (u32 size = 1; size <= 256; ++size) {
        // Four blocks of each size are held at once before being freed, so that several different
        // blocks of that size have been filled with 0xAB.
        std::vector<u8*> dirty;
        for (int k = 0; k < 4; ++k) dirty.push_back(new u8[size]);
        for (u8* block : dirty) {
            std::memset(block, 0xAB, size);
            delete[] block;
        }
    }
    ByteBuffer b;
    for (u32 i = 0; i < 100; ++i) b.AppendU8(1);
    // Without spare room the loop below would have nothing to check.
    ASSERT_GT(b.Capacity(), b.Size());
    // As a buffer grown by Resize, the room ahead reads as zeros.
    b.Resize(b.Capacity());
    for (u32 i = 100; i < b.Size(); ++i) EXPECT_EQ(*b.At(i), 0u) << i;
}

TEST(ByteBuffer, OutOfRangeAccessLogsAndChangesNothing)
{
    Kelb::LogCapture log;
    ByteBuffer b = Of("\x01\x02\x03\x04\x05");
    // Four bytes from index 2 would end at 6, past the size of 5, so not even the bytes that fit
    // are changed. Index 1 is the last one that works for a 32-bit access.
    b.SetU32At(2, 0xFFFFFFFF);
    EXPECT_EQ(Bytes(b), "\x01\x02\x03\x04\x05");
    EXPECT_TRUE(log.Contains("ByteBuffer::SetU32At Index zu hoch (2 > 5)"));
    EXPECT_EQ(b.U32At(2), 0u);
    EXPECT_TRUE(log.Contains("ByteBuffer::U32At Index zu hoch (2 > 5)"));
    EXPECT_EQ(b.U32At(1), 0x05040302u);
    b.SetU16At(3, 0xAABB);
    EXPECT_EQ(Bytes(b), "\x01\x02\x03\xBB\xAA");
    // In 32 bits 0xFFFFFFFF + 2 is 1, which a bounds check on the plain sum would let through.
    b.SetDataAt(0xFFFFFFFF, "zz", 2); // no wrap-around
    EXPECT_TRUE(log.Contains("ByteBuffer::SetDataAt Index zu hoch"));

    ByteBuffer t = Of("\x01\x02\x03");
    EXPECT_TRUE(t.TruncateFront(2));
    EXPECT_EQ(Bytes(t), "\x03");
    EXPECT_FALSE(t.TruncateFront(4));
    EXPECT_TRUE(log.Contains("ByteBuffer::TruncateFront Trying to trunc 4 bytes of 1"));
    EXPECT_FALSE(t.Truncate(2));
    EXPECT_FALSE(t.TruncateAt(2));
    EXPECT_TRUE(log.Contains("ByteBuffer::TruncateAt Trying to trunc 1 to 2 bytes"));
}

TEST(ByteBuffer, ResizeReserveAndHelpers)
{
    ByteBuffer b = Of("abcd");
    b.Resize(8);
    EXPECT_EQ(Bytes(b), std::string("abcd\0\0\0\0", 8));
    // Shrinking keeps the block of 8, but At goes by the size and returns null for index 2.
    b.Resize(2);
    EXPECT_EQ(b.Capacity(), 8u);
    EXPECT_EQ(b.At(2), nullptr);
    EXPECT_EQ(Bytes(ByteBuffer::FromHex("0aFf")), "\x0A\xFF");
    EXPECT_TRUE(ByteBuffer::FromHex("abc").Empty());
    // Conversion stops at the first pair that is not hexadecimal and keeps what came before; the
    // valid "02" after it is not picked up. An odd number of digits gives an empty buffer instead.
    EXPECT_EQ(Bytes(ByteBuffer::FromHex("01zz02")), "\x01");
    EXPECT_EQ(Of("\x01\xAB").ToHex(), "01AB");
    // Each half byte is added to '0' without a jump to letters, so 10 becomes ':' and 11 becomes
    // ';'.
    EXPECT_EQ(Of("\x01\xAB").ToDigitText(), "01:;");
    EXPECT_EQ(Of("hello").Find(Of("ll")), 2);
    EXPECT_EQ(Of("hello").FindByte('l', 3), 3);
    EXPECT_EQ(Bytes(Of("hello").Mid(1, 3)), "ell");
    // One byte is left at index 4, but a range that runs past the end yields nothing rather than a
    // shortened piece.
    EXPECT_TRUE(Of("hello").Mid(4, 2).Empty());
    EXPECT_LT(ByteBuffer().Compare(ByteBuffer()), 0);
    // Length is compared before content, so the shorter "zz" sorts ahead of "aaa".
    EXPECT_LT(Of("zz").Compare(Of("aaa")), 0);
    EXPECT_TRUE(Of("ab") == Of("ab"));
}

TEST(MemoryStream, ReadsInPlaceWithShortCounts)
{
    const char data[] = "\x01\x02\x03\x04\x05";
    MemoryStream s(data, 5, kStreamRead);
    EXPECT_TRUE(s.IsGood());
    EXPECT_EQ(s.ReadU32(), 0x04030201u);
    // The pointer leads into the caller's array: nothing was copied, so the array must outlive the
    // stream.
    EXPECT_EQ(s.CurrentData(), reinterpret_cast<const u8*>(data) + 4);
    u8 buf[4];
    // One byte is left of the four asked for; the short count comes with the end flag. After the
    // seek, a read that is filled completely leaves the flag off.
    EXPECT_EQ(s.ReadBlock(buf, 4), 1u);
    EXPECT_TRUE(s.IsEOF());
    EXPECT_EQ(s.Seek(0, kSeekBegin), 0);
    EXPECT_EQ(s.ReadBlock(buf, 2), 2u);
    EXPECT_FALSE(s.IsEOF());
}

TEST(MemoryStream, SeekCountsTheEndBackwards)
{
    ByteBuffer ten(10);
    MemoryStream s(ten, kStreamSharedRead);
    EXPECT_TRUE(s.IsGood());
    // An offset from the end counts backwards, 10 - 2 = 8, the opposite sign to fseek. A seek
    // outside the data returns -1 and leaves the position where it was.
    EXPECT_EQ(s.Seek(2, kSeekEnd), 8);
    EXPECT_EQ(s.Seek(11, kSeekBegin), -1);
    EXPECT_EQ(s.GetPosition(), 8u);
    EXPECT_EQ(s.Seek(-3, kSeekCurrent), 5);
    EXPECT_EQ(s.Seek(-6, kSeekCurrent), -1);
    // Negating INT64_MIN, or adding INT64_MAX to position 5, overflows 64 bits, so the range has
    // to be checked without forming such a sum.
    EXPECT_EQ(s.Seek(INT64_MIN, kSeekEnd), -1);
    EXPECT_EQ(s.Seek(INT64_MAX, kSeekCurrent), -1);
    EXPECT_EQ(s.GetPosition(), 5u);
}

TEST(MemoryStream, OpenRulesAndFailedOpens)
{
    ByteBuffer b = Of("abc");
    MemoryStream s(b, kStreamRead);
    EXPECT_FALSE(s.Open(b, kStreamRead)); // already reading
    s.Close();
    EXPECT_FALSE(s.IsGood());
    EXPECT_EQ(s.Mode(), 0u);
    // A failed open is not good.
    ByteBuffer empty;
    // An empty buffer cannot be opened for reading, and neither can a null pointer with a size.
    MemoryStream e(empty, kStreamRead);
    EXPECT_FALSE(e.IsOpen());
    EXPECT_FALSE(e.IsGood());
    MemoryStream n(nullptr, 4, kStreamSharedRead);
    EXPECT_FALSE(n.IsGood());
    MemoryStream bad(b, 3);
    EXPECT_FALSE(bad.IsGood());
    u8 c;
    // A stream that failed to open still answers calls: reads give 0 bytes and the end flag, seeks
    // give -1, and the position is -1 seen as unsigned.
    EXPECT_EQ(bad.ReadBlock(&c, 1), 0u);
    EXPECT_TRUE(bad.IsEOF());
    EXPECT_EQ(bad.Seek(0, kSeekBegin), -1);
    EXPECT_EQ(bad.GetPosition(), 0xFFFFFFFFu);
    // Mode 5 over a caller's buffer reads like mode 1.
    MemoryStream shared(b, kStreamSharedRead);
    EXPECT_EQ(shared.ReadU8(), 'a');
}

TEST(MemoryStream, WritesGoToTheOwnBufferOrTheCallers)
{
    MemoryStream own;
    EXPECT_FALSE(own.OpenForWriting(kStreamRead));
    EXPECT_TRUE(own.OpenForWriting(kStreamWrite));
    EXPECT_TRUE(own.IsGood());
    EXPECT_EQ(own.WriteU32(7), 4u);
    EXPECT_EQ(Bytes(own.GetBuffer()), std::string("\x07\0\0\0", 4));
    EXPECT_EQ(own.GetPosition(), 4u);
    // A stream open for writing only appends; it can neither seek nor read.
    EXPECT_EQ(own.Seek(0, kSeekBegin), -1);
    u8 c;
    EXPECT_EQ(own.ReadBlock(&c, 1), 0u);

    ByteBuffer target = Of("xy");
    {
        MemoryStream s(target, kStreamWrite);
        // The return value counts the 4 length bytes as well as the text. The position is 8
        // because it includes the "xy" the buffer already held.
        EXPECT_EQ(s.WriteString("ab"), 6u);
        EXPECT_EQ(s.GetPosition(), 8u);
        EXPECT_EQ(s.GetSize(), 8u);
        s.Close();
        // Closed: the caller's buffer is forgotten; writes report nothing.
        EXPECT_EQ(s.WriteU8(1), 0u);
        // Reopening without a buffer writes to the stream's own one, so the 9 does not reach
        // target, as the check after the block confirms.
        EXPECT_TRUE(s.OpenForWriting(kStreamWrite));
        s.WriteU8(9);
        EXPECT_EQ(Bytes(s.GetBuffer()), "\x09");
    }
    EXPECT_EQ(Bytes(target), std::string("xy\x02\0\0\0ab", 8));
}
