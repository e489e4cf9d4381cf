// Files, folders, handles and shell folders on POSIX.
#include "winapi/files.h"
#include "winapi/strings.h"
#include "text_util.h"
#include "file_place.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <csignal>
#include <fcntl.h>
#include <pwd.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

class FileObject : public winapi::KernelObject {
public:
    explicit FileObject(int fd) : fd(fd) {}
    ~FileObject() override { Close(); }
    bool Close() override
    {
        int result = fd >= 0 ? ::close(fd) : 0;
        fd = -1;
        return result == 0;
    }
    int fd;
};

struct FoundEntry {
    std::string name;
    struct stat info;
};

class FindObject : public winapi::KernelObject {
public:
    std::vector<FoundEntry> entries;
    size_t next = 0;
};

// The live object of type T behind a handle, or null (ERROR_INVALID_HANDLE).
template <class T>
T* Target(HANDLE handle)
{
    T* object = winapi::FindKernelObjectOf<T>(handle);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

// ---- text ----

// A name in a line of standard error: the bytes as they are, but for those that are not
// printable ASCII, written \xNN.
std::string Shown(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// The UTF-16 form of a name of this system exactly; false when the name is not UTF-8 (it
// would be handed back as another name).
bool ToUtf16(const std::string& text, std::u16string& out)
{
    return winapi::detail::Utf8ToUtf16Exact(text, out);
}

// A path of the Windows functions as the POSIX call takes it ("\\?\" dropped, "\" written
// "/"). False, with the error set, when there is none, or when it has no exact UTF-8 form (a
// UTF-16 unit without its pair, which would name another file): that is told on standard error.
bool NativePath(LPCWSTR path, std::string& out)
{
    out.clear();
    if (!path || !*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    if (!winapi::detail::Utf16ToUtf8Exact(path, out)) {
        std::fprintf(stderr, "winapi: the file name %s holds a UTF-16 unit without its pair; it names no file "
                     "exactly and is refused\n", Shown(winapi::detail::Utf16ToUtf8(path)).c_str());
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    if (out.compare(0, 4, "\\\\?\\") == 0)
        out.erase(0, 4);
    std::replace(out.begin(), out.end(), '\\', '/');
    if (out.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    return true;
}

// A POSIX path as the Windows functions hand it back.
std::string WindowsPath(std::string p)
{
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
}

// The Windows form of a path of this system that is handed back (what names it), exactly: false,
// told on standard error with ERROR_INVALID_NAME, when a name in it is not UTF-8 or holds a "\",
// which the file functions take for a folder's end (either would name another file).
bool GivenBack(const std::string& native, const char* what, std::u16string& out)
{
    const bool backslash = native.find('\\') != std::string::npos;
    if (backslash || !ToUtf16(WindowsPath(native), out)) {
        std::fprintf(stderr, "winapi: %s %s %s; it cannot be given\n", what, Shown(native).c_str(),
                     backslash ? "has a \"\\\" in a name" : "is not named in UTF-8");
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    return true;
}

// Copies text with its terminator into a buffer of size units. Returns the length
// written without the terminator, or the size needed with it when it does not fit.
DWORD CopyOut(const std::u16string& text, LPWSTR buffer, DWORD size)
{
    if (!buffer || text.size() >= size)
        return static_cast<DWORD>(text.size() + 1);
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    return static_cast<DWORD>(text.size());
}

BOOL FailErrno(int error)
{
    SetLastError(ZizErrorFromErrno(error));
    return FALSE;
}

BOOL Fail(DWORD code)
{
    SetLastError(code);
    return FALSE;
}

// 100-ns intervals since 1601.
FILETIME ToFileTime(const struct timespec& t)
{
    const long long epochDiff = 11644473600LL;
    long long ticks = (static_cast<long long>(t.tv_sec) + epochDiff) * 10000000LL + t.tv_nsec / 100;
    if (ticks < 0)
        ticks = 0;
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFFu);
    ft.dwHighDateTime = static_cast<DWORD>(static_cast<unsigned long long>(ticks) >> 32);
    return ft;
}

DWORD AttributesOf(const struct stat& info, const std::string& name)
{
    DWORD attributes = 0;
    if (S_ISDIR(info.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    if (!(info.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    std::string base = name.substr(name.find_last_of('/') == std::string::npos ? 0 : name.find_last_of('/') + 1);
    if (base.size() > 1 && base[0] == '.' && base != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

void FillFindData(const FoundEntry& entry, LPWIN32_FIND_DATAW data)
{
    std::memset(data, 0, sizeof(*data));
    data->dwFileAttributes = AttributesOf(entry.info, entry.name);
    data->ftCreationTime = ToFileTime(entry.info.st_ctim);
    data->ftLastAccessTime = ToFileTime(entry.info.st_atim);
    data->ftLastWriteTime = ToFileTime(entry.info.st_mtim);
    unsigned long long size = S_ISDIR(entry.info.st_mode) ? 0 : static_cast<unsigned long long>(entry.info.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    std::u16string name;
    ToUtf16(entry.name, name); // the entries were taken only when they are UTF-8
    name.resize(std::min<size_t>(name.size(), MAX_PATH - 1));
    std::copy(name.begin(), name.end(), data->cFileName);
}

char16_t FoldCase(char16_t c)
{
    return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
}

// Wildcards of the find functions: "*" any run, "?" one character, case ignored.
bool MatchPattern(const std::u16string& pattern, const std::u16string& text)
{
    size_t p = 0, t = 0, star = std::u16string::npos, mark = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(text[t]))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            star = p++;
            mark = t;
        } else if (star != std::u16string::npos) {
            p = star + 1;
            t = ++mark;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

// The user's home folder: $HOME when it is absolute, else the user's entry of the password
// database (as for a service, or a program started with env -i); empty when neither names one,
// never a folder that every user may write in (such as /tmp), where another user could make
// the folders first.
std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    std::vector<char> buffer(16384);
    struct passwd entry;
    struct passwd* found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found && found->pw_dir && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// A folder below the home folder, or empty when there is no home folder.
std::string BelowHome(const char* below)
{
    const std::string home = HomeFolder();
    return home.empty() ? home : home + below;
}

std::string DataHomeNative()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    return BelowHome("/.local/share");
}

// The user's desktop folder: XDG_DESKTOP_DIR of the user's folder settings
// (user-dirs.dirs), else "Desktop" in the home folder.
std::string DesktopNative()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string base = config && config[0] == '/' ? std::string(config) : BelowHome("/.config");
    const std::string settings = base + "/user-dirs.dirs";
    // Read through the walk, bounded: a pipe or a device in its place is passed over.
    std::string content;
    if (!base.empty() && winapi::detail::ReadSmallFile(settings, 1 << 16, content)) {
        std::string found;
        bool home = false;
        for (size_t at = 0; at < content.size();) {
            const size_t end = std::min(content.find('\n', at), content.size());
            const std::string text = content.substr(at, end - at);
            at = end + 1;
            const std::string key = "XDG_DESKTOP_DIR=\"";
            if (text.rfind(key, 0) != 0)
                continue;
            // A shell text in double quotes: a backslash takes the next character as it is.
            std::string value;
            bool closed = false, escapedStart = false;
            for (size_t i = key.size(); i < text.size(); ++i) {
                if (text[i] == '"') {
                    closed = true;
                    break;
                }
                if (text[i] == '\\' && i + 1 < text.size()) {
                    escapedStart |= value.empty();
                    ++i;
                }
                value += text[i];
            }
            if (!closed)
                continue;
            found = value;
            home = !escapedStart && found.rfind("$HOME", 0) == 0;
        }
        if (home)
            found = HomeFolder().empty() ? std::string() : HomeFolder() + found.substr(5);
        // Only an absolute folder below nothing odd; "$HOME/" alone means no desktop.
        if (!found.empty() && found[0] == '/' && found != HomeFolder() && found != HomeFolder() + "/")
            return found;
    }
    return BelowHome("/Desktop");
}

std::string CommonDataNative()
{
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    if (dirs && dirs[0] == '/') {
        std::string first(dirs);
        first = first.substr(0, first.find(':'));
        if (!first.empty())
            return first;
    }
    return "/usr/local/share";
}

// ---- writing ----

// Writes all bytes; false with errno set otherwise.
bool WriteAll(int fd, const void* data, size_t size)
{
    const char* from = static_cast<const char*>(data);
    for (size_t done = 0; done < size;) {
        const ssize_t put = ::write(fd, from + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<size_t>(put);
    }
    return true;
}

// How long a write into a pipe or a device waits for room before it gives up.
constexpr int kStallMilliseconds = 2000;

// Writes all bytes into a pipe or a device opened without blocking: a reader that takes
// nothing holds the save kStallMilliseconds at most (ETIMEDOUT), and one that has gone gives
// EPIPE, not the signal that would end the program.
bool WriteAllWaiting(int fd, const void* data, size_t size)
{
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigemptyset(&pending);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    const char* from = static_cast<const char*>(data);
    bool ok = true;
    for (size_t done = 0; done < size;) {
        const ssize_t put = ::write(fd, from + done, size - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            struct pollfd room = {fd, POLLOUT, 0};
            const int ready = ::poll(&room, 1, kStallMilliseconds);
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready > 0)
                continue;
            if (ready == 0)
                errno = ETIMEDOUT;
            ok = false;
            break;
        }
        if (put == 0)
            errno = ENOSPC;
        ok = false;
        break;
    }
    const int error = errno;
    if (!ok && error == EPIPE && !wasPending) {
        const struct timespec now = {0, 0};
        sigtimedwait(&pipe, nullptr, &now); // the signal of this write, taken back
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return ok;
}

const char* KindOf(const struct stat& st)
{
    return S_ISFIFO(st.st_mode)  ? "a pipe"
           : S_ISCHR(st.st_mode) ? "a character device"
           : S_ISBLK(st.st_mode) ? "a block device"
           : S_ISSOCK(st.st_mode) ? "a socket"
                                  : "not a regular file";
}

// The mode a new file is given: 0666 less the umask, read where it does not change it (the
// umask call sets it, for every thread at once).
mode_t NewFileMode()
{
    mode_t mask = 022;
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, status)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value & 0777);
                break;
            }
        }
        std::fclose(status);
    }
    return 0666 & ~mask;
}

// ---- the place a name means ----

// A descriptor, closed when it goes.
class Held {
public:
    Held() = default;
    explicit Held(int fd) : fd_(fd) {}
    Held(Held&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Held& operator=(Held&& other) noexcept
    {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held() { Reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset()
    {
        if (fd_ >= 0) {
            const int error = errno;
            ::close(fd_);
            errno = error;
        }
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Where a name leads: the folder that holds it, held open (O_PATH), and its last part, one
// name without a "/" ("." when the name is a folder itself: "/", "a/..", a link to "/"). Every
// file function acts on the last part in the held folder with the *at calls, without following
// a link there, so that what the walk checked is what is used.
struct Place {
    Held folder;
    std::string last;
    bool folderMeant = false; // the name ends with "/" or "/.": only a folder will do
    std::string walked;       // the folders walked, as text without links ("" the current folder)
    std::string rest;         // a walk stopped by a missing folder: the parts not walked
    bool kernelLink = false;  // the last part is a link of /proc to a file without a name, followed there
    Held lock;                // a temporary's lock, held from its making to its rename
};

// Why this program may not follow the symbolic link (its own status st) in the held folder, or
// empty when it may. The kernel's protected-links rule (fs.protected_symlinks), applied
// whatever the kernel's setting: a link in a sticky folder that every user may write is
// followed only when its owner is the follower (the effective user) or the folder's owner, so
// that a link another user planted in /tmp does not lead a save of ours into a file of ours.
std::string ForeignLink(int folder, const std::string& link, const struct stat& st)
{
    if (st.st_uid == ::geteuid())
        return {};
    struct stat dir;
    if (::fstat(folder, &dir) != 0)
        return "the link " + Shown(link) + " is in a folder that cannot be looked at";
    if ((dir.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH) || dir.st_uid == st.st_uid)
        return {};
    char why[160];
    std::snprintf(why, sizeof why, "belongs to user %u, neither this program's user (%u) nor the folder's (%u), "
                  "in a sticky folder every user may write", static_cast<unsigned>(st.st_uid),
                  static_cast<unsigned>(::geteuid()), static_cast<unsigned>(dir.st_uid));
    return "the link " + Shown(link) + " " + why;
}

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Puts the components of a path in front of those still to walk (the next one last).
void PushComponents(std::vector<std::string>& todo, const std::string& path)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at <= path.size();) {
        size_t slash = path.find('/', at);
        if (slash == std::string::npos)
            slash = path.size();
        const std::string part = path.substr(at, slash - at);
        if (!part.empty() && part != ".")
            parts.push_back(part);
        at = slash + 1;
    }
    todo.insert(todo.end(), parts.rbegin(), parts.rend());
}

// The folder above a walked text (which holds no link): the text before its last part.
std::string ParentText(const std::string& walked)
{
    const size_t slash = walked.rfind('/');
    const std::string tail = slash == std::string::npos ? walked : walked.substr(slash + 1);
    if (walked == "/")
        return walked;
    if (walked.empty() || tail == "..")
        return JoinPath(walked, "..");
    return slash == std::string::npos ? "" : slash == 0 ? "/" : walked.substr(0, slash);
}

// A link of /proc that leads to an open file whose name was removed: its text ("... (deleted)")
// names nothing, and only the kernel's own jump reaches the file.
bool LeadsToNamelessFile(int folder, const std::string& link)
{
    struct statfs fs;
    if (::fstatfs(folder, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC)
        return false;
    struct stat st;
    return ::fstatat(folder, link.c_str(), &st, 0) == 0 && st.st_nlink == 0;
}

bool EndsWithFolder(const std::string& path)
{
    return path.back() == '/' || path == "." || (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0);
}

// Walks a path of this system as the kernel walks it, one part at a time from a held folder:
// every link on the way, and the one it ends with when followLast, is read from the link that
// was looked at and followed only where ForeignLink allows; each folder is held open once it is
// reached, so that nothing swapped in behind the walk is used. A relative path starts at start
// (the current folder of the moment by default). False with errno set: ENOENT or ENOTDIR for a
// folder on the way that is missing or is none, ELOOP for more than 40 links, EACCES for a
// link that may not be followed (told on standard error with its reason).
bool Resolve(const std::string& path, bool followLast, Place& place, int start = AT_FDCWD)
{
    place = Place();
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    const bool absolute = path[0] == '/';
    Held folder(absolute ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)
                         : ::openat(start, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder)
        return false;
    std::string walked = absolute ? "/" : "";
    bool folderMeant = EndsWithFolder(path);
    std::vector<std::string> todo;
    PushComponents(todo, path);
    std::string last;
    // A folder on the way is missing or is none: what was walked and what is left are kept.
    auto stop = [&](const std::string& part) {
        const int error = errno;
        place.walked = JoinPath(walked, part);
        for (auto it = todo.rbegin(); it != todo.rend(); ++it)
            place.rest = JoinPath(place.rest, *it);
        errno = error;
        return false;
    };
    for (int links = 0; !todo.empty();) {
        const std::string part = todo.back();
        todo.pop_back();
        const bool isLast = todo.empty();
        if (part == "..") {
            Held up(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
            if (!up)
                return false;
            folder = std::move(up);
            walked = ParentText(walked);
            if (isLast)
                folderMeant = true;
            continue;
        }
        if (isLast && !followLast) {
            last = part;
            break;
        }
        Held next(::openat(folder.get(), part.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            if (isLast && errno == ENOENT) {
                last = part;
                break;
            }
            return errno == ENOENT || errno == ENOTDIR ? stop(part) : false;
        }
        struct stat st;
        if (::fstat(next.get(), &st) != 0)
            return false;
        if (S_ISLNK(st.st_mode)) {
            if (++links > 40) {
                errno = ELOOP;
                return false;
            }
            const std::string why = ForeignLink(folder.get(), JoinPath(walked, part), st);
            if (!why.empty()) {
                std::fprintf(stderr, "winapi: %s is not followed: %s\n", Shown(path).c_str(), why.c_str());
                errno = EACCES;
                return false;
            }
            if (isLast && LeadsToNamelessFile(folder.get(), part)) {
                last = part;
                place.kernelLink = true;
                break;
            }
            // Read from the link that was looked at, not from its name again.
            std::string target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
            const ssize_t n = ::readlinkat(next.get(), "", target.data(), target.size());
            if (n < 0)
                return false;
            if (n == 0 || static_cast<size_t>(n) >= target.size()) {
                errno = n == 0 ? ENOENT : EAGAIN;
                return false;
            }
            target.resize(static_cast<size_t>(n));
            if (target[0] == '/') {
                Held root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!root)
                    return false;
                folder = std::move(root);
                walked = "/";
            }
            if (isLast && EndsWithFolder(target))
                folderMeant = true;
            PushComponents(todo, target);
            continue;
        }
        if (isLast) {
            last = part;
            break;
        }
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return stop(part);
        }
        folder = std::move(next);
        walked = JoinPath(walked, part);
    }
    place.folder = std::move(folder);
    place.last = last.empty() ? "." : last;
    place.folderMeant = folderMeant;
    place.walked = walked;
    return true;
}

// The text of a place, for messages: the folders walked and the last part.
std::string PlaceText(const Place& p)
{
    if (p.last == ".")
        return p.walked.empty() ? "." : p.walked;
    return JoinPath(p.walked, p.last);
}

// Walks to the place of a path and does act there. A link put in the last part's place after
// the walk (act then meets it: ELOOP, as it follows none there) is walked again, so that it is
// followed only as any link is. False with errno set; reached tells whether the walk got to the
// last part (the error is then that of act). A relative path starts at start.
template <class Act>
bool AtPlace(const std::string& path, bool followLast, Place& place, bool& reached, Act act, int start = AT_FDCWD)
{
    for (int walk = 0; walk < 4; ++walk) {
        reached = false;
        if (!Resolve(path, followLast, place, start))
            return false;
        reached = true;
        if (act(place))
            return true;
        if (errno != ELOOP || !followLast)
            return false;
    }
    return false;
}

// Opens the last part of a place in its held folder, following no link there (but a link of
// /proc to a file without a name, which only the kernel follows).
int OpenAt(const Place& p, int flags, mode_t mode = 0)
{
    return ::openat(p.folder.get(), p.last.c_str(), flags | (p.kernelLink ? 0 : O_NOFOLLOW) | O_CLOEXEC | O_NOCTTY,
                    mode);
}

// The status of the last part of a place; a link there is an error (ELOOP) where the walk
// followed the last part's link (followed), else the link's own status.
bool StatAt(const Place& p, struct stat& st, bool followed)
{
    if (::fstatat(p.folder.get(), p.last.c_str(), &st, p.kernelLink && followed ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (followed && S_ISLNK(st.st_mode)) {
        errno = ELOOP;
        return false;
    }
    if (p.folderMeant && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

// The error of a call on a name: a walk that did not get to the last part names the path
// (ERROR_PATH_NOT_FOUND for a folder that is missing or is none), the last part the file.
BOOL FailPlaced(int error, bool reached)
{
    SetLastError(!reached && (error == ENOENT || error == ENOTDIR) ? ERROR_PATH_NOT_FOUND : ZizErrorFromErrno(error));
    errno = error;
    return FALSE;
}

// Makes a folder where a path of this system names one, as CreateDirectoryW does.
bool MakeFolder(const std::string& path, mode_t mode)
{
    Place p;
    if (!Resolve(path, false, p))
        return false;
    return ::mkdirat(p.folder.get(), p.last.c_str(), mode) == 0;
}

// The device number as the file keys give it (major in the high half).
unsigned long long DeviceKey(dev_t device)
{
    return (static_cast<unsigned long long>(major(device)) << 32) | minor(device);
}

// Whether two places are one name: the last part in the same folder.
bool SameName(const Place& a, const Place& b)
{
    struct stat x, y;
    return a.last == b.last && ::fstat(a.folder.get(), &x) == 0 && ::fstat(b.folder.get(), &y) == 0 &&
           x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// Renames a place onto another, over what is there only when replace.
int RenameAt(const Place& from, const Place& to, bool replace)
{
    if (!replace) {
        const int r = ::renameat2(from.folder.get(), from.last.c_str(), to.folder.get(), to.last.c_str(),
                                  RENAME_NOREPLACE);
        if (r == 0 || (errno != EINVAL && errno != ENOSYS))
            return r;
        // A file system that cannot tell: the target was looked for before.
    }
    return ::renameat(from.folder.get(), from.last.c_str(), to.folder.get(), to.last.c_str());
}

// ---- temporaries ----

// The name of a save's temporary: short and fixed in length, so that it fits the folder's name
// limit whatever the file's own name is; it carries the saving program's number.
std::string TemporaryName(unsigned attempt)
{
    static unsigned counter = 0;
    char name[40];
    std::snprintf(name, sizeof name, ".~%x-%x.tmp", static_cast<unsigned>(::getpid()),
                  __atomic_add_fetch(&counter, 1u, __ATOMIC_RELAXED) + attempt);
    return name;
}

// Whether a name is one that a save gives its temporary.
bool IsTemporaryName(const char* name)
{
    if (name[0] != '.' || name[1] != '~')
        return false;
    const char* at = name + 2;
    int digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*at)) && digits < 8; ++at)
        ++digits;
    if (!digits || *at++ != '-')
        return false;
    for (digits = 0; std::isxdigit(static_cast<unsigned char>(*at)) && digits < 8; ++at)
        ++digits;
    return digits && std::strcmp(at, ".tmp") == 0;
}

// Takes the lock that tells a temporary's live save: a write lock on the open file itself (not
// on the process), so that it holds wherever the saver runs, in another process namespace or
// on another machine that shares the folder. False with errno set (EAGAIN: someone holds one).
bool LockTemporary(int fd, short kind)
{
    struct flock lock {};
    lock.l_type = kind;
    lock.l_whence = SEEK_SET;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Removes from a folder the temporaries of saves that no longer run (killed while they wrote):
// this user's regular files whose lock nobody holds. A live save holds its temporary's lock
// from its making to its rename; a temporary whose lock cannot be taken for any reason (held,
// or a file system without locks) is left.
void RemoveDeadTemporaries(int folder)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<std::string> found;
    while (struct dirent* item = ::readdir(dir)) {
        if (IsTemporaryName(item->d_name))
            found.push_back(item->d_name);
    }
    ::closedir(dir);
    for (const std::string& name : found) {
        Held fd(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat st, now;
        if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
            !LockTemporary(fd.get(), F_RDLCK))
            continue;
        // Removed while the lock is held, and only when the name is still that file.
        if (::fstatat(folder, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino)
            ::unlinkat(folder, name.c_str(), 0);
    }
}

// Makes a new temporary in a folder (its place set in temporary), its owner's alone (0600), with
// its lock held in temporary; what saves that were killed left there goes first. The
// descriptor, or none with errno set.
Held MakeTemporary(int folder, Place& temporary)
{
    RemoveDeadTemporaries(folder);
    temporary.folder = Held(::openat(folder, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!temporary.folder)
        return Held();
    for (unsigned attempt = 0; attempt < 64; ++attempt) {
        temporary.last = TemporaryName(attempt);
        Held fd(OpenAt(temporary, O_WRONLY | O_CREAT | O_EXCL, 0600));
        if (!fd) {
            if (errno != EEXIST)
                return fd;
            continue;
        }
        // Another save judging it in the moment between its making and its lock holds the lock
        // and removes it: a new name then. A file system without locks leaves it unjudged.
        struct stat st;
        if (!LockTemporary(fd.get(), F_WRLCK)) {
            if (errno == EAGAIN || errno == EACCES)
                continue;
        } else if (::fstat(fd.get(), &st) != 0 || st.st_nlink == 0) {
            continue;
        }
        temporary.lock = Held(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
        return fd;
    }
    errno = EEXIST;
    return Held();
}

// ---- copying ----

// Copies the rest of in into out; into a pipe or a device (waiting) as the save path writes
// into one, never held for long by a reader that takes nothing.
bool CopyContent(int in, int out, bool waiting)
{
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!(waiting ? WriteAllWaiting(out, buffer, static_cast<size_t>(got))
                      : WriteAll(out, buffer, static_cast<size_t>(got))))
            return false;
    }
}

// Opens a copy's target at its place for writing, without waiting: a pipe that no program reads
// fails at once (ENXIO). The source's own file is never truncated (same set, EBUSY); a regular
// file is emptied, a pipe or a character device is written into in place, and anything else is
// refused (EACCES).
bool OpenCopyTarget(const Place& p, const struct stat& source, bool failIfExists, Held& out, bool& same,
                    bool& regular)
{
    out = Held(OpenAt(p, O_WRONLY | O_CREAT | O_NONBLOCK | (failIfExists ? O_EXCL : 0), source.st_mode & 0777));
    if (!out)
        return false;
    struct stat now;
    if (::fstat(out.get(), &now) != 0)
        return false;
    same = now.st_dev == source.st_dev && now.st_ino == source.st_ino;
    if (same) {
        errno = EBUSY;
        return false;
    }
    regular = S_ISREG(now.st_mode);
    if (regular)
        return ::ftruncate(out.get(), 0) == 0 && ::fcntl(out.get(), F_SETFL, ::fcntl(out.get(), F_GETFL) & ~O_NONBLOCK) == 0;
    if (S_ISFIFO(now.st_mode) || S_ISCHR(now.st_mode))
        return true;
    errno = EACCES;
    return false;
}

// Opens a copy's source at its place: a regular file only (a pipe, a device or a folder is
// refused at once, EACCES, and nothing is read from it).
bool OpenCopySource(const Place& p, Held& in, struct stat& info)
{
    in = Held(OpenAt(p, O_RDONLY | O_NONBLOCK));
    if (!in || ::fstat(in.get(), &info) != 0)
        return false;
    if (!S_ISREG(info.st_mode)) {
        errno = EACCES;
        return false;
    }
    return ::fcntl(in.get(), F_SETFL, ::fcntl(in.get(), F_GETFL) & ~O_NONBLOCK) == 0;
}

// Moves a regular file (its status st) to another file system: copied into a temporary beside
// the target, which is then renamed onto the target's name (whatever stands there, as a rename
// replaces it: a pipe there is not opened), and the source removed.
bool MoveAcross(const Place& from, const struct stat& st, const Place& to, bool replace, bool lasting)
{
    Held in;
    struct stat now;
    if (!OpenCopySource(from, in, now))
        return false;
    if (now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        errno = EAGAIN; // changed while it was moved
        return false;
    }
    Place temporary;
    Held out = MakeTemporary(to.folder.get(), temporary);
    if (!out)
        return false;
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    bool ok = CopyContent(in.get(), out.get(), false) && ::fchmod(out.get(), st.st_mode & 07777) == 0 &&
              ::futimens(out.get(), times) == 0 && (!lasting || ::fsync(out.get()) == 0);
    int error = errno;
    if (::close(out.release()) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && RenameAt(temporary, to, replace) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(temporary.folder.get(), temporary.last.c_str(), 0);
        errno = error;
        return false;
    }
    return ::unlinkat(from.folder.get(), from.last.c_str(), 0) == 0;
}

// A save into what stands in the file's place and is not a regular file (st its status): it is
// never replaced by a file (a player's link to /dev/null stays /dev/null, also for root). A pipe
// or a character device is written into in place (/dev/null takes it and keeps nothing); a pipe
// that no program reads is not waited on. A block device, a socket and anything else are
// refused. Every refusal is told on standard error with its reason.
bool SaveInPlace(const Place& place, const struct stat& st, const void* data, size_t size)
{
    const std::string path = PlaceText(place);
    if (!S_ISFIFO(st.st_mode) && !S_ISCHR(st.st_mode)) {
        std::fprintf(stderr, "winapi: %s is %s; it is not replaced, and nothing is written\n", Shown(path).c_str(),
                     KindOf(st));
        errno = ENOTSUP;
        return false;
    }
    Held fd(OpenAt(place, O_WRONLY | O_NONBLOCK));
    if (!fd) {
        const int error = errno;
        if (error == ENXIO)
            std::fprintf(stderr, "winapi: %s is a pipe that no program reads; it is not replaced, and nothing is "
                         "written\n", Shown(path).c_str());
        else
            std::fprintf(stderr, "winapi: %s is %s that cannot be opened (%s); nothing is written\n",
                         Shown(path).c_str(), KindOf(st), std::strerror(error));
        errno = error;
        return false;
    }
    struct stat now;
    if (::fstat(fd.get(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino ||
        (now.st_mode & S_IFMT) != (st.st_mode & S_IFMT)) {
        std::fprintf(stderr, "winapi: %s changed while it was saved; nothing is written\n", Shown(path).c_str());
        errno = EAGAIN;
        return false;
    }
    bool ok = WriteAllWaiting(fd.get(), data, size);
    int error = errno;
    if (!ok)
        std::fprintf(stderr, "winapi: %s is %s; it is written into in place, and the write failed (%s)\n",
                     Shown(path).c_str(), KindOf(st),
                     error == ETIMEDOUT ? "nothing was taken for a while" : std::strerror(error));
    if (::close(fd.release()) != 0 && ok) {
        ok = false;
        error = errno;
    }
    errno = error;
    return ok;
}

// Makes every folder of a path that is not there yet, each as CreateDirectoryW makes one.
bool MakeFolders(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            if (!MakeFolder(path.substr(0, i), 0777) && errno != EEXIST)
                return false;
        }
    }
    return true;
}

} // namespace

// ---- errors ----

DWORD ZizErrorFromErrno(int error)
{
    switch (error) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EBADF: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV: return ERROR_NOT_SAME_DEVICE;
    case EROFS: return ERROR_WRITE_PROTECT;
    case EBUSY:
    case ETXTBSY: return ERROR_SHARING_VIOLATION;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case ENXIO: return ERROR_PIPE_NOT_CONNECTED;
    case EPIPE: return ERROR_NO_DATA;
    case ETIMEDOUT: return ERROR_TIMEOUT;
    case EIO: return ERROR_IO_DEVICE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

// ---- file handles ----

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD, HANDLE)
{
    std::string path;
    if (!NativePath(fileName, path))
        return INVALID_HANDLE_VALUE;
    bool read = (desiredAccess & GENERIC_READ) != 0;
    bool write = (desiredAccess & GENERIC_WRITE) != 0;
    bool append = !write && (desiredAccess & FILE_APPEND_DATA) != 0;
    // Not blocking: a pipe with no program at its other end answers at once.
    int flags = O_NONBLOCK;
    if ((write || append) && read)
        flags |= O_RDWR;
    else if (write || append)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (append)
        flags |= O_APPEND;
    switch (creationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
        if (!(write || append)) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        flags |= O_TRUNC;
        break;
    default: SetLastError(ERROR_INVALID_PARAMETER); return INVALID_HANDLE_VALUE;
    }
    // The file the walk checked is the one opened: its last part in its held folder, no link
    // followed there.
    Place place;
    bool reached = false, existed = false;
    Held fd;
    // An exclusive create makes the name itself: a link there, dangling too, is a name that exists.
    const bool opened = AtPlace(path, creationDisposition != CREATE_NEW, place, reached, [&](Place& p) {
        struct stat before;
        existed = ::fstatat(p.folder.get(), p.last.c_str(), &before, AT_SYMLINK_NOFOLLOW) == 0;
        if (p.folderMeant) {
            errno = existed && S_ISDIR(before.st_mode) ? EISDIR : ENOTDIR;
            return false;
        }
        fd = Held(OpenAt(p, flags, 0666));
        return bool(fd);
    });
    if (!opened) {
        if (errno == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else
            FailPlaced(errno, reached);
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    if (::fstat(fd.get(), &info) != 0 || !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    HANDLE handle = winapi::AddKernelObject(new FileObject(fd.release()));
    // Windows reports an existing file that was opened or overwritten by creating calls.
    bool reportExisting = existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped)
{
    if (read)
        *read = 0;
    FileObject* object = Target<FileObject>(file);
    if (!object)
        return FALSE;
    if (overlapped || (!buffer && toRead))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    while (total < toRead) {
        ssize_t got = ::read(object->fd, static_cast<char*>(buffer) + total, toRead - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            if (read)
                *read = total;
            return FailErrno(errno);
        }
        if (got == 0)
            break;
        total += static_cast<DWORD>(got);
    }
    if (read)
        *read = total;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (written)
        *written = 0;
    FileObject* object = Target<FileObject>(file);
    if (!object)
        return FALSE;
    if (overlapped || (!buffer && toWrite))
        return Fail(ERROR_INVALID_PARAMETER);
    DWORD total = 0;
    while (total < toWrite) {
        ssize_t put = ::write(object->fd, static_cast<const char*>(buffer) + total, toWrite - total);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (written)
                *written = total;
            return FailErrno(put < 0 ? errno : ENOSPC);
        }
        total += static_cast<DWORD>(put);
    }
    if (written)
        *written = total;
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod)
{
    FileObject* object = Target<FileObject>(file);
    if (!object)
        return FALSE;
    int whence;
    switch (moveMethod) {
    case FILE_BEGIN: whence = SEEK_SET; break;
    case FILE_CURRENT: whence = SEEK_CUR; break;
    case FILE_END: whence = SEEK_END; break;
    default: return Fail(ERROR_INVALID_PARAMETER);
    }
    off_t base = 0;
    if (whence != SEEK_SET) {
        base = ::lseek(object->fd, 0, whence);
        if (base < 0)
            return FailErrno(errno);
    }
    long long target;
    if (__builtin_add_overflow(static_cast<long long>(base), distance.QuadPart, &target))
        return Fail(ERROR_INVALID_PARAMETER);
    if (target < 0)
        return Fail(ERROR_NEGATIVE_SEEK);
    off_t result = ::lseek(object->fd, static_cast<off_t>(target), SEEK_SET);
    if (result < 0)
        return FailErrno(errno);
    if (newPosition)
        newPosition->QuadPart = result;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size)
{
    FileObject* object = Target<FileObject>(file);
    if (!object)
        return FALSE;
    if (!size)
        return Fail(ERROR_INVALID_PARAMETER);
    struct stat info;
    if (::fstat(object->fd, &info) != 0)
        return FailErrno(errno);
    size->QuadPart = info.st_size;
    return TRUE;
}

DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file, &size))
        return INVALID_FILE_SIZE;
    if (fileSizeHigh)
        *fileSizeHigh = static_cast<DWORD>(static_cast<ULONGLONG>(size.QuadPart) >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size.QuadPart & 0xFFFFFFFFu);
}

BOOL FlushFileBuffers(HANDLE file)
{
    FileObject* object = Target<FileObject>(file);
    if (!object)
        return FALSE;
    if (::fsync(object->fd) != 0 && errno != EINVAL && errno != EROFS)
        return FailErrno(errno);
    return TRUE;
}

BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite)
{
    FileObject* object = Target<FileObject>(file);
    if (!object)
        return FALSE;
    struct stat info;
    if (::fstat(object->fd, &info) != 0)
        return FailErrno(errno);
    // POSIX keeps no creation time; the status change time stands in for it.
    if (creation)
        *creation = ToFileTime(info.st_ctim);
    if (lastAccess)
        *lastAccess = ToFileTime(info.st_atim);
    if (lastWrite)
        *lastWrite = ToFileTime(info.st_mtim);
    return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime)
{
    if (!fileTime || !systemTime)
        return Fail(ERROR_INVALID_PARAMETER);
    unsigned long long ticks =
        (static_cast<unsigned long long>(fileTime->dwHighDateTime) << 32) | fileTime->dwLowDateTime;
    if (ticks >= 0x8000000000000000ull)
        return Fail(ERROR_INVALID_PARAMETER);
    const long long epochDiff = 11644473600LL;
    time_t seconds = static_cast<time_t>(static_cast<long long>(ticks / 10000000ull) - epochDiff);
    struct tm parts;
    if (!::gmtime_r(&seconds, &parts))
        return Fail(ERROR_INVALID_PARAMETER);
    systemTime->wYear = static_cast<WORD>(parts.tm_year + 1900);
    systemTime->wMonth = static_cast<WORD>(parts.tm_mon + 1);
    systemTime->wDayOfWeek = static_cast<WORD>(parts.tm_wday);
    systemTime->wDay = static_cast<WORD>(parts.tm_mday);
    systemTime->wHour = static_cast<WORD>(parts.tm_hour);
    systemTime->wMinute = static_cast<WORD>(parts.tm_min);
    systemTime->wSecond = static_cast<WORD>(parts.tm_sec);
    systemTime->wMilliseconds = static_cast<WORD>((ticks / 10000ull) % 1000ull);
    return TRUE;
}

// ---- names ----

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info)
{
    if (level != GetFileExInfoStandard || !info)
        return Fail(ERROR_INVALID_PARAMETER);
    std::string path;
    if (!NativePath(fileName, path))
        return FALSE;
    Place place;
    bool reached = false;
    struct stat st;
    if (!AtPlace(path, true, place, reached, [&](Place& p) { return StatAt(p, st, true); }))
        return FailPlaced(errno, reached);
    auto* data = static_cast<WIN32_FILE_ATTRIBUTE_DATA*>(info);
    data->dwFileAttributes = AttributesOf(st, path);
    data->ftCreationTime = ToFileTime(st.st_ctim);
    data->ftLastAccessTime = ToFileTime(st.st_atim);
    data->ftLastWriteTime = ToFileTime(st.st_mtim);
    unsigned long long size = S_ISDIR(st.st_mode) ? 0 : static_cast<unsigned long long>(st.st_size);
    data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFFu);
    return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR fileName)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fileName, GetFileExInfoStandard, &data))
        return INVALID_FILE_ATTRIBUTES;
    return data.dwFileAttributes;
}

BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES)
{
    std::string path;
    if (!NativePath(pathName, path))
        return FALSE;
    Place place;
    if (!Resolve(path, false, place))
        return FailPlaced(errno, false);
    if (::mkdirat(place.folder.get(), place.last.c_str(), 0777) != 0)
        return FailPlaced(errno, errno != ENOENT);
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName)
{
    std::string path;
    if (!NativePath(pathName, path))
        return FALSE;
    Place place;
    if (!Resolve(path, false, place))
        return FailPlaced(errno, false);
    if (::unlinkat(place.folder.get(), place.last.c_str(), AT_REMOVEDIR) != 0) {
        if (errno == ENOTDIR)
            return Fail(ERROR_DIRECTORY);
        if (errno == EEXIST)
            return Fail(ERROR_DIR_NOT_EMPTY);
        return FailPlaced(errno, true);
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    std::string path;
    if (!NativePath(fileName, path))
        return FALSE;
    Place place;
    if (!Resolve(path, false, place))
        return FailPlaced(errno, false);
    struct stat st;
    if (!StatAt(place, st, false))
        return FailPlaced(errno, true);
    if (S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (::unlinkat(place.folder.get(), place.last.c_str(), 0) != 0)
        return FailPlaced(errno, true);
    return TRUE;
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists)
{
    std::string from, to;
    if (!NativePath(existingFileName, from) || !NativePath(newFileName, to))
        return FALSE;
    Place source, target;
    bool reached = false;
    Held in, out;
    struct stat info;
    if (!AtPlace(from, true, source, reached, [&](Place& p) { return OpenCopySource(p, in, info); }))
        return FailPlaced(errno, reached);
    bool same = false, regular = false;
    // Without overwriting, the target's name itself is made: a link there, dangling too, exists.
    if (!AtPlace(to, !failIfExists, target, reached,
                 [&](Place& p) { return OpenCopyTarget(p, info, failIfExists != FALSE, out, same, regular); })) {
        if (same)
            return Fail(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
        if (errno == EEXIST)
            return Fail(ERROR_FILE_EXISTS);
        return FailPlaced(errno, reached);
    }
    bool ok = CopyContent(in.get(), out.get(), !regular);
    int error = errno;
    if (::close(out.release()) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        return FailPlaced(error, true);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    std::string from, to;
    if (!NativePath(existingFileName, from) || !NativePath(newFileName, to))
        return FALSE;
    // A move renames the names themselves: a link at either end is the one moved or replaced.
    Place source, target;
    if (!Resolve(from, false, source) || !Resolve(to, false, target))
        return FailPlaced(errno, false);
    struct stat moved, there;
    if (!StatAt(source, moved, false))
        return FailPlaced(errno, true);
    bool targetExists = StatAt(target, there, false);
    bool sameFile = targetExists && moved.st_dev == there.st_dev && moved.st_ino == there.st_ino;
    // Two names of one file (a hard link), not one name spelt twice (as a folder that ignores
    // letter case takes it, where a file has one name): rename(2) does nothing for them.
    const bool otherName = sameFile && moved.st_nlink > 1 && !S_ISDIR(moved.st_mode) && !SameName(source, target);
    if (targetExists && (!sameFile || otherName)) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING))
            return Fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(there.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
    }
    if (otherName) {
        // The target names the file already: the source's name goes, as after any move.
        if (::unlinkat(source.folder.get(), source.last.c_str(), 0) != 0)
            return FailPlaced(errno, true);
        if (flags & MOVEFILE_WRITE_THROUGH)
            ::sync();
        return TRUE;
    }
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) || sameFile;
    if (RenameAt(source, target, replace) != 0) {
        int error = errno;
        if (error == EEXIST && !replace)
            return Fail(ERROR_ALREADY_EXISTS);
        if (error != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(moved.st_mode))
            return FailPlaced(error, true);
        if (!MoveAcross(source, moved, target, replace, (flags & MOVEFILE_WRITE_THROUGH) != 0))
            return errno == EEXIST ? Fail(ERROR_ALREADY_EXISTS) : FailPlaced(errno, true);
    }
    if (flags & MOVEFILE_WRITE_THROUGH)
        ::sync();
    return TRUE;
}

// ---- replacing a file whole ----


std::string ZizLinkTarget(const std::string& path)
{
    Place place;
    if (Resolve(path, true, place))
        return PlaceText(place);
    // Parts past one that is not there are kept as they are.
    if ((errno == ENOENT || errno == ENOTDIR) && !place.walked.empty())
        return place.rest.empty() ? place.walked : JoinPath(place.walked, place.rest);
    return {};
}

namespace {

// Replaces the file a path names, walked from start (a relative path), as ZizSaveFile does.
// folderMeant: the name was one of a folder ("dir/s.dat/."), which a file does not replace.
bool SaveFrom(int start, const std::string& given, bool folderMeant, const void* data, size_t size,
              unsigned permissions, bool lasting)
{
    // A link in the file's place stays: the file it names is the one replaced. Links are followed
    // only where the protected-links rule allows (Resolve); the file is replaced in the folder
    // the walk held.
    Place place;
    struct stat old;
    bool exists = false, reached = false;
    const bool found = AtPlace(given, true, place, reached, [&](Place& p) {
        exists = ::fstatat(p.folder.get(), p.last.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0;
        if (!exists && errno != ENOENT)
            return false;
        if (exists && S_ISLNK(old.st_mode)) {
            errno = ELOOP; // made a link after the walk
            return false;
        }
        return true;
    }, start);
    if (!found) {
        if (reached && errno == ELOOP)
            errno = EAGAIN;
        return false;
    }
    const int at = place.folder.get();
    const std::string& last = place.last;
    if (last == "." || (exists && S_ISDIR(old.st_mode))) {
        errno = EISDIR;
        return false;
    }
    if (folderMeant || place.folderMeant) {
        errno = ENOTDIR; // as the kernel's open refuses "s.dat/."
        return false;
    }
    if (exists) {
        if (!S_ISREG(old.st_mode))
            return SaveInPlace(place, old, data, size);
        // A file made read-only is kept as it is, as it would be by a write in place.
        if (::faccessat(at, last.c_str(), W_OK, 0) != 0)
            return false;
        if ((old.st_mode & 0222) == 0) {
            errno = EACCES;
            return false;
        }
    }
    // The temporary is its owner's alone while it is written; it gets the file's mode only
    // when its content is whole, just before the rename.
    Place temporary;
    Held fd = MakeTemporary(at, temporary);
    if (!fd)
        return false;
    // The old file's owner and group stay where this program may give them.
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd.get(), old.st_uid, old.st_gid) != 0) {
        const int why = errno;
        const bool group = ::fchown(fd.get(), static_cast<uid_t>(-1), old.st_gid) == 0;
        std::fprintf(stderr, "winapi: %s belonged to user %u, group %u; %s (%s)\n", Shown(PlaceText(place)).c_str(),
                     static_cast<unsigned>(old.st_uid), static_cast<unsigned>(old.st_gid),
                     group ? "its group is kept, its owner cannot be" : "its owner and group cannot be kept",
                     std::strerror(why));
    }
    const mode_t mode = permissions ? permissions : exists ? old.st_mode & 07777 : NewFileMode();
    bool ok = WriteAll(fd.get(), data, size) && ::fchmod(fd.get(), mode) == 0;
    ok = ok && (!lasting || ::fsync(fd.get()) == 0 || errno == EINVAL || errno == EROFS);
    int error = errno;
    if (::close(fd.release()) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::renameat(at, temporary.last.c_str(), at, last.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlinkat(at, temporary.last.c_str(), 0);
        errno = error;
        return false;
    }
    if (!lasting)
        return true;
    // The new name is made lasting too.
    Held folder(::openat(at, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder)
        ::fsync(folder.get());
    return true;
}

} // namespace

bool ZizSaveFile(const std::string& given, const void* data, size_t size, unsigned permissions, bool lasting)
{
    if (given.empty() || given.back() == '/' || (size && !data)) {
        errno = EINVAL;
        return false;
    }
    return SaveFrom(AT_FDCWD, given, false, data, size, permissions, lasting);
}

namespace {

// The identity of the file a path names, walked from start (a relative path), as ZizFileKey gives it.
bool FileKeyFrom(int start, const std::string& path, unsigned long long& device, unsigned long long& inode,
                 unsigned long long& born)
{
    Place place;
    bool reached = false;
    struct statx st;
    const bool found = AtPlace(path, true, place, reached, [&](Place& p) {
        if (::statx(p.folder.get(), p.last.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_INO | STATX_CTIME | STATX_BTIME,
                    &st) != 0)
            return false;
        if (S_ISLNK(st.stx_mode)) {
            errno = ELOOP;
            return false;
        }
        return true;
    }, start);
    if (!found)
        return FailPlaced(errno, reached);
    device = (static_cast<unsigned long long>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    inode = st.stx_ino;
    // An inode number is given again once its file is gone: the time the file was made (where
    // the file system keeps it, else of its last change) tells the files apart.
    const struct statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    born = static_cast<unsigned long long>(t.tv_sec) * 1000000000ull + t.tv_nsec;
    return true;
}

} // namespace

bool ZizFileKey(LPCWSTR fileName, unsigned long long& device, unsigned long long& inode, unsigned long long& born)
{
    std::string path;
    if (!NativePath(fileName, path))
        return false;
    return FileKeyFrom(AT_FDCWD, path, device, inode, born);
}

bool ZizLinksMayBeFollowed(const std::string& path, bool last)
{
    Place place;
    // A missing folder on the way has no link to follow; what is made there is not reached
    // through one.
    return path.empty() || Resolve(path, last, place) || errno == ENOENT || errno == ENOTDIR;
}

namespace {

// Walks a path of this system to its place and holds it (the folder kept open in place.folder).
bool HoldPlace(const std::string& nativePath, ZizPlace& held)
{
    Place place;
    struct stat st;
    if (!Resolve(nativePath, true, place) || ::fstat(place.folder.get(), &st) != 0)
        return FailPlaced(errno, false);
    held.folderDevice = DeviceKey(st.st_dev);
    held.folderInode = st.st_ino;
    held.lastPart = place.last;
    held.folderMeant = place.folderMeant;
    held.folder = place.folder.release();
    SetLastError(ERROR_SUCCESS);
    return true;
}

} // namespace

bool ZizFilePlace(const std::string& nativePath, unsigned long long& folderDevice, unsigned long long& folderInode,
                  std::string& lastPart)
{
    ZizPlace held;
    if (!HoldPlace(nativePath, held))
        return false;
    folderDevice = held.folderDevice;
    folderInode = held.folderInode;
    lastPart = held.lastPart;
    ZizReleasePlace(held);
    return true;
}

bool ZizFilePlace(LPCWSTR fileName, unsigned long long& folderDevice, unsigned long long& folderInode,
                  std::string& lastPart)
{
    std::string path;
    if (!NativePath(fileName, path)) {
        errno = GetLastError() == ERROR_INVALID_NAME ? EILSEQ : ENOENT;
        return false;
    }
    return ZizFilePlace(path, folderDevice, folderInode, lastPart);
}

bool ZizHoldPlace(LPCWSTR fileName, ZizPlace& place)
{
    ZizReleasePlace(place);
    std::string path;
    if (!NativePath(fileName, path)) {
        errno = GetLastError() == ERROR_INVALID_NAME ? EILSEQ : ENOENT;
        return false;
    }
    return HoldPlace(path, place);
}

void ZizReleasePlace(ZizPlace& place)
{
    if (place.folder >= 0) {
        const int error = errno;
        ::close(place.folder);
        errno = error;
    }
    place = ZizPlace();
}

BOOL ZizSaveFileAt(const ZizPlace& place, const void* data, DWORD size, DWORD permissions)
{
    if (place.folder < 0 || place.lastPart.empty() || place.lastPart.find('/') != std::string::npos ||
        (size && !data))
        return Fail(ERROR_INVALID_PARAMETER);
    if (!SaveFrom(place.folder, place.lastPart, place.folderMeant, data, size, permissions, true)) {
        // A link in the last part's place that leads into a missing folder names the path.
        Place walked;
        const int error = errno;
        const bool folder = (error == ENOENT || error == ENOTDIR) && !Resolve(place.lastPart, true, walked, place.folder);
        return FailPlaced(error, !folder);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

bool ZizFileKeyAt(const ZizPlace& place, unsigned long long& device, unsigned long long& inode,
                  unsigned long long& born)
{
    if (place.folder < 0 || place.lastPart.empty())
        return Fail(ERROR_INVALID_PARAMETER);
    return FileKeyFrom(place.folder, place.lastPart, device, inode, born);
}

BOOL ZizSaveFileW(LPCWSTR fileName, const void* data, DWORD size, DWORD permissions)
{
    std::string path;
    if (!NativePath(fileName, path))
        return FALSE;
    if (!ZizSaveFile(path, data, size, permissions)) {
        // A folder on the way that is missing names the path, as for the other functions.
        Place place;
        const int error = errno;
        const bool folder = (error == ENOENT || error == ENOTDIR) && !Resolve(path, true, place);
        return FailPlaced(error, !folder);
    }
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

namespace winapi::detail {

int OpenNamed(const std::string& path, int flags, unsigned mode, bool followLast)
{
    Place place;
    bool reached = false;
    Held fd;
    if (!AtPlace(path, followLast, place, reached, [&](Place& p) {
            fd = Held(OpenAt(p, flags, mode));
            return bool(fd);
        }))
        return -1;
    return fd.release();
}

bool ReadSmallFile(const std::string& path, size_t limit, std::string& out)
{
    out.clear();
    Held fd(OpenNamed(path, O_RDONLY | O_NONBLOCK));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<unsigned long long>(st.st_size) > limit)
        return false;
    // Read to its end, never past the limit: a file that grows meanwhile is refused.
    std::string bytes(limit + 1, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got > limit)
        return false;
    bytes.resize(got);
    out = std::move(bytes);
    return true;
}

bool StatNamed(const std::string& path, struct stat& st, bool followLast)
{
    Place place;
    bool reached = false;
    return AtPlace(path, followLast, place, reached, [&](Place& p) { return StatAt(p, st, followLast); });
}

bool MakeFolderNamed(const std::string& path, unsigned mode)
{
    return MakeFolder(path, mode);
}

} // namespace winapi::detail

// ---- finding ----

HANDLE FindFirstFileExW(LPCWSTR fileName, FINDEX_INFO_LEVELS level, LPVOID findData, FINDEX_SEARCH_OPS searchOp,
                        LPVOID, DWORD)
{
    if (!findData || level >= FindExInfoMaxInfoLevel) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path;
    if (!NativePath(fileName, path)) {
        if (GetLastError() == ERROR_PATH_NOT_FOUND)
            SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    std::u16string wildcard;
    if (!pattern.empty() && !ToUtf16(pattern, wildcard)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (pattern == "*.*")
        pattern = "*";
    auto find = std::make_unique<FindObject>();
    Place place;
    bool reached = false;
    if (pattern.find_first_of("*?") == std::string::npos) {
        FoundEntry entry;
        entry.name = pattern;
        if (!AtPlace(path, true, place, reached, [&](Place& p) { return StatAt(p, entry.info, true); })) {
            FailPlaced(errno, reached);
            return INVALID_HANDLE_VALUE;
        }
        find->entries.push_back(entry);
    } else {
        Held listing;
        if (!AtPlace(folder, true, place, reached, [&](Place& p) {
                listing = Held(OpenAt(p, O_RDONLY | O_DIRECTORY | O_NONBLOCK));
                return bool(listing);
            })) {
            int error = errno;
            SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ZizErrorFromErrno(error));
            return INVALID_HANDLE_VALUE;
        }
        DIR* dir = ::fdopendir(listing.get());
        if (!dir) {
            FailPlaced(errno, true);
            return INVALID_HANDLE_VALUE;
        }
        const int at = listing.release();
        while (struct dirent* item = ::readdir(dir)) {
            FoundEntry entry;
            entry.name = item->d_name;
            std::u16string name;
            std::string full = (folder == "/" ? "" : folder) + "/" + entry.name;
            if (!ToUtf16(entry.name, name)) {
                // Its name would come back as another one's.
                std::fprintf(stderr, "winapi: %s is left out of the list: its name is not UTF-8\n",
                             Shown(full).c_str());
                continue;
            }
            if (entry.name.find('\\') != std::string::npos) {
                // Given back, its "\" would be taken for a folder's end: another file.
                std::fprintf(stderr, "winapi: %s is left out of the list: its name holds a \"\\\"\n",
                             Shown(full).c_str());
                continue;
            }
            if (!MatchPattern(wildcard, name))
                continue;
            if (::fstatat(at, item->d_name, &entry.info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (S_ISLNK(entry.info.st_mode)) {
                // A link is listed as what it names, where it may be followed; else as the link.
                const std::string why = ForeignLink(at, full, entry.info);
                if (!why.empty())
                    std::fprintf(stderr, "winapi: %s is listed as a link, not followed: %s\n", Shown(full).c_str(),
                                 why.c_str());
                Place named;
                struct stat st;
                if (why.empty() && Resolve(entry.name, true, named, at) && StatAt(named, st, true))
                    entry.info = st;
            }
            find->entries.push_back(entry);
        }
        ::closedir(dir);
        std::sort(find->entries.begin(), find->entries.end(),
                  [](const FoundEntry& a, const FoundEntry& b) { return a.name < b.name; });
    }
    if (searchOp == FindExSearchLimitToDirectories) {
        // Only a hint on Windows; honoured here.
        auto& entries = find->entries;
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const FoundEntry& e) { return !S_ISDIR(e.info.st_mode); }),
                      entries.end());
    }
    if (find->entries.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FillFindData(find->entries[0], static_cast<LPWIN32_FIND_DATAW>(findData));
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return winapi::AddKernelObject(find.release());
}

HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData)
{
    return FindFirstFileExW(fileName, FindExInfoStandard, findData, FindExSearchNameMatch, nullptr, 0);
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData)
{
    FindObject* object = Target<FindObject>(find);
    if (!object)
        return FALSE;
    if (!findData)
        return Fail(ERROR_INVALID_PARAMETER);
    if (object->next >= object->entries.size())
        return Fail(ERROR_NO_MORE_FILES);
    FillFindData(object->entries[object->next++], findData);
    return TRUE;
}

BOOL FindClose(HANDLE find)
{
    if (!Target<FindObject>(find))
        return FALSE;
    return CloseHandle(find);
}

// ---- process folders ----

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer)
{
    std::vector<char> native(PATH_MAX + 1);
    while (!::getcwd(native.data(), native.size())) {
        if (errno != ERANGE || native.size() > (1u << 20)) {
            FailErrno(errno);
            return 0;
        }
        native.resize(native.size() * 2);
    }
    std::u16string text;
    // Names under it would be other files' names.
    if (!GivenBack(native.data(), "the current folder", text))
        return 0;
    return CopyOut(text, buffer, bufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName)
{
    std::string path;
    if (!NativePath(pathName, path))
        return FALSE;
    Place place;
    bool reached = false;
    if (!AtPlace(path, true, place, reached, [&](Place& p) {
            Held folder(OpenAt(p, O_PATH | O_DIRECTORY));
            return folder && ::fchdir(folder.get()) == 0;
        }))
        return FailPlaced(errno, reached);
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size)
{
    if (module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::vector<char> native(PATH_MAX + 1);
    ssize_t length = ::readlink("/proc/self/exe", native.data(), native.size() - 1);
    if (length < 0) {
        FailErrno(errno);
        return 0;
    }
    native[static_cast<size_t>(length)] = 0;
    std::u16string text;
    if (!GivenBack(native.data(), "the program's file", text))
        return 0;
    if (!fileName || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() >= size) {
        // Cut to fit and terminated, as Windows does.
        std::copy(text.begin(), text.begin() + (size - 1), fileName);
        fileName[size - 1] = 0;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::copy(text.begin(), text.end(), fileName);
    fileName[text.size()] = 0;
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(text.size());
}

std::string ZizUserDataHome()
{
    return WindowsPath(DataHomeNative());
}

std::string ZizHomeFolder()
{
    return HomeFolder();
}

HRESULT SHGetFolderPathA(HWND, int folder, HANDLE, DWORD, LPSTR path)
{
    if (!path)
        return E_INVALIDARG;
    path[0] = 0;
    std::string native;
    switch (folder & 0xFF) {
    case CSIDL_APPDATA:
    case CSIDL_LOCAL_APPDATA: native = DataHomeNative(); break;
    case CSIDL_COMMON_APPDATA: native = CommonDataNative(); break;
    case CSIDL_PERSONAL: native = HomeFolder(); break;
    case CSIDL_DESKTOPDIRECTORY: native = DesktopNative(); break;
    default: return E_INVALIDARG;
    }
    if (native.empty())
        return E_FAIL; // no home folder
    if ((folder & CSIDL_FLAG_CREATE) && !MakeFolders(native))
        return E_FAIL;
    std::u16string exact;
    if (!GivenBack(native, "the folder", exact))
        return E_FAIL;
    std::string text = WindowsPath(native);
    if (text.size() >= MAX_PATH)
        return E_FAIL;
    std::memcpy(path, text.c_str(), text.size() + 1);
    return S_OK;
}
