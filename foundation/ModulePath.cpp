#include "foundation/ModulePath.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/Path.h"
#include "winapi.h"

namespace Kelb::Path {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// True when the last folder of the path (ending with a separator) is named exactly as the
// upper-case name, in any case (a whole folder name: a separator or the start in front).
bool LastFolderIs(const String& folder, const char* upperName, u32 nameLength)
{
    const u32 n = folder.Length();
    if (n < nameLength + 1 || !IsSep(folder[n - 1]) || (n > nameLength + 1 && !IsSep(folder[n - 2 - nameLength]))) {
        return false;
    }
    for (u32 i = 0; i < nameLength; ++i) {
        char c = folder[n - 1 - nameLength + i];
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        if (c != upperName[i]) {
            return false;
        }
    }
    return true;
}

// Drops the last folder: the text ends after the separator before it.
String DropLastFolder(const String& folder)
{
    u32 end = folder.Length() - 1; // the final separator
    while (end > 0 && !IsSep(folder[end - 1])) {
        --end;
    }
    return folder.Mid(0, end);
}

} // namespace

String AppFolderOf(const String& moduleFileName)
{
    String folder = moduleFileName;
    u32 n = folder.Length();
    while (n > 0 && !IsSep(folder[n - 1])) {
        --n;
    }
    folder.Resize(n);
    // A build folder named Release is left for the one above it, and then one named Debug, so
    // Debug\Release loses both levels.
    if (LastFolderIs(folder, "RELEASE", 7)) {
        folder = DropLastFolder(folder);
    }
    if (LastFolderIs(folder, "DEBUG", 5)) {
        folder = DropLastFolder(folder);
    }
    return folder;
}

String AppFilePath(const char* format, ...)
{
    static char name[3000];
    name[0] = '\0';
    if (format) {
        va_list args;
        va_start(args, format);
        std::vsnprintf(name, sizeof(name), format, args);
        va_end(args);
    }
    std::vector<WCHAR> module(65536);
    DWORD length = GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size()));
    if (length >= module.size()) {
        length = 0;
    }
    if (length == 0) {
        // The program's file cannot be named (not UTF-8, say): no file below its folder either,
        // rather than one under the current folder.
        DebugLog("Kelb::Path::AppFilePath the program's folder cannot be named; %s is not given", name);
        return String();
    }
    const String folder = AppFolderOf(Convert::WideToUTF8(module.data(), length));
    return Append(folder, String(name), kSeparators);
}

} // namespace Kelb::Path
