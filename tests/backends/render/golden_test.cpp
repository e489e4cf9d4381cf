#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>

#include "backends/softrender/DefaultFont.h"
#include "render_test_util.h"

using rendertest::MemoryRenderer;

namespace {

using Golden = MemoryRenderer;

TEST_F(Golden, SectionsFollowEveryTurnAndMirror)
{
    // 2 x 3 texels, all different; corners named by L/R and T/B of the section.
    const std::vector<u32> texels = {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006};
    XTexture* t = MakeTexture(2, 3, texels);
    ASSERT_NE(t, nullptr);
    auto corner = [&](char lr, char tb) { return texels[(tb == 'T' ? 0 : 2) * 2 + (lr == 'L' ? 0 : 1)] & 0xFFFFFF; };
    const struct {
        u32 flags;
        const char* corners; // drawn TL TR BL BR
    } rows[] = {
        {0x0, "LT RT LB RB"}, {0x4, "RT LT RB LB"}, {0x8, "LB RB LT RT"}, {0xC, "RB LB RT LT"},
        {0x1, "RT RB LT LB"}, {0x5, "LT LB RT RB"}, {0x9, "RB RT LB LT"}, {0xD, "LB LT RB RT"},
        {0x2, "RB LB RT LT"}, {0x6, "LB RB LT RT"}, {0xA, "RT LT RB LB"}, {0xE, "LT RT LB RB"},
        {0x3, "LB LT RB RT"}, {0x7, "RB RT LB LT"}, {0xB, "LT LB RT RB"}, {0xF, "RT RB LT LB"},
    };
    for (const auto& row : rows) {
        r.Clear(1, 1);
        XTextureSection s{t, 2, 3, 0, 0, row.flags};
        r.RenderSection(10, 10, &s, 0xFFFFFFFF, -1, -1, -1, 0);
        const i32 w = (row.flags & 1) ? 3 : 2, h = (row.flags & 1) ? 2 : 3;
        const i32 xs[4] = {10, 10 + w - 1, 10, 10 + w - 1}, ys[4] = {10, 10, 10 + h - 1, 10 + h - 1};
        for (int i = 0; i < 4; ++i) {
            const char* c = row.corners + 3 * i;
            EXPECT_EQ(Px(xs[i], ys[i]), corner(c[0], c[1])) << "flags " << row.flags << " corner " << i;
        }
        EXPECT_EQ(Px(10 + w, 10), 0u) << "flags " << row.flags;
        EXPECT_EQ(Px(10, 10 + h), 0u) << "flags " << row.flags;
        // The flags argument overrides the section's own.
        r.Clear(1, 1);
        XTextureSection plain{t, 2, 3, 0, 0, 0};
        r.RenderSection(10, 10, &plain, 0xFFFFFFFF, -1, -1, i32(row.flags), 0);
        EXPECT_EQ(Px(10, 10), corner(row.corners[0], row.corners[1])) << "override " << row.flags;
    }
}

TEST_F(Golden, StretchedSectionScalesWithNearestTexels)
{
    XTexture* t = MakeTexture(2, 1, {0xFFFF0000, 0xFF00FF00});
    XTextureSection s{t, 2, 1, 0, 0, 0};
    r.RenderSection(0, 0, &s, 0xFFFFFFFF, 8, 2, -1, 0);
    for (i32 x = 0; x < 8; ++x) {
        EXPECT_EQ(Px(x, 0), x < 4 ? 0xFF0000u : 0x00FF00u) << x;
        EXPECT_EQ(Px(x, 1), Px(x, 0));
    }
    EXPECT_EQ(Px(8, 0), 0u);
}

// The level's projection: orthographic, of the back buffer's size.
matrix4 LevelProjection(f32 w, f32 h)
{
    matrix4 p;
    p.OrthoOffCenterLH(-w / 2, w / 2, -h / 2, h / 2, 1, 100);
    return p;
}

TEST_F(Golden, LevelQuadLandsOnExactPixels)
{
    // A 4 x 4 tile with a different colour per texel, drawn 3 pixels per texel.
    std::vector<u32> texels;
    for (u32 i = 0; i < 16; ++i) texels.push_back(0xFF000000u | (i + 1) * 0x0F);
    XTexture* t = MakeTexture(4, 4, texels);
    const matrix4 proj = LevelProjection(W, H);
    // World (x, y) shows at screen (x - cx + W/2, y - cy + H/2): y grows downward.
    const f32 cx = 32, cy = 24;
    const matrix4 view = matrix4::Translation(-cx, -cy, 10) * matrix4::Scaling(1, -1, 1);
    const matrix4 id;
    r.SetTransform(0, &id);
    r.SetTransform(1, &proj);
    r.SetTransform(2, &view);
    r.SetBlendMode(3);
    XTextureSection s{t, 4, 4, 0, 0, 0};
    // A 12-unit tile at world (6, 9), corners shifted by -0.5 like the level's.
    const vector3 tl(5.5f, 8.5f, 0), tr(17.5f, 8.5f, 0), bl(5.5f, 20.5f, 0), br(17.5f, 20.5f, 0);
    r.RenderSection3D(&tl, &tr, &bl, &br, &s, 0xFFFFFFFF, 0, 0, 0, -1);
    for (i32 y = 7; y < 23; ++y)
        for (i32 x = 4; x < 20; ++x) {
            const bool inside = x >= 6 && x < 18 && y >= 9 && y < 21;
            const u32 want = inside ? texels[size_t((y - 9) / 3) * 4 + (x - 6) / 3] & 0xFFFFFF : 0u;
            ASSERT_EQ(Px(x, y), want) << x << "," << y;
        }
    // Unproject takes a window point back to the world.
    XViewport vp;
    r.GetViewport(&vp);
    vector3 p(6, 9, 0);
    r.Unproject(&p, &vp, &proj, &view, &id);
    EXPECT_NEAR(p.x, 6, 1e-3);
    EXPECT_NEAR(p.y, 9, 1e-3);
}

TEST_F(Golden, RotatedQuadTakesTheTrianglePathWithoutGaps)
{
    const matrix4 proj = LevelProjection(W, H);
    const matrix4 view = matrix4::Translation(-32, -24, 10) * matrix4::Scaling(1, -1, 1);
    r.SetTransform(1, &proj);
    r.SetTransform(2, &view);
    const matrix4 world = matrix4::RotationAxis(vector3(0, 0, 1), 30) * matrix4::Translation(32, 24, 0);
    r.SetTransform(0, &world);
    r.SetBlendMode(1);
    const vector3 tl(-10, -10, 0), tr(10, -10, 0), bl(-10, 10, 0), br(10, 10, 0);
    r.RenderQuad3D(&tl, &tr, &bl, &br, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF);
    // The centre and the diagonal between the two triangles are filled; a corner of the
    // unrotated square is not.
    for (i32 d = -6; d <= 6; ++d) EXPECT_EQ(Px(32 + d, 24 + d), 0xFFFFFFu) << d;
    EXPECT_EQ(Px(32 - 10, 24 - 10), 0u);
    i32 count = 0;
    for (u32 p : r.BackBuffer()) count += (p & 0xFFFFFF) == 0xFFFFFF;
    EXPECT_NEAR(count, 400, 20);
}

TEST_F(Golden, BlendModesAndColourStates)
{
    XTexture* t = MakeTexture(2, 1, {0x80FF0000, 0xFF00FF00});
    XTextureSection s{t, 2, 1, 0, 0, 0};
    struct Case {
        u32 mode;
        u32 colour;
        u32 state7;
        u32 left, right; // over a 0x0000FF background
    } cases[] = {
        {1, 0xFFFFFFFF, 12, 0xFF0000, 0x00FF00},  // opaque: alpha ignored
        {3, 0xFFFFFFFF, 12, 0x80007F, 0x00FF00},  // texture alpha
        {3, 0x80FFFFFF, 12, 0x80007F, 0x00FF00},  // colour alpha not used
        {4, 0x80FFFFFF, 12, 0x4000BF, 0x00807F},  // texel alpha times colour alpha
        {6, 0xFF808080, 12, 0x40007F, 0x008000},  // modulated colour
        {3, 0xFFFFFFFF, 14, 0xFFFFFF - 0x7F7F00 + 0x7F7F00 - 0x7F7F00 + 0x7F7F00, 0xFFFFFF}, // flat white over texel alpha
    };
    cases[5].left = 0x8080FF;
    for (const Case& c : cases) {
        r.SetBlendMode(1);
        r.RenderRect(0, 0, W, H, 0xFF0000FF);
        r.SetBlendMode(c.mode);
        r.SetState(7, c.state7, 0);
        r.RenderSection(0, 0, &s, c.colour, -1, -1, -1, 0);
        r.SetState(7, 12, 0);
        EXPECT_NEAR(double(Px(0, 0) >> 16), double(c.left >> 16), 1) << "mode " << c.mode << " " << std::hex << Px(0, 0);
        EXPECT_NEAR(double((Px(0, 0) >> 8) & 255), double((c.left >> 8) & 255), 1) << "mode " << c.mode;
        EXPECT_NEAR(double(Px(0, 0) & 255), double(c.left & 255), 1) << "mode " << c.mode;
        EXPECT_EQ(Px(1, 0), c.right) << "mode " << c.mode << " " << std::hex << Px(1, 0);
    }
    // Translucent untextured veil and a gradient rectangle.
    r.SetBlendMode(1);
    r.RenderRect(0, 0, W, H, 0xFFFFFFFF);
    r.SetBlendMode(4);
    r.RenderRect(0, 0, W, H, 0x80000000);
    EXPECT_EQ(Px(5, 5), 0x7F7F7Fu);
    r.SetBlendMode(2);
    r.RenderRect(0, 0, 2, 10, 0xFF000000, 0, 0xFFFF0000, 0xFFFF0000);
    EXPECT_LT(Px(0, 0) >> 16, 0x10u);
    EXPECT_GT(Px(0, 9) >> 16, 0xF0u);
}

TEST_F(Golden, ViewportClipsAndOffsetMoves)
{
    const XViewport vp{10, 12, 20, 8, 0, 1};
    r.SetViewport(&vp);
    const tPoint off(5, -3);
    r.SetOffset(&off);
    r.SetBlendMode(1);
    r.RenderRect(0, 0, 100, 100, 0xFFFFFFFF);
    for (i32 y = 0; y < H; ++y)
        for (i32 x = 0; x < W; ++x)
            ASSERT_EQ(Px(x, y), (x >= 10 && x < 30 && y >= 12 && y < 20) ? 0xFFFFFFu : 0u) << x << "," << y;
    // The offset moves 2-D drawing.
    const XViewport full{0, 0, W, H, 0, 1};
    r.SetViewport(&full);
    r.Clear(1, 1);
    r.RenderRect(1, 4, 2, 2, 0xFFFF0000);
    EXPECT_EQ(Px(6, 1), 0xFF0000u);
    EXPECT_EQ(Px(7, 2), 0xFF0000u);
    EXPECT_EQ(Px(5, 1), 0u);
    tPoint got;
    r.GetOffset(&got);
    EXPECT_EQ(got, off);
    // Outline box and line.
    const tPoint zero(0, 0);
    r.SetOffset(&zero);
    r.Clear(1, 1);
    const tPoint bp(20, 20), bs(5, 4);
    r.RenderBox(&bp, &bs, 0xFF00FF00, 0);
    EXPECT_EQ(Px(20, 20), 0x00FF00u);
    EXPECT_EQ(Px(24, 23), 0x00FF00u);
    EXPECT_EQ(Px(22, 21), 0u);
    // A box whose sides lie past the 32-bit range keeps those it shows.
    r.Clear(1, 1);
    const tPoint farBox(10, 30), hugeSize(std::numeric_limits<i32>::min(), 4);
    r.RenderBox(&farBox, &hugeSize, 0xFF00FF00, 0);
    for (i32 x = 0; x < 12; ++x) {
        EXPECT_EQ(Px(x, 30), x < 10 ? 0x00FF00u : 0u) << x;
        EXPECT_EQ(Px(x, 33), x < 10 ? 0x00FF00u : 0u) << x;
        EXPECT_EQ(Px(x, 31), x == 9 ? 0x00FF00u : 0u) << x;
    }
    const tPoint a(0, 40), b(9, 40);
    r.RenderLine(&a, &b, 0xFF0000FF, 0, 0);
    EXPECT_EQ(Px(0, 40), 0x0000FFu);
    EXPECT_EQ(Px(9, 40), 0x0000FFu);
}

TEST_F(Golden, DefaultFontDrawsItsLetters)
{
    XFont* f = r.DefaultFont();
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->TextLength("AB"), 11);
    EXPECT_EQ(f->TextHeight(nullptr), 9);
    r.SetBlendMode(3);
    r.RenderText(nullptr, 2, 3, "I", 0xFFFFFFFF, 0);
    // "I": a bar of three on top and bottom, one in the middle column.
    EXPECT_EQ(Px(3, 3), 0xFFFFFFu);
    EXPECT_EQ(Px(5, 3), 0xFFFFFFu);
    EXPECT_EQ(Px(2, 3), 0u);
    EXPECT_EQ(Px(4, 6), 0xFFFFFFu);
    EXPECT_EQ(Px(3, 6), 0u);
    EXPECT_EQ(Px(4, 9), 0xFFFFFFu);
    // Scaled text with a colour doubles each pixel.
    r.Clear(1, 1);
    r.RenderTextScaled(nullptr, 0, 0, Kelb::String("I"), 2.0f, 2.0f, 0xFFFF0000, 0, 0, 0, 0);
    EXPECT_EQ(Px(2, 0), 0xFF0000u);
    EXPECT_EQ(Px(3, 1), 0xFF0000u);
    EXPECT_EQ(Px(0, 0), 0u);
}

