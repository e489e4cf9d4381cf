// Kelb::IO::SaveFile: the one way a file is written whole. What the writer puts together
// goes to a temporary beside the file, is flushed, and replaces the file by a rename; when
// any step fails the old file stays byte for byte, no temporary is left, a line is logged
// and false is returned.
//
// A reader that finds a file it cannot read or does not understand keeps it (KeepFile):
// no save replaces it while the program runs.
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

// Marks a file that exists but could not be read or is of a form its reader does not know:
// saves over it fail until the program ends.
void KeepFile(const Kelb::String& path);
bool IsKept(const Kelb::String& path);

} // namespace Kelb::IO
