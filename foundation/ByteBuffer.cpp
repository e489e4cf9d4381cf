/*
 * Owns one heap block and tracks how much of it is content (m_size) and how much is allocated
 * (m_capacity). The typed appends end in AppendData, which gets its space from MakeRoom and
 * through it from Reserve, the step that moves the content to a larger block. Reads and overwrites
 * at a position check the range with Fits against the content size, not the capacity. Allocation
 * does not throw: on failure the old block and size stay as they were, and callers notice by
 * looking at the capacity. Truncating moves m_size alone, while Clear gives the block back.
 */
#include "foundation/ByteBuffer.h"

#include "foundation/DebugLog.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Returns null instead of throwing, so each caller has to test the result before it touches its
// old block.
u8* Allocate(u32 n)
{
    u8* block = new (std::nothrow) u8[n];
    if (!block)
        DebugLog("ByteBuffer: out of memory for %u bytes", n);
    return block;
}

// The value 0 to 15, or -1 for any other character, so a caller can tell a bad digit from the
// digit 0.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

ByteBuffer::ByteBuffer(u32 n)
{
    // If the allocation fails the buffer stays empty, with size and capacity both 0.
    if (n && (m_data = Allocate(n))) {
        std::memset(m_data, 0, n);
        m_size = m_capacity = n;
    }
}

ByteBuffer::ByteBuffer(const void* data, u32 n)
{
    Assign(data, n);
}

ByteBuffer::ByteBuffer(const ByteBuffer& other)
{
    Assign(other.m_data, other.m_size);
}

// Takes over the block without copying. The source is reset to the empty state, otherwise both
// destructors would delete the same block.
ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_capacity(other.m_capacity)
{
    other.m_data = nullptr;
    other.m_size = other.m_capacity = 0;
}

ByteBuffer::~ByteBuffer()
{
    delete[] m_data;
}

ByteBuffer& ByteBuffer::operator=(const ByteBuffer& other)
{
    if (this != &other)
        Assign(other.m_data, other.m_size);
    return *this;
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    // Without this test a self-move would delete the block and then keep a pointer to it.
    if (this != &other) {
        delete[] m_data;
        m_data = other.m_data;
        m_size = other.m_size;
        m_capacity = other.m_capacity;
        other.m_data = nullptr;
        other.m_size = other.m_capacity = 0;
    }
    return *this;
}

// Two digits make one byte, high digit first: "1aFF" gives 1A FF, and "12G4" gives just 12.
ByteBuffer ByteBuffer::FromHex(const Kelb::String& hex)
{
    ByteBuffer out;
    if (hex.Length() % 2)
        return out;
    for (u32 i = 0; i + 1 < hex.Length(); i += 2) {
        int high = HexDigit(hex[i]);
        int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0)
            break;
        out.AppendU8(static_cast<u8>(high * 16 + low));
    }
    return out;
}

// Bounded by the content size, so bytes that are reserved but not yet used give null. The pointer
// is good until the block is next reallocated or freed.
u8* ByteBuffer::At(u32 pos)
{
    return (m_data && pos < m_size) ? m_data + pos : nullptr;
}

const u8* ByteBuffer::At(u32 pos) const
{
    return (m_data && pos < m_size) ? m_data + pos : nullptr;
}

void ByteBuffer::Clear()
{
    delete[] m_data;
    m_data = nullptr;
    m_size = m_capacity = 0;
}

// Never shrinks. A failed allocation shows in the unchanged capacity alone, which Resize, Extend
// and MakeRoom check afterwards.
void ByteBuffer::Reserve(u32 n)
{
    if (n < m_capacity || (n == m_capacity && m_data))
        return;
    if (n == 0)
        return;
    u8* block = Allocate(n);
    if (!block)
        return;
    if (m_size)
        std::memcpy(block, m_data, m_size);
    // Bytes past the content start as zeros in a new block.
    std::memset(block + m_size, 0, n - m_size);
    delete[] m_data;
    m_data = block;
    m_capacity = n;
}

