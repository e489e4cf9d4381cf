// Kelb::IO::SaveFile: the one way a file is written whole. What the writer puts together
// goes to a temporary beside the file, is flushed, and replaces the file by a rename; when
// any step fails the old file stays byte for byte, no temporary is left, a line is logged
// and false is returned.
//
// A reader that finds a file it cannot read or does not understand keeps it (KeepFile):
// no save replaces that file while it is there, until a reader has read it (FileWasRead).
#pragma once
#include "foundation/IOStream.h"
#include "foundation/String.h"

#include <functional>

namespace Kelb::IO {

// Writes the file's content; false when it could not be put together.
using SaveWriter = std::function<bool(IIOStream& stream)>;

// permissions 0 keeps the old file's, or gives a new file the default ones.
bool SaveFile(const Kelb::String& path, const SaveWriter& write, u32 permissions = 0);
bool SaveFile(const Kelb::String& path, const void* data, u32 size, u32 permissions = 0);
// The same; error is 0 on success, else the system's error code (GetLastError's) or one of
// the codes below. Safe to call from any thread. Every form walks the name once (FilePlace),
// first waits for the saves of that file still waiting in the current queue (SaveQueue), so
// that the later write stays, and then writes at the place it walked.
bool SaveFile(const Kelb::String& path, const void* data, u32 size, u32 permissions, u32& error);

// A file that could not be read and is kept (KeepFile): it is not written over.
constexpr u32 kSaveRefusedKept = 0x20000001u;
// What the file should hold could not be put together.
constexpr u32 kSaveNotPutTogether = 0x20000002u;
// The reason of a failed save, as SaveFile's error gives it, in the player's words ("the disk
// is full", "there is no permission to write it").
Kelb::String SaveFailureReason(u32 error);

// Marks a file that exists but could not be read or is of a form its reader does not know:
// saves over it fail. The mark is the file's own (device, inode and the time it was made),
// whatever name or link reaches it; it lapses when the file is gone or replaced by another,
// and when FileWasRead tells that the file has since been read.
void KeepFile(const Kelb::String& path);
void FileWasRead(const Kelb::String& path);
bool IsKept(const Kelb::String& path);

} // namespace Kelb::IO
