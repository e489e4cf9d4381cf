// WAD archives: a 23-byte header, a u32 entry count, then entries (name, offset,
// size, one more u32), then the entries' bytes. Read from a file or from memory.
#pragma once
#include "foundation/ByteBuffer.h"
#include "foundation/FileStream.h"
#include "foundation/MemoryStream.h"

#include <list>
#include <memory>
#include <vector>

class WADFile : public Kelb::IO::FileStream {
public:
    struct Entry {
        Kelb::String name;
        u32 offset = 0;
        u32 size = 0;
    };

    WADFile() = default;
    WADFile(const WADFile&) = delete;
    WADFile& operator=(const WADFile&) = delete;

    // Reads the entry table. Entries must lie inside the source; the bytes can be
    // taken out later only from the archive's own file or memory.
    bool Open(IIOStream& source);
    using Kelb::IO::FileStream::Open;
    bool OpenFile(const char* path);
    // The buffer must outlive the archive's entry streams.
    bool OpenFromMemory(const ByteBuffer& buffer);
    void Reset();

    u32 EntryCount() const { return static_cast<u32>(m_entries.size()); }
    Kelb::String EntryName(u32 index) const;
    u32 EntryOffset(u32 index) const;
    u32 EntrySize(u32 index) const;
    // Letter case ignored; -1 when absent.
    i32 FindEntry(const Kelb::String& name) const;
    u32 OffsetOf(const Kelb::String& name) const;
    u32 SizeOf(const Kelb::String& name) const;
    u64 TotalSize() const;
    const Kelb::String& ArchiveName() const { return m_archiveName; }

    // The entry's bytes (and only those). From a file archive the stream reads a
    // buffer that the next EntryStream call replaces; a bad index gives a closed stream.
    MemoryStream EntryStream(u32 index);

private:
    enum class Source { None, File, Memory };

    MemoryStream m_memory;
    ByteBuffer m_entryBuffer;
    Kelb::String m_archiveName;
    std::vector<Entry> m_entries;
    Source m_source = Source::None;
};

// A file stream limited to one archive entry: reads, sizes and seeks stay inside it.
class WADEntryStream : public Kelb::IO::FileStream {
public:
    WADEntryStream(const Kelb::String& archive, u32 offset, u32 size);

    u64 GetSize() const override;
    u32 ReadBlock(void* buffer, u32 count) override;
    i32 Seek(i64 offset, u32 origin) override;
    u64 GetPosition() const override;

private:
    u32 m_offset;
    u32 m_size;
};

// Looks files up in loose folders first, then in registered archives.
class CWADFileSystem {
public:
    static CWADFileSystem* Instance();

    void AddFolder(const char* folder);
    bool AddArchive(const char* path);
    void RemoveArchive(const char* path);
    // A stream reading the file, or a closed one.
    std::unique_ptr<Kelb::IO::FileStream> OpenFile(const char* name);

private:
    struct Archive {
        WADFile file;
        Kelb::String path;
    };

    std::list<Archive> m_archives;
    std::vector<Kelb::String> m_folders;
};
