// Environment variables and the command line.
#pragma once
#include "winapi/types.h"

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size);
// A null value removes the variable.
BOOL SetEnvironmentVariableA(LPCSTR name, LPCSTR value);
BOOL SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value);
// Replaces each %NAME% by the variable's value; unknown names stay as written.
// Returns the characters needed, the terminating zero included.
DWORD ExpandEnvironmentStringsW(LPCWSTR source, LPWSTR destination, DWORD size);
// The command line of the process, each argument quoted when it holds a blank.
// Usable during static initialisation.
LPWSTR GetCommandLineW();
LPSTR GetCommandLineA();
