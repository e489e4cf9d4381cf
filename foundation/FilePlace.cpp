#include "foundation/FilePlace.h"

#include "foundation/FileStream.h"
#include "winapi.h"

#include <cerrno>

namespace Kelb::IO {

FilePlace FilePlace::Of(const Kelb::String& name)
{
    FilePlace place;
    const std::u16string longPath = name.Length() ? FileStream::LongPath(name) : std::u16string();
    if (longPath.empty()) {
        place.refused = true;
        place.error = ERROR_INVALID_NAME;
        return place;
    }
    const DWORD error = GetLastError();
    const int number = errno;
    auto held = std::shared_ptr<ZizPlace>(new ZizPlace, [](ZizPlace* p) {
        ZizReleasePlace(*p);
        delete p;
    });
    if (ZizHoldPlace(reinterpret_cast<LPCWSTR>(longPath.c_str()), *held)) {
        place.held = std::move(held);
    } else {
        place.error = GetLastError() ? GetLastError() : ERROR_PATH_NOT_FOUND;
    }
    // Only asked to find the file: the caller's error stays.
    SetLastError(error);
    errno = number;
    return place;
}

bool FilePlace::SameAs(const FilePlace& other) const
{
    // Both folders are held open, so equal numbers are one folder, never a later one given them.
    return held && other.held && held->folderDevice == other.held->folderDevice &&
           held->folderInode == other.held->folderInode && held->lastPart == other.held->lastPart;
}

} // namespace Kelb::IO
