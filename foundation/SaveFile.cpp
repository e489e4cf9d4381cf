#include "foundation/SaveFile.h"

#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/MemoryStream.h"
#include "winapi.h"

#include <mutex>
#include <set>

namespace Kelb::IO {

namespace {

struct Kept {
    std::mutex lock;
    std::set<std::u16string> files;
};

Kept& KeptFiles()
{
    static Kept* kept = new Kept;
    return *kept;
}

} // namespace

void KeepFile(const Kelb::String& path)
{
    Kept& kept = KeptFiles();
    std::lock_guard<std::mutex> guard(kept.lock);
    kept.files.insert(FileStream::LongPath(path));
}

bool IsKept(const Kelb::String& path)
{
    Kept& kept = KeptFiles();
    std::lock_guard<std::mutex> guard(kept.lock);
    return kept.files.count(FileStream::LongPath(path)) != 0;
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
