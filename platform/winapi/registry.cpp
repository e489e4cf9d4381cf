// The registry: typed values under keys, in one file of the user's config folder.
//
// File: a first line "zizreg 1", then one line per key ("k <path>") followed by
// its values ("v <type> <name> <data>"); paths, names and data are hex-coded.
// The file is replaced as a whole (ZizSaveFile). Programs share it: each change is
// made on the file's present state, under a lock waited for a bounded time, and what
// others wrote is read again when the file has changed. A file of another form (another
// header, lines ended with CR LF, larger than the reader takes, a line it cannot take) is
// read as far as it can be, but never written over.
#include "counters.h"
#include "file_place.h"
#include "text_util.h"
#include "winapi/errors.h"
#include "winapi/files.h"
#include "winapi/handles.h"
#include "winapi/registry.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

namespace winapi::detail {
std::uint64_t subKeyCompares = 0;
} // namespace winapi::detail

namespace {

// The limits of the store, one set for the file's writer and its reader: a change that
// would give a file the reader does not take whole is refused before the file is replaced.
constexpr std::size_t kMaxValue = 1 << 20;   // bytes of one value's data
constexpr std::size_t kMaxPath = 1024;       // bytes of a key's path or a value's name
constexpr std::size_t kMaxEntries = 1 << 16; // keys and values together
constexpr std::size_t kMaxFile = 16 << 20;   // bytes of the file, hex coding included
// How long a change waits for the store's lock before it fails.
constexpr auto kLockWait = std::chrono::milliseconds(1500);
const char* kShellFolders = "software\\microsoft\\windows\\currentversion\\explorer\\shell folders";

struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

struct Key {
    std::string path; // as first written, e.g. "HKEY_CURRENT_USER\Software\Kelb Games"
    std::map<std::string, Value> values; // by lower-case name
};

struct OpenKey {
    std::string path; // lower case
};

// Which file a path named when it was looked at: a replaced file is another one.
struct FileState {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified {};

    bool operator==(const FileState& o) const
    {
        return exists == o.exists && device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileState StateOf(const struct stat& st)
{
    return {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

struct Store {
    std::recursive_mutex lock;
    std::timed_mutex writing; // this program's changes, one at a time
    std::string file; // the file loaded last
    FileState seen;   // that file as last read or written
    bool writable = true; // that file may be replaced: it was read and is of our form
    std::map<std::string, Key> keys; // by lower-case path
    std::map<HKEY, std::unique_ptr<OpenKey>> open;
};

// Both locks are held across fork, so a child never inherits one taken by a thread it does not
// have. The child makes them anew: a recursive lock cannot be released there, as its owner is
// the parent's thread.
Store& TheStore()
{
    static Store* s = [] {
        auto* made = new Store;
        pthread_atfork([] { TheStore().writing.lock(); TheStore().lock.lock(); },
                       [] { TheStore().lock.unlock(); TheStore().writing.unlock(); },
                       [] {
                           new (&TheStore().lock) std::recursive_mutex;
                           new (&TheStore().writing) std::timed_mutex;
                       });
        return made;
    }();
    return *s;
}

std::string Lower(std::string s)
{
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    return s;
}

// Appends the bytes hex-coded ("-" for none).
void AppendHex(std::string& out, const void* data, std::size_t n)
{
    static const char* digits = "0123456789abcdef";
    if (!n) {
        out += '-';
        return;
    }
    const std::size_t at = out.size();
    out.resize(at + 2 * n);
    char* to = out.data() + at;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) {
        *to++ = digits[p[i] >> 4];
        *to++ = digits[p[i] & 15];
    }
}

// The bytes of a hex-coded word (a string or a byte vector); false when it is not one or
// holds more than limit bytes.
template <class Bytes>
bool Unhex(std::string_view s, Bytes& out, std::size_t limit)
{
    out.clear();
    if (s == "-") return true;
    if (s.size() % 2 || s.size() / 2 > limit) return false;
    out.resize(s.size() / 2);
    auto* to = out.data();
    const char* from = s.data();
    for (std::size_t i = 0; i < out.size(); ++i, from += 2) {
        int v = 0;
        for (const char c : {from[0], from[1]}) {
            const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (d < 0) return false;
            v = v * 16 + d;
        }
        to[i] = static_cast<std::remove_reference_t<decltype(*to)>>(v);
    }
    return true;
}

// A decimal DWORD, the whole word.
bool Number(std::string_view word, DWORD& out)
{
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), out);
    return error == std::errc() && end == word.data() + word.size();
}

// The words of a line, split at blanks.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    for (std::size_t at = line.find_first_not_of(' '); at != std::string_view::npos;
         at = line.find_first_not_of(' ', at)) {
        const std::size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// The store's file in the user's config folder ($XDG_CONFIG_HOME, else ~/.config, the home
// folder from $HOME or the password database as for every folder of the user); empty when the
// user has no home folder, never one in a folder that every user may write.
std::string StoreFile()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && *config == '/') {
        base = config;
    } else {
        const std::string home = ZizHomeFolder();
        if (home.empty()) return {};
        base = home + "/.config";
    }
    return base + "/Kelb Games/registry";
}

