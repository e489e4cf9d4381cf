// Positions and offsets at the ends of the 32-bit range: sections and the built-in font's
// text are placed by wide sums, so what lies past the range draws nothing and what the
// offset brings back into the picture lands where it belongs. And quads at the sides of the
// clip: those beside it are left out whole, those that reach a row or column of pixel
// centres inside it draw them.
#include <climits>

#include "render_test_util.h"

namespace {

class CoordinateEdges : public rendertest::MemoryRenderer {
protected:
    // The pixels of the picture that are not black.
    int Lit() const
    {
        int lit = 0;
        for (i32 y = 0; y < H; ++y)
            for (i32 x = 0; x < W; ++x) lit += Px(x, y) != 0;
        return lit;
    }
};

TEST_F(CoordinateEdges, SectionsAddTheOffsetInWideSums)
{
    XTexture* t = MakeTexture(4, 4, std::vector<u32>(16, 0xFFFFFFFF));
    ASSERT_NE(t, nullptr);
    const XTextureSection s {t, 4, 4, 0, 0, 0};
    const struct {
        i32 x, y;
        tPoint offset;
        int lit;       // pixels drawn
        i32 atX, atY;  // a pixel that is lit when any is
    } cases[] = {
        {INT_MAX - 2, INT_MAX - 2, {5, 3}, 0, 0, 0},
        {INT_MIN + 2, INT_MIN + 2, {-5, -3}, 0, 0, 0},
        {INT_MAX, INT_MIN, {INT_MAX, INT_MIN}, 0, 0, 0},
        // Far out, brought back by the offset.
        {INT_MAX - 10, INT_MIN + 10, {-(INT_MAX - 20), INT_MAX - 9}, 16, 10, 0},
        {-5, 2, {10, 1}, 16, 5, 3},
    };
    r.SetBlendMode(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " + " << c.offset.x << "," << c.offset.y);
        r.Clear(1, 1);
        r.SetOffset(&c.offset);
        r.RenderSection(c.x, c.y, &s, 0xFFFFFFFF);
        EXPECT_EQ(Lit(), c.lit);
        if (c.lit) {
            EXPECT_NE(Px(c.atX, c.atY), 0u);
        }
    }
}

TEST_F(CoordinateEdges, TextOfTheBuiltInFontStopsAtTheEndOfTheRange)
{
    XFont* font = r.DefaultFont();
    ASSERT_NE(font, nullptr);
    const Kelb::String text("WWWWWWWWWW");
    const struct {
        i32 x;
        tPoint offset;
        bool drawn;
    } cases[] = {
        {INT_MAX - 20, {0, 0}, false},
        {INT_MAX, {0, 0}, false},
        {INT_MIN, {0, 0}, false},
        {INT_MAX - 20, {5, 0}, false},
        // The letters past the left edge are cut; the last ones show.
        {-40, {0, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        r.Clear(1, 1);
        r.SetOffset(&c.offset);
        r.RenderText(nullptr, c.x, 2, text.CStr(), 0xFFFFFFFF, 0);
        EXPECT_EQ(Lit() > 0, c.drawn);
    }
    EXPECT_EQ(font->StringLength(text), 10 * 6 - 1);
}

TEST_F(CoordinateEdges, QuadsAtTheClipDrawThePixelCentresTheyReachInside)
{
    // Window coordinates: pixel centres on whole numbers; quads of white in them.
    const struct {
        XViewport clip;
        f32 x0, y0, x1, y1;
    } cases[] = {
        // A column or row of centres just reached, or just missed, at each side of the frame.
        {{0, 0, W, H, 0, 1}, -10.0f, 2.5f, 0.1f, 10.5f},
        {{0, 0, W, H, 0, 1}, -10.0f, 2.5f, -0.1f, 10.5f},
        {{0, 0, W, H, 0, 1}, W - 1.1f, 2.5f, W + 10.0f, 10.5f},
        {{0, 0, W, H, 0, 1}, W - 0.9f, 2.5f, W + 10.0f, 10.5f},
        {{0, 0, W, H, 0, 1}, 2.5f, -10.0f, 10.5f, 0.1f},
        {{0, 0, W, H, 0, 1}, 2.5f, -10.0f, 10.5f, -0.1f},
        {{0, 0, W, H, 0, 1}, 2.5f, H - 1.1f, 10.5f, H + 10.0f},
        {{0, 0, W, H, 0, 1}, 2.5f, H - 0.9f, 10.5f, H + 10.0f},
        // The same at the sides of a viewport inside the frame.
        {{16, 12, 32, 24, 0, 1}, -10.0f, 14.5f, 16.1f, 20.5f},
        {{16, 12, 32, 24, 0, 1}, -10.0f, 14.5f, 15.9f, 20.5f},
        {{16, 12, 32, 24, 0, 1}, 46.9f, 14.5f, 100.0f, 20.5f},
        {{16, 12, 32, 24, 0, 1}, 47.1f, 14.5f, 100.0f, 20.5f},
        {{16, 12, 32, 24, 0, 1}, 20.5f, -10.0f, 30.5f, 12.1f},
        {{16, 12, 32, 24, 0, 1}, 20.5f, 34.9f, 30.5f, 50.0f},
        {{16, 12, 32, 24, 0, 1}, 20.5f, 35.1f, 30.5f, 50.0f},
        // Wholly beside, far out.
        {{0, 0, W, H, 0, 1}, -500.0f, -500.0f, -400.0f, 500.0f},
        {{0, 0, W, H, 0, 1}, 2.0f, 500.0f, 30.0f, 600.0f},
    };
    const matrix4 identity;
    r.SetBlendMode(1);
    r.SetTexture(0, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1 << " in "
                                        << c.clip.X << "," << c.clip.Y << " " << c.clip.Width << "x" << c.clip.Height);
        r.Clear(1, 1);
        r.SetViewport(&c.clip);
        // The viewport maps -1..1 onto its pixels: window x = X + (cx + 1) Width / 2.
        const f32 vx = f32(c.clip.X), vy = f32(c.clip.Y), vw = f32(c.clip.Width), vh = f32(c.clip.Height);
        const matrix4 toWindow(2.0f / vw, 0.0f, 0.0f, 0.0f, //
                               0.0f, -2.0f / vh, 0.0f, 0.0f, //
                               0.0f, 0.0f, 1.0f, 0.0f,       //
                               -1.0f - 2.0f * vx / vw, 1.0f + 2.0f * vy / vh, 0.0f, 1.0f);
        r.SetTransform(0, &identity);
        r.SetTransform(2, &identity);
        r.SetTransform(1, &toWindow);
        const vector3 tl(c.x0, c.y0, 0.5f), tr(c.x1, c.y0, 0.5f), bl(c.x0, c.y1, 0.5f), br(c.x1, c.y1, 0.5f);
        r.RenderQuad3D(&tl, &tr, &bl, &br, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
        int want = 0, wrong = 0;
        for (i32 y = 0; y < H; ++y)
            for (i32 x = 0; x < W; ++x) {
                const bool inside = f32(x) > c.x0 && f32(x) < c.x1 && f32(y) > c.y0 && f32(y) < c.y1 &&
                                    x >= i32(c.clip.X) && x < i32(c.clip.X + c.clip.Width) && y >= i32(c.clip.Y) &&
                                    y < i32(c.clip.Y + c.clip.Height);
                want += inside;
                wrong += inside != (Px(x, y) != 0);
            }
        EXPECT_EQ(wrong, 0) << "of " << want << " pixels drawn";
    }
}

} // namespace
