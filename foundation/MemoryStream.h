// MemoryStream: a byte stream over memory. Reading modes (1, 5) read the caller's
// bytes in place; mode 2 appends what is written to a buffer.
#pragma once
#include "foundation/ByteBuffer.h"
#include "foundation/IOStream.h"

class MemoryStream : public IIOStream {
public:
    MemoryStream() = default;
    // Mode 1 reads the buffer in place; mode 2 appends to it.
    MemoryStream(ByteBuffer& buffer, u32 mode);
    MemoryStream(const ByteBuffer& buffer, u32 mode);
    MemoryStream(const void* data, u32 size, u32 mode);
    // A copy reads the same memory; a copy of a writing stream writes to the same
    // target (or holds a copy of the bytes written so far).
    MemoryStream(const MemoryStream& other) = default;
    MemoryStream& operator=(const MemoryStream& other) = default;
    ~MemoryStream() override;

    void Close() override;
    bool Flush() override;
    bool IsGood() const override;
    u64 GetSize() const override;
    u32 ReadBlock(void* buffer, u32 count) override;
    u32 WriteBlock(const void* data, u32 count) override;
    // Origin 2 counts the offset backwards from the end.
    i32 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() const override;

    virtual bool Open(ByteBuffer& buffer, u32 mode);
    virtual bool Open(const ByteBuffer& buffer, u32 mode);
    virtual bool Open(const void* data, u32 size, u32 mode);
    using IIOStream::Open;

    // Mode 2 only: starts writing into the own buffer.
    bool OpenForWriting(u32 mode);
    // Not open: empty; mode 2: a copy of the own buffer; else a copy of the readable bytes.
    ByteBuffer GetBuffer() const;
    // The unread bytes; null in mode 2 while open.
    const u8* CurrentData() const;
    // Mode 2 while open: the bytes written; else the bytes read.
    const u8* Data() const;

private:
    ByteBuffer& Target() { return m_target ? *m_target : m_own; }
    const ByteBuffer& Target() const { return m_target ? *m_target : m_own; }
    bool Writing() const { return m_mode == kStreamWrite && m_open; }
    bool Reading() const { return m_mode == kStreamRead || m_mode == kStreamSharedRead; }

    const u8* m_data = nullptr;
    u32 m_size = 0;
    u32 m_position = 0;
    ByteBuffer m_own;
    ByteBuffer* m_target = nullptr;
};
