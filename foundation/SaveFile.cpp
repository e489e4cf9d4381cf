/*
 * Writes whole files through ZizSaveFileAt and refuses those whose key is in a process-wide set of
 * kept files. The SaveWriter form collects the content in memory first; the form with an error
 * argument resolves the path, waits for the current queue and hands the place to SaveFileAt, which
 * makes the checks and writes. KeepFile adds a key to the set and FileWasRead removes it, under
 * one mutex that is also held across a fork.
 */
#include "foundation/SaveFile.h"

#include "foundation/DebugLog.h"
#include "foundation/FilePlace.h"
#include "foundation/MemoryStream.h"
#include "foundation/SaveQueue.h"
#include "winapi.h"

#include <pthread.h>

#include <cstdio>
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

// Declared ahead because the fork handlers call KeptFiles, which itself registers them.
Kept& KeptFiles();

// Every save takes the lock, the writer thread's too: a child made by fork gets it free.
void HoldKept()
{
    KeptFiles().lock.lock();
}

void FreeKept()
{
    // Runs after the fork in parent and child alike, each releasing its own copy of the lock.
    KeptFiles().lock.unlock();
}

Kept& KeptFiles()
{
    // Built on first use, which registers the handlers just once, and never deleted, so a thread
    // still saving while the program exits finds the lock and the set intact.
    static Kept* kept = [] {
        auto* made = new Kept;
        pthread_atfork(HoldKept, FreeKept, FreeKept);
        return made;
    }();
    return *kept;
}

bool KeyAt(const FilePlace& place, FileKey& key)
{
    // False when the place is not held or no key can be had for it; key is then not to be used.
    return place.Held() && ZizFileKeyAt(*place.Place(), std::get<0>(key), std::get<1>(key), std::get<2>(key));
}

bool KeyOf(const Kelb::String& path, FileKey& key)
{
    return KeyAt(FilePlace::Of(path), key);
}

bool IsKeptAt(const FilePlace& place)
{
    FileKey key;
    // The mark belongs to a file, not to a name, so a place without a key is not kept. The key is
    // fetched before the lock is taken, which leaves only the set lookup under it.
    if (!KeyAt(place, key)) {
        return false;
    }
    Kept& kept = KeptFiles();
    std::lock_guard<std::mutex> guard(kept.lock);
    return kept.files.count(key) != 0;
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
    // Erasing a key that was never marked does nothing, so a reader may report every successful
    // read.
    kept.files.erase(key);
}

bool IsKept(const Kelb::String& path)
{
    return IsKeptAt(FilePlace::Of(path));
}

bool SaveFile(const Kelb::String& path, const void* data, u32 size, u32 permissions, u32& error)
{
    // The name is walked once; a save of that place still waiting in the queue is older and
    // ends first.
    const FilePlace place = FilePlace::Of(path);
    if (SaveQueue* queue = SaveQueue::Current()) {
        queue->WaitFor(place);
    }
    return SaveFileAt(place, path, data, size, permissions, error);
}

// Does not wait for the queue itself; SaveFile does so before calling it. Each check returns
// before anything is written and sets its own error.
bool SaveFileAt(const FilePlace& place, const Kelb::String& path, const void* data, u32 size, u32 permissions,
                u32& error)
{
    error = 0;
    if (path.Length() == 0) {
        DebugLog("Kelb::IO::SaveFile no file named");
        error = ERROR_INVALID_NAME;
        return false;
    }
    if (place.Refused()) {
        DebugLog("Kelb::IO::SaveFile %s not written: its name cannot be given to the system exactly; no other file "
                 "is written in its place", path.CStr());
        error = ERROR_INVALID_NAME;
        return false;
    }
    if (!place.Held()) {
        error = place.Error();
        DebugLog("Kelb::IO::SaveFile %s not written (error %u): its folder cannot be reached", path.CStr(),
                 static_cast<unsigned>(error));
        return false;
    }
    // Must come before the write, which would replace the kept file.
    if (IsKeptAt(place)) {
        DebugLog("Kelb::IO::SaveFile %s is not replaced: it could not be read and is kept as it is", path.CStr());
        error = kSaveRefusedKept;
        return false;
    }
    if (!ZizSaveFileAt(*place.Place(), data, size, permissions)) {
        // Taken at once: the log line below may reach the system too.
        error = static_cast<u32>(GetLastError());
        // Zero would read as success to a caller that looks only at error, so a failure without a
        // code gets a general one.
        if (error == 0) {
            error = ERROR_GEN_FAILURE;
        }
        DebugLog("Kelb::IO::SaveFile %s not written (error %u); the old file is left as it was", path.CStr(),
                 static_cast<unsigned>(error));
        return false;
    }
    return true;
}

bool SaveFile(const Kelb::String& path, const void* data, u32 size, u32 permissions)
{
    u32 error = 0;
    // The code travels in a variable and is set last, so that calls made on the way cannot change
    // what the caller sees.
    const bool saved = SaveFile(path, data, size, permissions, error);
    // The caller may ask GetLastError as before.
    SetLastError(saved ? ERROR_SUCCESS : error);
    return saved;
}

Kelb::String SaveFailureReason(u32 error)
{
    switch (error) {
    case ERROR_DISK_FULL: return "the disk is full";
    case ERROR_ACCESS_DENIED: return "there is no permission to write it";
    case ERROR_WRITE_PROTECT: return "the disk is read-only";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "its folder is missing";
    case ERROR_FILENAME_EXCED_RANGE: return "its name is too long";
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME: return "its name cannot be used";
    case ERROR_IO_DEVICE: return "the disk failed to write it";
    case ERROR_GEN_FAILURE: return "the system could not write it";
    case ERROR_TOO_MANY_OPEN_FILES: return "too many files are open";
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return "there is not enough memory";
    case ERROR_SHARING_VIOLATION: return "the file is in use";
    case ERROR_CANT_RESOLVE_FILENAME: return "its links go round in a loop";
    case ERROR_NOT_SUPPORTED: return "the disk does not allow it";
    case kSaveRefusedKept: return "the file could not be read and is kept";
    case kSaveNotPutTogether: return "its content could not be put together";
    default: break;
    }
    // Codes without a wording of their own still show their number.
    char text[64];
    std::snprintf(text, sizeof text, "the system refused it (error %u)", static_cast<unsigned>(error));
    return text;
}

bool SaveFile(const Kelb::String& path, const SaveWriter& write, u32 permissions)
{
    MemoryStream memory;
    // The test for an empty writer stands before the call, since calling an empty std::function
    // throws. A writer that returns false ends the save before the file is touched, whatever it
    // has put into the stream.
    if (!memory.OpenForWriting(kStreamWrite) || !write || !write(memory)) {
        DebugLog("Kelb::IO::SaveFile %s not written: its content could not be put together", path.CStr());
        SetLastError(kSaveNotPutTogether);
        return false;
    }
    // The stream is still open for writing here, which is what makes Data give the written bytes;
    // memory must outlive the call because they are passed by pointer.
    return SaveFile(path, memory.Data(), static_cast<u32>(memory.GetSize()), permissions);
}

} // namespace Kelb::IO
