// The file functions' own walk, for the other parts of the layer that open files of their own:
// a path of this system is walked as every file function walks it (links followed only where
// the protected-links rule allows, each folder held as it is reached) and its last part is
// used in the held folder without following a link there.
#pragma once
#include <cstddef>
#include <string>

#include <sys/stat.h>

namespace winapi::detail {

// Opens the file a path names (flags as for open(); O_NOFOLLOW, O_CLOEXEC and O_NOCTTY are
// added): the descriptor, or -1 with errno set. followLast false: a link in the last part is
// not followed (ELOOP).
int OpenNamed(const std::string& path, int flags, unsigned mode = 0, bool followLast = true);
// The status of the file a path names; followLast false: of a link in the last part itself.
bool StatNamed(const std::string& path, struct stat& st, bool followLast = true);
// Makes the folder a path names (its own last part not followed); false with errno set.
bool MakeFolderNamed(const std::string& path, unsigned mode);
// The whole of a small settings file a path names: a regular file of at most limit bytes. A
// pipe is not waited on and a device not read; either, or a larger file, gives false.
bool ReadSmallFile(const std::string& path, size_t limit, std::string& out);

} // namespace winapi::detail
