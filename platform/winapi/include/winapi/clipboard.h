// The clipboard: text in code page 1252 (CF_TEXT) or UTF-16, shared with the desktop.
#pragma once
#include "winapi/types.h"

constexpr UINT CF_TEXT = 1;
constexpr UINT CF_UNICODETEXT = 13;

BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Takes the global memory block; the clipboard frees it.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The block belongs to the clipboard and lives until the clipboard is closed.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
