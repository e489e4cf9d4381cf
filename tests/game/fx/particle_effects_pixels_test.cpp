// The effects drawn by the headless software renderer (the one inside Quenby), pixels read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "Common/Grafik/ImageData.h"
#include "backends/softrender/SoftRenderer.h"
#include "game/GameHost.h"
#include "game/ParticleEffects.h"

namespace {

constexpr i32 W = 64, H = 48;

// Both sections are one opaque white texture.
class WhiteHost : public IGameHost {
public:
    XTextureSection Section(const Kelb::String&) const override { return section; }
    XTextureSection section;
};

class EffectPixels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(r.Initialize(W, H, 32, nullptr, nullptr));
        r.Clear(1, 1);
        Kelb::Graphic::ImageData img;
        img.CreateData(4, 4, Kelb::Graphic::IF_A8R8G8B8, 0);
        for (i32 y = 0; y < 4; ++y)
            for (i32 x = 0; x < 4; ++x) {
                u8* p = img.Data() + size_t(y) * img.Pitch() + size_t(x) * 4;
                p[0] = p[1] = p[2] = p[3] = 0xFF;
            }
        host.section = {r.CreateTextureFromImage(&img, 0, 0), 4, 4, 0, 0, 0};
        ASSERT_NE(host.section.Texture, nullptr);
        SetGameHost(&host);
        // The level's projection: one world unit per pixel, y growing downward on screen.
        const matrix4 proj = matrix4().OrthoOffCenterLH(-W / 2.0f, W / 2.0f, -H / 2.0f, H / 2.0f, 1, 100);
        r.SetTransform(1, &proj);
        view = matrix4::Translation(-W / 2.0f, -H / 2.0f, 10) * matrix4::Scaling(1, -1, 1);
        r.SetTransform(2, &view);
    }
    void TearDown() override { SetGameHost(nullptr); }

    u32 Px(i32 x, i32 y) const { return r.BackBuffer()[size_t(y) * W + x] & 0xFFFFFF; }
    // The pixels of one colour, as a bounding rectangle (right and bottom exclusive).
    tRect Extent(u32 rgb) const
    {
        tRect e(W, H, 0, 0);
        for (i32 y = 0; y < H; ++y)
            for (i32 x = 0; x < W; ++x)
                if (Px(x, y) == rgb) {
                    e.left = std::min(e.left, x);
                    e.top = std::min(e.top, y);
                    e.right = std::max(e.right, x + 1);
                    e.bottom = std::max(e.bottom, y + 1);
                }
        return e;
    }

    SoftRender::SoftRenderer r{SoftRender::MakeMemoryOutput()};
    WhiteHost host;
    matrix4 view;
};

} // namespace

TEST_F(EffectPixels, SmokeSquareAndExplosionPuffLandWhereTheySay)
{
    SmokeParticleSystem smoke;
    smoke.SetRenderer(&r);
    // (0.4 + 0.1) x 16 = 8 units around (16.5, 16.5); edges between pixel centres.
    smoke.AddParticle(new Particle::Particle(0xFFFF0000, 0.4f, {16.5f, 16.5f, 0}, {0, 0, 0}));
    smoke.Display(tPoint(0, 0));

    CExplosionParticleSystem explosion;
    explosion.SetRenderer(&r);
    explosion.origin = {40, 30, 0};
    // (4 x 0.1 + 0.1) x 16 = 8 units, standing on (44.5, 40.5): up the screen from there.
    explosion.AddParticle(new Particle::Particle(0xFF00FF00, 4.0f, {4.5f, 10.5f, 0}, {0, 0, 0}));
    explosion.Display(tPoint(0, 0));

    EXPECT_EQ(Extent(0xFF0000), tRect(13, 13, 21, 21));
    EXPECT_EQ(Extent(0x00FF00), tRect(41, 33, 49, 41));
    EXPECT_EQ(Px(16, 16), 0xFF0000u);
    EXPECT_EQ(Px(44, 36), 0x00FF00u);
    EXPECT_EQ(Px(2, 2), 0u);

    // Translucent colours blend with what is there (blend mode 6: texture and colour alpha).
    r.Clear(1, 1);
    smoke.ClearParticles();
    smoke.AddParticle(new Particle::Particle(0x80FFFFFF, 0.4f, {16, 16, 0}, {0, 0, 0}));
    smoke.Display(tPoint(0, 0));
    const u32 grey = Px(16, 16);
    EXPECT_GT(grey & 0xFF, 0x60u);
    EXPECT_LT(grey & 0xFF, 0xA0u);
}