TEST_F(Golden, ScreenshotWritesThePresentedFrame)
{
    r.SetBlendMode(1);
    r.RenderRect(0, 0, 1, 1, 0xFF112233);
    r.Present(nullptr, nullptr);
    r.RenderRect(0, 0, W, H, 0xFFFFFFFF); // drawn after the present: not in the shot
    const std::string name = ::testing::TempDir() + "shot_test_" + std::to_string(::getpid()) + ".tga";
    ASSERT_TRUE(r.SaveScreenshot(name.c_str()));
    std::ifstream in(name, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
    std::remove(name.c_str());
    ASSERT_GE(bytes.size(), 18u);
    EXPECT_EQ(bytes[2], 2); // true colour
    EXPECT_EQ(bytes[12] | (bytes[13] << 8), W);
    EXPECT_EQ(bytes[14] | (bytes[15] << 8), H);
    const u32 bpp = bytes[16];
    ASSERT_TRUE(bpp == 24 || bpp == 32);
    ASSERT_EQ(bytes.size(), 18u + bytes[0] + size_t(W) * H * bpp / 8);
    // First pixel of the top row, whichever way the rows are stored.
    const bool topFirst = bytes[17] & 0x20;
    const size_t first = 18 + bytes[0] + (topFirst ? 0 : size_t(H - 1) * W * bpp / 8);
    EXPECT_EQ(bytes[first], 0x33);
    EXPECT_EQ(bytes[first + 1], 0x22);
    EXPECT_EQ(bytes[first + 2], 0x11);
    EXPECT_EQ(bytes[first + bpp / 8], 0x00);
}

} // namespace

