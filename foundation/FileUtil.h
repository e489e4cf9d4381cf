// Win::Util: file-system operations over the wide file functions. Paths are UTF-8
// texts; every call goes through the long-path form "\\?\" (LongPath), and a path that has no
// exact form there is refused, never taken for another file. An operation on a file (its
// existence, a read, a write, a copy or move from it or onto it, a delete, its size and times)
// first waits for the saves of that file asked before it in the current queue
// (Kelb::IO::SaveQueue), the file found by its place, not the spelling of its name; listing a
// folder and removing one do not wait.
#pragma once
#include "foundation/ByteBuffer.h"
#include "foundation/String.h"

#include <string>
#include <vector>

class DateTime;

namespace Win::Util {

// Folder of the running program, without a trailing separator: Kelb::Path::AppFolderOf's
// rule (a last folder named Release, then one named Debug, any case, goes).
Kelb::String AppPath();
// The same for a given program file name.
Kelb::String AppPathOf(const Kelb::String& programFile);
// The user's application-data folder; empty when the system does not give it.
Kelb::String AppDataPath();
Kelb::String CommonAppDataPath();
Kelb::String CurrentDirectory();

// A folder counts as existing; unreadable entries count as existing too.
bool FileExists(const Kelb::String& path);
bool DirectoryExists(const Kelb::String& path);
// An existing entry that is a file, not a folder.
bool RegularFileExists(const Kelb::String& path);
// Creates every missing folder level of the path.
bool CreateSubDir(const Kelb::String& path, const Kelb::String& seps = "\\/");
bool DeleteFile(const Kelb::String& path);
bool RemoveDirectory(const Kelb::String& path);
bool CopyFile(const Kelb::String& source, const Kelb::String& target, bool overwrite);
bool MoveFile(const Kelb::String& source, const Kelb::String& target, bool overwrite);
bool MoveFileWriteThrough(const Kelb::String& source, const Kelb::String& target);

// The whole file; empty when it cannot be opened.
ByteBuffer ReadFile(const Kelb::String& path);
Kelb::String ReadFileText(const Kelb::String& path);
// The same into out; false when the file cannot be opened.
bool ReadFile(const Kelb::String& path, ByteBuffer& out);
bool ReadFile(const Kelb::String& path, Kelb::String& out);
// The file replaced whole through Kelb::IO::SaveFile; true when all bytes were written.
bool WriteFile(const Kelb::String& path, const ByteBuffer& data);
bool WriteFile(const Kelb::String& path, const Kelb::String& data);
bool AppendToFile(const Kelb::String& path, const ByteBuffer& data);
bool AppendToFile(const Kelb::String& path, const Kelb::String& data);

bool FileSize(const Kelb::String& path, u64& size);
bool FileCreationTime(const Kelb::String& path, DateTime& time);
bool FileWriteTime(const Kelb::String& path, DateTime& time);

// "*" any run of characters, "?" one; letter case counts.
bool WildcardMatch(const Kelb::String& pattern, const Kelb::String& text);
// Folders matching the pattern, as folder part + name.
void ListFolders(const Kelb::String& pattern, std::vector<Kelb::String>& list);
// Files (and, with withFolders, folders) matching the pattern.
void ListFiles(const Kelb::String& pattern, std::vector<Kelb::String>& list, bool withFolders, bool clearFirst);

void ToUpper(Kelb::String& text);
// Every occurrence of find, left to right without overlap.
Kelb::String ReplaceAll(const Kelb::String& text, const Kelb::String& find, const Kelb::String& replacement);
// "\.\" to "\", "/" to "\", UTF-16, "\\?\" in front. Empty, with ERROR_INVALID_NAME and a log
// line, when the path cannot be given to the system exactly: a text that is not UTF-8 (its
// bytes would become U+FFFD and name another file) or that holds a NUL byte. Every function
// here refuses such a path with its failure result (false, empty, nothing listed; FileExists
// says no file is there), and so does every file stream, save and reader built on them.
std::u16string LongPath(const Kelb::String& path);

} // namespace Win::Util
