// Files, folders, handles and shell folders on POSIX.
#include "winapi/files.h"
#include "winapi/strings.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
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

std::string ToUtf8(const char16_t* text)
{
    if (!text || !*text)
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<size_t>(n - 1));
    return out;
}

std::u16string ToUtf16(const std::string& text)
{
    if (text.empty())
        return std::u16string();
    int length = static_cast<int>(text.size());
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::u16string out(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), n);
    return out;
}

// A path of the Windows functions as the POSIX call takes it.
std::string NativePath(LPCWSTR path)
{
    std::string p = ToUtf8(path);
    if (p.compare(0, 4, "\\\\?\\") == 0)
        p.erase(0, 4);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// A POSIX path as the Windows functions hand it back.
std::string WindowsPath(std::string p)
{
    std::replace(p.begin(), p.end(), '/', '\\');
    return p;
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

// ENOENT names the file when its folder is there, the path otherwise.
DWORD NotFoundError(const std::string& path)
{
    std::string folder = path;
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ERROR_FILE_NOT_FOUND;
    folder.resize(slash == 0 ? 1 : slash);
    struct stat info;
    if (::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        return ERROR_FILE_NOT_FOUND;
    return ERROR_PATH_NOT_FOUND;
}

BOOL FailErrno(int error, const std::string& path = std::string())
{
    DWORD code = ZizErrorFromErrno(error);
    if (error == ENOENT && !path.empty())
        code = NotFoundError(path);
    SetLastError(code);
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
    std::u16string name = ToUtf16(entry.name);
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

std::string HomeFolder()
{
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir)
        return pw->pw_dir;
    return "/tmp";
}

std::string DataHomeNative()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return xdg;
    return HomeFolder() + "/.local/share";
}

// The user's desktop folder: XDG_DESKTOP_DIR of the user's folder settings
// (user-dirs.dirs), else "Desktop" in the home folder.
std::string DesktopNative()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const std::string settings =
        (config && config[0] == '/' ? std::string(config) : HomeFolder() + "/.config") + "/user-dirs.dirs";
    if (FILE* file = std::fopen(settings.c_str(), "r")) {
        char line[4096];
        std::string found;
        bool home = false;
        while (std::fgets(line, sizeof line, file)) {
            std::string text(line);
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
        std::fclose(file);
        if (home)
            found = HomeFolder() + found.substr(5);
        // Only an absolute folder below nothing odd; "$HOME/" alone means no desktop.
        if (!found.empty() && found[0] == '/' && found != HomeFolder() && found != HomeFolder() + "/")
            return found;
    }
    return HomeFolder() + "/Desktop";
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

bool MakeFolders(const std::string& path)
{
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            std::string level = path.substr(0, i);
            if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST)
                return false;
        }
    }
    return true;
}

bool CopyContent(int in, int out)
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
        for (ssize_t done = 0; done < got;) {
            ssize_t put = ::write(out, buffer + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
    }
}

BOOL CopyRegularFile(const std::string& from, const std::string& to, bool failIfExists)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return FailErrno(errno, from);
    struct stat info;
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return Fail(ERROR_ACCESS_DENIED);
    }
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (failIfExists ? O_EXCL : O_TRUNC);
    int out = ::open(to.c_str(), flags, info.st_mode & 0777);
    if (out < 0) {
        int error = errno;
        ::close(in);
        if (error == EEXIST)
            return Fail(ERROR_FILE_EXISTS);
        return FailErrno(error, to);
    }
    bool ok = CopyContent(in, out);
    int error = errno;
    ::close(in);
    if (::close(out) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok)
        return FailErrno(error);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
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
    case EIO: return ERROR_IO_DEVICE;
    case ENOTSUP: return ERROR_NOT_SUPPORTED;
    default: return ERROR_GEN_FAILURE;
    }
}