namespace {

TEST_F(Golden, WorldLinesTextAndGradientQuads)
{
    const matrix4 proj = LevelProjection(W, H);
    const matrix4 view = matrix4::Translation(-32, -24, 10) * matrix4::Scaling(1, -1, 1);
    const matrix4 id;
    r.SetTransform(0, &id);
    r.SetTransform(1, &proj);
    r.SetTransform(2, &view);
    r.SetBlendMode(1);
    const vector3 a(2, 5, 0), b(12, 5, 0);
    r.RenderLine3D(&a, &b, 0xFF00FF00, 0);
    EXPECT_EQ(Px(2, 5), 0x00FF00u);
    EXPECT_EQ(Px(12, 5), 0x00FF00u);
    EXPECT_EQ(Px(7, 6), 0u);
    // A world line with an end far off the screen draws the part on it.
    r.Clear(1, 1);
    const vector3 near(2, 9, 0), far(1e6f, 9, 0);
    r.RenderLine3D(&near, &far, 0xFF00FF00, 0);
    for (i32 x = 0; x < W; ++x) EXPECT_EQ(Px(x, 9), x >= 2 ? 0x00FF00u : 0u) << x;
    EXPECT_EQ(Px(40, 8), 0u);
    EXPECT_EQ(Px(40, 10), 0u);
    // A fade strip: opaque black on the left, transparent on the right, over white.
    r.RenderRect(0, 0, W, H, 0xFFFFFFFF);
    r.SetBlendMode(4);
    const vector3 tl(-0.5f, -0.5f, 0), tr(47.5f, -0.5f, 0), bl(-0.5f, 9.5f, 0), br(47.5f, 9.5f, 0);
    r.RenderQuad3D(&tl, &tr, &bl, &br, 0xFF000000, 0x00000000, 0xFF000000, 0x00000000);
    EXPECT_LT(Px(0, 5) & 255, 0x10u);
    EXPECT_GT(Px(47, 5) & 255, 0xF0u);
    EXPECT_NEAR(double(Px(24, 5) & 255), 128.0, 8.0);
    // Text at a world point, with the default font: unshifted corners sample on texel
    // edges, which take the texel after the edge.
    r.SetBlendMode(1);
    r.RenderRect(0, 0, W, H, 0xFF000000);
    r.SetBlendMode(3);
    const vector3 at(20, 30, 0);
    const XTextStyle style;
    r.RenderText3D(nullptr, &at, Kelb::String("I"), &style, 0xFFFF0000);
    EXPECT_EQ(Px(21, 30), 0xFF0000u);
    EXPECT_EQ(Px(22, 33), 0xFF0000u);
    EXPECT_EQ(Px(20, 33), 0u);
}

// A line from in front of the camera to behind it draws the part in front, up to where it
// leaves the screen; a line wholly behind draws nothing.
TEST_F(Golden, WorldLineThroughTheCameraPlaneDrawsItsPartInFront)
{
    matrix4 proj;
    proj.PerspectiveFovLH(90, f32(W) / H, 1, 100);
    const matrix4 id;
    r.SetTransform(0, &id);
    r.SetTransform(1, &proj);
    r.SetTransform(2, &id);
    r.SetBlendMode(1);
    // (-5, 0, 10) lies at pixel (20, 24); towards the camera plane the line runs off to the left.
    const vector3 front(-5, 0, 10), back(-5, 0, -10);
    r.RenderLine3D(&front, &back, 0xFFFF0000, 0);
    for (i32 y = 0; y < H; ++y)
        for (i32 x = 0; x < W; ++x) ASSERT_EQ(Px(x, y), y == 24 && x <= 20 ? 0xFF0000u : 0u) << x << "," << y;
    r.Clear(1, 1);
    r.RenderLine3D(&back, &front, 0xFFFF0000, 0);
    EXPECT_EQ(Px(0, 24), 0xFF0000u);
    EXPECT_EQ(Px(20, 24), 0xFF0000u);
    EXPECT_EQ(Px(21, 24), 0u);
    r.Clear(1, 1);
    const vector3 behind(5, 0, -1);
    r.RenderLine3D(&back, &behind, 0xFFFF0000, 0);
    for (u32 p : r.BackBuffer()) ASSERT_EQ(p & 0xFFFFFF, 0u);
}

} // namespace
