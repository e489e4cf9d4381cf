// Drawing scripts of the 16 x 16 level tiles "Tile.1" to "Tile.91". Codes 2, 7, 35-44 and 73-85
// are walked through (background and decoration), 34/52/53/54 are one-way floors for the four
// gravities, 45 is the cling wall, 50 and 51 water; all others are solid blocks.
#include "tools/contentbuild/Content.h"
#include "tools/contentbuild/Palette.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace contentbuild {
namespace {

// Paints every level tile with small pixel routines and hands the finished canvases to Content as
// numbered sections. The helpers come in two kinds: some return a fresh 16 x 16 canvas, others
// draw over one passed in, so the order of calls decides what ends up on top. MakeTiles combines
// them into an array indexed by tile code, deriving several tiles from earlier entries by turning,
// flipping or darkening them. Once the array is filled, it registers the tiles and adds a rolling
// water animation built by the same routine as the still water.
constexpr int T = 16;

// Scatters single pixels over a flat base. Position and seed are hashed together, so each tile can
// have its own pattern without storing one.
Canvas Speckled(Argb base, Argb light, Argb dark, unsigned seed)
{
    Canvas c(T, T, base);
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x) {
            // Of the 23 possible remainders one gives light and two give dark, so roughly 3 pixels
            // in 23 differ from the base.
            unsigned h = Hash(x, y, seed) % 23;
            if (h == 0) c.Set(x, y, light);
            else if (h == 1 || h == 2) c.Set(x, y, dark);
        }
    return c;
}

// Courses of bricks, every other course offset by half a brick.
Canvas Bricks(Argb face, Argb light, Argb mortar, int brickW = 8, int brickH = 4)
{
    // The canvas starts as solid mortar and the bricks are painted over it, so the joints are
    // simply what the bricks leave uncovered.
    Canvas c(T, T, mortar);
    for (int row = 0; row < T / brickH; ++row) {
        // With the default width of 8, odd rows shift by 4. T / brickH is an even number for the
        // sizes used here (4 or 2 rows), so the alternation carries on into the tile below.
        int off = (row & 1) ? brickW / 2 : 0;
        // Starts one brick left of the canvas so that shifted rows have no gap: in row 1, bx = -8
        // gives x0 = -4 and paints columns 0 to 2. The brick at 12 runs off the right edge and
        // continues as that same piece in the next tile. This counts on Fill clipping.
        for (int bx = -brickW; bx < T + brickW; bx += brickW) {
            int x0 = bx + off;
            // One pixel short in both directions, which leaves the mortar joint at the right and
            // below: a default brick is 7 x 3.
            c.Fill(x0, row * brickH, brickW - 1, brickH - 1, face);
            c.Fill(x0, row * brickH, brickW - 1, 1, light);
        }
    }
    return c;
}

// A flat face with a one pixel bevel, lit from the top left. The dark edges are drawn after the
// light ones and therefore own the top right and bottom left corners.
Canvas Block(Argb face, Argb light, Argb dark)
{
    Canvas c(T, T, face);
    c.Fill(0, 0, T, 1, light);
    c.Fill(0, 0, 1, T, light);
    c.Fill(0, T - 1, T, 1, dark);
    c.Fill(T - 1, 0, 1, T, dark);
    return c;
}

// Draws over whatever the canvas holds, so it can turn dirt, rock or brick into ground. It covers
// rows 0 to 2 fully and rows 3 and 4 in part. The hash takes no seed, so the fringe is the same on
// every tile that uses it.
void GrassTop(Canvas& c)
{
    c.Fill(0, 0, T, 3, pal::Grass);
    c.Fill(0, 0, T, 1, pal::GrassLight);
    for (int x = 0; x < T; ++x)
        if (Hash(x, 7, 3) % 3 != 0) c.Set(x, 3, pal::GrassDark);
    for (int x = 1; x < T; x += 4) c.Set(x, 4, pal::GrassDark);
}

// The upright counterpart of GrassTop: a three pixel strip at the left or right edge, the
// outermost column light, with a ragged fourth column. It runs the full height, so when called
// after GrassTop it replaces the top strip in that corner.
void GrassSide(Canvas& c, bool left)
{
    for (int y = 0; y < T; ++y) {
        int x = left ? 0 : T - 3;
        c.Fill(x, y, 3, 1, pal::Grass);
        c.Set(left ? 0 : T - 1, y, pal::GrassLight);
        if (Hash(y, 1, 9) % 3) c.Set(left ? 3 : T - 4, y, pal::GrassDark);
    }
}

