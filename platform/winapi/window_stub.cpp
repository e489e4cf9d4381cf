// Placeholder until the window layer exists: no window is ever found.
#include "winapi/window.h"

HWND FindWindowA(LPCSTR, LPCSTR) { return nullptr; }
LRESULT SendMessageA(HWND, UINT, WPARAM, LPARAM) { return 0; }
