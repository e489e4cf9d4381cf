#include "foundation/ModulePath.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "foundation/Convert.h"
#include "foundation/Path.h"
#include "winapi.h"

namespace Kelb::Path {

namespace {

bool IsSep(char c) { return c == '\\' || c == '/'; }

// True when the folder (ending with a separator) is longer than the name and the
// characters before its final separator are the name, in upper case.
bool EndsWithFolder(const String& folder, const char* upperName, u32 nameLength)
{
    const u32 n = folder.Length();
    if (n <= nameLength || !IsSep(folder[n - 1])) {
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
    if (EndsWithFolder(folder, "RELEASE", 7)) {
        folder = DropLastFolder(folder);
    }
    if (EndsWithFolder(folder, "DEBUG", 5)) {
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
    const String folder = AppFolderOf(Convert::WideToUTF8(module.data(), length));
    return Append(folder, String(name), kSeparators);
}

} // namespace Kelb::Path
