/*
 * Answers version, system directory and access token queries on a platform that is not Windows.
 * GetVersionExA succeeds but names a platform other than Windows; the other queries return 0 or
 * FALSE.
 */
#include "winapi/errors.h"
#include "winapi/handles.h"
#include "winapi/process.h"
#include "winapi/version.h"

#include <cstring>

BOOL GetVersionExA(LPOSVERSIONINFOA info)
{
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    // A caller may pass a longer structure; its stated size is kept across the clearing, which
    // covers the basic part alone.
    DWORD size = info->dwOSVersionInfoSize;
    std::memset(info, 0, sizeof(OSVERSIONINFOA));
    info->dwOSVersionInfoSize = size;
    info->dwPlatformId = VER_PLATFORM_NOT_WINDOWS;
    return TRUE;
}

DWORD GetVersion() { return 0; }

UINT GetSystemDirectoryA(LPSTR buffer, UINT size)
{
    if (buffer && size) buffer[0] = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

DWORD GetFileVersionInfoSizeA(LPCSTR, LPDWORD handle)
{
    if (handle) *handle = 0;
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}

BOOL GetFileVersionInfoA(LPCSTR, DWORD, DWORD, LPVOID)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}

BOOL VerQueryValueA(LPCVOID, LPCSTR, LPVOID* buffer, UINT* length)
{
    if (buffer) *buffer = nullptr;
    if (length) *length = 0;
    return FALSE;
}

BOOL OpenProcessToken(HANDLE, DWORD, HANDLE* token)
{
    if (token) *token = nullptr;
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
}
