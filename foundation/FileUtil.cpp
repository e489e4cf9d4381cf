#include "foundation/FileUtil.h"

#include "foundation/Convert.h"
#include "foundation/DateTime.h"
#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/ModulePath.h"
#include "foundation/Path.h"
#include "foundation/SaveFile.h"
#include "foundation/SaveQueue.h"
#include "winapi.h"

#include <cctype>
#include <cstdio>
#include <ctime>

namespace Win::Util {

namespace {

using Kelb::String;

// A plain text constant, usable while static objects are still being built.
constexpr const char* kSeps = "\\/";

LPCWSTR W(const std::u16string& text)
{
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

// The name in a log line: its bytes, but for those that are not printable ASCII, written \xNN.
String Shown(const String& name)
{
    String out;
    for (u32 i = 0; i < name.Length(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c >= 0x20 && c < 0x7F) {
            out.Append(1, static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += String(hex);
        }
    }
    return out;
}

// The exact UTF-16 form of a path; false with ERROR_INVALID_NAME and a log line when it has
// none: a text that is not UTF-8 (its bytes would become U+FFFD, the name of another file) or
// holds a NUL byte (the system's names end there).
bool ExactWide(const String& path, std::u16string& out)
{
    bool nul = false;
    for (u32 i = 0; i < path.Length() && !nul; ++i) {
        nul = path[i] == '\0';
    }
    if (nul || !Kelb::Convert::UTF8ToWideExact(path, out)) {
        DebugLog("Win::Util the file name %s is refused: it %s, so it names no file exactly", Shown(path).CStr(),
                 nul ? "holds a NUL byte" : "is not UTF-8");
        out.clear();
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// "\\?\" and the path, nothing else changed: the form of the existence tests; empty when the
// path has no exact form (ExactWide).
std::u16string PlainLongPath(const String& path)
{
    std::u16string wide;
    if (!ExactWide(path, wide)) {
        return {};
    }
    return u"\\\\?\\" + wide;
}

// Errors that mean "nothing there".
bool IsAbsentError(DWORD error)
{
    switch (error) {
    case 2:   // file not found
    case 3:   // path not found
    case 15:  // invalid drive
    case 21:  // not ready
    case 53:  // bad network path
    case 87:  // invalid parameter
    case 123: // invalid name
    case 161: // bad path name
        return true;
    default:
        return false;
    }
}

// 1: found (attributes filled), 0: absent, -1: there but not readable.
int Lookup(const String& path, DWORD& attributes)
{
    const std::u16string name = PlainLongPath(path);
    if (name.empty()) {
        return 0; // no file has that name
    }
    // A file whose save is under way is looked at once it is written.
    Kelb::IO::WaitForSave(path);
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (GetFileAttributesExW(W(name), GetFileExInfoStandard, &data)) {
        attributes = data.dwFileAttributes;
        return 1;
    }
    return IsAbsentError(GetLastError()) ? 0 : -1;
}

// Appends to the file in place (created when missing): what is there stays.
bool AppendWhole(const String& path, const void* data, u32 size)
{
    Kelb::IO::FileStream stream;
    if (!stream.Open(path, kStreamAppend))
        return false;
    u32 written = size ? stream.WriteBlock(data, size) : 0;
    stream.Close();
    return written == size;
}

bool FileTime(const String& path, DateTime& time, bool creation)
{
    Kelb::IO::FileStream stream;
    if (!stream.Open(path, kStreamSharedRead))
        return false;
    FILETIME created, written;
    bool ok = GetFileTime(stream.Handle(), &created, nullptr, &written);
    stream.Close();
    SYSTEMTIME st;
    if (!ok || !FileTimeToSystemTime(creation ? &created : &written, &st) || st.wYear < 1900)
        return false;
    std::tm t{};
    t.tm_sec = st.wSecond;
    t.tm_min = st.wMinute;
    t.tm_hour = st.wHour;
    t.tm_mday = st.wDay;
    t.tm_mon = st.wMonth - 1;
    t.tm_year = st.wYear - 1900;
    t.tm_wday = st.wDayOfWeek;
    t.tm_isdst = -1;
    std::mktime(&t);
    time.FromTm(t);
    return true;
}

template <class Add>
void Find(const String& pattern, FINDEX_INFO_LEVELS level, Add add)
{
    const std::u16string name = LongPath(pattern);
    if (name.empty()) {
        return;
    }
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileExW(W(name), level, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE)
        return;
    do {
        std::u16string name(reinterpret_cast<const char16_t*>(data.cFileName));
        bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (folder && (name == u"." || name == u".."))
            continue;
        add(Kelb::Convert::WideToUTF8(name), folder);
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

} // namespace

String AppPath()
{
    std::u16string buffer(65536, u'\0');
    DWORD n = GetModuleFileNameW(nullptr, reinterpret_cast<LPWSTR>(buffer.data()), 65536);
    buffer.resize(n < 65536 ? n : 0);
    if (buffer.empty()) {
        // Not a folder under the current one: no folder at all.
        DebugLog("Win::Util::AppPath the program's file cannot be named (error %u)", unsigned(GetLastError()));
        return String();
    }
    return AppPathOf(Kelb::Convert::WideToUTF8(buffer));
}

String AppPathOf(const String& programFile)
{
    // The base folder's rule lives in one place; this form has no trailing separator.
    String folder = Kelb::Path::AppFolderOf(programFile);
    if (folder.Length() > 0)
        folder.Resize(folder.Length() - 1);
    return folder;
}

static String ShellFolder(int csidl)
{
    char path[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
        return String();
    return String(path);
}

String AppDataPath()
{
    return ShellFolder(CSIDL_APPDATA);
}

String CommonAppDataPath()
{
    return ShellFolder(CSIDL_COMMON_APPDATA);
}

String CurrentDirectory()
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        DWORD need = GetCurrentDirectoryW(0, nullptr);
        if (need == 0) {
            DebugLog("Win::Util::CurrentDirectory the current folder cannot be named (error %u)",
                     unsigned(GetLastError()));
            return String();
        }
        std::u16string buffer(need, u'\0');
        DWORD got = GetCurrentDirectoryW(need, reinterpret_cast<LPWSTR>(buffer.data()));
        if (got < need) {
            buffer.resize(got);
            return Kelb::Convert::WideToUTF8(buffer);
        }
    }
    return String();
}

bool FileExists(const String& path)
{
    DWORD attributes = 0;
    return Lookup(path, attributes) != 0;
}

bool DirectoryExists(const String& path)
{
    DWORD attributes = 0;
    // An entry that cannot be read gives no attributes: not known as a folder.
    return Lookup(path, attributes) == 1 && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool RegularFileExists(const String& path)
{
    DWORD attributes = 0;
    return Lookup(path, attributes) == 1 && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool CreateSubDir(const String& path, const String& seps)
{
    const u32 length = path.Length();
    // The root is never created: "C:\", or the separators a rooted path begins with.
    u32 start = 0;
    if (length >= 3 && path[1] == ':' && Kelb::Path::IsSeparator(path[2], seps))
        start = 3;
    else
        while (start < length && Kelb::Path::IsSeparator(path[start], seps))
            ++start;
    for (u32 i = start; i < length; ++i) {
        char c = path[i];
        if (Kelb::Path::IsSeparator(c, seps) || c == '"')
            continue;
        bool levelEnds = i + 1 == length || Kelb::Path::IsSeparator(path[i + 1], seps) || path[i + 1] == '"';
        if (!levelEnds)
            continue;
        String folder = path.Mid(0, i + 1);
        if (DirectoryExists(folder))
            continue;
        const std::u16string name = LongPath(folder);
        if (name.empty()) {
            return false;
        }
        if (!CreateDirectoryW(W(name), nullptr)) {
            DWORD error = GetLastError();
            if (error != ERROR_ALREADY_EXISTS) {
                DebugLog("Win::Util::CreateSubDir  Failed to create directory %s (%x)",
                         (String("\\\\?\\") + folder).CStr(), error);
                return false;
            }
        }
    }
    return true;
}

bool DeleteFile(const String& path)
{
    const std::u16string name = LongPath(path);
    Kelb::IO::WaitForSave(path);
    return !name.empty() && DeleteFileW(W(name));
}

namespace {

// The saves of either file asked before come first: a copy or move takes what they wrote, and
// what it puts in the target's place is not written over by an older save.
void WaitForSavesOf(const String& source, const String& target)
{
    Kelb::IO::WaitForSave(source);
    Kelb::IO::WaitForSave(target);
}

} // namespace

bool RemoveDirectory(const String& path)
{
    const std::u16string name = LongPath(path);
    return !name.empty() && RemoveDirectoryW(W(name));
}

bool CopyFile(const String& source, const String& target, bool overwrite)
{
    const std::u16string from = LongPath(source);
    const std::u16string to = LongPath(target);
    if (from.empty() || to.empty()) {
        return false;
    }
    WaitForSavesOf(source, target);
    return CopyFileW(W(from), W(to), overwrite ? FALSE : TRUE);
}

bool MoveFile(const String& source, const String& target, bool overwrite)
{
    DWORD flags = MOVEFILE_COPY_ALLOWED | (overwrite ? MOVEFILE_REPLACE_EXISTING : 0);
    const std::u16string from = LongPath(source);
    const std::u16string to = LongPath(target);
    if (from.empty() || to.empty()) {
        return false;
    }
    WaitForSavesOf(source, target);
    return MoveFileExW(W(from), W(to), flags);
}

bool MoveFileWriteThrough(const String& source, const String& target)
{
    const std::u16string from = LongPath(source);
    const std::u16string to = LongPath(target);
    if (from.empty() || to.empty()) {
        return false;
    }
    WaitForSavesOf(source, target);
    return MoveFileExW(W(from), W(to), MOVEFILE_WRITE_THROUGH);
}

bool ReadFile(const String& path, ByteBuffer& out)
{
    out.Clear();
    Kelb::IO::FileStream stream;
    if (!stream.Open(path, kStreamSharedRead))
        return false;
    u32 size = static_cast<u32>(stream.GetSize());
    if (size != 0xFFFFFFFFu && size) {
        out.Resize(size);
        if (out.Size() == size)
            out.Resize(stream.ReadBlock(out.Data(), size));
        else
            out.Clear();
    }
    stream.Close();
    return true;
}

bool ReadFile(const String& path, String& out)
{
    ByteBuffer bytes;
    bool ok = ReadFile(path, bytes);
    out = bytes.ToText();
    return ok;
}

ByteBuffer ReadFile(const String& path)
{
    ByteBuffer bytes;
    ReadFile(path, bytes);
    return bytes;
}

String ReadFileText(const String& path)
{
    return ReadFile(path).ToText();
}

bool WriteFile(const String& path, const ByteBuffer& data)
{
    return Kelb::IO::SaveFile(path, data.Data(), data.Size());
}

bool WriteFile(const String& path, const String& data)
{
    return Kelb::IO::SaveFile(path, data.CStr(), data.Length());
}

bool AppendToFile(const String& path, const ByteBuffer& data)
{
    return AppendWhole(path, data.Data(), data.Size());
}

bool AppendToFile(const String& path, const String& data)
{
    return AppendWhole(path, data.CStr(), data.Length());
}

bool FileSize(const String& path, u64& size)
{
    size = 0;
    Kelb::IO::FileStream stream;
    if (!stream.Open(path, kStreamSharedRead))
        return false;
    LARGE_INTEGER value;
    bool ok = GetFileSizeEx(stream.Handle(), &value);
    stream.Close();
    if (ok)
        size = static_cast<u64>(value.QuadPart);
    return ok;
}

bool FileCreationTime(const String& path, DateTime& time)
{
    return FileTime(path, time, true);
}

bool FileWriteTime(const String& path, DateTime& time)
{
    return FileTime(path, time, false);
}

bool WildcardMatch(const String& pattern, const String& text)
{
    u32 p = 0, t = 0, star = String::npos, mark = 0;
    while (t < text.Length()) {
        if (p < pattern.Length() && pattern[p] == '*') {
            if (p + 1 == pattern.Length())
                return true;
            star = p++;
            mark = t;
        } else if (p < pattern.Length() && (pattern[p] == '?' || pattern[p] == text[t])) {
            ++p;
            ++t;
        } else if (star != String::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.Length() && pattern[p] == '*')
        ++p;
    return p == pattern.Length();
}

void ListFolders(const String& pattern, std::vector<String>& list)
{
    list.clear();
    String folder = ReplaceAll(pattern, "/", "\\");
    u32 last = String::npos;
    for (u32 i = 0; i < folder.Length(); ++i) {
        if (folder[i] == '\\')
            last = i;
    }
    if (last == String::npos) {
        const String here = CurrentDirectory();
        if (here.Length() == 0) {
            return; // the names would be given under another folder
        }
        folder = here + String("\\");
    } else {
        folder = folder.Mid(0, last + 1);
    }
    Find(pattern, FindExInfoBasic, [&](const String& name, bool isFolder) {
        if (isFolder)
            list.push_back(folder + name);
    });
}

void ListFiles(const String& pattern, std::vector<String>& list, bool withFolders, bool clearFirst)
{
    if (clearFirst)
        list.clear();
    String folder = Kelb::Path::Folder(pattern, kSeps);
    // A bare pattern lists names as they are, not under the root.
    bool rooted = pattern.Length() && Kelb::Path::IsSeparator(pattern[0], kSeps);
    String prefix = (folder.Length() || rooted) ? Kelb::Path::AddSeparator(folder, kSeps) : String();
    Find(pattern, FindExInfoStandard, [&](const String& name, bool isFolder) {
        if (!isFolder || withFolders)
            list.push_back(prefix + name);
    });
}

void ToUpper(String& text)
{
    for (u32 i = 0; i < text.Length(); ++i)
        text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

String ReplaceAll(const String& text, const String& find, const String& replacement)
{
    if (find.Length() == 0)
        return text;
    String out;
    u32 i = 0;
    while (i < text.Length()) {
        u32 at = text.Find(find, i);
        if (at == String::npos) {
            out += text.Mid(i);
            break;
        }
        out += text.Mid(i, at - i);
        out += replacement;
        i = at + find.Length();
    }
    return out;
}

std::u16string LongPath(const String& path)
{
    String narrow = ReplaceAll(ReplaceAll(path, "\\.\\", "\\"), "/", "\\");
    std::u16string exact;
    if (!ExactWide(narrow, exact)) {
        return {};
    }
    std::u16string wide = u"\\\\?\\" + exact;
    for (char16_t& unit : wide) {
        if (unit == u'/')
            unit = u'\\';
    }
    return wide;
}

} // namespace Win::Util
