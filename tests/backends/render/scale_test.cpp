// The presenting code's own scaling against SDL's scaled blit, the picture shown before it:
// every kernel must give the same pixels.
#include <SDL.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "backends/softrender/Scale.h"

using namespace SoftRender;

namespace {

// For each kernel and size, a random frame is scaled once by SDL and once by PictureScaler into
// equal targets, which are then compared whole, margins included.
TEST(PictureScaler, SamePixelsAsSdlsScaledBlit)
{
    struct Case {
        i32 srcW, srcH, dstW, dstH;
    };
    const Case cases[] = {
        {640, 480, 1440, 1080}, // full screen on 1920x1080, aspect kept
        {640, 480, 1920, 1080}, {640, 480, 800, 600}, {640, 480, 1280, 960}, {640, 480, 1366, 768},
        {640, 480, 320, 240},   {640, 480, 641, 481}, {640, 480, 17, 5},     {7, 3, 1919, 1079},
        {1, 1, 33, 9},          {33, 9, 1, 1},        {640, 480, 3840, 2160},
    };
    // The fixed seed gives the same frames on every run, so a reported pixel can be found again.
    std::mt19937 rng(7);
    for (const RasterKernels kernel : {RasterKernels::Portable, RasterKernels::Avx2, RasterKernels::Avx512}) {
        // Kernels compare by their order; those above what BestKernels() reports are passed over.
        if (kernel > BestKernels()) continue;
        PictureScaler scaler; // one scaler for every size: its column table follows the size
        for (const Case& c : cases) {
            std::vector<u32> frame(size_t(c.srcW) * c.srcH);
            for (u32& p : frame) p = u32(rng());
            // A target larger than the picture, the picture away from its corner.
            const SDL_Rect dst{3, 2, c.dstW, c.dstH};
            // The surface borrows the frame's memory, so the vector must outlive it; freeing the
            // surface leaves the pixels alone.
            SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(frame.data(), c.srcW, c.srcH, 32, c.srcW * 4,
                                                                     SDL_PIXELFORMAT_RGB888);
            // With the picture at 3,2 the extra 9 columns and 5 rows leave 6 columns to its right
            // and 3 rows below.
            SDL_Surface* want = SDL_CreateRGBSurfaceWithFormat(0, c.dstW + 9, c.dstH + 5, 32, SDL_PIXELFORMAT_RGB888);
            SDL_Surface* got = SDL_CreateRGBSurfaceWithFormat(0, c.dstW + 9, c.dstH + 5, 32, SDL_PIXELFORMAT_RGB888);
            ASSERT_TRUE(source && want && got);
            // Both targets start with the same colour, so a write outside the picture by just one
            // of the scalers shows up as a difference.
            SDL_FillRect(want, nullptr, 0x123456);
            SDL_FillRect(got, nullptr, 0x123456);
            SDL_SetSurfaceBlendMode(source, SDL_BLENDMODE_NONE);
            // SDL writes the clipped rectangle back through this pointer, so it gets a copy and
            // dst stays as it was for the second scaler.
            SDL_Rect wantRect = dst;
            ASSERT_EQ(SDL_BlitScaled(source, nullptr, want, &wantRect), 0) << SDL_GetError();
            // Scale takes no target rectangle, only the address of its first pixel: 2 rows of
            // pitch bytes plus 3 pixels of 4 bytes.
            auto* origin = static_cast<unsigned char*>(got->pixels) + dst.y * got->pitch + dst.x * 4;
            scaler.Scale(frame.data(), c.srcW, c.srcH, c.srcW * 4, reinterpret_cast<u32*>(origin), c.dstW, c.dstH,
                         got->pitch, kernel);
            i64 differing = 0, firstX = -1, firstY = -1;
            for (i32 y = 0; y < want->h; ++y) {
                const auto* a = reinterpret_cast<const u32*>(static_cast<unsigned char*>(want->pixels) + y * want->pitch);
                const auto* b = reinterpret_cast<const u32*>(static_cast<unsigned char*>(got->pixels) + y * got->pitch);
                for (i32 x = 0; x < want->w; ++x) {
                    if (a[x] == b[x]) continue;
                    // The old count is tested, so the position is noted for the first difference
                    // alone while the count goes on.
                    if (differing++ == 0) firstX = x, firstY = y;
                }
            }
            EXPECT_EQ(differing, 0) << c.srcW << "x" << c.srcH << " to " << c.dstW << "x" << c.dstH << ", kernel "
                                    << int(kernel) << ", first at " << firstX << "," << firstY;
            SDL_FreeSurface(source);
            SDL_FreeSurface(want);
            SDL_FreeSurface(got);
        }
    }
}

} // namespace
