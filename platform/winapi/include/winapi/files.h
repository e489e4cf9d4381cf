// Files, folders and the shell folder paths.
//
// Paths come in as UTF-16; "\\?\" in front is dropped and "\" becomes "/" before
// the POSIX call. Paths handed back (current directory, module file name, shell
// folders) are written with "\" as the Windows functions do; a POSIX absolute
// path thus reads "\home\user\...".
//
// Names are given exactly or not at all: a path with a UTF-16 unit without its pair is refused
// (ERROR_INVALID_NAME, a line on standard error), and a name of this system that is not UTF-8
// is not handed back (the current folder, the program's file: ERROR_INVALID_NAME; a listed
// entry: left out), as either would name another file. Symbolic links are followed only where
// the kernel's protected-links rule would follow them, whatever its setting
// (fs.protected_symlinks): a link in a sticky folder that every user may write is followed
// when its owner is the effective user or the folder's owner; any other is refused
// (ERROR_ACCESS_DENIED, a line on standard error with the reason), at every link on the way.
// A name that holds a "\" on this system is not handed back either (a listed entry: left out;
// the current folder, the program's file, a user's folder: ERROR_INVALID_NAME), as its "\"
// would be taken for a folder's end.
//
// Every function on a name acts on the file its walk checked (ZizFilePlace): the name's folders
// are walked one at a time and held open, and the last part is opened, looked at, renamed or
// removed in the held folder without following a link there; a link put in its place after
// the walk is walked again. A relative name is taken against the current folder at the call.
// No function waits on a pipe: one that no program reads or writes answers at once (a copy
// from one or onto one fails, ERROR_ACCESS_DENIED or ERROR_PIPE_NOT_CONNECTED; a move replaces
// it, as a rename does). The copies read regular files only.
#pragma once
#include "winapi/types.h"
#include "winapi/errors.h"
#include "winapi/handles.h"
#include <string>


// File error codes (GetLastError), beside those of errors.h.
constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
constexpr DWORD ERROR_INVALID_DRIVE = 15;
constexpr DWORD ERROR_NOT_SAME_DEVICE = 17;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_WRITE_PROTECT = 19;
constexpr DWORD ERROR_NOT_READY = 21;
constexpr DWORD ERROR_GEN_FAILURE = 31;
constexpr DWORD ERROR_SHARING_VIOLATION = 32;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_BAD_NETPATH = 53;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INVALID_NAME = 123;
constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_BAD_PATHNAME = 161;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_NO_DATA = 232;
constexpr DWORD ERROR_PIPE_NOT_CONNECTED = 233;
constexpr DWORD ERROR_DIRECTORY = 267;
constexpr DWORD ERROR_IO_DEVICE = 1117;
constexpr DWORD ERROR_CANT_RESOLVE_FILENAME = 1921;

constexpr DWORD MAX_PATH = 260;

// CreateFileW
constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD FILE_APPEND_DATA = 0x0004;
constexpr DWORD FILE_SHARE_READ = 0x0001;
constexpr DWORD FILE_SHARE_WRITE = 0x0002;
constexpr DWORD FILE_SHARE_DELETE = 0x0004;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x0001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x0002;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x0010;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x0020;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x0080;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000u;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

// SetFilePointerEx
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

// MoveFileExW
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// SHGetFolderPathA
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
using LPFILETIME = FILETIME*;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

// Asynchronous I/O is not supported; a non-null OVERLAPPED fails the call.
struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

enum GET_FILEEX_INFO_LEVELS { GetFileExInfoStandard, GetFileExMaxInfoLevel };

struct WIN32_FILE_ATTRIBUTE_DATA {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
};

enum FINDEX_INFO_LEVELS { FindExInfoStandard, FindExInfoBasic, FindExInfoMaxInfoLevel };
enum FINDEX_SEARCH_OPS { FindExSearchNameMatch, FindExSearchLimitToDirectories, FindExSearchLimitToDevices };

struct WIN32_FIND_DATAW {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD dwReserved0;
    DWORD dwReserved1;
    WCHAR cFileName[MAX_PATH];
    WCHAR cAlternateFileName[14];
};
using LPWIN32_FIND_DATAW = WIN32_FIND_DATAW*;

// The user's data folder ($XDG_DATA_HOME, else ~/.local/share), written with "\".
std::string ZizUserDataHome();
// The user's home folder as the system writes it ($HOME when absolute, else the password entry's;
// empty when neither names one). Every folder of the user is found from it.
std::string ZizHomeFolder();
// Maps an errno value to the Windows error code.
DWORD ZizErrorFromErrno(int error);
// Replaces a file whole with size bytes: they go to a new temporary beside it (a short name,
// so that any name the folder takes can be saved), are flushed to the disk, and the temporary
// is renamed over the file. On any failure the temporary is removed, the old file is left as
// it was and the error is set. The temporaries (".~PID-N.tmp") that saves of programs no longer
// running left in the folder (killed while they wrote) are removed. A file that may not be
// written (read-only) is not replaced.
// permissions 0 keeps the old file's, or gives a new file the default ones (0666 less the
// umask); until its content is whole the temporary is its owner's alone (0600). A symbolic link
// in the file's place is kept: the file it names is replaced (links followed as ZizLinkTarget
// does). The old file's owner and group are kept where the program may (a line on standard
// error where it may not). What is not a regular file is never replaced: a pipe or a character
// device is written into in place (a link to /dev/null keeps nothing), a pipe that no program
// reads is not waited on (ENXIO), and a block device, a socket and the like are refused
// (ENOTSUP); each refusal is told on standard error.
BOOL ZizSaveFileW(LPCWSTR fileName, const void* data, DWORD size, DWORD permissions);
// The same on a path of this system ("/"); errno is set on failure. lasting false: a file that
// does not outlive the program, not flushed to the disk.
bool ZizSaveFile(const std::string& path, const void* data, size_t size, unsigned permissions,
                 bool lasting = true);
