/*
 * Takes path texts apart and puts them together byte by byte. Split yields the components, empty
 * ones included; Normalize works through them from the back, Append ends in it, and CommonPath and
 * RelativePath compare the component lists of two paths with ASCII letter case ignored. The
 * caller's separator set decides where a path is cut, and its first character is the one written.
 * The functions share no state and return new strings.
 */
#include "foundation/Path.h"

#include <vector>

namespace Kelb::Path {

namespace {

using Kelb::String;

char First(const String& seps)
{
    // An empty set falls back to the backslash, so there is a character to write even then.
    return seps.Length() ? seps[0] : '\\';
}

char Upper(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The texts between separators, in order (empty ones included).
std::vector<String> Split(const String& path, const String& seps)
{
    std::vector<String> parts;
    u32 start = 0;
    // Running up to i == Length() stores the text after the last separator too, so the list has at
    // least one entry, even for an empty path; Normalize relies on that for parts.back().
    for (u32 i = 0; i <= path.Length(); ++i) {
        if (i == path.Length() || IsSeparator(path[i], seps)) {
            parts.push_back(path.Mid(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

i32 FindLastSeparator(const String& path, const String& seps)
{
    for (u32 i = path.Length(); i-- > 0;) {
        if (IsSeparator(path[i], seps))
            return static_cast<i32>(i);
    }
    return -1;
}

i32 FindLastDot(const String& path)
{
    // Index 0 is left out, so a name such as .cfg has no extension.
    for (u32 i = path.Length(); i-- > 1;) {
        if (path[i] == '.')
            return static_cast<i32>(i);
    }
    return -1;
}

bool EqualNoCase(const String& a, const String& b)
{
    return CompareNoCase(a, b) == 0;
}

// Components of a path's folder part, letter case kept.
std::vector<String> Components(const String& path, const String& seps)
{
    std::vector<String> parts = Split(path, seps);
    while (parts.size() > 1 && parts.back().Length() == 0)
        parts.pop_back();
    return parts;
}

// How many leading components both lists share, letter case ignored.
size_t SharedCount(const std::vector<String>& a, const std::vector<String>& b)
{
    size_t n = 0;
    while (n < a.size() && n < b.size() && EqualNoCase(a[n], b[n]))
        ++n;
    return n;
}

} // namespace

bool IsSeparator(char c, const String& seps)
{
    if (c == 0)
        return false;
    for (u32 i = 0; i < seps.Length(); ++i) {
        if (seps[i] == c)
            return true;
    }
    return false;
}

i32 FindSeparator(const String& path, u32 from, const String& seps)
{
    for (u32 i = from; i < path.Length(); ++i) {
        if (IsSeparator(path[i], seps))
            return static_cast<i32>(i);
    }
    return -1;
}

String AddSeparator(const String& path, const String& seps)
{
    if (path.Length() && IsSeparator(path[path.Length() - 1], seps))
        return path;
    return path + First(seps);
}

String RemoveTrailingSeparator(const String& path, const String& seps)
{
    if (path.Length() && IsSeparator(path[path.Length() - 1], seps))
        return path.Mid(0, path.Length() - 1);
    return path;
}

String Append(const String& folder, const String& name, const String& seps)
{
    String result = folder;
    // An empty folder gets no separator, since that would turn a relative name into a rooted one.
    if (result.Length() && !IsSeparator(result[result.Length() - 1], seps))
        result += String(First(seps));
    if (name.Length() && IsSeparator(name[0], seps))
        result += name.Mid(1);
    else
        result += name;
    return Normalize(result, seps);
}

String Normalize(const String& path, const String& seps)
{
    // An empty path leaves here too, so path[0] below exists.
    if (FindSeparator(path, 0, seps) < 0)
        return path;
    const String sep(First(seps));

    // The part that stays in front: a drive or folder before the first separator, or
    // the leading separator(s) of a rooted or network path.
    String prefix;
    String rest;
    if (IsSeparator(path[0], seps)) {
        bool network = path.Length() > 1 && IsSeparator(path[1], seps);
        prefix = network ? sep + sep : sep;
        rest = path.Mid(network ? 2 : 1);
    } else {
        // The first component goes into the prefix, where no ".." can cancel it: C:\..\b keeps its
        // drive.
        u32 first = static_cast<u32>(FindSeparator(path, 0, seps));
        prefix = path.Mid(0, first) + sep;
        rest = path.Mid(first + 1);
    }

    std::vector<String> parts = Split(rest, seps);
    String result = parts.back();
    u32 steps = 0;
    // Walking backwards meets each ".." before the component it cancels. For C:\a\.\b\..\c.txt the
    // rest splits into a, ., b, .. and c.txt: c.txt is the start, ".." sets steps to 1, b uses it
    // up, "." is skipped and a is put in front, giving C:\a\c.txt.
    for (size_t i = parts.size() - 1; i-- > 0;) {
        const String& part = parts[i];
        if (part.Length() == 0 || part == ".")
            continue;
        if (part == "..") {
            ++steps;
        } else if (steps) {
            --steps;
        } else {
            result = result.Length() ? part + sep + result : part;
        }
    }
    // Steps left over found no component to cancel and are written back in front.
    for (; steps; --steps)
        result = String("..") + sep + result;
    return prefix + result;
}

bool IsRelative(const String& path, const String& seps)
{
    if (path.Length() >= 2 && path[1] == ':')
        return false;
    // A leading separator is the file system's root on this platform.
    return !(path.Length() && IsSeparator(path[0], seps));
}

String Folder(const String& path, const String& seps)
{
    i32 last = FindLastSeparator(path, seps);
    return last < 0 ? String() : path.Mid(0, static_cast<u32>(last));
}

String FileName(const String& path, const String& seps)
{
    i32 last = FindLastSeparator(path, seps);
    return last < 0 ? path : path.Mid(static_cast<u32>(last) + 1);
}

String RemoveExtension(const String& path)
{
    i32 dot = FindLastDot(path);
    return dot < 0 ? path : path.Mid(0, static_cast<u32>(dot));
}

String FileNameWithoutExtension(const String& path, const String& seps)
{
    return FileName(RemoveExtension(path), seps);
}

String FolderName(const String& path, const String& seps)
{
    String shortened = RemoveTrailingSeparator(path, seps);
    i32 last = FindLastSeparator(shortened, seps);
    if (last < 0)
        return shortened.Length() > 2 ? shortened : path;
    return shortened.Mid(static_cast<u32>(last) + 1);
}

String ParentFolder(const String& path, const String& seps)
{
    String shortened = RemoveTrailingSeparator(path, seps);
    i32 last = FindLastSeparator(shortened, seps);
    if (last < 0)
        return shortened.Length() > 2 ? shortened : path;
    return shortened.Mid(0, static_cast<u32>(last));
}

i32 CompareNoCase(const String& a, const String& b)
{
    u32 n = a.Length() < b.Length() ? a.Length() : b.Length();
    for (u32 i = 0; i < n; ++i) {
        // The signed comparison places bytes from 0x80 up before the ASCII ones.
        auto x = static_cast<signed char>(Upper(a[i]));
        auto y = static_cast<signed char>(Upper(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.Length() == b.Length())
        return 0;
    return a.Length() < b.Length() ? -1 : 1;
}

String Extension(const String& path)
{
    i32 dot = FindLastDot(path);
    if (dot < 0)
        return String();
    return path.Mid(static_cast<u32>(dot) + 1);
}

String ChangeExtension(const String& path, const String& extension)
{
    // The dot is supplied here, so the extension comes without one: a.txt with dds gives a.dds.
    return RemoveExtension(path) + String(".") + extension;
}

String ReplaceFileName(const String& path, const String& name, const String& seps)
{
    return Append(Folder(path, seps), name, seps);
}

bool StartsWith(const String& text, const String& prefix)
{
    if (prefix.Length() > text.Length())
        return false;
    for (u32 i = 0; i < prefix.Length(); ++i) {
        if (text[i] != prefix[i])
            return false;
    }
    return true;
}

bool IsValidFileName(const String& name)
{
    if (name.Length() == 0)
        return false;
    for (u32 i = 0; i < name.Length(); ++i) {
        char c = name[i];
        if (c == '/' || c == '"' || c == ':' || c == '*' || c == '?')
            return false;
    }
    return true;
}

String CommonPath(const String& a, const String& b, const String& seps)
{
    if (a.Length() == 0 || b.Length() == 0)
        return String();
    if (EqualNoCase(a, b))
        return a;
    std::vector<String> x = Components(a, seps);
    std::vector<String> y = Components(b, seps);
    size_t shared = SharedCount(x, y);
    String result;
    for (size_t i = 0; i < shared; ++i)
        result += x[i] + String(First(seps));
    // The limit of 3 spares a drive root: C:\a and C:\b share C:\, which keeps its separator,
    // while C:\a\b and C:\a\c give C:\a.
    if (result.Length() > 3)
        result = RemoveTrailingSeparator(result, seps);
    return result;
}

bool Contains(const String& a, const String& b, const String& seps)
{
    // CommonPath builds its result from the components of a, in a's spelling, so C:\Data contains
    // c:\data\x.txt although the letter case differs.
    return CommonPath(a, b, seps) == RemoveTrailingSeparator(a, seps);
}

String RelativePath(const String& from, bool fromIsFile, const String& to, bool toIsFile, const String& seps)
{
    String fromFolder = fromIsFile ? Folder(from, seps) : from;
    String toFolder = toIsFile ? Folder(to, seps) : to;
    // Different first letters, as with two drives, leave no relative way, so the target is
    // returned unchanged.
    if (fromFolder.Length() == 0 || to.Length() == 0 || Upper(fromFolder[0]) != Upper(to[0]))
        return to;
    std::vector<String> x = Components(fromFolder, seps);
    std::vector<String> y = Components(toFolder, seps);
    // Shared parts are counted against the target's folder, so the file name is not taken for one.
    // From folder C:\a\b to file C:\a\c\f.txt two parts are shared; b gives one "..", then c and
    // f.txt follow: ..\c\f.txt.
    size_t shared = SharedCount(x, y);
    std::vector<String> target = Components(to, seps);
    const String sep(First(seps));
    String result;
    for (size_t i = shared; i < x.size(); ++i) {
        if (x[i].Length())
            result += String("..") + sep;
    }
    for (size_t i = shared; i < target.size(); ++i) {
        if (target[i].Length())
            result += target[i] + sep;
    }
    result = RemoveTrailingSeparator(result, seps);
    return result.Length() ? result : String(".");
}

} // namespace Kelb::Path
