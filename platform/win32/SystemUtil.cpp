/*
 * Offers resources read from files, child processes, waits that keep messages flowing, window
 * titles and the default browser. Text tables, binary resources and settings files are all read by
 * ReadWholeFile, which bounds their size; binary resources then stay in a map behind a mutex until
 * the program ends. The two waiting functions poll with PumpWaiting between short sleeps, and both
 * ways of running a program go through Start, which takes the program and its folder from the
 * command line with SplitProgram. DefaultBrowser walks the XDG settings and checks each entry it
 * finds against the installed ones.
 */
#include "platform/win32/SystemUtil.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "foundation/ByteBuffer.h"
#include "foundation/Convert.h"
#include "foundation/DebugLog.h"
#include "foundation/FileStream.h"
#include "foundation/FileUtil.h"
#include "foundation/Path.h"
#include "platform/win32/Registry.h"

namespace Win::Util {

namespace {

// Resource files are small; anything larger is not read.
constexpr u64 kMaxResourceFile = u64(16) << 20;

// The whole of a file through the file functions: a pipe is refused at its open, and as many
// bytes are read as the file's size says, so a device (size 0) gives none and never holds.
bool ReadWholeFile(const Kelb::String& path, ByteBuffer& out, u64 limit = kMaxResourceFile)
{
    Kelb::IO::FileStream file(path, kStreamRead);
    if (!file.IsGood())
        return false;
    const u64 size = file.GetSize();
    // Tested before the buffer is allocated. The limits in use, 16 MiB and 1 MiB, also keep the
    // u32 casts below from cutting the size.
    if (size > limit) {
        DebugLog("File %s is too large (%llu bytes)", path.CStr(), static_cast<unsigned long long>(size));
        return false;
    }
    std::string bytes(size_t(size), '\0');
    // A short read is a failure, and out is assigned only after it, so out changes just when the
    // whole file has come in.
    if (size && file.ReadBlock(bytes.data(), u32(size)) != size)
        return false;
    out.Assign(bytes.data(), u32(bytes.size()));
    return true;
}

// The name becomes one component of a path, so separators, a drive's colon, "." and "..", which
// would lead to another folder, are refused along with null and empty names.
bool PlainName(const char* name)
{
    return name && *name && std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 &&
           !std::strpbrk(name, "\\/:");
}

// "\n", "\t" and "\\" in a table's text.
Kelb::String Unescape(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            out += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            out += text[i];
        }
    }
    return Kelb::String(out.c_str(), u32(out.size()));
}

// One pass over the waiting messages; false when the wait must end (quit, or the end
// of the session when endSessionEnds). A WM_QUIT is posted again.
bool PumpWaiting(bool& quit, bool endSessionEnds)
{
    MSG msg {};
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // This loop has taken the message away from the program's main loop, which needs it to
            // end as well.
            PostQuitMessage(int(msg.wParam));
            quit = true;
            return false;
        }
        // A WM_ENDSESSION with a wParam of 0 says that the session goes on after all, and is
        // dispatched like other messages.
        if (endSessionEnds && msg.message == WM_ENDSESSION && msg.wParam) {
            return false;
        }
        // A message that a filter hook has handled must be neither translated nor dispatched.
        if (CallMsgFilterA(&msg, -1))
            continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return true;
}

bool Start(const char* commandLine, DWORD flags, PROCESS_INFORMATION& info)
{
    if (!commandLine || !*commandLine)
        return false;
    Kelb::String program, folder;
    // With the program named apart, CreateProcessW does not try out several ends of an unquoted
    // path with spaces.
    SplitProgram(commandLine, program, folder);
    if (!program.Length())
        return false;
    // Given exactly or not at all: a text that is not UTF-8 would start another program.
    std::u16string line, wideProgram, wideFolder;
    if (!Kelb::Convert::UTF8ToWideExact(commandLine, line) || !Kelb::Convert::UTF8ToWideExact(program, wideProgram) ||
        !Kelb::Convert::UTF8ToWideExact(folder, wideFolder)) {
        DebugLog("Win::Util::RunProcess the command line is not UTF-8; no program is started");
        return false;
    }
    STARTUPINFOW startup {};
    startup.cb = sizeof(startup);
    // CreateProcessW may write into the command line, so it gets the local copy. The program
    // starts in its own folder, or in the current one when it is named without a path. On success
    // info holds two handles that the caller must close.
    return CreateProcessW(reinterpret_cast<LPCWSTR>(wideProgram.c_str()), reinterpret_cast<LPWSTR>(line.data()),
                          nullptr, nullptr, FALSE, flags, nullptr,
                          folder.Length() ? reinterpret_cast<LPCWSTR>(wideFolder.c_str()) : nullptr, &startup,
                          &info) != FALSE;
}