// ---- file handles ----

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES, DWORD creationDisposition,
                   DWORD, HANDLE)
{
    std::string path = NativePath(fileName);
    if (path.empty()) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    bool read = (desiredAccess & GENERIC_READ) != 0;
    bool write = (desiredAccess & GENERIC_WRITE) != 0;
    bool append = !write && (desiredAccess & FILE_APPEND_DATA) != 0;
    int flags = O_CLOEXEC | O_NONBLOCK;
    if ((write || append) && read)
        flags |= O_RDWR;
    else if (write || append)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (append)
        flags |= O_APPEND;
    bool existed = ::access(path.c_str(), F_OK) == 0;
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
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        int error = errno;
        if (error == EEXIST)
            SetLastError(ERROR_FILE_EXISTS);
        else
            FailErrno(error, path);
        return INVALID_HANDLE_VALUE;
    }
    struct stat info;
    if (::fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISCHR(info.st_mode))) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    HANDLE handle = winapi::AddKernelObject(new FileObject(fd));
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
    std::string path = NativePath(fileName);
    if (path.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return FailErrno(errno, path);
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
    std::string path = NativePath(pathName);
    if (path.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    if (::mkdir(path.c_str(), 0777) != 0) {
        if (errno == ENOENT)
            return Fail(ERROR_PATH_NOT_FOUND);
        return FailErrno(errno, path);
    }
    return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR pathName)
{
    std::string path = NativePath(pathName);
    if (path.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    if (::rmdir(path.c_str()) != 0) {
        if (errno == ENOTDIR)
            return Fail(ERROR_DIRECTORY);
        if (errno == EEXIST)
            return Fail(ERROR_DIR_NOT_EMPTY);
        return FailErrno(errno, path);
    }
    return TRUE;
}

BOOL DeleteFileW(LPCWSTR fileName)
{
    std::string path = NativePath(fileName);
    if (path.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return Fail(ERROR_ACCESS_DENIED);
    if (::unlink(path.c_str()) != 0)
        return FailErrno(errno, path);
    return TRUE;
}

BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists)
{
    std::string from = NativePath(existingFileName);
    std::string to = NativePath(newFileName);
    if (from.empty() || to.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    struct stat a, b;
    if (::stat(from.c_str(), &a) == 0 && ::stat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
        return Fail(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
    return CopyRegularFile(from, to, failIfExists != FALSE);
}

BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags)
{
    std::string from = NativePath(existingFileName);
    std::string to = NativePath(newFileName);
    if (from.empty() || to.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    struct stat source, target;
    if (::lstat(from.c_str(), &source) != 0)
        return FailErrno(errno, from);
    bool targetExists = ::lstat(to.c_str(), &target) == 0;
    bool sameFile = targetExists && source.st_dev == target.st_dev && source.st_ino == target.st_ino;
    if (targetExists && !sameFile) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING))
            return Fail(ERROR_ALREADY_EXISTS);
        if (S_ISDIR(target.st_mode))
            return Fail(ERROR_ACCESS_DENIED);
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        int error = errno;
        if (error != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(source.st_mode))
            return FailErrno(error, to);
        if (!CopyRegularFile(from, to, false))
            return FALSE;
        if (::unlink(from.c_str()) != 0)
            return FailErrno(errno, from);
    }
    if (flags & MOVEFILE_WRITE_THROUGH)
        ::sync();
    return TRUE;
}

// ---- replacing a file whole ----

namespace {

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

// The temporary's name beside the file: short and fixed in length, so that it fits the
// folder's name limit whatever the file's own name is.
std::string TemporaryBeside(const std::string& path, unsigned attempt)
{
    static unsigned counter = 0;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    char name[40];
    std::snprintf(name, sizeof name, ".~%x-%x.tmp", static_cast<unsigned>(::getpid()),
                  __atomic_add_fetch(&counter, 1u, __ATOMIC_RELAXED) + attempt);
    return folder + name;
}

} // namespace

std::string ZizLinkTarget(const std::string& path)
{
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::string target(st.st_size > 0 ? static_cast<size_t>(st.st_size) + 1 : 4096, '\0');
        const ssize_t n = ::readlink(at.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<size_t>(n) >= target.size())
            return at; // changed while read: the rename below meets what is there
        target.resize(static_cast<size_t>(n));
        if (target[0] != '/') {
            const size_t slash = at.rfind('/');
            target = (slash == std::string::npos ? std::string() : at.substr(0, slash + 1)) + target;
        }
        at = target;
    }
    errno = ELOOP;
    return {};
}

bool ZizSaveFile(const std::string& given, const void* data, size_t size, unsigned permissions, bool lasting)
{
    if (given.empty() || given.back() == '/' || (size && !data)) {
        errno = EINVAL;
        return false;
    }
    // A link in the file's place stays: the file it names is the one replaced.
    const std::string path = ZizLinkTarget(given);
    if (path.empty())
        return false;
    struct stat old;
    const bool exists = ::stat(path.c_str(), &old) == 0;
    if (exists) {
        if (S_ISDIR(old.st_mode)) {
            errno = EISDIR;
            return false;
        }
        // A file made read-only is kept as it is, as it would be by a write in place.
        if (::access(path.c_str(), W_OK) != 0)
            return false;
        if ((old.st_mode & 0222) == 0) {
            errno = EACCES;
            return false;
        }
    }
    std::string temporary;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 64; ++attempt) {
        temporary = TemporaryBeside(path, attempt);
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    // The old file's owner and group stay where this program may give them.
    if (exists && (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) &&
        ::fchown(fd, old.st_uid, old.st_gid) != 0) {
        const int why = errno;
        const bool group = ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) == 0;
        std::fprintf(stderr, "winapi: %s belonged to user %u, group %u; %s (%s)\n", path.c_str(),
                     static_cast<unsigned>(old.st_uid), static_cast<unsigned>(old.st_gid),
                     group ? "its group is kept, its owner cannot be" : "its owner and group cannot be kept",
                     std::strerror(why));
    }
    const mode_t mode = permissions ? permissions : exists ? old.st_mode & 07777 : 0;
    bool ok = WriteAll(fd, data, size) && (!mode || ::fchmod(fd, mode) == 0);
    ok = ok && (!lasting || ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS);
    int error = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        errno = error;
        return false;
    }
    if (!lasting)
        return true;
    // The new name is made lasting too.
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool ZizFileKey(LPCWSTR fileName, unsigned long long& device, unsigned long long& inode, unsigned long long& born)
{
    const std::string path = NativePath(fileName);
    struct statx st;
    if (path.empty() || ::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_CTIME | STATX_BTIME, &st) != 0)
        return false;
    device = (static_cast<unsigned long long>(st.stx_dev_major) << 32) | st.stx_dev_minor;
    inode = st.stx_ino;
    // An inode number is given again once its file is gone: the time the file was made (where
    // the file system keeps it, else of its last change) tells the files apart.
    const struct statx_timestamp& t = (st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_ctime;
    born = static_cast<unsigned long long>(t.tv_sec) * 1000000000ull + t.tv_nsec;
    return true;
}

