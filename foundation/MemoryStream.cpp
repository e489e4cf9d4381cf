/*
 * Lets stream code read from and write to memory. Reading works in place on the caller's bytes,
 * with a position that runs from 0 to the size; writing appends to a buffer, either the caller's
 * or the stream's own. The mode given to Open picks the direction, and the read and write calls
 * depend on it. The bytes or the buffer handed in must outlive their use here, since only pointers
 * to them are kept.
 */
#include "foundation/MemoryStream.h"

#include <cstring>

// The result of Open is dropped in the constructors, so a caller learns of a failed open from
// IsGood.
MemoryStream::MemoryStream(ByteBuffer& buffer, u32 mode)
{
    Open(buffer, mode);
}

MemoryStream::MemoryStream(const ByteBuffer& buffer, u32 mode)
{
    Open(buffer, mode);
}

MemoryStream::MemoryStream(const void* data, u32 size, u32 mode)
{
    Open(data, size, mode);
}

MemoryStream::~MemoryStream() = default;

void MemoryStream::Close()
{
    m_data = nullptr;
    m_size = 0;
    m_position = 0;
    m_open = 0;
    m_mode = 0;
    // The caller's buffer may go away once the stream is closed.
    m_target = nullptr;
}

bool MemoryStream::Flush()
{
    return true;
}

bool MemoryStream::IsGood() const
{
    return Writing() || (m_open && Reading() && m_data);
}

u64 MemoryStream::GetSize() const
{
    return m_size;
}

bool MemoryStream::Open(ByteBuffer& buffer, u32 mode)
{
    // Only an open for reading sets m_data, so a reading stream must be closed before it is opened
    // again.
    if (m_data)
        return false;
    m_mode = mode;
    if (mode == kStreamWrite) {
        // The buffer is not cleared: writes go behind what it already holds.
        m_target = &buffer;
        m_size = 0;
        m_position = 0;
        m_open = 1;
        return true;
    }
    if (mode == kStreamSharedRead || mode == kStreamRead)
        return Open(static_cast<const void*>(buffer.Data()), buffer.Size(), mode);
    m_open = 0;
    return false;
}

bool MemoryStream::Open(const ByteBuffer& buffer, u32 mode)
{
    if (m_data || !(mode == kStreamRead || mode == kStreamSharedRead))
        return false;
    return Open(static_cast<const void*>(buffer.Data()), buffer.Size(), mode);
}

bool MemoryStream::Open(const void* data, u32 size, u32 mode)
{
    if (m_data)
        return false;
    m_mode = mode;
    m_position = 0;
    if (mode == kStreamRead || mode == kStreamSharedRead) {
        m_data = static_cast<const u8*>(data);
        // Null data counts as size 0 and leaves the stream closed, whatever size was passed.
        m_size = data ? size : 0;
        m_target = nullptr;
        m_open = data ? 1 : 0;
        return m_open != 0;
    }
    if (mode == kStreamWrite) {
        m_own.Clear();
        m_target = nullptr;
        m_size = 0;
        m_open = 1;
        return true;
    }
    m_open = 0;
    return false;
}

bool MemoryStream::OpenForWriting(u32 mode)
{
    if (mode != kStreamWrite)
        return false;
    return Open(nullptr, 0, kStreamWrite);
}

u32 MemoryStream::ReadBlock(void* buffer, u32 count)
{
    if (!m_data || !m_open || !Reading() || (!buffer && count)) {
        m_eof = 1;
        return 0;
    }
    // Cannot wrap below 0, because Seek and ReadBlock keep m_position at or below m_size.
    u32 left = m_size - m_position;
    if (count <= left) {
        if (count)
            std::memcpy(buffer, m_data + m_position, count);
        m_position += count;
        m_eof = 0;
        return count;
    }
    if (left)
        std::memcpy(buffer, m_data + m_position, left);
    m_position = m_size;
    // Set by a short read, not by reaching the end: with 4 bytes left, reading 4 leaves m_eof at
    // 0, while reading 5 returns 4 and sets it.
    m_eof = 1;
    return left;
}

u32 MemoryStream::WriteBlock(const void* data, u32 count)
{
    if (!Writing())
        return 0;
    ByteBuffer& target = Target();
    u32 written = target.AppendData(data, count);
    m_size = target.Size();
    return written;
}

i32 MemoryStream::Seek(i64 offset, u32 origin)
{
    if (!m_data)
        return -1;
    i64 target;
    bool overflow = false;
    if (origin == kSeekCurrent)
        overflow = __builtin_add_overflow(static_cast<i64>(m_position), offset, &target);
    else if (origin == kSeekEnd)
        overflow = __builtin_sub_overflow(static_cast<i64>(m_size), offset, &target);
    else
        target = offset;
    if (overflow || target < 0 || target > static_cast<i64>(m_size))
        return -1;
    m_position = static_cast<u32>(target);
    return static_cast<i32>(m_position);
}

u64 MemoryStream::GetPosition() const
{
    if (Writing())
        return Target().Size();
    if (m_data)
        return m_position;
    return 0xFFFFFFFFu;
}

ByteBuffer MemoryStream::GetBuffer() const
{
    if (!m_open)
        return ByteBuffer();
    if (m_mode == kStreamWrite)
        return m_own;
    return ByteBuffer(m_data, m_size);
}

const u8* MemoryStream::CurrentData() const
{
    if (Writing() || !m_data)
        return nullptr;
    return m_data + m_position;
}

const u8* MemoryStream::Data() const
{
    if (Writing())
        return Target().Data();
    return m_data;
}