BOOL CollectWindowProc(HWND hwnd, LPARAM user)
{
    // user carries the address of the caller's vector through EnumWindows; the TRUE below asks for
    // the next window.
    reinterpret_cast<std::vector<HWND>*>(user)->push_back(hwnd);
    return TRUE;
}

} // namespace

Kelb::String LoadResourceStringFrom(const Kelb::String& folder, u32 id, u16 language)
{
    // Language 0x0409 gives "strings.0409.txt"; 0 stands for no language and gives "strings.txt".
    char name[32];
    if (language)
        std::snprintf(name, sizeof(name), "strings.%04x.txt", unsigned(language));
    else
        std::snprintf(name, sizeof(name), "strings.txt");
    ByteBuffer bytes;
    if (!ReadWholeFile(Kelb::Path::Append(folder, name, "\\/"), bytes))
        return Kelb::String();
    const std::string text(reinterpret_cast<const char*>(bytes.Data()), bytes.Size());
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos || equals == 0)
            continue;
        const std::string key = line.substr(0, equals);
        // Ten digits are enough for the largest u32, 4294967295, and keep std::stoull from
        // throwing on an overflow. The comparison below is made in 64 bits, so 4294967297 is not
        // taken for id 1.
        if (key.find_first_not_of("0123456789") != std::string::npos || key.size() > 10)
            continue;
        // The first line with the id wins. Its text starts behind the first "=" and may hold more
        // of them.
        if (std::stoull(key) == id)
            return Unescape(line.substr(equals + 1));
    }
    return Kelb::String();
}

Kelb::String LoadResourceStringLang(u32 id, u16 language)
{
    return LoadResourceStringFrom(AppPath(), id, language);
}

Kelb::String LoadResourceString(u32 id)
{
    Kelb::String text = LoadResourceStringLang(id, GetUserDefaultLangID());
    // A table that is missing, lacks the id or has an empty text for it gives way to the table
    // without a language.
    return text.Length() ? text : LoadResourceStringLang(id, 0);
}

MemoryStream OpenResourceStreamFrom(const Kelb::String& folder, const char* name, const char* type)
{
    // A small number passed in place of a pointer names the resource by number: 101 looks for a
    // file called "101".
    std::string nameText = IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<ULONG_PTR>(name))
                                                : std::string(name ? name : "");
    if (!PlainName(nameText.c_str()) || !PlainName(type))
        return MemoryStream();
    const Kelb::String path =
        Kelb::Path::Append(Kelb::Path::Append(Kelb::Path::Append(folder, "resources", "\\/"), type, "\\/"),
                           nameText.c_str(), "\\/");
    // Loaded once and kept, as a module keeps its resources.
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<ByteBuffer>> loaded;
    // Held while the file is read too, so that two threads asking for the same resource load it
    // once. Entries are not erased from the map, and a buffer therefore stays at its address after
    // the call.
    std::lock_guard<std::mutex> guard(lock);
    auto found = loaded.find(path.CStr());
    if (found == loaded.end()) {
        auto bytes = std::make_unique<ByteBuffer>();
        // A failed load is not kept, so the next call tries the file again.
        if (!ReadWholeFile(path, *bytes))
            return MemoryStream();
        found = loaded.emplace(path.CStr(), std::move(bytes)).first;
    }
    return MemoryStream(static_cast<const ByteBuffer&>(*found->second), kStreamRead);
}

MemoryStream OpenResourceStream(HMODULE, const char* name, const char* type)
{
    return OpenResourceStreamFrom(AppPath(), name, type);
}

bool WaitWithMessages(u32 milliseconds)
{
    const DWORD start = GetTickCount();
    for (;;) {
        bool quit = false;
        // With the session flag off, false can come from WM_QUIT alone, so quit need not be looked
        // at.
        if (!PumpWaiting(quit, false))
            return false;
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it is 32.
        const DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds)
            return true;
        // The last sleep is cut to what is left: after 47 of 50 milliseconds it is 3, not 10.
        Sleep(std::min<DWORD>(10, milliseconds - elapsed));
    }
}

