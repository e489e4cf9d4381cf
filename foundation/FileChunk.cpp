/*
 * Reads, writes and nests chunks made of a 16-bit id, a 32-bit payload size and the payload. A
 * chunk also acts as a stream over its payload: ReadBlock advances a read position, while
 * WriteBlock appends at the end.
 */
#include "foundation/FileChunk.h"

#include <cstring>

namespace Kelb::IO {

namespace {

// Sources that cannot tell their size are read in growing steps, so a bogus size
// costs no more memory than twice the data really there.
constexpr u32 kFirstStep = 64 * 1024;

} // namespace

FileChunk::FileChunk(u16 id) : m_id(id) {}

FileChunk::~FileChunk() = default;

bool FileChunk::Read(IIOStream& source, u32 maxSize)
{
    Clear();
    m_readPosition = 0;
    m_eof = 0;
    m_id = source.ReadU16();
    u32 size = source.ReadU32();
    if (source.IsEOF())
        return false;
    if (size == 0)
        return true;
    if (size > maxSize)
        return false;
    // A size the source cannot hold is refused before anything is allocated.
    u64 left = 0;
    bool known = source.BytesLeft(left);
    if (known && size > left)
        return false;
    u32 got = 0;
    while (got < size) {
        u32 step = size - got;
        // With an unknown source length, a size of 200,000 is read in steps of 65,536, 65,536 and
        // 68,928 bytes. A known length is read in one step.
        u32 grow = got > kFirstStep ? got : kFirstStep;
        if (!known && step > grow)
            step = grow;
        Resize(got + step);
        // A failed resize or a short read empties the payload, so no partial data remains; the id
        // stays as read.
        if (Size() != got + step || source.ReadBlock(Data() + got, step) != step) {
            Clear();
            return false;
        }
        got += step;
    }
    return true;
}

bool FileChunk::Write(IIOStream& target) const
{
    bool ok = target.WriteU16(m_id) == 2;
    // The write stands before "&& ok", so it is carried out even when the one before it failed.
    ok = target.WriteU32(Size()) == 4 && ok;
    if (!Empty())
        ok = target.WriteBlock(Data(), Size()) == Size() && ok;
    return ok;
}

void FileChunk::AppendChunk(const FileChunk& inner)
{
    AppendU16(inner.m_id);
    AppendU32(inner.Size());
    AppendData(inner.Data(), inner.Size());
}

MemoryStream FileChunk::ToMemoryStream() const
{
    return MemoryStream(static_cast<const void*>(Data()), Size(), kStreamRead);
}

ByteBuffer FileChunk::ToByteBuffer() const
{
    ByteBuffer out;
    ToByteBuffer(out);
    return out;
}

bool FileChunk::ToByteBuffer(ByteBuffer& out) const
{
    // Keeps Size() + 6 from wrapping round; the largest payload accepted is 0xFFFFFFF9 bytes.
    if (Size() > 0xFFFFFFFFu - 6)
        return false;
    out.Resize(Size() + 6);
    if (out.Size() != Size() + 6)
        return false;
    out.SetU16At(0, m_id);
    out.SetU32At(2, Size());
    out.SetDataAt(6, Data(), Size());
    return true;
}

u32 FileChunk::ReadBlock(void* buffer, u32 count)
{
    if (m_readPosition >= Size() || (!buffer && count)) {
        m_eof = 1;
        return 0;
    }
    u32 left = Size() - m_readPosition;
    u32 n = count < left ? count : left;
    if (n)
        std::memcpy(buffer, Data() + m_readPosition, n);
    m_readPosition += n;
    // Reading exactly what is left does not set the end flag: after 10 of 10 bytes it is still
    // clear, and the next call returns 0 and sets it.
    if (n < count)
        m_eof = 1;
    return n;
}

u32 FileChunk::WriteBlock(const void* data, u32 count)
{
    return AppendData(data, count);
}

} // namespace Kelb::IO
