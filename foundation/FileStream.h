// Kelb::IO::FileStream: a byte stream over a file, with a small read-ahead cache.
// Copies share one open file, its cache and its position.
#pragma once
#include "foundation/ByteBuffer.h"
#include "foundation/IOStream.h"
#include "foundation/RefCountObject.h"

#include "winapi/types.h"

namespace Kelb::IO {

class FileStream : public IIOStream {
public:
    // The open file shared by the copies of a stream.
    class FileStreamImpl : public Kelb::CRefCountObject {
    public:
        FileStreamImpl() = default;
        explicit FileStreamImpl(HANDLE handle) : handle(handle) {}
        ~FileStreamImpl() override;
        FileStreamImpl(const FileStreamImpl&) = delete;
        FileStreamImpl& operator=(const FileStreamImpl&) = delete;

        bool Valid() const;

        ByteBuffer cache;
        u64 cacheOffset = 0;
        u64 position = 0;
        HANDLE handle;
    };

    FileStream();
    FileStream(const Kelb::String& name, u32 mode);
    FileStream(const char* name, u32 mode);
    FileStream(const FileStream& other);
    FileStream& operator=(const FileStream& other);
    ~FileStream() override;

    bool Open(const char* name, u32 mode) override;
    void Close() override;
    bool Flush() override;
    bool IsGood() const override;
    // The low 32 bits of the file size (0xFFFFFFFF without a file).
    u64 GetSize() const override;
    i32 LastError() const override;
    u32 ReadBlock(void* buffer, u32 count) override;
    u32 WriteBlock(const void* data, u32 count) override;
    i32 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() const override;
    virtual bool Open(const Kelb::String& name, u32 mode);
    virtual HANDLE Handle() const;

    // A new read-cache size; empties the cache.
    void SetCacheSize(u32 size);

    // The name as the wide file functions take it: absolute, "\\?\" in front; empty when it
    // cannot be given exactly (Win::Util::LongPath), so that Open fails (ERROR_INVALID_NAME).
    static std::u16string LongPath(const Kelb::String& name);
    // The name made absolute as LongPath makes it (a relative one put after the current folder
    // now, its "." and ".." left for the walk); empty when the current folder cannot be named.
    static Kelb::String AbsoluteName(const Kelb::String& name);

private:
    void DropCache();

    u32 m_cacheSize = 256;
    u32 m_lastError = 0;
    FileStreamImpl* m_file;
};

} // namespace Kelb::IO
