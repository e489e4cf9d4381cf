// Kelb::Path: path texts, without touching the file system. Every operation takes
// its separator set; the first separator is the one written.
#pragma once
#include "foundation/String.h"

namespace Kelb::Path {

inline const char* const kSeparators = "\\/";

bool IsSeparator(char c, const Kelb::String& seps = kSeparators);
// First separator at or after from, -1 when none.
i32 FindSeparator(const Kelb::String& path, u32 from, const Kelb::String& seps = kSeparators);
Kelb::String AddSeparator(const Kelb::String& path, const Kelb::String& seps = kSeparators);
Kelb::String RemoveTrailingSeparator(const Kelb::String& path, const Kelb::String& seps = kSeparators);
// Joins folder and name and normalises the result.
Kelb::String Append(const Kelb::String& folder, const Kelb::String& name, const Kelb::String& seps = kSeparators);
// Separators written as the first one, doubled ones and "." dropped, a component
// followed by ".." cancelled; the last component is kept as it is. A leading
// separator (or the two of a network root) stays.
Kelb::String Normalize(const Kelb::String& path, const Kelb::String& seps = kSeparators);
// False for "C:..." and for a path that begins with a separator (a root here).
bool IsRelative(const Kelb::String& path, const Kelb::String& seps = kSeparators);
Kelb::String Folder(const Kelb::String& path, const Kelb::String& seps = kSeparators);
Kelb::String FileName(const Kelb::String& path, const Kelb::String& seps = kSeparators);
Kelb::String RemoveExtension(const Kelb::String& path);
Kelb::String FileNameWithoutExtension(const Kelb::String& path, const Kelb::String& seps = kSeparators);
Kelb::String FolderName(const Kelb::String& path, const Kelb::String& seps = kSeparators);
Kelb::String ParentFolder(const Kelb::String& path, const Kelb::String& seps = kSeparators);
// -1, 0 or 1, comparing upper-cased bytes; a prefix is lower.
i32 CompareNoCase(const Kelb::String& a, const Kelb::String& b);

Kelb::String Extension(const Kelb::String& path);
Kelb::String ChangeExtension(const Kelb::String& path, const Kelb::String& extension);
Kelb::String ReplaceFileName(const Kelb::String& path, const Kelb::String& name,
                             const Kelb::String& seps = kSeparators);
bool StartsWith(const Kelb::String& text, const Kelb::String& prefix);
// Not empty and free of / " : * ?
bool IsValidFileName(const Kelb::String& name);
// The leading components both paths share (letter case ignored).
Kelb::String CommonPath(const Kelb::String& a, const Kelb::String& b, const Kelb::String& seps = kSeparators);
bool Contains(const Kelb::String& a, const Kelb::String& b, const Kelb::String& seps = kSeparators);
// The path that leads from one path to the other ("." when they are the same folder).
Kelb::String RelativePath(const Kelb::String& from, bool fromIsFile, const Kelb::String& to, bool toIsFile,
                          const Kelb::String& seps = kSeparators);

} // namespace Kelb::Path
