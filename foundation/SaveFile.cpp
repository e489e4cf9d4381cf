#include "foundation/SaveFile.h"

#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/MemoryStream.h"
#include "winapi.h"

#include <mutex>
#include <set>
#include <tuple>

namespace Kelb::IO {

namespace {

// A kept file is known by its device, inode and the time it was made, so that every spelling
// of its path and every link to it finds the mark, and no later file given its inode does.
using FileKey = std::tuple<unsigned long long, unsigned long long, unsigned long long>;

struct Kept {
    std::mutex lock;
    std::set<FileKey> files;
};

Kept& KeptFiles()
{
    static Kept* kept = new Kept;
    return *kept;
}

bool KeyOf(const Kelb::String& path, FileKey& key)
{
    const std::u16string name = FileStream::LongPath(path);
    return path.Length() > 0 && !name.empty() &&
           ZizFileKey(reinterpret_cast<LPCWSTR>(name.c_str()), std::get<0>(key), std::get<1>(key), std::get<2>(key));
}

} // namespace

void KeepFile(const Kelb::String& path)
{
    FileKey key;
    if (!KeyOf(path, key)) {
        return; // nothing there to keep
    }
    Kept& kept = KeptFiles();
    std::lock_guard<std::mutex> guard(kept.lock);
    kept.files.insert(key);
}

void FileWasRead(const Kelb::String& path)
{
    FileKey key;
    if (!KeyOf(path, key)) {
        return;
    }
    Kept& kept = KeptFiles();
    std::lock_guard<std::mutex> guard(kept.lock);
    kept.files.erase(key);
}

bool IsKept(const Kelb::String& path)
{
    FileKey key;
    if (!KeyOf(path, key)) {
        return false;
    }
    Kept& kept = KeptFiles();
    std::lock_guard<std::mutex> guard(kept.lock);
    return kept.files.count(key) != 0;
}

bool SaveFile(const Kelb::String& path, const void* data, u32 size, u32 permissions)
{
    if (path.Length() == 0) {
        DebugLog("Kelb::IO::SaveFile no file named");
        return false;
    }
    if (IsKept(path)) {
        DebugLog("Kelb::IO::SaveFile %s is not replaced: it could not be read and is kept as it is", path.CStr());
        return false;
    }
    const std::u16string name = FileStream::LongPath(path);
    if (name.empty()) {
        DebugLog("Kelb::IO::SaveFile %s not written: its name cannot be given to the system exactly; no other file "
                 "is written in its place", path.CStr());
        return false;
    }
    if (!ZizSaveFileW(reinterpret_cast<LPCWSTR>(name.c_str()), data, size, permissions)) {
        DebugLog("Kelb::IO::SaveFile %s not written (error %u); the old file is left as it was", path.CStr(),
                 static_cast<unsigned>(GetLastError()));
        return false;
    }
    return true;
}

bool SaveFile(const Kelb::String& path, const SaveWriter& write, u32 permissions)
{
    MemoryStream memory;
    if (!memory.OpenForWriting(kStreamWrite) || !write || !write(memory)) {
        DebugLog("Kelb::IO::SaveFile %s not written: its content could not be put together", path.CStr());
        return false;
    }
    return SaveFile(path, memory.Data(), static_cast<u32>(memory.GetSize()), permissions);
}

} // namespace Kelb::IO
