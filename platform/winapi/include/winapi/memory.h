// Global memory blocks.
#pragma once
#include "winapi/types.h"

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;

// A fixed block's handle is its pointer; a moveable block is reached through GlobalLock.
// Null when the memory cannot be had.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
// Null on success; the handle itself when it is no live block.
HGLOBAL GlobalFree(HGLOBAL memory);
// The block's first byte (counts a lock for a moveable block); null for an unknown handle.
LPVOID GlobalLock(HGLOBAL memory);
// True while a moveable block is still locked; false once unlocked, for fixed blocks and
// for unknown handles.
BOOL GlobalUnlock(HGLOBAL memory);
// The size asked for at allocation; 0 for an unknown handle.
SIZE_T GlobalSize(HGLOBAL memory);
// Blocks handed out by other functions as local memory are global blocks here.
inline HGLOBAL LocalFree(HGLOBAL memory)
{
    return GlobalFree(memory);
}