void SplitProgram(const Kelb::String& commandLine, Kelb::String& program, Kelb::String& folder)
{
    const std::string line(commandLine.CStr(), commandLine.Length());
    std::string name;
    // A quoted name runs to the next quote, or to the end of the line when there is none; an
    // unquoted one ends at the first space. "C:\My App\a.exe" -x in quotes gives that path as the
    // program and C:\My App as its folder.
    if (!line.empty() && line[0] == '"') {
        const size_t close = line.find('"', 1);
        name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else {
        name = line.substr(0, line.find(' '));
    }
    program = Kelb::String(name.c_str(), u32(name.size()));
    const size_t separator = name.find_last_of("\\/");
    if (separator == std::string::npos) {
        folder = Kelb::String();
        return;
    }
    std::string dir = name.substr(0, separator + 1);
    // The folder without its last separator, except for a root ("/", "C:\").
    if (dir.size() > 1 && !(dir.size() == 3 && dir[1] == ':'))
        dir.pop_back();
    folder = Kelb::String(dir.c_str(), u32(dir.size()));
}

bool RunProcess(const char* commandLine, u16)
{
    PROCESS_INFORMATION info {};
    if (!Start(commandLine, 0, info))
        return false;
    // Closing the handles does not end the program, it only lets go of it.
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return true;
}

bool RunProcessAndWait(const char* commandLine, i32* exitCode, u16)
{
    PROCESS_INFORMATION info {};
    if (!Start(commandLine, CREATE_NEW_PROCESS_GROUP, info))
        return false;
    // Messages are taken without blocking, so the wait ends when the program does even
    // when no message comes.
    DWORD code = STILL_ACTIVE;
    for (;;) {
        bool quit = false;
        // Only the end of the session breaks off the wait. After a WM_QUIT, which has been posted
        // again, the loop goes on until the program has ended.
        if (!PumpWaiting(quit, true) && !quit)
            break;
        if (!GetExitCodeProcess(info.hProcess, &code) || code != STILL_ACTIVE)
            break;
        Sleep(20);
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    // When the session ended first, code is still STILL_ACTIVE (259) and is handed out as such;
    // the true below says that the program was started.
    if (exitCode)
        *exitCode = i32(code);
    return true;
}

void ListTopLevelWindows(std::vector<HWND>& windows)
{
    EnumWindows(&CollectWindowProc, reinterpret_cast<LPARAM>(&windows));
}

Kelb::String WindowText(HWND hwnd)
{
    // The numbers come from the other window's procedure and are not relied on: a negative length
    // becomes 0.
    const LRESULT length = std::clamp<LRESULT>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0), 0, INT32_MAX - 1);
    std::u16string text(size_t(length) + 1, u'\0');
    const LRESULT n = SendMessageW(hwnd, WM_GETTEXT, WPARAM(text.size()), reinterpret_cast<LPARAM>(text.data()));
    // WM_GETTEXT is given the size with the closing NUL but returns the length without it, so this
    // drops the NUL and whatever the text did not fill.
    text.resize(size_t(std::clamp<LRESULT>(n, 0, length)));
    return Kelb::Convert::WideToUTF8(text);
}

HWND FindWindowByTitle(const Kelb::String& text)
{
    std::vector<HWND> windows;
    ListTopLevelWindows(windows);
    for (HWND hwnd : windows) {
        // A part of the title is enough and case matters. An empty text matches the first window
        // listed.
        if (std::strstr(WindowText(hwnd).CStr(), text.CStr()))
            return hwnd;
    }
    return nullptr;
}

bool IsAdministrator()
{
    // The effective user id counts, not the real one, as it decides what the process may do; 0 is
    // root.
    return geteuid() == 0;
}

i32 InternetExplorerVersion()
{
    const char* const key = "SOFTWARE\\Microsoft\\Internet Explorer";
    Kelb::String text;
    if (Win::Registry::ReadString(HKEY_LOCAL_MACHINE, key, "Version", text) && text.Length() && std::isdigit(u8(text[0])))
        return Kelb::Convert::ToI32Clamped(text);
    // Asked only when "Version" gives no text that begins with a digit. Its codes are mapped to
    // versions below, and one that is not listed gives 0, like a missing value.
    if (!Win::Registry::ReadString(HKEY_LOCAL_MACHINE, key, "IVer", text) || !text.Length())
        return 0;
    switch (Kelb::Convert::ToI32Clamped(text)) {
    case 100: return 1;
    case 101:
    case 102: return 2;
    case 103: return 3;
    default: return 0;
    }
}

