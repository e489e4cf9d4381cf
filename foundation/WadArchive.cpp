/*
 * Reads the entry table of a WAD archive and hands out the bytes of single entries. WADFile is
 * itself the file stream of its archive: OpenFile and OpenFromMemory open a stream first and pass
 * it to Open, which parses the table and records where entry bytes can be fetched. EntryStream
 * serves entries from that source, while WADEntryStream opens the archive again by path and shifts
 * positions so that the entry starts at 0. CWADFileSystem finds an entry through a WADFile and
 * returns a WADEntryStream for it.
 */
#include "foundation/WadArchive.h"

#include "foundation/DebugLog.h"
#include "foundation/Path.h"

namespace {

constexpr u32 kHeaderSize = 23;
// Name length, offset, size and the unused word: the least an entry takes.
constexpr u32 kMinEntrySize = 16;

// A valid pointer for empty entries (a memory stream over null data is closed).
const u8 kNoBytes = 0;

// Seek's result cannot tell position 0xFFFFFFFF from a failure; the position can.
bool SeekTo(Kelb::IO::FileStream& stream, u64 position)
{
    // The qualified calls bypass virtual dispatch. WADEntryStream overrides both functions with
    // entry-relative versions, and its Seek calls this helper, so a virtual call would recurse.
    stream.Kelb::IO::FileStream::Seek(static_cast<i64>(position), kSeekBegin);
    return stream.Kelb::IO::FileStream::GetPosition() == position;
}

} // namespace

// ---- WADFile ----

void WADFile::Reset()
{
    m_entries.clear();
    m_archiveName.Clear();
    Close();
    m_memory.Close();
    m_entryBuffer.Clear();
    m_source = Source::None;
}

bool WADFile::Open(IIOStream& source)
{
    // The archive's own file and memory stream are read in place; anything else
    // replaces the archive.
    bool own = &source == this || &source == &m_memory;
    // A reset for one of the archive's own streams would close the very stream about to be read.
    if (!own)
        Reset();
    // Stays None after a failure and for foreign sources: a foreign table can be listed, but
    // EntryStream gives closed streams for it.
    m_source = Source::None;
    m_entries.clear();
    m_entryBuffer.Clear();
    if (!source.IsGood()) {
        DebugLog("WADFile::Open stream is not good");
        return false;
    }
    u64 archiveSize = source.GetSize();
    u8 header[kHeaderSize];
    if (source.ReadBlock(header, kHeaderSize) != kHeaderSize)
        return false;
    u32 count = source.ReadU32();
    if (source.IsEOF())
        return false;
    if (count == 0)
        return true;
    u64 left = 0;
    // Checked before the resize, so that a corrupt count cannot ask for a huge table: 1000 entries
    // need at least 16000 bytes left.
    if (!source.BytesLeft(left) || static_cast<u64>(count) * kMinEntrySize > left) {
        DebugLog("WADFile::Open entry count %u does not fit the archive", count);
        return false;
    }
    m_entries.resize(count);
    for (Entry& entry : m_entries) {
        source.ReadString(entry.name);
        entry.offset = source.ReadU32();
        entry.size = source.ReadU32();
        source.ReadU32();
        // Added in 64 bits because the sum of two u32 values can wrap in 32. One entry out of
        // bounds rejects the whole table.
        if (static_cast<u64>(entry.offset) + entry.size > archiveSize) {
            DebugLog("WADFile::Open entry %s lies outside the archive", entry.name.CStr());
            m_entries.clear();
            return false;
        }
    }
    if (own)
        m_source = &source == this ? Source::File : Source::Memory;
    return true;
}

bool WADFile::OpenFile(const char* path)
{
    Reset();
    Kelb::String name(path ? path : "");
    if (!Kelb::IO::FileStream::Open(name, kStreamRead))
        return false;
    // Passes this object as its own source; Open recognises it by address and sets Source::File.
    if (!Open(static_cast<IIOStream&>(*this))) {
        Reset();
        return false;
    }
    m_archiveName = name;
    return true;
}

