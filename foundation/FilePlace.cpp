#include "foundation/FilePlace.h"

#include "foundation/FileStream.h"
#include "winapi.h"

#include <cerrno>

namespace Kelb::IO {

FilePlace FilePlace::Of(const Kelb::String& name)
{
    FilePlace place;
    if (name.Length() == 0) {
        return place;
    }
    place.longPath = FileStream::LongPath(name);
    if (!place.longPath.empty()) {
        const DWORD error = GetLastError();
        const int number = errno;
        place.placed = ZizFilePlace(reinterpret_cast<LPCWSTR>(place.longPath.c_str()), place.folderDevice,
                                    place.folderInode, place.lastPart);
        // Only asked to compare names: the caller's error stays.
        SetLastError(error);
        errno = number;
    }
    return place;
}

bool FilePlace::SameAs(const FilePlace& other) const
{
    if (placed && other.placed) {
        return folderDevice == other.folderDevice && folderInode == other.folderInode && lastPart == other.lastPart;
    }
    // Where one of them could not be walked, only the same spelling is known to be the same file.
    return !Refused() && longPath == other.longPath;
}

} // namespace Kelb::IO