BOOL ZizSaveFileW(LPCWSTR fileName, const void* data, DWORD size, DWORD permissions)
{
    const std::string path = NativePath(fileName);
    if (path.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    if (!ZizSaveFile(path, data, size, permissions))
        return FailErrno(errno, path);
    SetLastError(ERROR_SUCCESS);
    return TRUE;
}

// ---- finding ----

HANDLE FindFirstFileExW(LPCWSTR fileName, FINDEX_INFO_LEVELS level, LPVOID findData, FINDEX_SEARCH_OPS searchOp,
                        LPVOID, DWORD)
{
    if (!findData || level >= FindExInfoMaxInfoLevel) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string path = NativePath(fileName);
    size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string pattern = slash == std::string::npos ? path : path.substr(slash + 1);
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    if (pattern == "*.*")
        pattern = "*";
    auto* find = new FindObject;
    if (pattern.find_first_of("*?") == std::string::npos) {
        FoundEntry entry;
        entry.name = pattern;
        if (::stat(path.c_str(), &entry.info) != 0) {
            FailErrno(errno, path);
            delete find;
            return INVALID_HANDLE_VALUE;
        }
        find->entries.push_back(entry);
    } else {
        DIR* dir = ::opendir(folder.c_str());
        if (!dir) {
            int error = errno;
            SetLastError(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ZizErrorFromErrno(error));
            delete find;
            return INVALID_HANDLE_VALUE;
        }
        std::u16string wildcard = ToUtf16(pattern);
        while (struct dirent* item = ::readdir(dir)) {
            FoundEntry entry;
            entry.name = item->d_name;
            if (!MatchPattern(wildcard, ToUtf16(entry.name)))
                continue;
            std::string full = (folder == "/" ? "" : folder) + "/" + entry.name;
            if (::stat(full.c_str(), &entry.info) != 0 && ::lstat(full.c_str(), &entry.info) != 0)
                continue;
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
        delete find;
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    FillFindData(find->entries[0], static_cast<LPWIN32_FIND_DATAW>(findData));
    find->next = 1;
    SetLastError(ERROR_SUCCESS);
    return winapi::AddKernelObject(find);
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
    return CopyOut(ToUtf16(WindowsPath(native.data())), buffer, bufferLength);
}

BOOL SetCurrentDirectoryW(LPCWSTR pathName)
{
    std::string path = NativePath(pathName);
    if (path.empty())
        return Fail(ERROR_PATH_NOT_FOUND);
    if (::chdir(path.c_str()) != 0)
        return FailErrno(errno, path);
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
    std::u16string text = ToUtf16(WindowsPath(native.data()));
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
    if ((folder & CSIDL_FLAG_CREATE) && !MakeFolders(native))
        return E_FAIL;
    std::string text = WindowsPath(native);
    if (text.size() >= MAX_PATH)
        return E_FAIL;
    std::memcpy(path, text.c_str(), text.size() + 1);
    return S_OK;
}
