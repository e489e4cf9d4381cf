// Device-independent bitmaps in global memory: header, colour table, rows bottom first.
#pragma once
#include "Common/Grafik/ImageData.h"
#include "winapi.h"

namespace Win::Util {

// Bytes of the colour table that follows a header of that size and depth.
u32 DIBColorTableSize(u32 headerSize, u32 bitCount, u32 colorsUsed);

// A new DIB block owned by the caller (GlobalFree), or null for depths other than
// 1, 4, 8, 15, 16, 24 and 32. 5-6-5 and 4-4-4-4 pixels are written with bit-field
// masks; 4-4-4-4 comes back as it was written.
HGLOBAL CreateHDIBFromImage(const Kelb::Graphic::ImageData& image);
// The image of a DIB block: rows as stored, RLE8 and RLE4 decoded, 16- and 32-bit bit
// fields read channel by channel through their masks (with alpha where the header has an
// alpha mask). An empty image and a log line for a null, short or damaged block and for
// every other compression.
Kelb::Graphic::ImageData CreateImageFromHDIB(HGLOBAL dib);

// An icon of bitmap whose pixels of the transparent colour are see-through; 0 on failure.
// The bitmap stays the caller's.
HICON CreateIconFromBitmap(HDC dc, HBITMAP bitmap, COLORREF transparent);
// The region of the pixels whose 32-bit value (0x00RRGGBB) differs from transparentValue:
// the runs of every row, made a region in one step; null on failure.
HRGN CreateRegionFromBitmap(HBITMAP bitmap, u32 transparentValue);
// A grey copy of icon: every pixel that is not black becomes 0x808080 (flat) or its
// luminance; 0 on failure. The icon stays the caller's.
HICON CreateGreyIcon(HICON icon, bool flat);

// Four 16-bit parts, major highest.
u64 MakeVersion(u16 major, u16 minor, u16 build, u16 revision);
// 1, 0 or -1 comparing (ms1, ls1) with (ms2, ls2).
i32 CompareVersions(u32 ls1, u32 ms1, u32 ls2, u32 ms2);
// The Windows version code of a version record (0 for anything not Windows).
i32 WindowsVersionOf(const OSVERSIONINFOA& info);
i32 WindowsVersion();

} // namespace Win::Util
