// Libraries loaded at run time.
//
// "X.dll" is looked up as "X.so" (a name without extension gets ".so"). A bare
// name is found only in the program's own folder, never on a search path or
// in the current folder; a name with a folder in it is loaded as given.
#pragma once
#include "winapi/types.h"

HMODULE LoadLibraryA(LPCSTR fileName);
HMODULE LoadLibraryW(LPCWSTR fileName);
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
// Null gives the program itself; otherwise a library loaded already.
HMODULE GetModuleHandleA(LPCSTR moduleName);