// Shrinking keeps the block and its bytes. Growth within the capacity exposes what the block
// already holds there and writes no zeros; if Reserve cannot deliver, the size stays as it was.
void ByteBuffer::Resize(u32 n)
{
    if (n > m_size) {
        Reserve(n);
        if (n > m_capacity)
            return;
    }
    m_size = n;
}

void ByteBuffer::Extend(u32 n, bool setSize)
{
    // Written as a subtraction because m_capacity + n could wrap around 32 bits.
    if (n == 0 || n > 0xFFFFFFFFu - m_capacity)
        return;
    u32 old = m_capacity;
    Reserve(m_capacity + n);
    if (m_capacity != old + n)
        return;
    // Clears from the end of the content, which also covers leftovers of an earlier truncation.
    // Size 10, capacity 16 and n = 4 give capacity 20 with ten zeros after the content.
    std::memset(m_data + m_size, 0, m_capacity - m_size);
    if (setSize)
        m_size = m_capacity;
}

// Replaces the content with a copy in a block of exactly n bytes. Null data or n = 0 frees the
// block.
void ByteBuffer::Assign(const void* data, u32 n)
{
    if (!data || n == 0) {
        Clear();
        return;
    }
    u8* block = Allocate(n);
    if (!block)
        return;
    // The copy comes before the delete, so the source may lie inside the current block.
    std::memcpy(block, data, n);
    delete[] m_data;
    m_data = block;
    m_size = m_capacity = n;
}

// False means that n more bytes cannot be had; content and size are untouched then.
bool ByteBuffer::MakeRoom(u32 n)
{
    if (m_capacity - m_size >= n)
        return true;
    if (n > 0xFFFFFFFFu - m_size) {
        DebugLog("ByteBuffer: cannot grow %u bytes by %u", m_size, n);
        return false;
    }
    // Grow by half the capacity at least, so that many small appends copy the
    // content a logarithmic number of times only; the bare need when that much is not to
    // be had.
    const u64 needed = u64(m_size) + n;
    // With 100 bytes in a full block of 100, one more byte reserves max(101, 150) = 150. The sum
    // is formed in 64 bits and held at the largest u32, so it cannot wrap to a small size.
    Reserve(u32(std::min<u64>(0xFFFFFFFFu, std::max<u64>(needed, u64(m_capacity) + m_capacity / 2))));
    if (m_capacity < needed)
        Reserve(u32(needed));
    return m_capacity - m_size >= n;
}

// Returns n, or 0 when nothing was appended. The bytes go in together or not at all, since the
// space is secured before the copy.
u32 ByteBuffer::AppendData(const void* data, u32 n)
{
    if (!data || n == 0)
        return 0;
    // The source may lie inside this buffer; keep its offset across a reallocation.
    const u8* source = static_cast<const u8*>(data);
    bool inside = m_data && source >= m_data && source < m_data + m_capacity;
    size_t offset = inside ? static_cast<size_t>(source - m_data) : 0;
    if (!MakeRoom(n))
        return 0;
    if (inside)
        source = m_data + offset;
    // memmove, because a source inside this buffer may overlap the place the bytes go to.
    std::memmove(m_data + m_size, source, n);
    m_size += n;
    return n;
}

void ByteBuffer::AppendU8(u8 value)
{
    AppendData(&value, 1);
}

void ByteBuffer::AppendU16(u16 value)
{
    AppendU8(static_cast<u8>(value & 0xFF));
    AppendU8(static_cast<u8>(value >> 8));
}

// The four bytes are gathered first so that they go in with one append: 0x12345678 is stored as 78
// 56 34 12.
void ByteBuffer::AppendU32(u32 value)
{
    u8 bytes[4] = {static_cast<u8>(value), static_cast<u8>(value >> 8), static_cast<u8>(value >> 16),
                   static_cast<u8>(value >> 24)};
    AppendData(bytes, 4);
}

