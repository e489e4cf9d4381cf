/*
 * Reads and writes registry values through UTF-8 texts and, on top of that, keeps use counters,
 * uninstall entries, file type registrations and shortcuts. The readers share ReadValue, which
 * hands back raw bytes and a type that each of them turns into its own result; key handles are
 * held by Key, which closes them on every way out. Texts cross to UTF-16 and back in UTF8ToWide
 * and WideToUTF8, where a failed conversion is logged and gives an empty text. The shortcut
 * functions look up their folder in the registry but write a desktop entry file there, not a
 * value.
 */
#include "platform/win32/Registry.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/Path.h"
#include "foundation/SaveFile.h"

namespace Win::Registry {

namespace {

// Win::Util below reaches this as Win::Registry::kShellFolders: qualified lookup looks into the
// unnamed namespace of Win::Registry too.
const char* const kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

// Closes the key when it goes out of scope.
struct Key {
    // Null as long as nothing is open. The destructor goes by this, so code that closes the handle
    // early must set it back to null.
    HKEY handle = nullptr;
    ~Key()
    {
        if (handle)
            RegCloseKey(handle);
    }
    // Opens an existing key and never creates one. Use a Key for one open key at a time: a second
    // successful open would overwrite the handle without closing the first.
    bool Open(HKEY root, const char* path, REGSAM access)
    {
        return RegOpenKeyExW(root, W(path).c_str(), 0, access, &handle) == ERROR_SUCCESS;
    }
    // Opens for writing, or creates the key.
    bool OpenForWriting(HKEY root, const char* path)
    {
        // The narrow right is tried first, since KEY_ALL_ACCESS can be refused on a key whose
        // values may still be set.
        if (Open(root, path, KEY_SET_VALUE))
            return true;
        // Missing keys along the path are created too, and a key that has appeared since the first
        // try is simply opened.
        return RegCreateKeyExW(root, W(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                               &handle, nullptr) == ERROR_SUCCESS;
    }
    // The result is often a temporary, whose c_str() is valid just to the end of the full
    // expression. ReadValue keeps it in a local because it needs the name for two calls.
    static std::u16string W(const char* text) { return UTF8ToWide(text ? text : ""); }
};

// The value's bytes and type; false when it cannot be read.
bool ReadValue(HKEY root, const char* keyPath, const char* valueName, DWORD& type, std::vector<BYTE>& data)
{
    Key key;
    if (!key.Open(root, keyPath, KEY_QUERY_VALUE))
        return false;
    std::u16string name = Key::W(valueName);
    DWORD size = 0;
    // A null data pointer asks for the type and the size in bytes alone.
    if (RegQueryValueExW(key.handle, name.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return false;
    // The two spare bytes keep data.data() non-null for an empty value; with a null pointer the
    // second query would report the size again instead of reading. They are not offered to the
    // query and are dropped below.
    data.assign(size_t(size) + 2, 0);
    DWORD got = size;
    // A value that has grown since the first query does not fit and fails here, so it counts as
    // unreadable rather than being given in part.
    if (RegQueryValueExW(key.handle, name.c_str(), nullptr, &type, data.data(), &got) != ERROR_SUCCESS)
        return false;
    // The value may have shrunk between the queries, so the size reported last decides.
    data.resize(std::min(got, size));
    return true;
}

// The UTF-16 text of a value's bytes up to its first NUL, never past the value.
std::u16string TextOf(const std::vector<BYTE>& data)
{
    // An odd last byte is dropped: 7 bytes give 3 units. The bytes are copied instead of cast, as
    // a byte buffer may not be read through a char16_t pointer.
    std::u16string text(data.size() / 2, u'\0');
    std::memcpy(text.data(), data.data(), text.size() * 2);
    // Of a REG_MULTI_SZ this leaves the first string, because its strings are separated by NULs. A
    // value stored without a closing NUL is taken whole.
    size_t end = text.find(u'\0');
    if (end != std::u16string::npos)
        text.resize(end);
    return text;
}

HKEY CounterRoot(bool perUser)
{
    return perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// Both counter functions build their path here, so that counting up and counting down meet at the
// same key.
Kelb::String CounterKey(const char* appName)
{
    return Kelb::String("Software\\") + Kelb::String(appName ? appName : "");
}

} // namespace

// Asks for the length first and then converts into a string of exactly that size. With an explicit
// input length the closing NUL is not counted: the 3 bytes of a euro sign give need = 1, the 4
// bytes of a character beyond U+FFFF give 2. An empty result stands for an empty text or a
// failure, and only the log tells them apart.
std::u16string UTF8ToWide(const Kelb::String& text)
{
    // MultiByteToWideChar treats a length of 0 as an error, so an empty text is answered before it
    // would be logged as one.
    if (!text.Length())
        return {};
    // Without MB_ERR_INVALID_CHARS malformed bytes do not make the call fail, so success here is
    // no proof of valid UTF-8. Where that matters, IsUTF8 below makes the test.
    int need = MultiByteToWideChar(CP_UTF8, 0, text.CStr(), static_cast<int>(text.Length()), nullptr, 0);
    if (need <= 0) {
        ErrorLog("Can't get length of UTF-16 string (MultiByteToWideChar set last error to %lu).",
                 static_cast<unsigned long>(GetLastError()));
        return {};
    }
    std::u16string out(static_cast<size_t>(need), u'\0');
    if (MultiByteToWideChar(CP_UTF8, 0, text.CStr(), static_cast<int>(text.Length()), out.data(), need) <= 0) {
        ErrorLog("Can't convert string from UTF-8 to UTF-16 (MultiByteToWideChar set last error to %lu).",
                 static_cast<unsigned long>(GetLastError()));
        return {};
    }
    return out;
}

// The mirror of UTF8ToWide, with the same two steps and the same empty result on failure. Both
// calls are given lengths, so a NUL inside the text does not end the conversion.
Kelb::String WideToUTF8(const std::u16string& text)
{
    if (text.empty())
        return {};
    int length = static_cast<int>(text.size());
    int need = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, nullptr, 0, nullptr, nullptr);
    if (need <= 0) {
        ErrorLog("Can't get length of UTF-8 string (WideCharToMultiByte set last error to %lu).",
                 static_cast<unsigned long>(GetLastError()));
        return {};
    }
    std::string out(static_cast<size_t>(need), '\0');
    if (WideCharToMultiByte(CP_UTF8, 0, text.c_str(), length, out.data(), need, nullptr, nullptr) <= 0) {
        ErrorLog("Can't convert string from UTF-16 to UTF-8 (WideCharToMultiByte set last error to %lu).",
                 static_cast<unsigned long>(GetLastError()));
        return {};
    }
    return Kelb::String(out.data(), static_cast<u32>(out.size()));
}

// True means that the value was read, not that there is a text: a REG_DWORD, for instance, gives
// true and an empty out. Callers that need a text test its length as well.
bool ReadString(HKEY root, const char* keyPath, const char* valueName, Kelb::String& out)
{
    out.Clear();
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!ReadValue(root, keyPath, valueName, type, data))
        return false;
    if (type == REG_EXPAND_SZ) {
        std::u16string text = TextOf(data);
        std::u16string expanded(32768, u'\0');
        DWORD n = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        // n counts the closing NUL: a text that expands to "C:\a" gives n = 5 and is cut to 4
        // units. 0 is a failure, and an n beyond the buffer means that the result did not fit; in
        // both cases the text is kept with its variables unexpanded.
        if (n > 0 && n <= expanded.size())
            expanded.resize(n - 1);
        else
            expanded = text;
        out = WideToUTF8(expanded);
    } else if (type == REG_SZ || type == REG_MULTI_SZ) {
        out = WideToUTF8(TextOf(data));
    }
    return true;
}

bool ReadDWord(HKEY root, const char* keyPath, const char* valueName, u32* out)
{
    if (out)
        *out = 0;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!ReadValue(root, keyPath, valueName, type, data))
        return false;
    // A value shorter than 4 bytes fills just the first ones, and the zero set above supplies the
    // rest: on a little-endian machine the single byte 5 reads as 5. A null out turns the call
    // into a test whether the value can be read.
    if (out)
        std::memcpy(out, data.data(), std::min<size_t>(data.size(), 4));
    return true;
}

bool ReadBinary(HKEY root, const char* keyPath, const char* valueName, void* buffer, u32 size)
{
    if (buffer)
        std::memset(buffer, 0, size);
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    if (!ReadValue(root, keyPath, valueName, type, data))
        return false;
    // A longer value is cut without a sign of it: of 12 bytes a buffer of 8 gets the first 8, and
    // the result is still true. A shorter one leaves zeros behind it.
    if (buffer)
        std::memcpy(buffer, data.data(), std::min<size_t>(data.size(), size));
    return true;
}

bool WriteString(HKEY root, const char* keyPath, const char* valueName, const char* text)
{
    Key key;
    if (!key.OpenForWriting(root, keyPath))
        return false;
    std::u16string wide = Key::W(text);
    // The size is in bytes and takes in the closing NUL, which c_str() guarantees behind the text:
    // "abc" is (3 + 1) * 2 = 8.
    DWORD bytes = static_cast<DWORD>((wide.size() + 1) * 2);
    return RegSetValueExW(key.handle, Key::W(valueName).c_str(), 0, REG_SZ,
                          reinterpret_cast<const BYTE*>(wide.c_str()), bytes) == ERROR_SUCCESS;
}

bool WriteBinary(HKEY root, const char* keyPath, const char* valueName, const void* data, u32 size)
{
    Key key;
    if (!key.OpenForWriting(root, keyPath))
        return false;
    // The bytes are stored as they stand with nothing added, so ReadBinary with the same size
    // gives them back.
    return RegSetValueExW(key.handle, Key::W(valueName).c_str(), 0, REG_BINARY, static_cast<const BYTE*>(data),
                          size) == ERROR_SUCCESS;
}

bool DeleteValue(HKEY root, const char* keyPath, const char* valueName)
{
    Key key;
    // Opened without creating, so that deleting from a missing key leaves no empty key behind. A
    // missing key or value gives false.
    if (!key.Open(root, keyPath, KEY_SET_VALUE))
        return false;
    return RegDeleteValueW(key.handle, Key::W(valueName).c_str()) == ERROR_SUCCESS;
}

bool DeleteKey(HKEY root, const char* keyPath)
{
    return RegDeleteKeyW(root, Key::W(keyPath).c_str()) == ERROR_SUCCESS;
}

// Opens the parent key, makes a fresh entry below it and then sets the two values; true means that
// both were written. When the second write fails, the new key and the first value stay.
bool WriteUninstallEntry(const char* name, const char* displayName, const char* uninstallCommand)
{
    // One plain key name below "Uninstall": no separators that would reach other keys.
    if (!name || !*name || std::strpbrk(name, "\\/") || std::strcmp(name, "..") == 0 || std::strcmp(name, ".") == 0)
        return false;
    Key versionKey;
    if (!versionKey.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion",
                         KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY))
        return false;
    const Kelb::String subKey = Kelb::String("Uninstall\\") + name;
    // Used for both tries. The disposition tells a key that was made from one that was merely
    // opened, which the return value does not show.
    auto create = [&](Key& key, DWORD& disposition) {
        return RegCreateKeyExW(versionKey.handle, Key::W(subKey.CStr()).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, &key.handle, &disposition) == ERROR_SUCCESS;
    };
    Key entry;
    DWORD disposition = 0;
    if (!create(entry, disposition))
        return false;
    if (disposition != REG_CREATED_NEW_KEY) {
        // An earlier entry goes whole, with its values.
        RegCloseKey(entry.handle);
        // Null again before the second try: should that one fail, the destructor would otherwise
        // close the same handle twice.
        entry.handle = nullptr;
        // The result is not needed: a key that could not be deleted, such as one with sub-keys, is
        // merely opened by the next create, and its disposition then ends the function before
        // anything is written among old values.
        RegDeleteKeyW(versionKey.handle, Key::W(subKey.CStr()).c_str());
        if (!create(entry, disposition) || disposition != REG_CREATED_NEW_KEY)
            return false;
    }
    const char* display = displayName ? displayName : "";
    const char* command = uninstallCommand ? uninstallCommand : "";
    return RegSetValueExA(entry.handle, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(display),
                          static_cast<DWORD>(std::strlen(display))) == ERROR_SUCCESS &&
           RegSetValueExA(entry.handle, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                          static_cast<DWORD>(std::strlen(command))) == ERROR_SUCCESS;
}

// Takes both counts from a single query, without listing anything. A key whose counts cannot be
// had gives true as well, so true is no proof that the key exists.
bool IsKeyEmpty(HKEY root, const char* keyPath)
{
    Key key;
    if (!key.Open(root, keyPath, KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE))
        return true;
    DWORD subKeys = 0, values = 0;
    if (RegQueryInfoKeyW(key.handle, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS)
        return true;
    return subKeys == 0 && values == 0;
}

namespace {

// A counter's value as ReadString would give it: its decimal text, 0 for a value of no text type.
// A text beyond 32 bits reads as the nearest end of the range.
i32 CounterValue(const ZizRegValue& value)
{
    if (value.type != REG_SZ && value.type != REG_EXPAND_SZ && value.type != REG_MULTI_SZ)
        return 0;
    // "3000000000" gives 2147483647, which IncrementCounter then leaves as it is instead of
    // wrapping to a negative count.
    return Kelb::Convert::ToI32Clamped(WideToUTF8(TextOf(value.data)));
}

void SetCounter(ZizRegValue& value, i32 n)
{
    const std::u16string text = UTF8ToWide(Kelb::Convert::ToString(n));
    value.type = REG_SZ;
    // One unit more than the text, to store the closing NUL: 12 becomes 3 units, that is 6 bytes.
    value.data.assign(reinterpret_cast<const BYTE*>(text.c_str()),
                      reinterpret_cast<const BYTE*>(text.c_str() + text.size() + 1));
}

} // namespace

// Each counter change is one read-modify-write of the store, so that programs counting at once
// each count.
i32 IncrementCounter(const char* appName, const char* valueName, bool perUser)
{
    // Written under the root that was asked for, all users included.
    Key key;
    if (!key.OpenForWriting(CounterRoot(perUser), CounterKey(appName).CStr())) {
        DebugLog("Win::Registry::IncrementCounter cannot open the key of %s", valueName ? valueName : "");
        return 0;
    }
    // The count for a value that is not found. The callback changes it by reference, so after a
    // successful update it is the number that was stored.
    i32 n = 1;
    const LSTATUS status =
        ZizRegUpdateValueW(key.handle, Key::W(valueName).c_str(), false, [&n](ZizRegValue& value) {
            if (value.found) {
                const i32 old = CounterValue(value);
                n = old == INT32_MAX ? old : old + 1; // the largest stays
            }
            SetCounter(value, n);
            return true;
        });
    if (status != ERROR_SUCCESS) {
        // Not counted: no count is given for a write that did not happen.
        DebugLog("Win::Registry::IncrementCounter %s not written (error %ld)", valueName ? valueName : "",
                 static_cast<long>(status));
        return 0;
    }
    return n;
}

// Lowers the count by one and removes the value instead of storing 0: a count of 3 is stored as 2
// with false, a count of 1 goes away with true. False also stands for a write that failed.
bool DecrementCounter(const char* appName, const char* valueName, bool perUser)
{
    Key key;
    // Opened, not created: where there is no key there is no counter, which is the same to the
    // caller as one that has reached 0.
    if (!key.Open(CounterRoot(perUser), CounterKey(appName).CStr(), KEY_SET_VALUE))
        return true;
    // Stays true when the callback finds no value and returns without a change.
    bool reachedZero = true;
    const LSTATUS status =
        ZizRegUpdateValueW(key.handle, Key::W(valueName).c_str(), true, [&reachedZero](ZizRegValue& value) {
            if (!value.found)
                return false; // a value that cannot be read counts as 0
            const i32 n = CounterValue(value);
            // Everything below 2 ends the counter. Besides 1 that is 0, a negative number and a
            // value of no text type, which CounterValue gives as 0; none of them is counted down
            // below 0.
            reachedZero = n < 2;
            if (reachedZero)
                value.remove = true;
            else
                SetCounter(value, n - 1);
            return true;
        });
    if (status != ERROR_SUCCESS) {
        DebugLog("Win::Registry::DecrementCounter %s not written (error %ld)", valueName ? valueName : "",
                 static_cast<long>(status));
        // The old count may still be stored, so the counter is not reported as used up.
        return false;
    }
    return reachedZero;
}

bool IsFileTypeRegistered(const char* extension, const char* typeName)
{
    Kelb::String value;
    if (!ReadString(HKEY_CLASSES_ROOT, extension, nullptr, value))
        return false;
    // The extension's default value must name the document key that RegisterFileType writes: type
    // "Foo" expects "Foo.Document", in upper or lower case.
    Kelb::String expected = Kelb::String(typeName ? typeName : "") + ".Document";
    return Kelb::Path::CompareNoCase(value, expected) == 0;
}

// Makes two linked keys: the extension's default value names the document key, and the document
// key holds the type name, the icon and the open command. IsFileTypeRegistered looks at the first
// link alone.
void RegisterFileType(const char* extension, const char* typeName, const char* icon, const char* openCommand)
{
    Kelb::String document = Kelb::String(typeName ? typeName : "") + ".Document";
    WriteString(HKEY_CLASSES_ROOT, extension, nullptr, document.CStr());
    WriteString(HKEY_CLASSES_ROOT, document.CStr(), nullptr, typeName);
    WriteString(HKEY_CLASSES_ROOT, (document + "\\DefaultIcon").CStr(), nullptr, icon);
    WriteString(HKEY_CLASSES_ROOT, (document + "\\shell\\open\\command").CStr(), nullptr, openCommand);
}

// Deletes the extension's key only while it still names this type, so that an extension taken over
// by another program stays. The document key with its icon and command is left in place.
bool UnregisterFileType(const char* extension, const char* typeName)
{
    if (!IsFileTypeRegistered(extension, typeName))
        return false;
    return DeleteKey(HKEY_CLASSES_ROOT, extension);
}

} // namespace Win::Registry

namespace Win::Util {

Kelb::String ShellFolderPath(const Kelb::String& name, bool perUser)
{
    Kelb::String value = perUser ? name : Kelb::String("Common ") + name;
    Kelb::String path;
    // The result is not needed, because ReadString empties path first and a failure leaves it so.
    Win::Registry::ReadString(perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, Win::Registry::kShellFolders,
                              value.CStr(), path);
    return path;
}

Kelb::String ProgramsFolderPath(bool perUser)
{
    return ShellFolderPath("Programs", perUser);
}

bool CreateProgramsSubFolder(const Kelb::String& name, bool perUser)
{
    Kelb::String folder = ProgramsFolderPath(perUser) + "\\" + name;
    // A folder that is there already is a success, so the call can be repeated.
    if (DirectoryExists(folder))
        return true;
    return CreateSubDir(folder, Kelb::Path::kSeparators);
}

Kelb::String CurrentVersionPath(const Kelb::String& valueName)
{
    Kelb::String path;
    // ReadString also gives true for a value of no text type, so the length is tested too and an
    // empty path never gets a separator.
    if (!Win::Registry::ReadString(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion",
                                   valueName.CStr(), path) ||
        !path.Length())
        return Kelb::String();
    return Kelb::Path::AddSeparator(path, Kelb::Path::kSeparators);
}

} // namespace Win::Util

namespace Win::Util {

namespace {

// A value of a desktop entry: one line of UTF-8; backslashes and tabs escaped. The format has
// no escape for NUL and the other control characters, nor for bytes that are not UTF-8: a text
// with one is refused.
bool IsUTF8(const Kelb::String& text)
{
    // Goes to UTF-16 and back and compares: malformed bytes have no UTF-16 form of their own, so
    // they do not come back as they were.
    if (Kelb::Convert::WideToUTF8(Kelb::Convert::UTF8ToWide(text)) == text)
        return true;
    DebugLog("CreateShortcut %s is not UTF-8; no desktop entry is made", text.CStr());
    return false;
}

// Fills out while it checks, so after false it may hold the beginning of the text and must not be
// used.
bool EntryValue(const std::string& text, std::string& out)
{
    out.clear();
    if (!IsUTF8(Kelb::String(text.data(), u32(text.size()))))
        return false;
    for (const char c : text) {
        // A tab (9) lies below 0x20 and must be tested before that range. The cast there matters
        // where char is signed: the byte 0xC3 of a longer UTF-8 sequence would be -61 and be
        // refused as a control character.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (u8(c) < 0x20 || u8(c) == 0x7F)
            return false;
        else
            out += c;
    }
    return true;
}

bool HasNul(const Kelb::String& text)
{
    // Searches the full length, since functions such as strpbrk stop at the very NUL that is
    // looked for.
    return std::memchr(text.CStr(), 0, text.Length()) != nullptr;
}

// One word of Exec: quoted, with the characters that keep a meaning inside quotes
// escaped, and "%" doubled (field codes).
std::string Quoted(const std::string& word)
{
    std::string out = "\"";
    for (char c : word) {
        // Adds the backslash, and below it the extra "%", in front of the character, which follows
        // in either case: a$5% becomes "a\$5%%" with its quotes.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

// Turns each backslash into "/". The copy is made by length, so a NUL inside the path is kept and
// later refused by EntryValue instead of cutting the path short.
std::string NativePath(const Kelb::String& path)
{
    std::string out(path.CStr(), path.Length());
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

} // namespace

Kelb::String ShortcutPath(const Kelb::String& folder, const Kelb::String& name)
{
    Kelb::String path = folder;
    // The length is tested first, as Length() - 1 has no character to name in an empty folder. "a"
    // and "b" give "a\b.desktop", "a/" and "b" give "a/b.desktop", and an empty folder gives the
    // bare file name.
    if (path.Length() && path[path.Length() - 1] != '\\' && path[path.Length() - 1] != '/')
        path += "\\";
    return path + name + ".desktop";
}

// Checks the texts and builds the whole entry in memory before its last line writes anything, so a
// refused text leaves an existing entry untouched.
bool CreateShortcut(const Kelb::String& folder, const Kelb::String& name, const Kelb::String& target,
                    const Kelb::String& icon, i32 iconIndex, const Kelb::String& arguments)
{
    (void)iconIndex; // a desktop entry names one icon file
    // The folder and the arguments are not written as they are: a NUL would cut them short.
    if (!folder.Length() || !name.Length() || !target.Length() || std::strpbrk(name.CStr(), "\\/") ||
        HasNul(folder) || HasNul(arguments) || !IsUTF8(arguments))
        return false;
    std::string title, exec, path, iconText;
    const std::string program = NativePath(target);
    const size_t slash = program.rfind('/');
    // The program and each argument (split as a command line is) as a quoted word.
    std::string command = Quoted(program);
    int count = 0;
    const std::u16string line = Win::Registry::UTF8ToWide(arguments);
    if (LPWSTR* words = CommandLineToArgvW(reinterpret_cast<LPCWSTR>(line.c_str()), &count)) {
        // Splitting and quoting again keeps the word boundaries: the arguments -f "my file" are
        // the two words -f and my file, and are written as "-f" "my file".
        for (int i = 0; i < count; ++i) {
            const Kelb::String word = Win::Registry::WideToUTF8(words[i]);
            command += " " + Quoted(std::string(word.CStr(), word.Length()));
        }
        // The words lie in the same allocation as the array, so this one call frees them all and
        // must come after the last use of words[i].
        LocalFree(words);
    }
    // A program without a slash gives no folder and so no Path line, "/app" gives "/", and
    // "/opt/x/app" gives "/opt/x".
    const std::string folderOfProgram = slash == std::string::npos ? "" : slash == 0 ? "/" : program.substr(0, slash);
    // The command is escaped a second time here, since Exec has its own quoting inside the escapes
    // of an entry's value: a "$" becomes "\$" in Quoted and "\\$" in the file.
    if (!EntryValue(std::string(name.CStr(), name.Length()), title) || !EntryValue(NativePath(icon), iconText) ||
        !EntryValue(folderOfProgram, path) || !EntryValue(command, exec))
        return false;
    // Each text has passed EntryValue and so holds no line break with which it could begin a line
    // of its own.
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + title + "\nExec=" + exec + "\n";
    if (path.size())
        text += "Path=" + path + "\n";
    if (iconText.size())
        text += "Icon=" + iconText + "\n";
    text += "Terminal=false\n";

    // The new entry replaces the old one only once it is whole, and may be run (desktop
    // entries are started only then).
    return Kelb::IO::SaveFile(ShortcutPath(folder, name), text.data(), u32(text.size()), 0755);
}

bool CreateDesktopShortcut(const Kelb::String& name, const Kelb::String& target, const Kelb::String& icon,
                           i32 iconIndex, bool perUser)
{
    Kelb::String folder;
    if (!Win::Registry::ReadString(perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, Win::Registry::kShellFolders,
                                   "Desktop", folder) ||
        !folder.Length())
        return false;
    // The registry may name a folder that does not exist yet. The result is not looked at; the
    // answer comes from CreateShortcut.
    CreateSubDir(folder, Kelb::Path::kSeparators);
    return CreateShortcut(folder, name, target, icon, iconIndex, Kelb::String());
}

bool CreateProgramsShortcut(const Kelb::String& name, const Kelb::String& target, const Kelb::String& arguments,
                            const Kelb::String& icon, i32 iconIndex, bool perUser)
{
    Kelb::String folder;
    // Reads the same value as ProgramsFolderPath, but a folder that cannot be read ends the call
    // here, before anything is created.
    if (!Win::Registry::ReadString(perUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, Win::Registry::kShellFolders,
                                   perUser ? "Programs" : "Common Programs", folder) ||
        !folder.Length())
        return false;
    CreateSubDir(folder, Kelb::Path::kSeparators);
    // The arguments stand before the icon in this function and last in CreateShortcut. Both are
    // strings, so the compiler would not notice a swap.
    return CreateShortcut(folder, name, target, icon, iconIndex, arguments);
}

} // namespace Win::Util