// The keys and values of the file's text. A line that breaks a limit or cannot be read is
// skipped with the values of a key that cannot be read; the rest is kept. False when the
// text is not of the form this program writes (another first line, lines ended with CR LF)
// or was not taken whole (a line skipped), so that no change drops what was skipped.
bool Parse(const std::string& file, const std::string& text, std::map<std::string, Key>& keys)
{
    keys.clear();
    if (text.empty()) return true;
    std::size_t at = text.find('\n');
    const bool crlf = text.find('\r') != std::string::npos;
    std::string_view first = std::string_view(text).substr(0, at);
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    if (first != "zizreg 1") {
        std::fprintf(stderr, "winapi: registry file %s is not of this program's form; it is not read or written\n",
                     file.c_str());
        return false;
    }
    Key* current = nullptr;
    std::size_t entries = 0, bad = 0, over = 0;
    while (at != std::string::npos && at + 1 < text.size()) {
        const std::size_t end = text.find('\n', at + 1);
        std::string_view line =
            std::string_view(text).substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        at = end;
        const std::vector<std::string_view> words = Words(line);
        if (words.size() == 2 && words[0] == "k") {
            current = nullptr;
            std::string path;
            if (!Unhex(words[1], path, kMaxPath) || path.empty()) {
                ++bad;
            } else if (!keys.count(Lower(path)) && ++entries > kMaxEntries) {
                ++over;
            } else {
                current = &keys[Lower(path)];
                current->path = path;
            }
            continue;
        }
        std::string name;
        Value v;
        if (words.size() == 4 && words[0] == "v" && current && Number(words[1], v.type) &&
            Unhex(words[2], name, kMaxPath) && Unhex(words[3], v.data, kMaxValue)) {
            if (!current->values.count(Lower(name)) && ++entries > kMaxEntries) {
                ++over;
                continue;
            }
            v.name = name;
            current->values[Lower(name)] = std::move(v);
            continue;
        }
        if (!words.empty()) {
            ++bad;
            if (words[0] == "k") current = nullptr;
        }
    }
    if (bad)
        std::fprintf(stderr, "winapi: registry file %s: %zu unreadable lines skipped; it is read, not written\n",
                     file.c_str(), bad);
    if (over)
        std::fprintf(stderr, "winapi: registry file %s: %zu entries past the first %zu skipped; it is read, not "
                     "written\n", file.c_str(), over, kMaxEntries);
    if (crlf)
        std::fprintf(stderr, "winapi: registry file %s has lines ended with CR LF; it is read, not written\n",
                     file.c_str());
    return !crlf && !bad && !over;
}