namespace {

std::vector<std::string> SplitList(const char* text, const char* fallback)
{
    std::vector<std::string> out;
    // A variable that is set but empty counts as unset and takes the fallback.
    const std::string list = text && *text ? text : fallback;
    size_t at = 0;
    while (at <= list.size()) {
        // After the last ":" find gives npos, which min turns into the end of the list; the step
        // to end + 1 then ends the loop. Empty parts are left out, so "a::b" gives a and b.
        const size_t end = std::min(list.find(':', at), list.size());
        if (end > at)
            out.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

std::string UserFolder(const char* variable, const char* belowHome)
{
    const char* value = std::getenv(variable);
    // A relative path is ignored, as the XDG rules ask, and the folder below home is used instead.
    if (value && value[0] == '/')
        return value;
    const std::string home = ZizHomeFolder();
    return home.empty() ? home : home + belowHome; // no home folder: none below it
}

// The desktop entries a mimeapps.list names for type among its default applications, in order.
std::vector<std::string> DefaultsOf(const std::string& file, const std::string& type)
{
    std::vector<std::string> entries;
    // Settings files are small; anything larger is not read, nor what is no regular file.
    ByteBuffer bytes;
    if (!ReadWholeFile(Kelb::String(file.c_str(), u32(file.size())), bytes, u64(1) << 20))
        return entries;
    std::istringstream in(std::string(reinterpret_cast<const char*>(bytes.Data()), bytes.Size()));
    std::string line;
    bool defaults = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '[') {
            // Set anew at each group heading, so the same type named in another group is not taken
            // for a default.
            defaults = line == "[Default Applications]";
            continue;
        }
        const size_t equals = line.find('=');
        if (!defaults || equals == std::string::npos)
            continue;
        std::string name = line.substr(0, equals);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        if (name != type)
            continue;
        const std::string value = line.substr(equals + 1);
        for (size_t at = 0; at < value.size();) {
            const size_t end = std::min(value.find(';', at), value.size());
            std::string entry = value.substr(at, end - at);
            // When a part is all blanks, the first erase gets npos and empties it; the second then
            // gets npos + 1, which is 0, and finds nothing to erase.
            entry.erase(0, entry.find_first_not_of(' '));
            entry.erase(entry.find_last_not_of(' ') + 1);
            if (!entry.empty())
                entries.push_back(entry);
            at = end + 1;
        }
        // The first line for the type decides, even when its list is empty.
        return entries;
    }
    return entries;
}

// Whether the desktop entry id is installed below an applications folder; an id names the
// entry's sub-folders with "-" ("vendor-web.desktop" may be "vendor/web.desktop").
bool InstalledBelow(const std::filesystem::path& folder, const std::string& id)
{
    // With an error code the file checks answer false for a missing or unreadable folder instead
    // of throwing.
    std::error_code error;
    if (std::filesystem::is_regular_file(folder / id, error))
        return true;
    // Each "-" is tried as the end of a folder name, and the call does the same for the rest:
    // "a-b-c.desktop" is looked for as "b-c.desktop" in "a", then as "c.desktop" in "a-b".
    for (size_t dash = id.find('-'); dash != std::string::npos; dash = id.find('-', dash + 1)) {
        const std::filesystem::path sub = folder / id.substr(0, dash);
        if (std::filesystem::is_directory(sub, error) && InstalledBelow(sub, id.substr(dash + 1)))
            return true;
    }
    return false;
}

bool Installed(const std::vector<std::string>& applications, const std::string& id)
{
    // An id is a name and not a path; sub-folders are reached through "-" alone.
    if (id.find('/') != std::string::npos || id == "." || id == "..")
        return false;
    return std::any_of(applications.begin(), applications.end(),
                       [&](const std::string& folder) { return InstalledBelow(folder, id); });
}

} // namespace

Kelb::String DefaultBrowser()
{
    // The folders in the order of the XDG settings: the user's, then the system's; in each the
    // lists of the running desktops first.
    std::vector<std::string> applications;
    if (const std::string data = UserFolder("XDG_DATA_HOME", "/.local/share"); !data.empty())
        applications.push_back(data + "/applications");
    for (const std::string& folder : SplitList(std::getenv("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        applications.push_back(folder + "/applications");
    std::vector<std::string> folders;
    if (const std::string config = UserFolder("XDG_CONFIG_HOME", "/.config"); !config.empty())
        folders.push_back(config);
    for (const std::string& folder : SplitList(std::getenv("XDG_CONFIG_DIRS"), "/etc/xdg"))
        folders.push_back(folder);
    // Lists may lie in the applications folders as well; these come last, after the settings
    // folders of user and system.
    folders.insert(folders.end(), applications.begin(), applications.end());
    std::vector<std::string> names;
    // The desktops "ubuntu:GNOME" give "ubuntu-mimeapps.list" and "gnome-mimeapps.list", in that
    // order and before the plain list.
    for (std::string desktop : SplitList(std::getenv("XDG_CURRENT_DESKTOP"), "")) {
        std::transform(desktop.begin(), desktop.end(), desktop.begin(), [](char c) { return char(std::tolower(u8(c))); });
        names.push_back(desktop + "-mimeapps.list");
    }
    names.push_back("mimeapps.list");
    // The first entry that is installed; one that is not gives way to the next, also to those
    // of the lists after.
    for (const std::string& folder : folders) {
        // The lists of one folder are all tried before the next folder, so the user's plain list
        // goes before a desktop's own list of the system.
        for (const std::string& name : names) {
            for (const std::string& entry : DefaultsOf(folder + "/" + name, "x-scheme-handler/http")) {
                if (Installed(applications, entry))
                    return Kelb::String(entry.c_str(), u32(entry.size()));
            }
        }
    }
    return Kelb::String();
}

} // namespace Win::Util