void ByteBuffer::AppendI32(i32 value)
{
    AppendU32(static_cast<u32>(value));
}

// Appends the bit pattern unchanged; 1.0 has the bits 0x3F800000 and is stored as 00 00 80 3F.
// memcpy reads the bits without breaking the aliasing rules.
void ByteBuffer::AppendF32(f32 value)
{
    u32 bits;
    std::memcpy(&bits, &value, 4);
    AppendU32(bits);
}

// Low half first, which together with AppendU32 puts all eight bytes in little-endian order.
void ByteBuffer::AppendU64(u64 value)
{
    AppendU32(static_cast<u32>(value));
    AppendU32(static_cast<u32>(value >> 32));
}

void ByteBuffer::AppendU16NetworkOrder(u16 value)
{
    AppendU8(static_cast<u8>(value >> 8));
    AppendU8(static_cast<u8>(value & 0xFF));
}

// Highest byte first: 0x01020304 is stored as 01 02 03 04.
void ByteBuffer::AppendU32NetworkOrder(u32 value)
{
    u8 bytes[4] = {static_cast<u8>(value >> 24), static_cast<u8>(value >> 16), static_cast<u8>(value >> 8),
                   static_cast<u8>(value)};
    AppendData(bytes, 4);
}

// "ab" becomes 02 00 00 00 61 62. An empty text still writes its four length bytes.
void ByteBuffer::AppendString(const Kelb::String& text)
{
    AppendU32(text.Length());
    AppendData(text.CStr(), text.Length());
}

// The count is in UTF-16 units, so a character made of a surrogate pair counts as two.
void ByteBuffer::AppendWString(const std::u16string& text)
{
    AppendU32(static_cast<u32>(text.size()));
    for (char16_t unit : text)
        AppendU16(static_cast<u16>(unit));
}

bool ByteBuffer::AppendText(const Kelb::String& text)
{
    AppendData(text.CStr(), text.Length());
    return true;
}

// Stores values, not characters: "4x2" appends 04 00 02.
bool ByteBuffer::AppendDigits(const Kelb::String& text)
{
    for (u32 i = 0; i < text.Length(); ++i) {
        char c = text[i];
        AppendU8(c >= '0' && c <= '9' ? static_cast<u8>(c - '0') : 0);
    }
    return true;
}

// Needs an existing byte; writing at pos == Size() is refused and does not grow the buffer.
void ByteBuffer::SetByteAt(u32 pos, u8 value)
{
    if (!Fits(pos, 1)) {
        DebugLog("ByteBuffer::SetByteAt Index zu hoch (%d > %d)", pos, m_size);
        return;
    }
    m_data[pos] = value;
}

void ByteBuffer::SetU16At(u32 pos, u16 value)
{
    if (!Fits(pos, 2)) {
        DebugLog("ByteBuffer::SetU16At Index zu hoch (%d > %d)", pos, m_size);
        return;
    }
    m_data[pos] = static_cast<u8>(value);
    m_data[pos + 1] = static_cast<u8>(value >> 8);
}

void ByteBuffer::SetU16NetworkOrderAt(u32 pos, u16 value)
{
    if (!Fits(pos, 2)) {
        DebugLog("ByteBuffer::SetU16At Index zu hoch (%d > %d)", pos, m_size);
        return;
    }
    m_data[pos] = static_cast<u8>(value >> 8);
    m_data[pos + 1] = static_cast<u8>(value);
}

void ByteBuffer::SetU32At(u32 pos, u32 value)
{
    if (!Fits(pos, 4)) {
        DebugLog("ByteBuffer::SetU32At Index zu hoch (%d > %d)", pos, m_size);
        return;
    }
    for (u32 i = 0; i < 4; ++i)
        m_data[pos + i] = static_cast<u8>(value >> (8 * i));
}

