#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "foundation/LogCapture.h"
#include "game/Level.h"
#include "tests/game/game_test_util.h"

using gametest::ProbeUnit;
using gametest::WorldRenderer;

namespace {

class Render : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetGameHost(&host);
        gametest::MakeEmpty(level, 4, 4);
    }
    void TearDown() override { SetGameHost(nullptr); }

    // The calls between the first call starting with from and the next starting with to.
    static int CountIn(const std::vector<std::string>& calls, const std::string& what)
    {
        int n = 0;
        for (const auto& c : calls) n += c.rfind(what, 0) == 0;
        return n;
    }

    gametest::TestHost host;
    Level level;
    WorldRenderer r;
};

// The calls with runs of one kind folded into "kind xN".
std::vector<std::string> Folded(const std::vector<std::string>& calls)
{
    std::vector<std::string> out;
    std::string last;
    int n = 0;
    auto flush = [&] {
        if (n) out.push_back(n == 1 ? last : last + " x" + std::to_string(n));
    };
    for (const auto& c : calls) {
        std::string kind = c.rfind("tile", 0) == 0 || c.rfind("black", 0) == 0 ? c : c;
        if (kind == last) {
            ++n;
            continue;
        }
        flush();
        last = kind;
        n = 1;
    }
    flush();
    return out;
}

} // namespace

TEST_F(Render, DrawingOrder)
{
    level.backdrop = "Sky";
    host.sections["Sky"] = {&host.texture, 100, 100, 500, 0, 0};
    level.backLayer.Init(2, 2);
    level.backLayer.SetTile(1, 1, 3);
    level.mainLayer.SetTile(0, 0, 4);
    level.frontLayer.SetTile(2, 2, 6);
    level.frontLayer.SetTile(3, 3, 50);
    auto* unit = gametest::Place(level, 10, 10, 48);
    unit->colour = 0xFF00FF00;
    level.Render(r);

    const std::vector<std::string> expected = {
        "state 2 1 0", "state 22 25 0", "state 23 25 0", "state 24 25 0", "world", "projection", "view",
        // backdrop
        "blend 1", "tile 500 ffffffff",
        // back layer: columns -10..10 outer, rows inner; the 2 x 2 layer leaves 437 black cells
        "blend 3",
    };
    ASSERT_GE(r.calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(r.calls.begin(), r.calls.begin() + long(expected.size())), expected);
    const std::vector<std::string> tail(r.calls.begin() + long(expected.size()), r.calls.end());
    const std::vector<std::string> folded = Folded(tail);
    // Before the particles (whose systems draw as they like).
    const std::vector<std::string> layers = {
        "black ff000000 x239",  // columns -10..1 down to back cell (1, 1)
        "tile 3 ffb0b0b0",      // back (1, 1), darkened
        "black ff000000 x198",  // the rest of the 21 x 21 cells outside the 2 x 2 back layer
        "tile 4 ffffffff",      // main (0, 0)
        "blend 3", "world", "black ff00ff00",  // the unit, in its world transform
    };
    ASSERT_GE(folded.size(), layers.size());
    EXPECT_EQ(std::vector<std::string>(folded.begin(), folded.begin() + long(layers.size())), layers);
    // After them: the front layer, water, the border fade.
    const std::vector<std::string> front = {
        "blend 3", "tile 6 ffffffff", // front solid
        "blend 4", "tile 50 80ffffff",         // water
        "world", "blend 4", "texture null",
        "quad -0.5 -0.5 47.5 191.5 ff000000 00000000 ff000000 00000000",
        "quad -0.5 -0.5 191.5 47.5 ff000000 ff000000 00000000 00000000",
        "quad 143.5 -0.5 191.5 191.5 00000000 ff000000 00000000 ff000000",
        "quad -0.5 143.5 191.5 191.5 00000000 00000000 ff000000 ff000000",
    };
    const std::vector<std::string> calls(r.calls.end() - long(front.size()), r.calls.end());
    EXPECT_EQ(calls, front);
    // The unit's world transform puts it at three world units per pixel.
    EXPECT_EQ(r.transforms[0](3, 0), 0.0f); // back to identity at the end
}

