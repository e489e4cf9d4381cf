/*
 * Turns the raw block transfers of a stream into numbers, lines and counted or terminated texts.
 * Numbers wider than a byte pass through two templates that order the bytes by shifting, so the
 * machine's own byte order does not matter. The text readers fetch one unit at a time and ask
 * IsEOF after it, since the 0 of a failed read is also a valid value. They therefore depend on the
 * implementation's ReadBlock to set m_eof on a short read; nothing here sets it. The base versions
 * of calls such as Open, Seek and GetSize only report failure or zero, for streams that do not
 * override them.
 */
#include "foundation/IOStream.h"

#include <cstring>
#include <type_traits>

namespace {

template <class T>
T ReadLittleEndian(IIOStream& stream)
{
    u8 bytes[sizeof(T)];
    // A partly delivered number is dropped whole, though its bytes have been taken from the
    // stream.
    if (stream.ReadBlock(bytes, sizeof bytes) != sizeof bytes)
        return T(0);
    u64 value = 0;
    // The highest byte comes last in the stream, so the loop runs backwards: bytes 34 12 give
    // 0x12, then 0x1234.
    for (size_t i = sizeof(T); i-- > 0;)
        value = (value << 8) | bytes[i];
    if constexpr (std::is_floating_point_v<T>) {
        // The bit pattern passes through a u32, so a floating-point T must be four bytes wide.
        u32 bits = static_cast<u32>(value);
        T result;
        std::memcpy(&result, &bits, sizeof result);
        return result;
    } else {
        return static_cast<T>(value);
    }
}

template <class T>
u32 WriteLittleEndian(IIOStream& stream, T value)
{
    u64 bits;
    if constexpr (std::is_floating_point_v<T>) {
        u32 raw;
        std::memcpy(&raw, &value, sizeof raw);
        bits = raw;
    } else {
        bits = static_cast<std::make_unsigned_t<T>>(value);
    }
    u8 bytes[sizeof(T)];
    // The lowest byte goes out first: 0x1234 is written as 34 12.
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<u8>(bits >> (8 * i));
    return stream.WriteBlock(bytes, sizeof bytes);
}

constexpr u8 kLF = 0x0A;
constexpr u8 kCR = 0x0D;

} // namespace

void IIOStream::NoOp() {}
IIOStream::~IIOStream() = default;

bool IIOStream::Open(const char*, u32) { return false; }
void IIOStream::Close() { m_open = 0; }
bool IIOStream::IsEOF() const { return m_eof != 0; }
bool IIOStream::Flush() { return false; }
// While this is not overridden, BytesLeft returns false.
bool IIOStream::IsGood() const { return false; }
u64 IIOStream::GetSize() const { return 0; }
i32 IIOStream::LastError() const { return -1; }
u32 IIOStream::WriteBlock(const void*, u32) { return 0; }
i32 IIOStream::Seek(i64, u32) { return 0; }
u64 IIOStream::GetPosition() const { return 0; }

bool IIOStream::BytesLeft(u64& left) const
{
    // Cleared before any test, because ReadWString uses the value without looking at the result.
    left = 0;
    if (!IsGood())
        return false;
    u64 size = GetSize();
    u64 position = GetPosition();
    // A position past the end would make the unsigned difference wrap to a huge count.
    if (position > size)
        return false;
    left = size - position;
    return true;
}

u8 IIOStream::ReadU8() { return ReadLittleEndian<u8>(*this); }
u16 IIOStream::ReadU16() { return ReadLittleEndian<u16>(*this); }
u32 IIOStream::ReadU32() { return ReadLittleEndian<u32>(*this); }
u64 IIOStream::ReadU64() { return ReadLittleEndian<u64>(*this); }
i32 IIOStream::ReadI32() { return ReadLittleEndian<i32>(*this); }
i32 IIOStream::ReadInt() { return ReadLittleEndian<i32>(*this); }
f32 IIOStream::ReadF32() { return ReadLittleEndian<f32>(*this); }

// A CR is held back until the next byte shows whether it belongs to the line end. "a CR LF" gives
// "a", "a CR b LF" keeps its CR, and of two CRs before the LF the first is kept. A CR held when
// the data ends is dropped.
bool IIOStream::ReadLine(Kelb::String& out)
{
    out.Clear();
    bool pendingCR = false;
    u8 byte = ReadU8();
    while (!IsEOF()) {
        if (byte == kLF)
            return true;
        if (pendingCR) {
            out.Append(1, static_cast<char>(kCR));
            pendingCR = false;
        }
        if (byte == kCR)
            pendingCR = true;
        else
            out.Append(1, static_cast<char>(byte));
        byte = ReadU8();
    }
    // A last line without LF still counts when it has characters, while an empty line ended by LF
    // has already returned true above.
    return out.Length() != 0;
}

bool IIOStream::ReadLine(std::u16string& out)
{
    out.clear();
    u16 unit = ReadU16();
    while (!IsEOF()) {
        if (unit == kLF)
            return true;
        // Unlike the byte version, this one drops a CR wherever it stands in the line.
        if (unit != kCR)
            out.push_back(static_cast<char16_t>(unit));
        unit = ReadU16();
    }
    return !out.empty();
}