// n = 0 is accepted at any pos up to the size, and null data is passed over without a log line.
// memmove allows a source inside this buffer.
void ByteBuffer::SetDataAt(u32 pos, const void* data, u32 n)
{
    if (!Fits(pos, n)) {
        DebugLog("ByteBuffer::SetDataAt Index zu hoch (%d > %d)", pos, m_size);
        return;
    }
    if (data && n)
        std::memmove(m_data + pos, data, n);
}

u8 ByteBuffer::ByteAt(u32 pos) const
{
    if (!Fits(pos, 1)) {
        DebugLog("ByteBuffer::ByteAt Index zu hoch (%d > %d)", pos, m_size);
        return 0;
    }
    return m_data[pos];
}

u16 ByteBuffer::U16At(u32 pos) const
{
    if (!Fits(pos, 2)) {
        DebugLog("ByteBuffer::U16At Index zu hoch (%d > %d)", pos, m_size);
        return 0;
    }
    return static_cast<u16>(m_data[pos] | (m_data[pos + 1] << 8));
}

// Walks from the highest byte down so that the byte at pos ends up lowest: 78 56 34 12 reads as
// 0x12345678. Building the value from bytes makes it independent of alignment and of the machine's
// byte order.
u32 ByteBuffer::U32At(u32 pos) const
{
    if (!Fits(pos, 4)) {
        DebugLog("ByteBuffer::U32At Index zu hoch (%d > %d)", pos, m_size);
        return 0;
    }
    u32 value = 0;
    for (u32 i = 4; i-- > 0;)
        value = (value << 8) | m_data[pos + i];
    return value;
}

u64 ByteBuffer::U64At(u32 pos) const
{
    if (!Fits(pos, 8)) {
        DebugLog("ByteBuffer::U64At Index zu hoch (%d > %d)", pos, m_size);
        return 0;
    }
    u64 value = 0;
    for (u32 i = 8; i-- > 0;)
        value = (value << 8) | m_data[pos + i];
    return value;
}

u16 ByteBuffer::U16NetworkOrderAt(u32 pos) const
{
    if (!Fits(pos, 2)) {
        DebugLog("ByteBuffer::U16NetworkOrderAt Index zu hoch (%d > %d)", pos, m_size);
        return 0;
    }
    return static_cast<u16>((m_data[pos] << 8) | m_data[pos + 1]);
}

// Walks upwards, so the first byte becomes the highest: 12 34 56 78 reads as 0x12345678.
u32 ByteBuffer::U32NetworkOrderAt(u32 pos) const
{
    if (!Fits(pos, 4)) {
        DebugLog("ByteBuffer::U32At Index zu hoch (%d > %d)", pos, m_size);
        return 0;
    }
    u32 value = 0;
    for (u32 i = 0; i < 4; ++i)
        value = (value << 8) | m_data[pos + i];
    return value;
}

u64 ByteBuffer::U64NetworkOrderAt(u32 pos) const
{
    if (!Fits(pos, 8)) {
        DebugLog("ByteBuffer::U64At Index zu hoch (%d > %d)", pos, m_size);
        return 0;
    }
    u64 value = 0;
    for (u32 i = 0; i < 8; ++i)
        value = (value << 8) | m_data[pos + i];
    return value;
}

// Lowers the size and keeps the block, so later appends reuse the space. Asking for more than
// there is changes nothing and returns false.
bool ByteBuffer::Truncate(u32 n)
{
    if (n > m_size) {
        DebugLog("ByteBuffer::Truncate Trying to trunc %d bytes of %d", n, m_size);
        return false;
    }
    m_size -= n;
    return true;
}

bool ByteBuffer::TruncateAt(u32 n)
{
    if (n > m_size) {
        DebugLog("ByteBuffer::TruncateAt Trying to trunc %d to %d bytes", m_size, n);
        return false;
    }
    m_size = n;
    return true;
}