TEST_F(Render, NoBackdropNoBlendOne)
{
    level.Render(r);
    EXPECT_EQ(CountIn(r.calls, "blend 1"), 0);
    // A backdrop whose section is missing sets the mode but draws nothing, and asks once.
    level.backdrop = "Missing";
    r.calls.clear();
    level.Render(r);
    level.Render(r);
    EXPECT_EQ(CountIn(r.calls, "blend 1"), 2);
    EXPECT_EQ(CountIn(r.calls, "tile"), 0);
}

TEST_F(Render, CodesOutsideTheTableAndMissingTilesDrawNothing)
{
    level.mainLayer.SetTile(0, 0, 92);
    level.mainLayer.SetTile(1, 0, -3);
    level.mainLayer.SetTile(2, 0, 1000000);
    level.mainLayer.SetTile(3, 0, 91);
    level.frontLayer.SetTile(0, 1, 0x7FFFFFFF);
    level.backLayer.SetTile(1, 1, 5);
    host.tiles[5].Texture = nullptr;
    level.Render(r);
    EXPECT_EQ(r.Only("tile"), std::vector<std::string>{"tile 91 ffffffff"});
    EXPECT_EQ(CountIn(r.calls, "black"), 21 * 21 - 16);
}

TEST_F(Render, WaterRipplesOnlyInnerCorners)
{
    for (i32 c = 0; c < 3; ++c)
        for (i32 y = 0; y < 3; ++y) {
            level.frontLayer.SetTile(c, y, 50);
            level.mainLayer.SetTile(c, y, 1);
        }
    level.mainLayer.SetTile(3, 3, 2);
    level.frontLayer.SetTile(3, 3, 51); // a single water cell
    level.time = 0.75f;
    level.Render(r);
    auto mainQuad = [&](i32 c, i32 y) -> const WorldRenderer::Quad* {
        // The main pass draws code 1 and 2; find the quad whose unshifted corner is the cell's.
        for (const auto& q : r.quads)
            if ((q.section.X == 1 || q.section.X == 2) && q.colour == 0xFFFFFFFF) {
                const f32 x0 = f32(c) * 48 - 0.5f, y0 = f32(y) * 48 - 0.5f;
                if (std::fabs(q.corner[0].x - x0) < 4 && std::fabs(q.corner[0].y - y0) < 2 &&
                    std::fabs(q.corner[3].x - x0 - 48) < 4)
                    return &q;
            }
        return nullptr;
    };
    auto shift = [&](i32 kx, i32 ky) {
        const f32 p = f32(kx + ky) + 2.0f * 0.75f;
        return vector2(std::sin(p) * 3.2f, std::cos(p) * 1.6f);
    };
    const WorldRenderer::Quad* centre = mainQuad(1, 1);
    ASSERT_NE(centre, nullptr);
    const i32 kx[4] = {1, 2, 1, 2}, ky[4] = {1, 1, 2, 2};
    for (int i = 0; i < 4; ++i) {
        const vector2 s = shift(kx[i], ky[i]);
        EXPECT_FLOAT_EQ(centre->corner[i].x, f32(kx[i]) * 48 - 0.5f + s.x) << i;
        EXPECT_FLOAT_EQ(centre->corner[i].y, f32(ky[i]) * 48 - 0.5f + s.y) << i;
    }
    const WorldRenderer::Quad* corner = mainQuad(0, 0);
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->corner[0].x, -0.5f);
    EXPECT_EQ(corner->corner[1].x, 47.5f);
    EXPECT_EQ(corner->corner[2].y, 47.5f);
    EXPECT_NE(corner->corner[3].x, 47.5f); // only its inner corner moves
    const WorldRenderer::Quad* single = mainQuad(3, 3);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->corner[0].x, 143.5f);
    EXPECT_EQ(single->corner[3].y, 191.5f);
    // Water itself is drawn flat and half transparent.
    int water = 0;
    for (const auto& q : r.quads)
        if (q.colour == 0x80FFFFFF) {
            ++water;
            EXPECT_EQ(std::fmod(q.corner[0].x + 0.5f, 48.0f), 0.0f);
        }
    EXPECT_EQ(water, 10);
}

