// Registry access through the wide registry functions, and the Explorer shell folders.
// Key paths, value names and texts are UTF-8; a null or empty value name is the
// key's default value.
#pragma once
#include <string>

#include "foundation/String.h"
#include "winapi.h"

namespace Win::Registry {

bool ReadString(HKEY root, const char* keyPath, const char* valueName, Kelb::String& out);
// At most 4 bytes of the value, whatever its type; *out is 0 first.
bool ReadDWord(HKEY root, const char* keyPath, const char* valueName, u32* out);
// At most size bytes of the value; the buffer is zero-filled first.
bool ReadBinary(HKEY root, const char* keyPath, const char* valueName, void* buffer, u32 size);
// Both create the key when it is missing.
bool WriteString(HKEY root, const char* keyPath, const char* valueName, const char* text);
bool WriteBinary(HKEY root, const char* keyPath, const char* valueName, const void* data, u32 size);
bool DeleteValue(HKEY root, const char* keyPath, const char* valueName);
// A key with sub-keys is not deleted.
bool DeleteKey(HKEY root, const char* keyPath);
// Also true when the key cannot be opened.
bool IsKeyEmpty(HKEY root, const char* keyPath);

// Counters under "Software\<appName>": per user or for all users.
i32 IncrementCounter(const char* appName, const char* valueName, bool perUser);
// True when the counter has reached 0 (and its value is gone).
bool DecrementCounter(const char* appName, const char* valueName, bool perUser);

// The entry "Uninstall\<name>" below "SOFTWARE\Microsoft\Windows\CurrentVersion" of
// the machine, made anew, with "DisplayName" and "UninstallString". name is one key name.
bool WriteUninstallEntry(const char* name, const char* displayName, const char* uninstallCommand);

bool IsFileTypeRegistered(const char* extension, const char* typeName);
void RegisterFileType(const char* extension, const char* typeName, const char* icon, const char* openCommand);
bool UnregisterFileType(const char* extension, const char* typeName);

std::u16string UTF8ToWide(const Kelb::String& text);
Kelb::String WideToUTF8(const std::u16string& text);

} // namespace Win::Registry

namespace Win::Util {

// A folder of the Explorer shell-folder key: per user, or "Common " + name for all users.
// Empty when it cannot be read.
Kelb::String ShellFolderPath(const Kelb::String& name, bool perUser);
Kelb::String ProgramsFolderPath(bool perUser);
bool CreateProgramsSubFolder(const Kelb::String& name, bool perUser);
// A value of "Software\Microsoft\Windows\CurrentVersion" with a separator at its end.
Kelb::String CurrentVersionPath(const Kelb::String& valueName);

// Shortcuts are desktop entries (folder, a "\" unless it ends with one, name, ".desktop")
// that start target from its own folder with the arguments; an existing entry of that
// name is replaced. Texts with a NUL, a line break or another control character (but
// for a tab) are refused, and nothing is written. The icon index is not used.
Kelb::String ShortcutPath(const Kelb::String& folder, const Kelb::String& name);
bool CreateShortcut(const Kelb::String& folder, const Kelb::String& name, const Kelb::String& target,
                    const Kelb::String& icon, i32 iconIndex, const Kelb::String& arguments);
// In the "Desktop" folder of the shell folders (the user's desktop folder).
bool CreateDesktopShortcut(const Kelb::String& name, const Kelb::String& target, const Kelb::String& icon,
                           i32 iconIndex, bool perUser);
// In the "Programs" folder (the user's applications folder) or "Common Programs".
bool CreateProgramsShortcut(const Kelb::String& name, const Kelb::String& target, const Kelb::String& arguments,
                            const Kelb::String& icon, i32 iconIndex, bool perUser);

} // namespace Win::Util