// Takes in the file's present state: always, or when it is another file than the one read
// last. A missing file is an empty store; one that cannot be read leaves the keys as they are
// and gives false, so that no change is written over it; so does one of another form.
bool Refresh(Store& s, bool always)
{
    const std::string file = StoreFile();
    if (file != s.file) {
        s.file = file;
        s.seen = {};
        s.keys.clear();
        always = true;
    }
    if (s.file.empty()) {
        // No home folder: an empty store, which is not written.
        s.seen = {};
        s.keys.clear();
        s.writable = false;
        return false;
    }
    // Links to the file are followed only where the protected-links rule allows, and the file
    // read is the one the walk checked. Not blocking: a pipe in the file's place is not waited on.
    struct stat st;
    const int fd = winapi::detail::OpenNamed(s.file, O_RDONLY | O_NONBLOCK);
    if (fd < 0 && errno == ENOENT) {
        s.seen = {};
        s.keys.clear();
        s.writable = true;
        return true;
    }
    const FileState now = fd >= 0 && fstat(fd, &st) == 0 ? StateOf(st) : FileState {};
    const FileState before = s.seen;
    s.seen = now;
    if (!now.exists || !S_ISREG(st.st_mode)) {
        if (fd >= 0) close(fd);
        // Told once for a file in the way, and whenever the file cannot be opened.
        if (!now.exists || !(now == before))
            std::fprintf(stderr, "winapi: registry file %s cannot be read\n", s.file.c_str());
        s.writable = false;
        return false;
    }
    if (!always && now == before) {
        close(fd);
        return s.writable;
    }
    const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
    std::string text(std::min(size, kMaxFile), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = read(fd, text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    text.resize(got);
    if (size > kMaxFile) {
        // Only whole lines count; the line that the limit cuts is not one.
        text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        std::fprintf(stderr, "winapi: registry file %s is larger than %zu bytes; the rest is ignored, and it is not "
                     "written\n", s.file.c_str(), kMaxFile);
    }
    s.writable = Parse(s.file, text, s.keys) && size <= kMaxFile;
    return s.writable;
}

bool MakeFolders(const std::string& file)
{
    for (std::size_t i = 1; i < file.size(); ++i) {
        if (file[i] != '/') continue;
        std::string dir = file.substr(0, i);
        if (!winapi::detail::MakeFolderNamed(dir, 0700) && errno != EEXIST) return false;
    }
    return true;
}

// The file's text for the keys; false when it breaks a limit of the reader.
bool Encode(const std::map<std::string, Key>& keys, std::string& out)
{
    out = "zizreg 1\n";
    std::size_t entries = 0;
    for (auto& [lower, key] : keys) {
        out += "k ";
        AppendHex(out, key.path.data(), key.path.size());
        out += '\n';
        entries += 1 + key.values.size();
        for (auto& [n, v] : key.values) {
            if (v.name.size() > kMaxPath || v.data.size() > kMaxValue) return false;
            out += "v " + std::to_string(v.type) + " ";
            AppendHex(out, v.name.data(), v.name.size());
            out += ' ';
            AppendHex(out, v.data.data(), v.data.size());
            out += '\n';
            if (out.size() > kMaxFile) return false;
        }
        if (key.path.size() > kMaxPath || entries > kMaxEntries || out.size() > kMaxFile) return false;
    }
    return true;
}

LSTATUS Save(Store& s)
{
    std::string text;
    if (!Encode(s.keys, text)) return ERROR_OUTOFMEMORY; // the store is full
    if (!MakeFolders(s.file)) return ERROR_ACCESS_DENIED;
    if (!ZizSaveFile(s.file, text.data(), text.size(), 0)) {
        std::fprintf(stderr, "winapi: registry file %s cannot be written (%s); the change is not made\n",
                     s.file.c_str(), std::strerror(errno));
        return ERROR_ACCESS_DENIED;
    }
    struct stat st;
    s.seen = winapi::detail::StatNamed(s.file, st) ? StateOf(st) : FileState {};
    return ERROR_SUCCESS;
}

// Held while a change is read, made and written, so that the programs sharing the store take
// turns (the file itself is replaced, so the lock is a file of its own beside it, which holds
// nothing). Waited for kLockWait at most: a program that holds it and stops does not stop us.
// The lock follows no link: one in its place is not ours to follow (it would make or open a
// file where it points) nor to remove (it may be another program's), so no change is made
// while it is there, and that is told with the reason.
class FileLock {
public:
    explicit FileLock(const std::string& file)
    {
        if (file.empty() || !MakeFolders(file)) return;
        const std::string name = file + ".lock";
        fd = winapi::detail::OpenNamed(name, O_RDWR | O_CREAT | O_NONBLOCK, 0600, false);
        struct stat st;
        if (fd < 0 && errno == ELOOP) {
            std::fprintf(stderr, "winapi: registry lock %s is a symbolic link; it is not followed, and no change is "
                         "made while it is there\n", name.c_str());
        } else if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            std::fprintf(stderr, "winapi: registry lock %s is not a regular file; no change is made while it is "
                         "there\n", name.c_str());
            close(fd);
            fd = -1;
        }
        const auto until = std::chrono::steady_clock::now() + kLockWait;
        while (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() >= until) {
                close(fd);
                fd = -1;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    ~FileLock()
    {
        if (fd >= 0) close(fd);
    }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;
    bool Held() const { return fd >= 0; }

private:
    int fd = -1;
};

// One change of the store: made on the file's present state (so that what other programs
// wrote since is kept, and the newest write of a value wins) and written at once. change
// returns its result and whether it changed anything; when the change cannot be written,
// the store is as it was.
// The locks are waited for before the store's own is taken, so that reads in other threads go
// on meanwhile.
template <class F>
LSTATUS Change(F&& change)
{
    Store& s = TheStore();
    const std::string file = StoreFile();
    if (file.empty()) {
        std::fprintf(stderr, "winapi: the user has no home folder, so the registry has no file; the change is not "
                     "made\n");
        return ERROR_ACCESS_DENIED;
    }
    std::unique_lock<std::timed_mutex> writer(s.writing, std::defer_lock);
    if (!writer.try_lock_for(kLockWait)) {
        std::fprintf(stderr, "winapi: registry file %s: another change of this program takes too long; the change "
                     "is not made\n", file.c_str());
        return ERROR_TIMEOUT;
    }
    FileLock turn(file);
    if (!turn.Held()) {
        std::fprintf(stderr, "winapi: registry file %s is locked by another program (or its lock cannot be made); "
                     "the change is not made\n", file.c_str());
        return ERROR_TIMEOUT;
    }
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    if (!Refresh(s, true)) return ERROR_ACCESS_DENIED; // not written over what was not read or understood
    const std::map<std::string, Key> kept = s.keys;
    bool changed = false;
    LSTATUS result = change(s, changed);
    if (result != ERROR_SUCCESS || !changed) return result;
    result = Save(s);
    if (result != ERROR_SUCCESS) s.keys = kept;
    return result;
}

// The store, locked for one reading call, with what other programs wrote since it was read.
struct Reading {
    Store& s = TheStore();
    std::lock_guard<std::recursive_mutex> guard {s.lock};
    Reading() { Refresh(s, false); }
};

bool RootName(HKEY key, std::string& out)
{
    if (key == HKEY_CURRENT_USER) out = "HKEY_CURRENT_USER";
    else if (key == HKEY_LOCAL_MACHINE) out = "HKEY_LOCAL_MACHINE";
    else if (key == HKEY_CLASSES_ROOT) out = "HKEY_CLASSES_ROOT";
    else if (key == HKEY_USERS) out = "HKEY_USERS";
    else return false;
    return true;
}

// The full path of a key handle and a sub-key; false for an unknown handle.
// A key's or a value's name exactly: false, told on standard error, for one with a UTF-16 unit
// without its pair, which would be stored as another name.
bool ExactName(LPCWSTR name, std::string& out)
{
    out.clear();
    if (!name || winapi::detail::Utf16ToUtf8Exact(name, out)) return true;
    std::fprintf(stderr, "winapi: the registry name %s holds a UTF-16 unit without its pair; it names no key or value "
                 "exactly and is refused\n", winapi::detail::Utf16ToUtf8(name).c_str());
    return false;
}

bool Resolve(Store& s, HKEY key, const std::string& subKey, std::string& path)
{
    if (!RootName(key, path)) {
        auto it = s.open.find(key);
        if (it == s.open.end()) return false;
        path = it->second->path;
    }
    std::string sub = subKey;
    while (!sub.empty() && sub.front() == '\\') sub.erase(0, 1);
    while (!sub.empty() && sub.back() == '\\') sub.pop_back();
    if (!sub.empty()) path += "\\" + sub;
    return path.size() <= kMaxPath;
}

bool IsShellFolders(const std::string& lowerPath, std::string& root)
{
    auto slash = lowerPath.find('\\');
    if (slash == std::string::npos) return false;
    root = lowerPath.substr(0, slash);
    return lowerPath.substr(slash + 1) == kShellFolders;
}

bool Exists(Store& s, const std::string& path)
{
    std::string lower = Lower(path);
    if (lower.find('\\') == std::string::npos) return true; // a root
    if (s.keys.count(lower)) return true;
    for (auto& [k, v] : s.keys) {
        if (k.size() > lower.size() && k.compare(0, lower.size(), lower) == 0 && k[lower.size()] == '\\') return true;
    }
    for (const char* root : {"hkey_current_user\\", "hkey_local_machine\\"}) {
        std::string virt = root + std::string(kShellFolders);
        if (virt == lower || (virt.size() > lower.size() && virt.compare(0, lower.size(), lower) == 0 &&
                              virt[lower.size()] == '\\'))
            return true;
    }
    return false;
}

std::string FolderPath(int csidl)
{
    char buf[MAX_PATH] = {};
    return SHGetFolderPathA(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buf) == S_OK ? std::string(buf) : std::string();
}

// The folders of this system, so that every user path agrees with SHGetFolderPathA.
bool ShellFolder(const std::string& root, const std::string& lowerName, std::string& out)
{
    int csidl;
    const char* below = "";
    if (root == "hkey_current_user") {
        if (lowerName == "appdata") csidl = CSIDL_APPDATA;
        else if (lowerName == "local appdata") csidl = CSIDL_LOCAL_APPDATA;
        else if (lowerName == "personal") csidl = CSIDL_PERSONAL;
        else if (lowerName == "desktop") csidl = CSIDL_DESKTOPDIRECTORY;
        else if (lowerName == "programs") csidl = CSIDL_APPDATA, below = "\\applications";
        else return false;
    } else if (root == "hkey_local_machine") {
        if (lowerName == "common appdata") csidl = CSIDL_COMMON_APPDATA;
        else if (lowerName == "common programs") csidl = CSIDL_COMMON_APPDATA, below = "\\applications";
        else return false;
    } else {
        return false;
    }
    out = FolderPath(csidl);
    if (out.empty()) return false;
    out += below;
    return true;
}

LSTATUS Answer(DWORD type, const BYTE* bytes, std::size_t n, LPDWORD typeOut, LPBYTE data, LPDWORD size)
{
    if (typeOut) *typeOut = type;
    if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
    DWORD have = *size;
    *size = static_cast<DWORD>(n);
    if (!data) return ERROR_SUCCESS;
    if (have < n) return ERROR_MORE_DATA;
    if (n) std::memcpy(data, bytes, n);
    return ERROR_SUCCESS;
}

HKEY NewHandle(Store& s, const std::string& path)
{
    auto k = std::make_unique<OpenKey>();
    k->path = path;
    HKEY h = reinterpret_cast<HKEY>(k.get());
    s.open[h] = std::move(k);
    return h;
}


LSTATUS SetValue(HKEY key, const std::string& name, DWORD type, const BYTE* data, DWORD size)
{
    if (size > kMaxValue || (size && !data) || name.size() > kMaxPath) return ERROR_INVALID_PARAMETER;
    return Change([&](Store& s, bool& changed) {
        std::string path;
        if (!Resolve(s, key, "", path)) return ERROR_INVALID_HANDLE;
        if (path.find('\\') == std::string::npos) return ERROR_ACCESS_DENIED; // no values on the roots
        Key& k = s.keys[Lower(path)];
        if (k.path.empty()) k.path = path;
        Value& v = k.values[Lower(name)];
        v.name = name;
        v.type = type;
        v.data.assign(data, data + size);
        changed = true;
        return ERROR_SUCCESS;
    });
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD, REGSAM, PHKEY result)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string sub;
    if (!ExactName(subKey, sub)) return ERROR_INVALID_NAME;
    Reading reading;
    Store& s = reading.s;
    std::string path;
    if (!Resolve(s, key, sub, path)) return ERROR_INVALID_HANDLE;
    if (!Exists(s, path)) return ERROR_FILE_NOT_FOUND;
    *result = NewHandle(s, Lower(path));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD, LPWSTR, DWORD, REGSAM, LPSECURITY_ATTRIBUTES, PHKEY result,
                        LPDWORD disposition)
{
    if (!result) return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    std::string sub;
    if (!ExactName(subKey, sub)) return ERROR_INVALID_NAME;
    std::string path;
    bool existed = false;
    const LSTATUS status = Change([&](Store& s, bool& changed) {
        if (!Resolve(s, key, sub, path)) return ERROR_INVALID_HANDLE;
        existed = Exists(s, path);
        if (!existed) {
            s.keys[Lower(path)].path = path;
            changed = true;
        }
        return ERROR_SUCCESS;
    });
    if (status != ERROR_SUCCESS) return status;
    if (disposition) *disposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
    Store& s = TheStore();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    *result = NewHandle(s, Lower(path));
    return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR valueName, LPDWORD, LPDWORD type, LPBYTE data, LPDWORD dataSize)
{
    std::string exact;
    if (!ExactName(valueName, exact)) return ERROR_INVALID_NAME;
    Reading reading;
    Store& s = reading.s;
    std::string path;
    if (!Resolve(s, key, "", path)) return ERROR_INVALID_HANDLE;
    std::string lower = Lower(path);
    std::string name = Lower(exact);
    std::string root, folder;
    if (IsShellFolders(lower, root) && ShellFolder(root, name, folder)) {
        std::u16string w = winapi::detail::Utf8ToUtf16(folder);
        return Answer(REG_SZ, reinterpret_cast<const BYTE*>(w.c_str()), (w.size() + 1) * sizeof(char16_t), type, data,
                      dataSize);
    }
    auto k = s.keys.find(lower);
    if (k == s.keys.end()) return ERROR_FILE_NOT_FOUND;
    auto v = k->second.values.find(name);
    if (v == k->second.values.end()) return ERROR_FILE_NOT_FOUND;
    return Answer(v->second.type, v->second.data.data(), v->second.data.size(), type, data, dataSize);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    std::string name;
    if (!ExactName(valueName, name)) return ERROR_INVALID_NAME;
    return SetValue(key, name, type, data, dataSize);
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD, DWORD type, const BYTE* data, DWORD dataSize)
{
    std::string name = valueName ? valueName : "";
    if (data && (type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ)) {
        std::string text(reinterpret_cast<const char*>(data), dataSize);
        if (type != REG_MULTI_SZ) text = text.substr(0, strnlen(text.c_str(), text.size()));
        std::u16string w = winapi::detail::Utf8ToUtf16(text);
        w.push_back(0);
        return SetValue(key, name, type, reinterpret_cast<const BYTE*>(w.data()),
                        static_cast<DWORD>(w.size() * sizeof(char16_t)));
    }
    return SetValue(key, name, type, data, dataSize);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR valueName)
{
    std::string name;
    if (!ExactName(valueName, name)) return ERROR_INVALID_NAME;
    return Change([&](Store& s, bool& changed) {
        std::string path;
        if (!Resolve(s, key, "", path)) return ERROR_INVALID_HANDLE;
        auto k = s.keys.find(Lower(path));
        if (k == s.keys.end()) return ERROR_FILE_NOT_FOUND;
        changed = k->second.values.erase(Lower(name)) != 0;
        return changed ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey)
{
    std::string sub;
    if (!ExactName(subKey, sub)) return ERROR_INVALID_NAME;
    return Change([&](Store& s, bool& changed) {
        std::string path;
        if (!Resolve(s, key, sub, path)) return ERROR_INVALID_HANDLE;
        std::string lower = Lower(path);
        if (lower.find('\\') == std::string::npos) return ERROR_ACCESS_DENIED;
        if (!Exists(s, path)) return ERROR_FILE_NOT_FOUND;
        for (auto& [k, v] : s.keys) {
            if (k.size() > lower.size() && k.compare(0, lower.size(), lower) == 0 && k[lower.size()] == '\\')
                return ERROR_ACCESS_DENIED; // has sub-keys
        }
        // A key that is not in the store exists as a folder of the shell folders' path: it has
        // sub-keys, and the shell folders' key is the system's.
        std::string root;
        if (IsShellFolders(lower, root) || !s.keys.count(lower)) return ERROR_ACCESS_DENIED;
        s.keys.erase(lower);
        changed = true;
        return ERROR_SUCCESS;
    });
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD classLength, LPDWORD, LPDWORD subKeys,
                         LPDWORD maxSubKeyLength, LPDWORD maxClassLength, LPDWORD values, LPDWORD maxValueNameLength,
                         LPDWORD maxValueLength, LPDWORD securityDescriptor, FILETIME*)
{
    Reading reading;
    Store& s = reading.s;
    std::string path;
    if (!Resolve(s, key, "", path)) return ERROR_INVALID_HANDLE;
    std::string lower = Lower(path);
    // The keys below lie together in path order, from the path and a separator on; a child
    // shows up once for itself and once for each key below it, so the names are kept in a set.
    const std::string prefix = lower + '\\';
    auto compare = [](std::string_view a, std::string_view b) {
        ++winapi::detail::subKeyCompares;
        return a < b;
    };
    std::set<std::string_view, decltype(compare)> children(compare);
    for (auto it = s.keys.lower_bound(prefix); it != s.keys.end() && it->first.compare(0, prefix.size(), prefix) == 0;
         ++it) {
        const std::string_view below = std::string_view(it->first).substr(prefix.size());
        children.insert(below.substr(0, below.find('\\')));
    }
    std::size_t longestChild = 0;
    for (auto& c : children) longestChild = std::max(longestChild, winapi::detail::Utf8ToUtf16(std::string(c)).size());
    DWORD count = 0, longestName = 0, longestData = 0;
    auto k = s.keys.find(lower);
    if (k != s.keys.end()) {
        for (auto& [n, v] : k->second.values) {
            ++count;
            longestName = std::max<DWORD>(longestName, static_cast<DWORD>(winapi::detail::Utf8ToUtf16(v.name).size()));
            longestData = std::max<DWORD>(longestData, static_cast<DWORD>(v.data.size()));
        }
    }
    if (keyClass && classLength && *classLength) keyClass[0] = 0;
    if (classLength) *classLength = 0;
    if (subKeys) *subKeys = static_cast<DWORD>(children.size());
    if (maxSubKeyLength) *maxSubKeyLength = static_cast<DWORD>(longestChild);
    if (maxClassLength) *maxClassLength = 0;
    if (values) *values = count;
    if (maxValueNameLength) *maxValueNameLength = longestName;
    if (maxValueLength) *maxValueLength = longestData;
    if (securityDescriptor) *securityDescriptor = 0;
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key)
{
    std::string root;
    if (RootName(key, root)) return ERROR_SUCCESS;
    Store& s = TheStore();
    std::lock_guard<std::recursive_mutex> guard(s.lock);
    return s.open.erase(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS ZizRegUpdateValueW(HKEY key, LPCWSTR valueName, bool removeEmptyKey,
                           const std::function<bool(ZizRegValue&)>& update)
{
    if (!update) return ERROR_INVALID_PARAMETER;
    std::string name;
    if (!ExactName(valueName, name)) return ERROR_INVALID_NAME;
    if (name.size() > kMaxPath) return ERROR_INVALID_PARAMETER;
    return Change([&](Store& s, bool& changed) {
        std::string path;
        if (!Resolve(s, key, "", path)) return ERROR_INVALID_HANDLE;
        const std::string lower = Lower(path);
        if (lower.find('\\') == std::string::npos) return ERROR_ACCESS_DENIED; // no values on the roots
        ZizRegValue value;
        auto k = s.keys.find(lower);
        if (k != s.keys.end()) {
            auto v = k->second.values.find(Lower(name));
            if (v != k->second.values.end()) {
                value.found = true;
                value.type = v->second.type;
                value.data = v->second.data;
            }
        }
        if (!update(value)) return ERROR_SUCCESS;
        if (value.remove) {
            if (k == s.keys.end() || !k->second.values.erase(Lower(name))) return ERROR_FILE_NOT_FOUND;
            changed = true;
            bool children = false;
            for (auto& [p, other] : s.keys)
                children = children || (p.size() > lower.size() && p.compare(0, lower.size(), lower) == 0 &&
                                        p[lower.size()] == '\\');
            if (removeEmptyKey && k->second.values.empty() && !children) s.keys.erase(k);
            return ERROR_SUCCESS;
        }
        if (value.data.size() > kMaxValue) return ERROR_INVALID_PARAMETER;
        Key& target = s.keys[lower];
        if (target.path.empty()) target.path = path;
        Value& v = target.values[Lower(name)];
        v.name = name;
        v.type = value.type;
        v.data = std::move(value.data);
        changed = true;
        return ERROR_SUCCESS;
    });
}