// A host that knows which tiles cover their cells: codes 0 (the black cell), 1 and 6.
class KnowingHost : public gametest::TestHost {
public:
    bool TileOpaque(i32 code) const override { return code == 0 || code == 1 || code == 6; }
};

// Past an edge that leads to a neighbour the level goes on: each cell there shows the edge
// cell it continues, its back tile darker than inside and its main tile darkened as back
// tiles are, flat; past an edge without a neighbour, and past a corner beyond one, it stays
// black. A main tile that covers its cell hides the back tile under it there too.
TEST_F(Render, PastAnEdgeThatLeadsOnTheEdgeGoesOn)
{
    KnowingHost knowing;
    SetGameHost(&knowing);
    for (i32 y = 0; y < 4; ++y) level.backLayer.SetTile(0, y, 3);
    level.mainLayer.SetTile(0, 2, 4);
    level.mainLayer.SetTile(0, 3, 1); // opaque: no back tile under it
    level.exitLeft = "west";
    level.camera.SetPosition(vector3(-5 * 48.0f, 0.0f, -10.0f));
    level.Render(r);
    // The view's columns -15..5, rows -10..10: past the west edge columns -15..-1 of rows 0..3.
    std::map<std::string, int> past;
    for (const auto& q : r.quads) {
        const i32 c = i32(std::lround((q.corner[0].x + 0.5f) / 48.0f));
        const i32 y = i32(std::lround((q.corner[0].y + 0.5f) / 48.0f));
        char colour[16];
        std::snprintf(colour, sizeof colour, "%08x", q.colour);
        if (c < 0 && q.section.Texture) {
            ++past["tile " + std::to_string(q.section.X) + " row " + std::to_string(y) + " " + colour];
            EXPECT_EQ(q.corner[1].x - q.corner[0].x, 48.0f);
        }
        if (q.colour == 0xFF000000 && !q.section.Texture) ++past[c < 0 && y >= 0 && y < 4 ? "black past" : "black"];
    }
    EXPECT_EQ(past, (std::map<std::string, int> {{"tile 3 row 0 ff797979", 15},
                                                 {"tile 3 row 1 ff797979", 15},
                                                 {"tile 3 row 2 ff797979", 15},
                                                 {"tile 4 row 2 ffb0b0b0", 15},
                                                 {"tile 1 row 3 ffb0b0b0", 15},
                                                 {"black", 21 * 21 - 4 * 4 - 15 * 4}}));

    // With a neighbour above as well, the corner beyond both goes on from the corner cell.
    level.exitUp = "north";
    r.calls.clear(), r.quads.clear();
    level.Render(r);
    int corner = 0, black = 0;
    for (const auto& q : r.quads) {
        corner += q.section.Texture && q.section.X == 3 && q.corner[0].x < -1 && q.corner[0].y < -1;
        black += q.colour == 0xFF000000 && !q.section.Texture;
    }
    EXPECT_EQ(corner, 15 * 10);
    EXPECT_EQ(black, 21 * 21 - 4 * 4 - 15 * 4 - 15 * 10 - 4 * 10);
}