// The file a path of this system names once its symbolic links are followed, those of its
// folders and the one it ends with (the path itself when it holds no link); empty with errno
// ELOOP for a loop of links, or EACCES for a link that the protected-links rule does not let
// this program follow (told on standard error with the reason).
std::string ZizLinkTarget(const std::string& path);
// True when the path's links may be followed as ZizLinkTarget follows them (last false: those of
// its folders only); otherwise told on standard error and errno set.
bool ZizLinksMayBeFollowed(const std::string& path, bool last = true);
// The identity of the file a name gives (links followed): device, inode and the time it was
// made (of its last change where the file system keeps no such time); false when there is none.
bool ZizFileKey(LPCWSTR fileName, unsigned long long& device, unsigned long long& inode, unsigned long long& born);

// The place a name means once its links are followed (those of its folders and the one it ends with), as the file functions see it: the identity of the folder that holds it and its last part. false with the error set (SetLastError, errno) when the name is refused or cannot be walked.
// A name reached by its own text, by a link to it, by "dir//s.dat", "dir/./s.dat" or
// "dir/sub/../s.dat" gives one place; a relative name is taken against the current folder at
// the call. The device is given as ZizFileKey gives it; a file that is not there yet has its
// place too (its folder must be). A name that is a folder itself ("/", "a/..") gives that
// folder and ".".
bool ZizFilePlace(LPCWSTR fileName, unsigned long long& folderDevice, unsigned long long& folderInode, std::string& lastPart);
bool ZizFilePlace(const std::string& nativePath, unsigned long long& folderDevice, unsigned long long& folderInode, std::string& lastPart);
// A place held for a later operation (ZizHoldPlace): the folder that holds the file a name means,
// kept open, and its last part. It stays that folder whatever is renamed, removed or made
// afterwards: a folder moved takes its held places along, and no folder made later (even one
// given the same inode number) is taken for it while it is held.
struct ZizPlace {
    int folder = -1; // the held folder's descriptor; -1 when nothing is held
    unsigned long long folderDevice = 0;
    unsigned long long folderInode = 0;
    std::string lastPart;
    bool folderMeant = false; // the name was a folder's ("s.dat/."): no file is saved there
};
// Walks a name as ZizFilePlace does and holds its place; false with the error set (the place is
// then empty). A place held before in it is released first.
bool ZizHoldPlace(LPCWSTR fileName, ZizPlace& place);
// Lets the folder go; the place is empty afterwards.
void ZizReleasePlace(ZizPlace& place);
// ZizSaveFileW at a held place: the file of its last part in its folder is replaced (a link
// that stands there by then is followed from that folder as any link is).
BOOL ZizSaveFileAt(const ZizPlace& place, const void* data, DWORD size, DWORD permissions);
// ZizFileKey of the file at a held place.
bool ZizFileKeyAt(const ZizPlace& place, unsigned long long& device, unsigned long long& inode, unsigned long long& born);

HANDLE CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER newPosition, DWORD moveMethod);
DWORD GetFileSize(HANDLE file, LPDWORD fileSizeHigh);
BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size);
BOOL FlushFileBuffers(HANDLE file);
BOOL GetFileTime(HANDLE file, LPFILETIME creation, LPFILETIME lastAccess, LPFILETIME lastWrite);
BOOL FileTimeToSystemTime(const FILETIME* fileTime, LPSYSTEMTIME systemTime);

BOOL GetFileAttributesExW(LPCWSTR fileName, GET_FILEEX_INFO_LEVELS level, LPVOID info);
DWORD GetFileAttributesW(LPCWSTR fileName);
BOOL CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES security);
BOOL RemoveDirectoryW(LPCWSTR pathName);
BOOL DeleteFileW(LPCWSTR fileName);
BOOL CopyFileW(LPCWSTR existingFileName, LPCWSTR newFileName, BOOL failIfExists);
BOOL MoveFileExW(LPCWSTR existingFileName, LPCWSTR newFileName, DWORD flags);

HANDLE FindFirstFileExW(LPCWSTR fileName, FINDEX_INFO_LEVELS level, LPVOID findData, FINDEX_SEARCH_OPS searchOp,
                        LPVOID searchFilter, DWORD additionalFlags);
HANDLE FindFirstFileW(LPCWSTR fileName, LPWIN32_FIND_DATAW findData);
BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW findData);
BOOL FindClose(HANDLE find);

DWORD GetCurrentDirectoryW(DWORD bufferLength, LPWSTR buffer);
BOOL SetCurrentDirectoryW(LPCWSTR pathName);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR fileName, DWORD size);
HRESULT SHGetFolderPathA(HWND owner, int folder, HANDLE token, DWORD flags, LPSTR path);
