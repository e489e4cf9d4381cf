// Kelb::IO::FileChunk: one chunk of a chunked file (u16 id, u32 payload size,
// payload). It is the payload's byte buffer and a byte stream over it.
#pragma once
#include "foundation/ByteBuffer.h"
#include "foundation/IOStream.h"
#include "foundation/MemoryStream.h"

namespace Kelb::IO {

class FileChunk : public ByteBuffer, public IIOStream {
public:
    explicit FileChunk(u16 id = 0);
    ~FileChunk() override;

    // Reads one chunk; false at the end of the source, or when the payload is not
    // all there or larger than maxSize (nothing is allocated for a size the source
    // cannot hold or the reader does not take).
    bool Read(IIOStream& source, u32 maxSize = 0xFFFFFFFFu);
    // True only when the header and the whole payload were written.
    bool Write(IIOStream& target) const;
    u16 Type() const { return m_id; }
    // Appends inner in chunk format to the payload.
    void AppendChunk(const FileChunk& inner);
    // Reads the payload in place; valid while the chunk lives unchanged.
    MemoryStream ToMemoryStream() const;
    // The chunk in chunk format.
    ByteBuffer ToByteBuffer() const;
    bool ToByteBuffer(ByteBuffer& out) const;

    // Past the payload's end: the bytes left, and the end-of-data flag at once.
    u32 ReadBlock(void* buffer, u32 count) override;
    // Appends to the payload.
    u32 WriteBlock(const void* data, u32 count) override;

private:
    u32 m_readPosition = 0;
    u16 m_id;
};

} // namespace Kelb::IO