// With such a host a tile under an opaque tile drawn later at the same place is not sent:
// the back tile under an opaque main or front tile, the main tile under an opaque front tile.
// A water cell's rippling back tile goes under its rippling main tile, but its black cell
// (outside the back layer) keeps still and is still drawn.
TEST_F(Render, TilesUnderOpaqueTilesAreNotSentWhenTheHostKnowsThem)
{
    KnowingHost knowing;
    SetGameHost(&knowing);
    level.backLayer.Init(3, 3);
    for (i32 c = 0; c < 3; ++c)
        for (i32 y = 0; y < 3; ++y) level.backLayer.SetTile(c, y, 3);
    level.mainLayer.SetTile(0, 0, 1); // hides back (0, 0)
    level.mainLayer.SetTile(1, 0, 7); // not opaque: back (1, 0) stays
    level.mainLayer.SetTile(2, 0, 4);
    level.frontLayer.SetTile(2, 0, 6); // hides back and main (2, 0)
    level.frontLayer.SetTile(0, 1, 6); // hides back (0, 1) too
    level.frontLayer.SetTile(1, 1, 50);
    level.mainLayer.SetTile(1, 1, 1); // water: hides the rippling back (1, 1)
    level.frontLayer.SetTile(3, 3, 50);
    level.mainLayer.SetTile(3, 3, 1); // water outside the back layer: the black cell stays
    level.mainLayer.SetTile(3, 2, 1); // hides the black cell (3, 2)
    level.Render(r);
    std::vector<std::string> back, main;
    for (const auto& q : r.quads) {
        const i32 c = i32(std::lround((q.corner[0].x + 0.5f) / 48.0f));
        const i32 y = i32(std::lround((q.corner[0].y + 0.5f) / 48.0f));
        const std::string at = std::to_string(c) + "," + std::to_string(y);
        if (q.colour == 0xFFB0B0B0) back.push_back(at);
        if (q.colour == 0xFFFFFFFF && q.section.Texture && c >= 0 && c < 4 && y >= 0 && y < 4)
            main.push_back(at + " " + std::to_string(q.section.X));
        if (q.colour == 0xFF000000 && (at == "3,3" || at == "3,2")) back.push_back("black " + at);
    }
    EXPECT_EQ(back, (std::vector<std::string> {"0,2", "1,0", "1,2", "2,1", "2,2", "black 3,3"}));
    EXPECT_EQ(main, (std::vector<std::string> {"0,0 1", "1,0 7", "1,1 1", "3,2 1", "3,3 1", "0,1 6", "2,0 6"}));
    // The black cells around, outside the back layer, are all still sent (no main tiles there).
    EXPECT_EQ(CountIn(r.calls, "black ff000000"), 21 * 21 - 9 - 1);
}

// The backdrop is not sent when the cells hide every pixel of the view, and is when one
// cell in view is clear, or when the host does not know which tiles are opaque.
TEST_F(Render, TheBackdropIsNotSentUnderCellsThatHideTheView)
{
    KnowingHost knowing;
    SetGameHost(&knowing);
    knowing.sections["Sky"] = {&knowing.texture, 100, 100, 500, 0, 0};
    host.sections["Sky"] = knowing.sections["Sky"];
    level.backdrop = "Sky";
    gametest::MakeEmpty(level, 40, 40);
    for (i32 c = 0; c < 40; ++c)
        for (i32 y = 0; y < 40; ++y) level.mainLayer.SetTile(c, y, 1);
    level.camera.LookAt(vector3(960, 960, 9), vector3(960, 960, 0), vector3(0.6f, -0.8f, 0));
    auto backdrops = [&] {
        r.calls.clear();
        level.Render(r);
        return CountIn(r.calls, "tile 500");
    };
    EXPECT_EQ(backdrops(), 0);
    EXPECT_EQ(CountIn(r.calls, "blend 1"), 0);
    level.mainLayer.SetTile(26, 22, 0); // in view, askew
    EXPECT_EQ(backdrops(), 1);
    level.mainLayer.SetTile(26, 22, 1);
    level.mainLayer.SetTile(35, 35, 0); // out of view
    EXPECT_EQ(backdrops(), 0);
    SetGameHost(&host);
    EXPECT_EQ(backdrops(), 1);
}
