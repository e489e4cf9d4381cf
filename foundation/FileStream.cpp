/*
 * Carries byte reads, writes and seeks to a Win32 file handle, with a read-ahead cache in front of
 * reads. The handle, cache and logical position sit in one reference-counted object that copies of
 * a stream share, while last error and cache size belong to each copy. After a cached read the
 * system's file pointer is ahead of the logical position by the bytes still unread in the cache.
 * Writing and relative seeking therefore start from the logical position, not from the system's
 * pointer. Open must succeed before data can move, and an open stream has to be closed before it
 * can be opened again.
 */
#include "foundation/FileStream.h"

#include "foundation/FileUtil.h"
#include "foundation/Path.h"
#include "foundation/SaveQueue.h"
#include "winapi.h"

#include <cstring>

namespace Kelb::IO {

namespace {

constexpr DWORD kOpenFlags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;

struct OpenParameters {
    DWORD access;
    DWORD share;
    DWORD creation;
};

// Write empties or creates the file, append creates it when missing, and the other modes need it
// to exist. Only the shared read tolerates a handle that is already open for writing; an unknown
// mode leaves out untouched.
bool ParametersOf(u32 mode, OpenParameters& out)
{
    switch (mode) {
    case kStreamRead: out = {GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING}; return true;
    case kStreamWrite: out = {GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS}; return true;
    case kStreamReadWrite: out = {GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING}; return true;
    case kStreamAppend: out = {FILE_APPEND_DATA, FILE_SHARE_READ, OPEN_ALWAYS}; return true;
    case kStreamSharedRead: out = {GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING}; return true;
    default: return false;
    }
}

// The caller owns the reference taken here and gives it up with Release.
FileStream::FileStreamImpl* NewImpl(HANDLE handle)
{
    auto* impl = new FileStream::FileStreamImpl(handle);
    impl->AddRef();
    return impl;
}

} // namespace

FileStream::FileStreamImpl::~FileStreamImpl()
{
    if (Valid())
        CloseHandle(handle);
}

bool FileStream::FileStreamImpl::Valid() const
{
    return handle != INVALID_HANDLE_VALUE && handle != nullptr;
}

// Even a closed stream has a shared object, so m_file is never null and the methods test only the
// handle.
FileStream::FileStream() : m_file(NewImpl(INVALID_HANDLE_VALUE)) {}

// Delegating first gives Open an m_file to examine. A failed open shows in IsGood and LastError.
FileStream::FileStream(const Kelb::String& name, u32 mode) : FileStream()
{
    Open(name, mode);
}

FileStream::FileStream(const char* name, u32 mode) : FileStream()
{
    Open(name, mode);
}

FileStream::FileStream(const FileStream& other)
    : IIOStream(other), m_cacheSize(other.m_cacheSize), m_lastError(other.m_lastError), m_file(other.m_file)
{
    m_file->AddRef();
}

FileStream& FileStream::operator=(const FileStream& other)
{
    if (this != &other) {
        IIOStream::operator=(other);
        m_cacheSize = other.m_cacheSize;
        m_lastError = other.m_lastError;
        // Taken before the release: when both streams already share one object, releasing first
        // could destroy it.
        other.m_file->AddRef();
        m_file->Release();
        m_file = other.m_file;
    }
    return *this;
}

FileStream::~FileStream()
{
    m_file->Release();
}

bool FileStream::Open(const char* name, u32 mode)
{
    return Open(Kelb::String(name ? name : ""), mode);
}

Kelb::String FileStream::AbsoluteName(const Kelb::String& name)
{
    if (!Kelb::Path::IsRelative(name, Kelb::Path::kSeparators)) {
        return name;
    }
    const Kelb::String here = Win::Util::CurrentDirectory();
    if (here.Length() == 0) {
        return Kelb::String(); // a current folder that cannot be named: the name would be another file's
    }
    // Joined as text only: what ".." means is the walk's (after a link it is the parent of the
    // link's target, after a missing folder or a file it is refused), as for every other name.
    return Kelb::Path::AddSeparator(here, Kelb::Path::kSeparators) + name;
}

// An empty absolute name is caught here because Win::Util::LongPath would turn it into the bare
// prefix, which Open would not see as refused.
std::u16string FileStream::LongPath(const Kelb::String& name)
{
    const Kelb::String absolute = AbsoluteName(name);
    return absolute.Length() == 0 ? std::u16string() : Win::Util::LongPath(absolute);
}

bool FileStream::Open(const Kelb::String& name, u32 mode)
{
    if (m_file->Valid())
        return false;
    m_mode = mode;
    OpenParameters p;
    if (!ParametersOf(mode, p)) {
        m_lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    // A file whose save is under way is opened once it is written (a read meets the new
    // content, a write comes after the save).
    WaitForSave(name);
    std::u16string path = LongPath(name);
    if (path.empty()) {
        m_lastError = ERROR_INVALID_NAME; // the name cannot be given exactly (logged)
        return false;
    }
    HANDLE handle = CreateFileW(reinterpret_cast<LPCWSTR>(path.c_str()), p.access, p.share, nullptr, p.creation,
                                kOpenFlags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        m_lastError = GetLastError();
        return false;
    }
    // A new object is used instead of filling in the old one, so copies that shared the closed one
    // do not suddenly gain this file.
    m_file->Release();
    m_file = NewImpl(handle);
    m_open = 1;
    return true;
}

void FileStream::DropCache()
{
    m_file->cache.Clear();
    m_file->cacheOffset = 0;
}

// Closes the file for every copy, since the handle is shared; their own open flags stay set, which
// is why ReadBlock also tests the handle. Marking the handle invalid keeps the destructor from
// closing it twice.
void FileStream::Close()
{
    if (m_file->Valid()) {
        CloseHandle(m_file->handle);
        m_file->handle = INVALID_HANDLE_VALUE;
        DropCache();
        m_file->position = 0;
    }
    m_open = 0;
    m_mode = 0;
}

// The cache holds only bytes read, so just the system's buffers need flushing.
bool FileStream::Flush()
{
    return m_file->Valid() && FlushFileBuffers(m_file->handle);
}

bool FileStream::IsGood() const
{
    return m_file->Valid();
}

u64 FileStream::GetSize() const
{
    return GetFileSize(m_file->handle, nullptr);
}

i32 FileStream::LastError() const
{
    return static_cast<i32>(m_lastError);
}

HANDLE FileStream::Handle() const
{
    return m_file->handle;
}

void FileStream::SetCacheSize(u32 size)
{
    m_cacheSize = size;
    DropCache();
}

// Serves what the cache has, then reads the rest directly or through a refill. With the default
// 256 bytes, a first read of 10 from a long file leaves position 10 and the system's pointer at
// 256. A following read of 300 takes the 246 cached bytes, refills, copies 54 more and ends at
// position 310.
u32 FileStream::ReadBlock(void* buffer, u32 count)
{
    FileStreamImpl& file = *m_file;
    if (!m_open || !file.Valid() || m_mode == kStreamWrite || m_mode == kStreamAppend || (!buffer && count)) {
        m_eof = 1;
        return 0;
    }
    // Reading exactly up to the end leaves the flag clear; the next read that comes up short sets
    // it.
    m_eof = 0;
    u8* out = static_cast<u8*>(buffer);
    u64 available = file.cache.Size() - file.cacheOffset;
    if (available >= count) {
        if (count)
            std::memcpy(out, file.cache.Data() + file.cacheOffset, count);
        file.cacheOffset += count;
        file.position += count;
        return count;
    }
    u32 taken = 0;
    if (available > 0) {
        taken = static_cast<u32>(available);
        std::memcpy(out, file.cache.Data() + file.cacheOffset, taken);
        DropCache();
        file.position += taken;
    }
    u32 remaining = count - taken;
    // More than a cacheful goes straight into the caller's buffer; a cache size of 0 sends every
    // remainder this way.
    if (remaining > m_cacheSize) {
        DWORD got = 0;
        if (!::ReadFile(file.handle, out + taken, remaining, &got, nullptr)) {
            m_lastError = GetLastError();
            m_eof = 1;
        }
        if (got < remaining)
            m_eof = 1;
        file.position += got;
        return taken + got;
    }
    file.cache.Resize(m_cacheSize);
    file.cacheOffset = 0;
    DWORD delivered = 0;
    // The size test comes first so that nothing is read into a buffer that could not grow.
    bool ok = file.cache.Size() == m_cacheSize &&
              ::ReadFile(file.handle, file.cache.Data(), m_cacheSize, &delivered, nullptr);
    if (!ok) {
        m_lastError = GetLastError();
        if (delivered == 0)
            m_eof = 1;
    }
    // Trimmed to the bytes delivered, so later reads never count stale ones as available.
    file.cache.Resize(delivered);
    if (taken + delivered < count)
        m_eof = 1;
    if (delivered < remaining) {
        if (delivered)
            std::memcpy(out + taken, file.cache.Data(), delivered);
        DropCache();
        file.position += delivered;
        return taken + delivered;
    }
    std::memcpy(out + taken, file.cache.Data(), remaining);
    file.cacheOffset = remaining;
    file.position += remaining;
    return count;
}

u32 FileStream::WriteBlock(const void* data, u32 count)
{
    FileStreamImpl& file = *m_file;
    if (!file.Valid() || m_mode == kStreamRead)
        return 0;
    if (file.cache.Size() > 0) {
        // Undo the read-ahead: the bytes go where the reader stopped.
        LARGE_INTEGER to;
        // After 10 bytes read from a 256-byte fill, the write must land at 10, not 256.
        to.QuadPart = static_cast<LONGLONG>(file.position);
        if (!SetFilePointerEx(file.handle, to, nullptr, FILE_BEGIN)) {
            m_lastError = GetLastError();
            return 0;
        }
        DropCache();
    }
    DWORD written = 0;
    ::WriteFile(file.handle, data, count, &written, nullptr);
    m_lastError = GetLastError();
    file.position += written;
    return written;
}

// Returns the low 32 bits of the new position, or -1 on failure; GetPosition gives all 64 bits.
i32 FileStream::Seek(i64 offset, u32 origin)
{
    FileStreamImpl& file = *m_file;
    if (!file.Valid())
        return -1;
    LARGE_INTEGER move;
    DWORD method;
    switch (origin) {
    case kSeekBegin:
        move.QuadPart = offset;
        method = FILE_BEGIN;
        break;
    case kSeekCurrent:
        // A pure query, answered without losing the cache.
        if (offset == 0)
            return static_cast<i32>(static_cast<u32>(file.position));
        // Made absolute because the system's pointer may be ahead: from position 10 with 256 bytes
        // fetched, +5 must give 15, not 261.
        if (__builtin_add_overflow(static_cast<i64>(file.position), offset, &move.QuadPart))
            return -1;
        method = FILE_BEGIN;
        break;
    case kSeekEnd:
        move.QuadPart = offset;
        method = FILE_END;
        break;
    default: return -1;
    }
    LARGE_INTEGER now;
    if (!SetFilePointerEx(file.handle, move, &now, method))
        return -1;
    // Position and cache change only once the system has moved.
    DropCache();
    file.position = static_cast<u64>(now.QuadPart);
    return static_cast<i32>(static_cast<u32>(file.position));
}

u64 FileStream::GetPosition() const
{
    return m_file->Valid() ? m_file->position : ~u64(0);
}

} // namespace Kelb::IO
