// Speed of window regions made from bitmaps: a 256 x 256 checker (32768 runs) and a
// dithered mask of the same size, and the union of two such regions.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/win32/DIB.h"

namespace {

// Times two region operations with Google Benchmark. Mask draws a pattern into a new 32-bit
// bitmap, and both benchmarks turn such bitmaps into regions with kClear as the key color. The
// first times that conversion, while the second does it once beforehand and times only CombineRgn.
constexpr i32 kSide = 256;
constexpr u32 kClear = 0x00FF00FF;

// The caller must delete the returned bitmap. The negative height puts row 0 first in memory, so y
// * kSide + x addresses a pixel directly.
HBITMAP Mask(bool checker)
{
    const i32 bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    BITMAPINFO info {};
    info.bmiHeader = BITMAPINFOHEADER {40, kSide, -kSide, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* pixels = static_cast<u32*>(bits);
    for (i32 y = 0; y < kSide; ++y)
        for (i32 x = 0; x < kSide; ++x) {
            // In row 0, column 129 meets the cell 8, and 8 * 16 = 128 < 129 sets it; column 125
            // stays clear.
            const bool set = checker ? (x + y) % 2 == 0 : bayer[y % 4][x % 4] * 16 < x;
            pixels[y * kSide + x] = set ? 0 : kClear;
        }
    return bitmap;
}

void RegionFromBitmap(benchmark::State& state)
{
    HBITMAP bitmap = Mask(state.range(0) != 0);
    for (auto _ : state) {
        HRGN region = Win::Util::CreateRegionFromBitmap(bitmap, kClear);
        benchmark::DoNotOptimize(region);
        DeleteObject(region);
    }
    DeleteObject(bitmap);
}
BENCHMARK(RegionFromBitmap)->ArgName("checker")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void UnionOfMasks(benchmark::State& state)
{
    HBITMAP checker = Mask(true), dithered = Mask(false);
    HRGN a = Win::Util::CreateRegionFromBitmap(checker, kClear);
    HRGN b = Win::Util::CreateRegionFromBitmap(dithered, kClear);
    // CombineRgn needs an existing destination region, whose content it replaces.
    HRGN out = CreateRectRgn(0, 0, 0, 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(CombineRgn(out, a, b, RGN_OR));
    for (HGDIOBJ o : {HGDIOBJ(a), HGDIOBJ(b), HGDIOBJ(out), HGDIOBJ(checker), HGDIOBJ(dithered)})
        DeleteObject(o);
}
BENCHMARK(UnionOfMasks)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
