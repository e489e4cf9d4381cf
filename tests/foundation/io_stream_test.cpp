/*
 * Fixes the byte encoding shared by the IIOStream implementations and their behaviour when data
 * runs out. The encoding table writes each value to a memory stream, compares the raw bytes and
 * the returned count, then reads the same bytes back. The ShortReads tests run one body over
 * memory, chunk and file streams, so differences between them surface as failures. The closing
 * tests cover how line reading treats carriage returns in wide and narrow text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "foundation/FileChunk.h"
#include "foundation/FileStream.h"
#include "foundation/MemoryStream.h"
#include "temp_folder.h"

namespace {

// Takes the size from the buffer, because encoded data contains zero bytes that would end a C
// string.
std::string Bytes(const ByteBuffer& b)
{
    return std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
}

// Runs one write on a fresh memory stream and returns the bytes it produced. The write's own count
// goes to result when the caller passes one.
std::string Written(const std::function<u32(IIOStream&)>& write, u32* result = nullptr)
{
    MemoryStream out;
    EXPECT_TRUE(out.OpenForWriting(kStreamWrite));
    u32 r = write(out);
    if (result)
        *result = r;
    return Bytes(out.GetBuffer());
}

} // namespace

TEST(IOStreamEncoding, WritesTheDocumentedBytesAndReadsThemBack)
{
    struct Case {
        const char* name;
        std::function<u32(IIOStream&)> write;
        std::string bytes;
        std::function<void(IIOStream&)> readBack;
    };
    // Integers are stored with the lowest byte first. Strings carry a four-byte count and no
    // terminator; for wide strings it counts 16-bit units, so two units give 2 and then four
    // bytes. Expected values containing zeros need an explicit length, and "\x00" "abc" is split
    // because the hex escape would otherwise swallow the letters after it.
    const Case cases[] = {
        {"u8", [](IIOStream& s) { return s.WriteU8(0xAB); }, "\xAB",
         [](IIOStream& s) { EXPECT_EQ(s.ReadU8(), 0xAB); }},
        {"u16", [](IIOStream& s) { return s.WriteU16(0x1234); }, "\x34\x12",
         [](IIOStream& s) { EXPECT_EQ(s.ReadU16(), 0x1234); }},
        {"u32", [](IIOStream& s) { return s.WriteU32(0x01020304); }, "\x04\x03\x02\x01",
         [](IIOStream& s) { EXPECT_EQ(s.ReadU32(), 0x01020304u); }},
        {"u64", [](IIOStream& s) { return s.WriteU64(0x0102030405060708ull); }, "\x08\x07\x06\x05\x04\x03\x02\x01",
         [](IIOStream& s) { EXPECT_EQ(s.ReadU64(), 0x0102030405060708ull); }},
        {"i32", [](IIOStream& s) { return s.WriteI32(-2); }, "\xFE\xFF\xFF\xFF",
         [](IIOStream& s) { EXPECT_EQ(s.ReadI32(), -2); }},
        {"int", [](IIOStream& s) { return s.WriteInt(-1); }, "\xFF\xFF\xFF\xFF",
         [](IIOStream& s) { EXPECT_EQ(s.ReadInt(), -1); }},
        {"f32", [](IIOStream& s) { return s.WriteF32(1.0f); }, std::string("\x00\x00\x80\x3F", 4),
         [](IIOStream& s) { EXPECT_EQ(s.ReadF32(), 1.0f); }},
        {"string", [](IIOStream& s) { return s.WriteString("abc"); }, std::string("\x03\x00\x00\x00" "abc", 7),
         [](IIOStream& s) {
             Kelb::String t;
             EXPECT_EQ(s.ReadString(t), 3u);
             EXPECT_EQ(t, "abc");
         }},
        {"empty string", [](IIOStream& s) { return s.WriteString(""); }, std::string(4, '\0'),
         [](IIOStream& s) { EXPECT_EQ(s.ReadString(), ""); }},
        {"wide string", [](IIOStream& s) { return s.WriteWString(u"a\u20AC"); },
         std::string("\x02\x00\x00\x00" "a\x00\xAC\x20", 8),
         [](IIOStream& s) { EXPECT_EQ(s.ReadWString(), u"a\u20AC"); }},
        {"c string", [](IIOStream& s) { return s.WriteCString("hi"); }, std::string("hi\0", 3),
         [](IIOStream& s) {
             char buf[8];
             // The count includes the terminator, unlike ReadString above, which counts only the
             // characters.
             EXPECT_EQ(s.ReadCString(buf, sizeof buf), 3u);
             EXPECT_STREQ(buf, "hi");
         }},
        {"empty c string", [](IIOStream& s) { return s.WriteCString(""); }, std::string(1, '\0'), nullptr},
        {"null c string", [](IIOStream& s) { return s.WriteCString(nullptr); }, std::string(1, '\0'), nullptr},
        {"line", [](IIOStream& s) { return s.WriteLine("ab"); }, "ab\r\n",
         [](IIOStream& s) {
             Kelb::String t;
             EXPECT_TRUE(s.ReadLine(t));
             EXPECT_EQ(t, "ab");
         }},
        {"empty line", [](IIOStream& s) { return s.WriteLine(""); }, "\r\n", nullptr},
        {"null line", [](IIOStream& s) { return s.WriteLine(static_cast<const char*>(nullptr)); }, "\r\n", nullptr},
        {"string line", [](IIOStream& s) { return s.WriteLine(Kelb::String("x")); }, "x\r\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        u32 result = 0;
        std::string bytes = Written(c.write, &result);
        EXPECT_EQ(bytes, c.bytes);
        // Every write reports all the bytes it added, including length prefixes, terminators and
        // line ends.
        EXPECT_EQ(result, c.bytes.size());
        if (c.readBack) {
            MemoryStream in(bytes.data(), static_cast<u32>(bytes.size()), kStreamRead);
            c.readBack(in);
            // Consuming exactly what was written must not raise the end flag; that takes a read
            // which asks for more.
            EXPECT_FALSE(in.IsEOF());
            EXPECT_EQ(in.GetPosition(), bytes.size());
        }
    }
}

TEST(IOStreamEncoding, WritesToAStreamThatCannotWriteCountNothing)
{
    // The multi-part writes must report 0 as well, not a count for the pieces they tried.
    MemoryStream reader("abc", 3, kStreamRead);
    EXPECT_EQ(reader.WriteU32(1), 0u);
    EXPECT_EQ(reader.WriteString("abc"), 0u);
    EXPECT_EQ(reader.WriteCString("abc"), 0u);
    EXPECT_EQ(reader.WriteLine("abc"), 0u);
}

// The same short data behind each kind of stream.
class ShortReads : public ::testing::TestWithParam<const char*> {
protected:
    // Builds the stream kind named by the test parameter over the given bytes. Any name other than
    // "memory" or "chunk" ends up at the file branch.
    std::unique_ptr<IIOStream> Over(const std::string& bytes)
    {
        std::string kind = GetParam();
        if (kind == "memory") {
            // Kept in the fixture because the argument is often a temporary that is gone once the
            // call returns.
            data = bytes;
            return std::make_unique<MemoryStream>(data.data(), static_cast<u32>(data.size()), kStreamRead);
        }
        if (kind == "chunk") {
            auto chunk = std::make_unique<Kelb::IO::FileChunk>(1);
            chunk->AppendData(bytes.data(), static_cast<u32>(bytes.size()));
            return chunk;
        }
        folder = std::make_unique<TempFolder>();
        folder->Put("f.bin", bytes);
        auto file = std::make_unique<Kelb::IO::FileStream>(folder->Engine("f.bin"), kStreamRead);
        EXPECT_TRUE(file->IsGood());
        return file;
    }

    // These back the stream that Over returns. The stream is a local of the test body and so is
    // destroyed before the fixture, which means the file is closed before its folder goes.
    std::string data;
    std::unique_ptr<TempFolder> folder;
};

TEST_P(ShortReads, FixedWidthReadGivesZeroAndFlagsTheEndAtOnce)
{
    auto s = Over(std::string("\x01\x02\x03\x04\x05\x06\x07", 7));
    EXPECT_EQ(s->ReadU32(), 0x04030201u);
    EXPECT_FALSE(s->IsEOF());
    // No partial value is built from the three remaining bytes. They are used up as well, since
    // the single-byte read that follows finds nothing.
    EXPECT_EQ(s->ReadU32(), 0u); // 3 bytes left
    EXPECT_TRUE(s->IsEOF());
    EXPECT_EQ(s->ReadU8(), 0u);
    EXPECT_TRUE(s->IsEOF());
}

TEST_P(ShortReads, TextCutShortKeepsWhatWasThere)
{
    // The prefix promises ten characters but only four follow; the result is those four, with the
    // end flagged.
    auto s = Over(std::string("\x0A\x00\x00\x00" "abcd", 8));
    Kelb::String t;
    EXPECT_EQ(s->ReadString(t), 4u);
    EXPECT_EQ(t, "abcd");
    EXPECT_TRUE(s->IsEOF());
}

TEST_P(ShortReads, WideTextWithAHugeCountStopsAtTheEnd)
{
    // The count claims 0x7FFFFFFF units while only two are present. The capacity check shows that
    // memory grows with the data found, not with the count claimed.
    auto s = Over(std::string("\xFF\xFF\xFF\x7F" "a\0b\0", 8));
    std::u16string w;
    EXPECT_EQ(s->ReadWString(w), 2u);
    EXPECT_EQ(w, u"ab");
    EXPECT_LT(w.capacity(), 1000u);
}

TEST_P(ShortReads, LinesEndWithLfAndKeepInnerCarriageReturns)
{
    auto s = Over("ab\r\ncd\re\r");
    Kelb::String t;
    EXPECT_TRUE(s->ReadLine(t));
    EXPECT_EQ(t, "ab");
    EXPECT_TRUE(s->ReadLine(t));
    // The carriage return inside the line stays. The one at the very end is dropped even though no
    // line feed follows it.
    EXPECT_EQ(t, "cd\re");
    EXPECT_FALSE(s->ReadLine(t));
    EXPECT_EQ(t, "");
}

TEST_P(ShortReads, FixedBufferLineLosesNoByte)
{
    auto s = Over("abcdef\nxy");
    // Room for three characters and the terminator, so "abcdef" takes two calls. The buffer fills
    // before the line feed is seen, which leaves an empty piece for the third.
    char buf[4];
    EXPECT_TRUE(s->ReadLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "abc");
    EXPECT_TRUE(s->ReadLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "def");
    EXPECT_TRUE(s->ReadLine(buf, sizeof buf)); // the LF that ended the line
    EXPECT_STREQ(buf, "");
    EXPECT_TRUE(s->ReadLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "xy");
    EXPECT_TRUE(s->IsEOF());
    // This overload still returns true after the end, unlike the String one, so a loop has to stop
    // on IsEOF.
    EXPECT_TRUE(s->ReadLine(buf, sizeof buf));
    EXPECT_STREQ(buf, "");
}

TEST_P(ShortReads, FixedBufferCStringLosesNoByte)
{
    auto s = Over(std::string("hi\0xyz12345", 11));
    char buf[16];
    EXPECT_EQ(s->ReadCString(buf, sizeof buf), 3u);
    EXPECT_STREQ(buf, "hi");
    char small[4];
    // Three characters plus the terminator added in the buffer make 4. The rest of the text stays
    // in the stream for the next call.
    EXPECT_EQ(s->ReadCString(small, sizeof small), 4u);
    EXPECT_STREQ(small, "xyz");
    // No terminator is stored after "12345", but one is added and counted: 5 + 1 = 6. Past the end
    // only that added terminator remains, hence 1.
    EXPECT_EQ(s->ReadCString(buf, sizeof buf), 6u);
    EXPECT_STREQ(buf, "12345");
    EXPECT_TRUE(s->IsEOF());
    EXPECT_EQ(s->ReadCString(buf, sizeof buf), 1u);
}

// Each name selects a branch in Over, so a new stream kind needs a branch there as well as a name
// here.
INSTANTIATE_TEST_SUITE_P(EachStream, ShortReads, ::testing::Values("memory", "chunk", "file"));

TEST(IOStreamLines, WideLineDropsEveryCarriageReturn)
{
    // Ten bytes are five units: a, CR, b, LF, c. The wide reader removes the CR even in the middle
    // of a line, where the narrow one keeps it.
    std::string bytes("a\0\r\0b\0\n\0c\0", 10);
    MemoryStream s(bytes.data(), static_cast<u32>(bytes.size()), kStreamRead);
    std::u16string line;
    EXPECT_TRUE(s.ReadLine(line));
    EXPECT_EQ(line, u"ab");
    EXPECT_TRUE(s.ReadLine(line));
    EXPECT_EQ(line, u"c");
    EXPECT_FALSE(s.ReadLine(line));
}

TEST(IOStreamLines, DoubleCarriageReturnKeepsOne)
{
    MemoryStream s("a\r\r\nb", 5, kStreamRead);
    Kelb::String t;
    EXPECT_TRUE(s.ReadLine(t));
    // Only the carriage return directly before the line feed belongs to the line end; the one
    // before it is text.
    EXPECT_EQ(t, "a\r");
}