// With size 4, up to three characters and the terminator fit. A line of exactly three leaves its
// LF unread, so the next call delivers an empty line. With size 1 nothing is read from the stream.
bool IIOStream::ReadLine(char* buffer, u32 size)
{
    if (!buffer || size == 0)
        return true;
    u32 stored = 0;
    // Room is checked before each read, so no byte of a long line is lost.
    while (stored + 1 < size) {
        u8 byte = ReadU8();
        if (IsEOF() || byte == kLF)
            break;
        if (byte != kCR)
            buffer[stored++] = static_cast<char>(byte);
    }
    buffer[stored] = 0;
    return true;
}

u32 IIOStream::ReadString(Kelb::String& out)
{
    out.Clear();
    u32 count = ReadU32();
    u32 got = 0;
    // The text grows only as bytes arrive, so a count larger than the data costs no memory and the
    // loop stops at the end of data. The caller sees a short text by comparing lengths, as only
    // the bytes obtained are returned.
    while (got < count) {
        u8 byte = ReadU8();
        if (IsEOF())
            break;
        out.Append(1, static_cast<char>(byte));
        ++got;
    }
    return got;
}

Kelb::String IIOStream::ReadString()
{
    Kelb::String text;
    ReadString(text);
    return text;
}

u32 IIOStream::ReadCString(char* buffer, u32 size)
{
    if (!buffer || size == 0)
        return 0;
    u32 stored = 0;
    // A full buffer ends the loop before the 0 byte is reached: with size 4, "abcdef" stores
    // "abc", returns 4 and leaves "def" and its 0 in the stream.
    while (stored + 1 < size) {
        u8 byte = ReadU8();
        if (IsEOF() || byte == 0)
            break;
        buffer[stored++] = static_cast<char>(byte);
    }
    buffer[stored] = 0;
    return stored + 1;
}

u32 IIOStream::ReadWString(std::u16string& out)
{
    out.clear();
    u32 count = ReadU32();
    // A corrupt count must not reserve more than the stream still holds.
    u64 left = 0;
    BytesLeft(left);
    // Two bytes make a unit, so 7 bytes left allow 3. When the stream cannot tell, left is 0,
    // nothing is reserved and the string grows as units arrive.
    left /= 2;
    out.reserve(static_cast<size_t>(count < left ? count : left));
    u32 got = 0;
    while (got < count) {
        u16 unit = ReadU16();
        if (IsEOF())
            break;
        out.push_back(static_cast<char16_t>(unit));
        ++got;
    }
    return got;
}

std::u16string IIOStream::ReadWString()
{
    std::u16string text;
    ReadWString(text);
    return text;
}

u32 IIOStream::WriteU8(u8 value) { return WriteBlock(&value, 1); }
u32 IIOStream::WriteU16(u16 value) { return WriteLittleEndian(*this, value); }
u32 IIOStream::WriteU32(u32 value) { return WriteLittleEndian(*this, value); }
u32 IIOStream::WriteU64(u64 value) { return WriteLittleEndian(*this, value); }
u32 IIOStream::WriteI32(i32 value) { return WriteLittleEndian(*this, value); }
u32 IIOStream::WriteInt(i32 value) { return WriteLittleEndian(*this, value); }
u32 IIOStream::WriteF32(f32 value) { return WriteLittleEndian(*this, value); }

u32 IIOStream::WriteLine(const Kelb::String& text)
{
    u32 written = WriteBlock(text.CStr(), text.Length());
    // Written low byte first, this is 0D 0A, the CR LF line end.
    return written + WriteU16(0x0A0D);
}

u32 IIOStream::WriteLine(const char* text)
{
    // A null text writes just the line end.
    u32 written = text ? WriteBlock(text, static_cast<u32>(std::strlen(text))) : 0;
    return written + WriteU16(0x0A0D);
}

u32 IIOStream::WriteString(const Kelb::String& text)
{
    // The count goes out before the text and is not corrected if the text is written short. "abc"
    // gives 03 00 00 00 and three bytes, so 7 is returned.
    u32 written = WriteU32(text.Length());
    return written + WriteBlock(text.CStr(), text.Length());
}

u32 IIOStream::WriteCString(const char* text)
{
    u32 length = text ? static_cast<u32>(std::strlen(text)) : 0;
    // What was really written, not the text's length.
    u32 written = length ? WriteBlock(text, length) : 0;
    // Null and empty texts both come out as a single 0 byte, with 1 returned.
    return written + WriteU8(0);
}

u32 IIOStream::WriteWString(const std::u16string& text)
{
    u32 count = static_cast<u32>(text.size());
    // The prefix counts units, not bytes: a text of two units has the count 2, four bytes of text
    // and a result of 8.
    u32 written = WriteU32(count);
    // Units are written little-endian whatever the machine.
    std::string bytes(static_cast<size_t>(count) * 2, '\0');
    for (u32 i = 0; i < count; ++i) {
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return written + WriteBlock(bytes.data(), static_cast<u32>(bytes.size()));
}
