// Small stream helpers shared by the image file readers and writers.
#pragma once
#include "foundation/FileStream.h"
#include "foundation/IOStream.h"
#include "foundation/SaveFile.h"

namespace Kelb::Graphic {

using FileStream = Kelb::IO::FileStream;
// Every image, palette and animation file is written whole through it.
using Kelb::IO::SaveFile;

// Reads and drops up to count bytes; returns how many were there.
u64 SkipBytes(IIOStream& stream, u64 count);
// Reads count bytes (count may exceed 32 bits); returns how many were delivered.
u64 ReadBytes(IIOStream& stream, void* buffer, u64 count);
// The bytes a stream still holds behind its position; false when the stream cannot tell
// (not good, or empty at position 0).
bool BytesLeft(const IIOStream& stream, u64& left);
// Most pixels a run-length picture may claim before anything is allocated for it.
constexpr u64 kMaxRunLengthPixels = u64(1) << 24;
// Writes count bytes; true when all were written.
bool WriteBytes(IIOStream& stream, const void* data, u64 count);
// Writes count zero bytes; true when all were written.
bool WriteZeros(IIOStream& stream, u64 count);

// Counts what a writer puts out so that a short write can be told apart.
class CheckedWriter {
public:
    explicit CheckedWriter(IIOStream& stream) : m_stream(stream) {}
    void U8(u8 v) { Put(&v, 1); }
    void U16(u16 v) { const u8 b[2] = {u8(v), u8(v >> 8)}; Put(b, 2); }
    void U32(u32 v) { const u8 b[4] = {u8(v), u8(v >> 8), u8(v >> 16), u8(v >> 24)}; Put(b, 4); }
    void F32(f32 v);
    void Block(const void* data, u64 count) { m_ok = WriteBytes(m_stream, data, count) && m_ok; }
    void Zeros(u64 count) { m_ok = WriteZeros(m_stream, count) && m_ok; }
    bool Ok() const { return m_ok; }

private:
    void Put(const void* data, u32 n) { m_ok = m_stream.WriteBlock(data, n) == n && m_ok; }

    IIOStream& m_stream;
    bool m_ok = true;
};

} // namespace Kelb::Graphic