bool WADFile::OpenFromMemory(const ByteBuffer& buffer)
{
    Reset();
    if (!m_memory.Open(buffer, kStreamRead)) {
        DebugLog("Memory open failed");
        return false;
    }
    if (!Open(static_cast<IIOStream&>(m_memory))) {
        DebugLog("open from stream");
        Reset();
        return false;
    }
    return true;
}

Kelb::String WADFile::EntryName(u32 index) const
{
    return index < m_entries.size() ? m_entries[index].name : Kelb::String();
}

u32 WADFile::EntryOffset(u32 index) const
{
    return index < m_entries.size() ? m_entries[index].offset : 0;
}

u32 WADFile::EntrySize(u32 index) const
{
    return index < m_entries.size() ? m_entries[index].size : 0;
}

// Searches in table order, so of names that differ only in letter case the first one wins.
i32 WADFile::FindEntry(const Kelb::String& name) const
{
    for (size_t i = 0; i < m_entries.size(); ++i) {
        if (Kelb::Path::CompareNoCase(m_entries[i].name, name) == 0)
            return static_cast<i32>(i);
    }
    return -1;
}

u32 WADFile::OffsetOf(const Kelb::String& name) const
{
    i32 index = FindEntry(name);
    // A missing name gives 0 as well; FindEntry tells absence apart.
    return index < 0 ? 0 : m_entries[static_cast<size_t>(index)].offset;
}

u32 WADFile::SizeOf(const Kelb::String& name) const
{
    i32 index = FindEntry(name);
    // A missing name and an empty entry both give 0.
    return index < 0 ? 0 : m_entries[static_cast<size_t>(index)].size;
}

u64 WADFile::TotalSize() const
{
    u64 total = 0;
    for (const Entry& entry : m_entries)
        total += entry.size;
    return total;
}

// A memory archive is viewed in place without a copy. A file archive is read into m_entryBuffer,
// which also moves the archive's own file position.
MemoryStream WADFile::EntryStream(u32 index)
{
    m_entryBuffer.Clear();
    if (index >= m_entries.size())
        return MemoryStream();
    const Entry& entry = m_entries[index];
    if (m_source == Source::Memory) {
        const u8* base = m_memory.Data();
        if (!base || static_cast<u64>(entry.offset) + entry.size > m_memory.GetSize())
            return MemoryStream();
        const u8* bytes = entry.size ? base + entry.offset : &kNoBytes;
        return MemoryStream(bytes, entry.size, kStreamRead);
    }
    if (m_source != Source::File || !SeekTo(*this, entry.offset))
        return MemoryStream();
    if (entry.size == 0)
        return MemoryStream(&kNoBytes, 0, kStreamRead);
    m_entryBuffer.Resize(entry.size);
    // Both the resize and the read must deliver the full size; a partly read entry is not handed
    // out.
    if (m_entryBuffer.Size() != entry.size ||
        Kelb::IO::FileStream::ReadBlock(m_entryBuffer.Data(), entry.size) != entry.size) {
        m_entryBuffer.Clear();
        return MemoryStream();
    }
    return MemoryStream(static_cast<const ByteBuffer&>(m_entryBuffer), kStreamRead);
}

// ---- WADEntryStream ----

WADEntryStream::WADEntryStream(const Kelb::String& archive, u32 offset, u32 size)
    : m_offset(offset), m_size(size)
{
    // When the start of the entry cannot be reached the file is closed, so IsGood tells the caller
    // whether the stream is usable.
    if (Kelb::IO::FileStream::Open(archive, kStreamRead) && !SeekTo(*this, offset))
        Close();
}

u64 WADEntryStream::GetSize() const
{
    return IsGood() ? m_size : 0xFFFFFFFFu;
}

u64 WADEntryStream::GetPosition() const
{
    u64 position = Kelb::IO::FileStream::GetPosition();
    // All ones marks a stream that is not good or a file position before the entry.
    return IsGood() && position >= m_offset ? position - m_offset : ~u64(0);
}