Canvas Dirt(unsigned seed = 1) { return Speckled(pal::Dirt, pal::DirtLight, pal::DirtDark, seed); }

// Each step of side is a quarter turn clockwise, so the walkable face goes top, right, bottom,
// left for 0, 1, 2, 3. Plank and brackets together take 8 of the 16 rows; the rest stays empty.
Canvas Plank(int side)
{
    // A plank along the top, then turned so the walkable face meets the gravity of its code.
    Canvas c(T, T);
    c.Fill(0, 0, T, 5, pal::Wood);
    c.Fill(0, 0, T, 1, pal::WoodLight);
    c.Fill(0, 4, T, 1, pal::WoodDark);
    for (int x = 3; x < T; x += 6) c.Set(x, 2, pal::WoodDark);
    // Two brackets under the plank, at columns 2-3 and 12-13, reaching down to row 7.
    c.Fill(2, 5, 2, 3, pal::WoodDark);
    c.Fill(T - 4, 5, 2, 3, pal::WoodDark);
    for (int i = 0; i < side; ++i) c = c.RotatedCW();
    return c;
}

// Paints a body of water, with an open top edge when surface is set. Raising phase moves dashes
// and waves to the left, which is how the animation frames are made.
Canvas Water(bool surface, int phase)
{
    // The loop below puts three pixel dashes on rows 1, 5, 9 and 13, shifting them by 5 from band
    // to band. For phase 0 they start at x = 0 and 11, then 6, then 1 and 12, then 7.
    Canvas c(T, T, pal::Water);
    for (int y = 0; y < T; ++y)
        for (int x = 0; x < T; ++x)
            if ((x + phase + (y / 4) * 5) % 11 == 0 && y % 4 == 1) c.Fill(x, y, 3, 1, pal::WaterLight);
    if (surface) {
        // Clears the top rows first, because the foam line drawn next must have nothing above it.
        // This also removes the dashes of row 1.
        c.Fill(0, 0, T, 3, 0);
        for (int x = 0; x < T; ++x) {
            // 0.785 is about a quarter of pi, so a wave is 8 pixels long and two of them fill the
            // tile, which lets neighbouring surfaces join. The rounded swing is -1 to 1, so top
            // lies between 1 and 3.
            int top = 2 + static_cast<int>(std::lround(std::sin((x + phase) * 0.785) * 1.2));
            c.Set(x, top, pal::Foam);
            c.Fill(x, top + 1, 1, 1, pal::WaterLight);
        }
    }
    return c;
}

// percent is the brightness that remains, not the amount taken away: at 55 a channel of 200
// becomes 110. Values above 100 could push one channel into the next; the callers here use 45 to
// 75. The canvas comes in by value, so the source tile keeps its colours.
Canvas Darkened(Canvas c, int percent)
{
    for (auto& p : c.px) {
        // Fully transparent pixels are skipped, and the others keep their alpha, so cut-out shapes
        // stay cut out.
        if (!(p >> 24)) continue;
        Argb r = ((p >> 16) & 0xFF) * percent / 100, g = ((p >> 8) & 0xFF) * percent / 100, b = (p & 0xFF) * percent / 100;
        p = (p & 0xFF000000u) | (r << 16) | (g << 8) | b;
    }
    return c;
}

