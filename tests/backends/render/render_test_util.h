// A memory renderer for pixel tests.
#pragma once
#include <gtest/gtest.h>

#include <vector>

#include "Common/Grafik/ImageData.h"
#include "backends/softrender/SoftRenderer.h"

namespace rendertest {

// Each test gets a fresh renderer of 64 x 48, started and cleared in SetUp; if Initialize fails,
// gtest skips the test body.
class MemoryRenderer : public ::testing::Test {
protected:
    static constexpr i32 W = 64, H = 48;
    void SetUp() override
    {
        ASSERT_TRUE(r.Initialize(W, H, 32, nullptr, nullptr));
        r.Clear(1, 1);
    }
    // Rows are W wide with no bounds check, so x and y must lie inside the frame. The top byte is
    // masked off: compare with 0xRRGGBB.
    u32 Px(i32 x, i32 y) const { return r.BackBuffer()[size_t(y) * W + x] & 0xFFFFFF; }

    // A texture of format A8R8G8B8 with the given 0xAARRGGBB pixels, rows top first.
    XTexture* MakeTexture(i32 w, i32 h, const std::vector<u32>& argb)
    {
        Kelb::Graphic::ImageData img;
        img.CreateData(w, h, Kelb::Graphic::IF_A8R8G8B8, 0);
        for (i32 y = 0; y < h; ++y)
            for (i32 x = 0; x < w; ++x) {
                const u32 c = argb[size_t(y) * w + x];
                // Rows step by Pitch, which need not equal w * 4. Blue goes first: 0xAARRGGBB is
                // stored as B, G, R, A.
                u8* p = img.Data() + size_t(y) * img.Pitch() + size_t(x) * 4;
                p[0] = u8(c);
                p[1] = u8(c >> 8);
                p[2] = u8(c >> 16);
                p[3] = u8(c >> 24);
            }
        return r.CreateTextureFromImage(&img, 0, 0);
    }

    SoftRender::SoftRenderer r{SoftRender::MakeMemoryOutput()};
};

} // namespace rendertest