u32 WADEntryStream::ReadBlock(void* buffer, u32 count)
{
    u64 position = GetPosition();
    // The all-ones position exceeds any m_size, so nothing is left to read then. With m_size 100
    // and position 90, a request for 20 bytes is cut to 10 and sets m_eof below.
    u64 left = position <= m_size ? m_size - position : 0;
    u32 allowed = count < left ? count : static_cast<u32>(left);
    u32 got = allowed ? Kelb::IO::FileStream::ReadBlock(buffer, allowed) : 0;
    if (got < count)
        m_eof = 1;
    return got;
}

i32 WADEntryStream::Seek(i64 offset, u32 origin)
{
    if (!IsGood())
        return -1;
    i64 base;
    switch (origin) {
    case kSeekBegin: base = 0; break;
    case kSeekCurrent: base = static_cast<i64>(GetPosition()); break;
    case kSeekEnd: base = m_size; break;
    default: return -1;
    }
    i64 target;
    // Targets from 0 up to and including m_size are accepted; a rejected one leaves the position
    // alone. With m_size 100, an offset of -10 from kSeekEnd gives 90, which is m_offset + 90 in
    // the file.
    if (__builtin_add_overflow(base, offset, &target) || target < 0 || target > static_cast<i64>(m_size))
        return -1;
    if (!SeekTo(*this, m_offset + static_cast<u64>(target)))
        return -1;
    return static_cast<i32>(target);
}

// ---- CWADFileSystem ----

CWADFileSystem* CWADFileSystem::Instance()
{
    static CWADFileSystem system;
    return &system;
}

void CWADFileSystem::AddFolder(const char* folder)
{
    m_folders.push_back(Kelb::String(folder ? folder : ""));
}

bool CWADFileSystem::AddArchive(const char* path)
{
    Kelb::String name(path ? path : "");
    for (const Archive& archive : m_archives) {
        // Already registered under an equal path, so the archive is not opened twice.
        if (archive.path == name)
            return true;
    }
    // WADFile cannot be copied, so it is built in place in the list and taken out again if opening
    // fails.
    m_archives.emplace_back();
    if (!m_archives.back().file.OpenFile(name.CStr())) {
        m_archives.pop_back();
        return false;
    }
    m_archives.back().path = name;
    return true;
}

void CWADFileSystem::RemoveArchive(const char* path)
{
    Kelb::String name(path ? path : "");
    for (auto it = m_archives.begin(); it != m_archives.end(); ++it) {
        if (it->path == name) {
            // Streams handed out by OpenFile opened the archive file themselves and do not refer
            // to this element.
            m_archives.erase(it);
            return;
        }
    }
}

std::unique_ptr<Kelb::IO::FileStream> CWADFileSystem::OpenFile(const char* name)
{
    const char* shown = name ? name : "";
    if (m_folders.empty() && m_archives.empty()) {
        DebugLog("CWADFileSystem::OpenFile  No Source given when trying to open %s\n", shown);
        return std::make_unique<Kelb::IO::FileStream>();
    }
    for (const Kelb::String& folder : m_folders) {
        Kelb::String candidate = folder;
        // Adds the separator only where it is absent: folder "data" and name "a.txt" give
        // data\a.txt.
        if (candidate.Length() == 0 || candidate[candidate.Length() - 1] != '\\')
            candidate += "\\";
        candidate += shown;
        auto stream = std::make_unique<Kelb::IO::FileStream>();
        if (stream->Open(candidate, kStreamRead))
            return stream;
    }
    // Reached only when no folder could open the file, so loose files override archived ones.
    // Archives are tried in the order they were added, and one that cannot be opened again is
    // passed over.
    for (const Archive& archive : m_archives) {
        i32 index = archive.file.FindEntry(shown);
        if (index < 0)
            continue;
        u32 i = static_cast<u32>(index);
        auto stream = std::make_unique<WADEntryStream>(archive.path, archive.file.EntryOffset(i),
                                                       archive.file.EntrySize(i));
        if (stream->IsGood())
            return stream;
    }
    DebugLog("CWADFileSystem::OpenFile  File not found %s\n", shown);
    return std::make_unique<Kelb::IO::FileStream>();
}