// Draws a decoration on an empty canvas. MakeTiles maps kinds 0 to 9 to codes 35 to 44 and reuses
// 6 and 9 as the base of later tiles. An unknown kind gives an empty canvas.
Canvas Decor(int kind)
{
    Canvas c(T, T);
    switch (kind) {
    case 0: // grass tuft
        // The remainders spread the tips without a random source: the blade at x = 3 ends at (2,
        // 13), the one at 5 at (6, 11) and the one at 9 at (8, 11).
        for (int x = 3; x < 13; x += 2) c.Line(x, 15, x + (x % 3) - 1, 10 + (x % 4), pal::Grass);
        c.Line(8, 15, 8, 9, pal::GrassLight);
        break;
    case 1: // flowers
        c.Line(5, 15, 5, 10, pal::GrassDark);
        c.Line(11, 15, 11, 8, pal::GrassDark);
        c.Ellipse(5.5f, 9.5f, 1.6f, 1.6f, pal::Red);
        c.Ellipse(11.5f, 7.5f, 1.6f, 1.6f, pal::Gold);
        c.Set(5, 9, pal::White);
        c.Set(11, 7, pal::White);
        break;
    case 2: // mushroom
        c.Fill(7, 11, 3, 5, pal::Bone);
        c.Ellipse(8.5f, 10.5f, 5.0f, 3.0f, pal::Red);
        c.Fill(3, 11, 11, 1, 0);
        c.Set(6, 9, pal::White);
        c.Set(10, 8, pal::White);
        break;
    case 3: // bush
        c.Ellipse(8.f, 12.f, 7.f, 4.5f, pal::GrassDark);
        c.Ellipse(6.f, 11.f, 3.5f, 3.f, pal::Grass);
        c.Ellipse(11.f, 11.f, 3.f, 2.5f, pal::Grass);
        c.Set(6, 9, pal::GrassLight);
        break;
    case 4: // vine hanging from above
        for (int y = 0; y < T; ++y) {
            // The sine sways the stem by one pixel, between columns 6 and 8. The stem covers every
            // row, so vines can be stacked.
            int x = 7 + static_cast<int>(std::lround(std::sin(y * 0.6) * 1.5));
            c.Set(x, y, pal::Grass);
            if (y % 4 == 2) c.Fill(x + 1, y, 2, 1, pal::GrassLight);
        }
        break;
    case 5: // torch
        c.Fill(7, 8, 2, 7, pal::WoodDark);
        c.Fill(6, 7, 4, 2, pal::Metal);
        c.Ellipse(8.f, 5.f, 2.5f, 3.5f, pal::Orange);
        c.Ellipse(8.f, 5.5f, 1.2f, 2.f, pal::Gold);
        break;
    case 6: // window
        c.Fill(3, 2, 10, 12, pal::StoneDark);
        // The glass is laid as one area and the bars over it split it into four panes: columns 4-6
        // and 9-11, rows 3-6 and 8-12. Tiles 82 and 83 repaint these panes by the same
        // coordinates, so the two places must change together.
        c.Fill(4, 3, 8, 10, pal::Night);
        c.Fill(7, 3, 2, 10, pal::StoneDark);
        c.Fill(4, 7, 8, 1, pal::StoneDark);
        c.Set(5, 4, pal::White);
        break;
    case 7: // chain
        // Links repeat every 4 rows, which divides the tile height, so chains stacked on each
        // other keep their rhythm. The fourth row of each step stays empty.
        for (int y = 0; y < T; y += 4) {
            c.Fill(7, y, 2, 3, pal::Metal);
            c.Set(7, y + 1, 0);
        }
        break;
    case 8: // pebbles
        c.Ellipse(5.f, 14.f, 3.f, 2.f, pal::Stone);
        c.Ellipse(11.f, 14.5f, 2.f, 1.5f, pal::StoneLight);
        break;
    case 9: // bones
        c.Fill(3, 14, 10, 1, pal::Bone);
        c.Ellipse(11.f, 12.f, 2.5f, 2.2f, pal::Bone);
        c.Set(10, 12, pal::Outline);
        c.Set(12, 12, pal::Outline);
        break;
    }
    return c;
}

// The shaft is the same for every part; 0 adds a wider head at the top, 2 a wider foot at the
// bottom, and 1 is the plain middle piece. The columns beside it stay transparent.
Canvas Pillar(int part)
{
    Canvas c(T, T);
    c.Fill(3, 0, 10, T, pal::Stone);
    c.Fill(3, 0, 2, T, pal::StoneLight);
    c.Fill(11, 0, 2, T, pal::StoneDark);
    if (part == 0) { c.Fill(1, 0, 14, 3, pal::StoneLight); c.Fill(1, 3, 14, 1, pal::StoneDark); }
    if (part == 2) { c.Fill(1, 13, 14, 3, pal::StoneDark); c.Fill(1, 12, 14, 1, pal::StoneLight); }
    return c;
}

// A solid block shows its whole square: the front drawn over a dark wall behind it.
Canvas Backed(const Canvas& front, Canvas back)
{
    // back is a copy, so one wall canvas can serve several tiles.
    back.Blit(front, 0, 0);
    return back;
}

