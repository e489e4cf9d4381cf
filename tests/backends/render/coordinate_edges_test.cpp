// Positions and offsets at the ends of the 32-bit range: sections and the built-in font's
// text are placed by wide sums, so what lies past the range draws nothing and what the
// offset brings back into the picture lands where it belongs.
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

} // namespace
