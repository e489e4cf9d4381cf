// Windows, messages and WM_COPYDATA.
#pragma once
#include "winapi/types.h"

constexpr UINT WM_COPYDATA = 0x004A;

struct COPYDATASTRUCT {
    ULONG_PTR dwData;
    DWORD cbData;
    LPVOID lpData;
};
using PCOPYDATASTRUCT = COPYDATASTRUCT*;

HWND FindWindowA(LPCSTR className, LPCSTR windowName);
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