// A Block with four rivets, each a light pixel with a dark one diagonally below it as its shadow.
// They cover 3-4 and 12-13 and so stay clear of the bevel.
Canvas Riveted(Argb face, Argb light, Argb dark)
{
    Canvas c = Block(face, light, dark);
    for (int y : {3, 12})
        for (int x : {3, 12}) {
            c.Set(x, y, light);
            c.Set(x + 1, y + 1, dark);
        }
    return c;
}

Canvas ClingWall()
{
    // Rough rock with rope handholds: grabbable from both sides.
    Canvas c = Speckled(pal::StoneDark, pal::Stone, pal::Outline, 45);
    // Ropes lie on rows 1, 6 and 11, each with a dark row beneath as its shadow.
    for (int y = 1; y < T; y += 5) {
        c.Fill(0, y, T, 1, pal::Rope);
        c.Fill(0, y + 1, T, 1, pal::WoodDark);
        c.Set(0, y - 1, pal::Rope);
        c.Set(T - 1, y - 1, pal::Rope);
    }
    c.Fill(0, 0, 1, T, pal::Stone);
    c.Fill(T - 1, 0, 1, T, pal::Stone);
    return c;
}

} // namespace

// Fills the tile array in code order and then registers it. Several entries are made from earlier
// ones (48 from 47, 56 to 58 from 55, 60 from 59, 63 from 62, 69 from 68, 75 from 46), so a change
// to a source tile shows in its relatives and the source must be drawn first.
void MakeTiles(Content& content)
{
    // 92 entries let the index be the tile code itself; entry 0 is not registered.
    std::vector<Canvas> tiles(92);
    // The seed varies the dirt speckles, while the grass edge stays equal from tile to tile.
    auto grassTopDirt = [](unsigned seed) {
        Canvas c = Dirt(seed);
        GrassTop(c);
        return c;
    };
    tiles[1] = Dirt(1);
    tiles[2] = Darkened(Speckled(pal::StoneDark, pal::Stone, pal::Outline, 2), 55);
    tiles[3] = grassTopDirt(3);
    tiles[4] = grassTopDirt(4);
    // The side is drawn after the top, so the corner belongs to the side strip.
    GrassSide(tiles[4], true);
    tiles[5] = grassTopDirt(5);
    GrassSide(tiles[5], false);
    tiles[6] = Dirt(6);
    GrassSide(tiles[6], true);
    tiles[7] = Darkened(Bricks(pal::Brick, pal::BrickLight, pal::BrickDark), 45);
    tiles[8] = Dirt(8);
    GrassSide(tiles[8], false);
    tiles[9] = Dirt(9);
    tiles[9].Fill(0, T - 2, T, 2, pal::DirtDark);
    // Three short dark strokes at x = 2, 7 and 12 rise from the dark bottom edge.
    for (int x = 2; x < T; x += 5) tiles[9].Line(x, T - 2, x + 1, T - 5, pal::DirtDark);
    tiles[10] = Block(pal::Stone, pal::StoneLight, pal::StoneDark);
    tiles[11] = Bricks(pal::Stone, pal::StoneLight, pal::StoneDark);
    tiles[12] = Bricks(pal::Stone, pal::StoneLight, pal::StoneDark);
    // The two strokes of the crack share the point (9, 9), which makes it one bent line.
    tiles[12].Line(4, 2, 9, 9, pal::StoneDark);
    tiles[12].Line(9, 9, 7, 14, pal::StoneDark);
    tiles[13] = Bricks(pal::Brick, pal::BrickLight, pal::BrickDark);
    tiles[14] = Darkened(Bricks(pal::Brick, pal::BrickLight, pal::BrickDark), 75);
    // Large blocks: two courses of 16 x 8, the second shifted by 8.
    tiles[15] = Bricks(pal::Stone, pal::StoneLight, pal::StoneDark, 16, 8);
    tiles[16] = Riveted(pal::Metal, pal::MetalLight, pal::MetalDark);
    tiles[17] = Block(pal::MetalDark, pal::Metal, pal::Outline);
    // Bars at columns 2, 5, 8, 11 and 14, kept to rows 1 to 14 so that the bevel's top and bottom
    // remain.
    for (int i = 2; i < T; i += 3) tiles[17].Line(i, 1, i, T - 2, pal::Outline);
    tiles[18] = Block(pal::Wood, pal::WoodLight, pal::WoodDark);
    tiles[18].Line(1, 1, T - 2, T - 2, pal::WoodDark);
    tiles[18].Line(T - 2, 1, 1, T - 2, pal::WoodDark);
    tiles[19] = Block(pal::Ice, pal::White, pal::IceDark);
    tiles[19].Line(3, 4, 7, 2, pal::White);
    tiles[20] = Riveted(pal::Gold, pal::GoldLight, pal::GoldDark);
    tiles[21] = Block(pal::Stone, pal::StoneLight, pal::StoneDark);
    tiles[21].Fill(0, 0, T, 2, pal::Grass);
    // Blade length varies with the column: x = 0, 3, 6 and 9 give 1, 4, 3 and 2 pixels.
    for (int x = 0; x < T; x += 3) tiles[21].Fill(x, 2, 1, 1 + x % 4, pal::GrassDark);
    tiles[22] = Bricks(pal::Stone, pal::StoneLight, pal::StoneDark);
    for (int x = 1; x < T; x += 4) tiles[22].Fill(x, 0, 2, 2 + x % 3, pal::Grass);
    tiles[23] = Speckled(pal::StoneDark, pal::Stone, pal::Outline, 23);
    tiles[24] = Speckled(pal::Sand, pal::SandLight, pal::SandDark, 24);
    tiles[25] = Speckled(pal::Sand, pal::SandLight, pal::SandDark, 25);
    tiles[25].Fill(0, 0, T, 2, pal::SandLight);
    // Shared by the three pillar tiles and by tile 74, so a pillar placed in that wall blends with
    // its surroundings.
    const Canvas wall = Darkened(Bricks(pal::Stone, pal::StoneLight, pal::StoneDark), 50);
    tiles[26] = Backed(Pillar(0), wall);
    tiles[27] = Backed(Pillar(1), wall);
    tiles[28] = Backed(Pillar(2), wall);
    tiles[29] = grassTopDirt(29);
    GrassSide(tiles[29], true);
    GrassSide(tiles[29], false);
    tiles[30] = Dirt(30);
    GrassSide(tiles[30], true);
    tiles[30].Fill(0, T - 2, T, 2, pal::DirtDark);
    tiles[31] = Dirt(31);
    GrassSide(tiles[31], false);
    tiles[31].Fill(0, T - 2, T, 2, pal::DirtDark);
    // Flipped so that the grass lies along the bottom edge.
    tiles[32] = grassTopDirt(32).FlippedV();
    tiles[33] = Speckled(pal::StoneDark, pal::Stone, pal::Outline, 33);
    // Four 2 x 2 crystals in a zigzag: i = 0 to 3 puts them at (2, 3), (5, 8), (10, 3) and (13,
    // 8).
    for (int i = 0; i < 4; ++i) tiles[33].Fill(2 + i * 4 - (i & 1), 3 + (i * 5) % 10, 2, 2, pal::Crystal);
    tiles[34] = Plank(0);
    // Code 35 + k shows kind k, so the order of the cases in Decor is part of the tile numbering.
    for (int k = 0; k < 10; ++k) tiles[35 + k] = Decor(k);
    tiles[45] = ClingWall();
    tiles[46] = Canvas(T, T, pal::Wood);
    for (int x = 0; x < T; x += 4) {
        tiles[46].Fill(x, 0, 1, T, pal::WoodDark);
        // One knot per board, stepping down to the right: (2, 0), (6, 4), (10, 8), (14, 12).
        tiles[46].Set(x + 2, (x * 5) % T, pal::WoodDark);
    }
    tiles[47] = Block(pal::Wood, pal::WoodLight, pal::WoodDark);
    tiles[47].Fill(0, 5, T, 1, pal::WoodDark);
    tiles[47].Fill(0, 10, T, 1, pal::WoodDark);
    tiles[48] = tiles[47].RotatedCW();
    tiles[49] = Canvas(T, T, pal::BrickDark);
    // Rows of scales 4 pixels apart but about 5 high, so each row overlaps the one above. Odd rows
    // shift by half a scale and take the darker colour.
    for (int row = 0; row < 4; ++row)
        for (int x = (row & 1) * 2; x < T; x += 4) tiles[49].Ellipse(x + 2.f, row * 4 + 1.5f, 2.f, 2.5f, row & 1 ? pal::Brick : pal::BrickLight);
    // Phase 0 makes this still tile the same picture as the first frame of the surface animation
    // below.
    tiles[50] = Water(true, 0);
    tiles[51] = Water(false, 0);
    tiles[52] = Plank(3); // walkable face on the left: gravity pulls to the right
    tiles[53] = Plank(1); // walkable face on the right: gravity pulls to the left
    tiles[54] = Plank(2); // walkable face at the bottom: gravity pulls up
    tiles[55] = Block(pal::Stone, pal::StoneLight, pal::StoneDark);
    // A thick light strip marks one side of the block. The next three tiles move it: 56 has it at
    // the bottom, 57 at the left and 58 at the right.
    tiles[55].Fill(0, 0, T, 3, pal::StoneLight);
    tiles[56] = tiles[55].FlippedV();
    tiles[57] = tiles[55].RotatedCW().FlippedH();
    tiles[58] = tiles[57].FlippedH();
    tiles[59] = Canvas(T, T, pal::StoneDark);
    // Two rows of three stones: centres at x = 3, 8, 13 on row 4 and, shifted by 2, at 5, 10, 15
    // on row 12.
    for (int i = 0; i < 6; ++i) tiles[59].Ellipse(3.f + (i % 3) * 5 + (i / 3) * 2, 4.f + (i / 3) * 8, 2.6f, 3.f, i & 1 ? pal::Stone : pal::StoneLight);
    tiles[60] = Darkened(tiles[59], 70);
    tiles[61] = Bricks(pal::Brick, pal::BrickLight, pal::BrickDark);
    tiles[61].Fill(0, 0, T, 3, pal::StoneLight);
    tiles[62] = Bricks(pal::Blue, pal::BlueLight, pal::BlueDark);
    tiles[63] = Darkened(tiles[62], 70);
    tiles[64] = Bricks(pal::Grass, pal::GrassLight, pal::GrassDark);
    tiles[65] = Bricks(pal::Purple, pal::PurpleLight, pal::Outline);
    tiles[66] = Bricks(pal::Brick, pal::BrickLight, pal::BrickDark);
    tiles[66].Fill(6, 4, 4, 8, pal::Outline);
    tiles[67] = Riveted(pal::MetalDark, pal::Metal, pal::Outline);
    for (int x = 0; x < T; x += 4) tiles[67].Line(x, 4, x + 2, 0, pal::MetalLight);
    // A horizontal pipe before a darkened plate: body on rows 3 to 12, highlight and shadow inside
    // it, and the collar last so that it covers the pipe. Tile 69 turns this into the upright
    // piece.
    tiles[68] = Darkened(Block(pal::Metal, pal::MetalLight, pal::MetalDark), 55);
    tiles[68].Fill(0, 3, T, 10, pal::Metal);
    tiles[68].Fill(0, 4, T, 2, pal::MetalLight);
    tiles[68].Fill(0, 11, T, 2, pal::MetalDark);
    tiles[68].Fill(6, 2, 3, 12, pal::MetalDark);
    tiles[69] = tiles[68].RotatedCW();
    tiles[70] = Block(pal::Metal, pal::MetalLight, pal::MetalDark);
    tiles[70].Ellipse(8.f, 8.f, 4.f, 4.f, pal::MetalDark);
    tiles[71] = Speckled(pal::Outline, pal::Orange, pal::Red, 71);
    tiles[72] = Block(pal::Crystal, pal::White, pal::CrystalDark);
    tiles[72].Line(3, 12, 12, 3, pal::White);
    tiles[73] = Darkened(Block(pal::Stone, pal::StoneLight, pal::StoneDark), 50);
    tiles[74] = wall;
    tiles[75] = Darkened(tiles[46], 55);
    // No wall behind this one, unlike tiles 26 to 28, so whatever lies behind it shows at both
    // sides.
    tiles[76] = Darkened(Pillar(1), 60);
    tiles[77] = Canvas(T, T);
    // The hash picks how far each strand hangs: 0 to 8 is added to 3, so the tips end on rows 3 to
    // 11.
    for (int x = 1; x < T; x += 3) tiles[77].Line(x, 0, x, 3 + static_cast<int>(Hash(x, 0, 77) % 9), pal::GrassDark);
    tiles[78] = Canvas(T, T);
    // Three threads fan out from the top left corner and two cross them, so the web fits that
    // corner of a room.
    tiles[78].Line(0, 0, 15, 15, pal::Web);
    tiles[78].Line(0, 8, 8, 0, pal::Web);
    tiles[78].Line(0, 14, 14, 0, pal::Web);
    tiles[78].Line(0, 0, 15, 5, pal::Web);
    tiles[78].Line(0, 0, 5, 15, pal::Web);
    tiles[79] = Canvas(T, T);
    tiles[79].Fill(2, 0, 12, 1, pal::WoodDark);
    tiles[79].Fill(3, 1, 10, 12, pal::Red);
    tiles[79].Set(3, 12, 0);
    tiles[79].Line(3, 13, 8, 10, pal::Red);
    tiles[79].Line(12, 13, 8, 10, pal::Red);
    tiles[79].Fill(6, 4, 4, 4, pal::Gold);
    tiles[80] = Canvas(T, T);
    // The centres of three sparkles. Each is a five pixel cross, and its white middle is set last
    // because both strokes pass through it.
    for (auto [x, y] : {std::pair{4, 4}, {11, 7}, {6, 12}}) {
        tiles[80].Line(x - 2, y, x + 2, y, pal::Crystal);
        tiles[80].Line(x, y - 2, x, y + 2, pal::Crystal);
        tiles[80].Set(x, y, pal::White);
    }
    tiles[81] = Canvas(T, T);
    // Bit 1 of x alternates lean and colour: the blade at 2 leans right and is bright, the one at
    // 4 leans left and is dark. Tips end on rows 4 to 9.
    for (int x = 0; x < T; x += 2) tiles[81].Line(x, 15, x + (x & 2 ? 1 : -1), 4 + static_cast<int>(Hash(x, 3, 81) % 6), x & 2 ? pal::Grass : pal::GrassDark);
    tiles[82] = Decor(6);
    // Repaints the upper left pane, which also removes the white glint Decor put there.
    tiles[82].Fill(4, 3, 3, 4, pal::Night);
    tiles[82].Set(10, 9, pal::GoldLight);
    tiles[83] = Decor(6);
    tiles[83].Fill(4, 3, 3, 4, pal::GoldLight);
    tiles[83].Fill(9, 3, 3, 4, pal::Gold);
    tiles[83].Fill(4, 8, 3, 5, pal::Gold);
    tiles[83].Fill(9, 8, 3, 5, pal::GoldLight);
    tiles[84] = Decor(9);
    tiles[84].Line(2, 12, 6, 13, pal::Bone);
    tiles[85] = Canvas(T, T);
    tiles[85].Line(8, 0, 8, 3, pal::Metal);
    tiles[85].Fill(5, 4, 6, 8, pal::MetalDark);
    tiles[85].Fill(6, 5, 4, 6, pal::GoldLight);
    tiles[85].Fill(5, 12, 6, 1, pal::Metal);
    tiles[86] = Speckled(pal::Stone, pal::StoneLight, pal::StoneDark, 86);
    GrassTop(tiles[86]);
    // Face and dark are the same colour here, so only the light edges and the light rivet pixels
    // stand out.
    tiles[87] = Riveted(pal::Outline, pal::MetalDark, pal::Outline);
    tiles[88] = Bricks(pal::Brick, pal::BrickLight, pal::BrickDark);
    GrassTop(tiles[88]);
    tiles[89] = Block(pal::Ice, pal::White, pal::IceDark);
    tiles[89].Fill(0, 0, T, 4, pal::White);
    for (int x = 0; x < T; x += 3) tiles[89].Set(x, 4, pal::White);
    // Base and light are both white, so only the dark picks are visible, as sparse flecks of ice.
    tiles[90] = Speckled(pal::White, pal::White, pal::Ice, 90);
    // Opaque black, as opposed to an empty canvas that would let the background through.
    tiles[91] = Canvas(T, T, 0xFF000000);
    // The section name carries the code, and every index from 1 to 91 has been drawn above. All of
    // them go to the sheet named "tiles".
    for (int i = 1; i <= 91; ++i) content.AddSection("Tile." + std::to_string(i), "tiles", tiles[i]);

    // The water surface rolls: four frames for anyone who animates it.
    std::vector<Canvas> waves;
    // Phases 0, 4, 8 and 12 move the 8 pixel wave by half its length each time, so crests and
    // troughs swap from frame to frame. Frames 0 and 8 share the same crest line but differ in the
    // dashes below it.
    for (int p = 0; p < 16; p += 4) waves.push_back(Water(true, p));
    content.AddAnimation("Water.Surface", waves, 150);
}

} // namespace contentbuild
