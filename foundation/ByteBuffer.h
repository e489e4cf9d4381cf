// ByteBuffer: the engine's growable block of bytes (little-endian appends).
#pragma once
#include "foundation/String.h"

#include <string>

class ByteBuffer {
public:
    ByteBuffer() = default;
    // n zero bytes.
    explicit ByteBuffer(u32 n);
    // A copy of n bytes; empty for null data or n = 0.
    ByteBuffer(const void* data, u32 n);
    ByteBuffer(const ByteBuffer& other);
    ByteBuffer(ByteBuffer&& other) noexcept;
    ~ByteBuffer();
    ByteBuffer& operator=(const ByteBuffer& other);
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;

    // Pairs of hexadecimal digits (either case); an odd length gives nothing,
    // an invalid character stops the conversion.
    static ByteBuffer FromHex(const Kelb::String& hex);

    u32 Size() const { return m_size; }
    u32 Capacity() const { return m_capacity; }
    u8* Data() { return m_data; }
    const u8* Data() const { return m_data; }
    bool Empty() const { return m_size == 0; }
    // The byte at pos, or null when there is none.
    u8* At(u32 pos);
    const u8* At(u32 pos) const;

    void Clear();
    // Grows the block to exactly n bytes (old content, then zeros) when n ≥ capacity.
    void Reserve(u32 n);
    void Resize(u32 n);
    // Grows the block by n zero bytes after the content; with setSize the size
    // becomes the new capacity.
    void Extend(u32 n, bool setSize);
    void Assign(const void* data, u32 n);

    void AppendU8(u8 value);
    void AppendU16(u16 value);
    void AppendU32(u32 value);
    void AppendI32(i32 value);
    void AppendF32(f32 value);
    void AppendU64(u64 value);
    void AppendU16NetworkOrder(u16 value);
    void AppendU32NetworkOrder(u32 value);
    // u32 length, then the bytes.
    void AppendString(const Kelb::String& text);
    // u32 unit count, then the 16-bit units.
    void AppendWString(const std::u16string& text);
    // The bytes without a length.
    bool AppendText(const Kelb::String& text);
    // One byte per character: its digit value for "0" to "9", 0 otherwise.
    bool AppendDigits(const Kelb::String& text);
    u32 AppendData(const void* data, u32 n);

    // Overwrite inside the content; out of range they log and change nothing.
    void SetByteAt(u32 pos, u8 value);
    void SetU16At(u32 pos, u16 value);
    void SetU16NetworkOrderAt(u32 pos, u16 value);
    void SetU32At(u32 pos, u32 value);
    void SetDataAt(u32 pos, const void* data, u32 n);

    // Values at a byte position; 0 and a log line when they do not fit.
    u8 ByteAt(u32 pos) const;
    u16 U16At(u32 pos) const;
    u32 U32At(u32 pos) const;
    u64 U64At(u32 pos) const;
    u16 U16NetworkOrderAt(u32 pos) const;
    u32 U32NetworkOrderAt(u32 pos) const;
    u64 U64NetworkOrderAt(u32 pos) const;

    // Remove n bytes from the end / keep the first n / remove n from the front.
    bool Truncate(u32 n);
    bool TruncateAt(u32 n);
    bool TruncateFront(u32 n);

    // Orders by size, then bytes; an empty buffer is lower than any, another empty one included.
    i32 Compare(const ByteBuffer& other) const;
    bool operator==(const ByteBuffer& other) const { return Compare(other) == 0; }
    bool operator!=(const ByteBuffer& other) const { return Compare(other) != 0; }
    ByteBuffer operator+(const ByteBuffer& other) const;
    ByteBuffer& operator+=(const ByteBuffer& other);

    // First position of the bytes / of a byte at or after from; -1 when absent.
    i32 Find(const ByteBuffer& bytes) const;
    i32 FindByte(u8 value, u32 from) const;
    ByteBuffer Mid(u32 from) const;
    ByteBuffer Mid(u32 pos, u32 n) const;

    Kelb::String ToText() const;
    // Upper-case hexadecimal from index for count bytes (count -1 or past the end: to the end).
    Kelb::String ToHex(u32 index = 0, u32 count = 0xFFFFFFFFu) const;
    // Two characters per byte, each nibble plus 0x30.
    Kelb::String ToDigitText() const;

private:
    // Makes room for n more bytes, growing the block geometrically.
    bool MakeRoom(u32 n);
    bool Fits(u32 pos, u32 n) const { return pos <= m_size && n <= m_size - pos; }

    u8* m_data = nullptr;
    u32 m_size = 0;
    u32 m_capacity = 0;
};