bool ByteBuffer::TruncateFront(u32 n)
{
    if (n > m_size) {
        DebugLog("ByteBuffer::TruncateFront Trying to trunc %d bytes of %d", n, m_size);
        return false;
    }
    // The remaining bytes slide to the front of the same block, which overlaps itself, hence
    // memmove. When everything goes there is nothing to move.
    if (n && m_size > n)
        std::memmove(m_data, m_data + n, m_size - n);
    m_size -= n;
    return true;
}

// The size decides first, so the single byte FF is lower than the two bytes 00 00. As two empty
// buffers compare as -1, operator== is false for them.
i32 ByteBuffer::Compare(const ByteBuffer& other) const
{
    if (m_size == 0)
        return -1;
    if (other.m_size == 0)
        return 1;
    if (m_size != other.m_size)
        return m_size < other.m_size ? -1 : 1;
    int result = std::memcmp(m_data, other.m_data, m_size);
    // memcmp promises just the sign of its result, so it is reduced to -1, 0 or 1.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

ByteBuffer ByteBuffer::operator+(const ByteBuffer& other) const
{
    ByteBuffer out(*this);
    out += other;
    return out;
}

ByteBuffer& ByteBuffer::operator+=(const ByteBuffer& other)
{
    if (&other == this) {
        ByteBuffer copy(other);
        AppendData(copy.m_data, copy.m_size);
    } else {
        AppendData(other.m_data, other.m_size);
    }
    return *this;
}

// Tries each start where the whole pattern still fits and returns the lowest match: 01 01 02 in 01
// 01 01 02 is found at 1. An empty pattern is never found.
i32 ByteBuffer::Find(const ByteBuffer& bytes) const
{
    if (bytes.m_size == 0 || bytes.m_size > m_size)
        return -1;
    for (u32 i = 0; i + bytes.m_size <= m_size; ++i) {
        if (std::memcmp(m_data + i, bytes.m_data, bytes.m_size) == 0)
            return static_cast<i32>(i);
    }
    return -1;
}

i32 ByteBuffer::FindByte(u8 value, u32 from) const
{
    for (u32 i = from; i < m_size; ++i) {
        if (m_data[i] == value)
            return static_cast<i32>(i);
    }
    return -1;
}

ByteBuffer ByteBuffer::Mid(u32 from) const
{
    if (from >= m_size)
        return ByteBuffer();
    return ByteBuffer(m_data + from, m_size - from);
}

// A range that runs past the content gives an empty buffer, not a shortened one.
ByteBuffer ByteBuffer::Mid(u32 pos, u32 n) const
{
    if (!Fits(pos, n))
        return ByteBuffer();
    return ByteBuffer(m_data + pos, n);
}

// The length is passed along because the block has no terminating zero.
Kelb::String ByteBuffer::ToText() const
{
    return m_size ? Kelb::String(reinterpret_cast<const char*>(m_data), m_size) : Kelb::String();
}

Kelb::String ByteBuffer::ToHex(u32 index, u32 count) const
{
    static const char digits[] = "0123456789ABCDEF";
    Kelb::String out;
    if (index >= m_size)
        return out;
    // Compared with what is left after index, because index + count could wrap. Of 4 bytes, index
    // 1 and count 2 give bytes 1 and 2; a count of 9 gives bytes 1 to 3.
    u32 end = (count == 0xFFFFFFFFu || count > m_size - index) ? m_size : index + count;
    for (u32 i = index; i < end; ++i) {
        out.Append(1, digits[m_data[i] >> 4]);
        out.Append(1, digits[m_data[i] & 15]);
    }
    return out;
}

// Reads packed decimal digits: 0x12 becomes "12". Nibbles above 9 run on in the character table,
// so 0xAB becomes ":;".
Kelb::String ByteBuffer::ToDigitText() const
{
    Kelb::String out;
    for (u32 i = 0; i < m_size; ++i) {
        out.Append(1, static_cast<char>(0x30 + (m_data[i] >> 4)));
        out.Append(1, static_cast<char>(0x30 + (m_data[i] & 15)));
    }
    return out;
}
