// IIOStream: the byte-stream interface of every binary file, chunk and memory block.
//
// Integers are little-endian, texts a u32 byte count followed by the bytes, wide
// texts a u32 unit count followed by 16-bit units; a read that finds too few bytes
// yields 0. Implementations supply ReadBlock and WriteBlock; the encodings are built
// here on top of them.
#pragma once
#include "foundation/String.h"

#include <string>

// Open modes shared by every stream.
enum : u32 {
    kStreamRead = 1,
    kStreamWrite = 2,       // file: create or truncate
    kStreamReadWrite = 3,   // an existing file
    kStreamAppend = 4,      // file created when missing
    kStreamSharedRead = 5,  // others may write
};

// Seek origins.
enum : u32 {
    kSeekBegin = 0,
    kSeekCurrent = 1,
    kSeekEnd = 2,
};

class IIOStream {
public:
    virtual void NoOp();
    virtual ~IIOStream();

    virtual bool Open(const char* name, u32 mode);
    virtual void Close();
    // The end-of-data flag: set by a read that delivered less than was asked.
    virtual bool IsEOF() const;
    virtual bool Flush();
    virtual bool IsGood() const;
    virtual u64 GetSize() const;

    virtual u8 ReadU8();
    virtual u16 ReadU16();
    virtual u32 ReadU32();
    virtual u64 ReadU64();
    virtual i32 ReadI32();
    virtual i32 LastError() const;
    virtual i32 ReadInt();
    virtual f32 ReadF32();
    // Delivers up to count bytes; returns how many.
    virtual u32 ReadBlock(void* buffer, u32 count) = 0;
    // Up to LF; a CR is kept only when other text follows it. False when the data
    // ended before any character.
    virtual bool ReadLine(std::u16string& out);
    virtual bool ReadLine(Kelb::String& out);
    // Up to LF into a buffer of size bytes (CR dropped, terminated); a line longer
    // than the buffer leaves its rest in the stream. Always true: see IsEOF.
    virtual bool ReadLine(char* buffer, u32 size);
    virtual u32 ReadString(Kelb::String& out);
    virtual Kelb::String ReadString();
    // Up to a 0 byte into a buffer of size bytes; returns the bytes stored plus one.
    virtual u32 ReadCString(char* buffer, u32 size);
    virtual u32 ReadWString(std::u16string& out);
    virtual std::u16string ReadWString();

    virtual u32 WriteU8(u8 value);
    virtual u32 WriteU16(u16 value);
    virtual u32 WriteU32(u32 value);
    virtual u32 WriteU64(u64 value);
    virtual u32 WriteI32(i32 value);
    virtual u32 WriteInt(i32 value);
    virtual u32 WriteF32(f32 value);
    // Writes up to count bytes; returns how many.
    virtual u32 WriteBlock(const void* data, u32 count);
    virtual u32 WriteLine(const Kelb::String& text);
    virtual u32 WriteLine(const char* text);
    virtual u32 WriteString(const Kelb::String& text);
    virtual u32 WriteCString(const char* text);
    virtual u32 WriteWString(const std::u16string& text);
    // Origins kSeekBegin, kSeekCurrent, kSeekEnd; returns the new position or -1.
    virtual i32 Seek(i64 offset, u32 origin);
    virtual u64 GetPosition() const;

    bool IsOpen() const { return m_open != 0; }
    u32 Mode() const { return m_mode; }
    // The bytes still to read, when the stream can tell (its size and position are
    // known); false otherwise.
    bool BytesLeft(u64& left) const;

protected:
    IIOStream() = default;
    IIOStream(const IIOStream&) = default;
    IIOStream& operator=(const IIOStream&) = default;

    u8 m_open = 0;
    u8 m_eof = 0;
    u32 m_mode = 0;
};
