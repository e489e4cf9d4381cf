// Drawing scripts of projectiles, hazards, pickups and props.
#include "tools/contentbuild/Content.h"
#include "tools/contentbuild/Palette.h"

#include <algorithm>
#include <cmath>

namespace contentbuild {
namespace {

// Draws a corked bottle whose parts scale with the canvas. At 10 x 11 the radius is 4 and the
// belly's centre is at row 6, so it ends one row above the bottom and leaves room for the outline.
// The neck covers the top of the liquid and the cork covers the top of the neck. shine moves the
// highlight right by that many pixels.
Canvas Potion(int w, int h, Argb liquid, int shine)
{
    Canvas c(w, h);
    float cx = w / 2.f, r = w * 0.4f;
    c.Ellipse(cx, h - r - 1.f, r, r, liquid);
    int neckW = std::max(2, w / 4);
    c.Fill(static_cast<int>(cx) - neckW / 2, 1, neckW, h / 3, pal::Ice);
    c.Fill(static_cast<int>(cx) - neckW / 2 - 1, 0, neckW + 2, 2, pal::Wood);
    c.Set(static_cast<int>(cx - r / 2) + shine, static_cast<int>(h - r * 1.3f), pal::White);
    c.Outline(pal::Outline);
    return c;
}

Canvas Crystal(int sparkle)
{
    Canvas c(10, 14);
    for (int y = 1; y < 13; ++y) {
        // Half the width of the row: it grows 1, 2, 3, 4 down to row 4, is widest with 5 at row 5,
        // where it fills all ten columns, then loses one about every two rows down to 1 at row 12.
        int half = y < 5 ? y : (13 - y) / 2 + 1;
        c.Fill(5 - half, y, half, 1, pal::Crystal);
        c.Fill(5, y, half, 1, pal::CrystalDark);
    }
    c.Outline(pal::Outline);
    // Set after the outline; sparkle 1 lands on (4, 4) and 2 on (5, 6), while 0 draws none.
    if (sparkle) c.Set(3 + sparkle, 2 + sparkle * 2, pal::White);
    return c;
}

Canvas Token(int turn)
{
    Canvas c(15, 14);
    float rx = turn == 0 ? 6.5f : turn == 1 ? 4.5f : 1.5f;
    c.Ellipse(7.5f, 7.f, rx, 6.5f, pal::Gold);
    // The edge-on coin has a radius of 1.5, which leaves no room for a face inset by 2, so it
    // stays a plain sliver.
    if (rx > 2) {
        c.Ellipse(7.5f, 7.f, rx - 2, 4.5f, pal::GoldLight);
        c.Fill(7, 4, 1, 6, pal::GoldDark);
    }
    c.Outline(pal::GoldDark);
    return c;
}

// Tests each pixel in polar form: it is painted if its distance from the centre is within the
// star's edge at that angle. turn is in radians and rotates the points; the pattern repeats after
// 2 pi / points.
Canvas Star(int points, int size, Argb fill, Argb light, float turn)
{
    Canvas c(size, size);
    float cx = size / 2.f, r0 = size * 0.5f, r1 = size * 0.22f;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            float dx = x + 0.5f - cx, dy = y + 0.5f - cx;
            float a = std::atan2(dy, dx) + turn, d = std::hypot(dx, dy);
            // The edge swings between r1 in the notches and r0 at the tips, and the cube makes the
            // tips slender. With 4 points and size 10 it is 5 at angle 0 and 2.2 at 45 degrees.
            // The absolute value gives every point the same shape and, for odd counts, hides the
            // jump of atan2 from pi to -pi.
            float edge = r1 + (r0 - r1) * std::pow(std::fabs(std::cos(a * points / 2.f)), 3.f);
            if (d <= edge) c.Set(x, y, d < r1 ? light : fill);
        }
    return c;
}

// Draws one stage of a blast whose radius grows from 0.22 of the size at stage 0 to 0.49 at stage
// 3. Stages 0 to 2 are layered fire; stage 3 is smoke alone.
Canvas Explosion(int size, int stage)
{
    Canvas c(size, size);
    float cx = size / 2.f, r = size * (0.22f + 0.09f * stage);
    const Argb rings[] = {pal::White, pal::GoldLight, pal::Orange, pal::Red, 0xFF5A5A66};
    if (stage == 3) {
        // A ring of smoke puffs, each lit on its upper left.
        for (int i = 0; i < 7; ++i) {
            float a = i * 0.9f, px = cx + std::cos(a) * r * 0.7f, py = cx + std::sin(a) * r * 0.7f;
            c.Ellipse(px, py, r * 0.35f, r * 0.35f, 0xFF6A6A78);
        }
        // A second pass, because neighbouring puffs overlap: drawn in the first loop, a highlight
        // could be covered by the next puff.
        for (int i = 0; i < 7; ++i) {
            float a = i * 0.9f, px = cx + std::cos(a) * r * 0.7f, py = cx + std::sin(a) * r * 0.7f;
            c.Ellipse(px - r * 0.1f, py - r * 0.1f, r * 0.2f, r * 0.2f, 0xFF9494A4);
        }
        return c;
    }
    // The widest layer comes first so that the smaller ones lie on top of it.
    for (int k = 0; k < 4; ++k) {
        // Each stage moves one colour further along the list. Stage 2 takes entries 2, 3, 4 and 4;
        // the limit keeps the index inside the array.
        Argb col = rings[std::min(4, k + stage)];
        float rr = r * (1.f - k * 0.22f);
        for (int i = 0; i < 9; ++i) {
            float a = i * 0.7f + k;
            // The bump is 0.25, 0.35 or 0.45 of the layer's radius. Its centre is pulled in by the
            // same amount, so its outer side touches the layer's edge whatever its size. The stage
            // is not hashed, so the lumps keep their pattern while the blast grows.
            float bump = rr * (0.25f + 0.1f * (Hash(i, k, size) % 3));
            c.Ellipse(cx + std::cos(a) * (rr - bump), cx + std::sin(a) * (rr - bump), bump, bump, col);
        }
        // Fills the middle that the ring of bumps leaves open.
        c.Ellipse(cx, cx, rr * 0.75f, rr * 0.75f, col);
    }
    return c;
}

Canvas Button(Argb colour, bool pushed)
{
    Canvas c(8, 10);
    // The cap's height is 8 - top, so it stands on the base at row 8 in both states: five rows
    // high, or one when pushed.
    int top = pushed ? 7 : 3;
    c.Fill(0, 8, 8, 2, pal::MetalDark);
    c.Fill(1, top, 6, 8 - top, colour);
    c.Fill(1, top, 6, 1, pal::White);
    c.Fill(0, 9, 8, 1, pal::Outline);
    return c;
}

} // namespace

// Draws each item on fresh canvases and hands the frames to AddAnimation; still pictures get a
// length of 0.
void MakeItems(Content& content)
{
    content.AddAnimation("Fireball", {Star(5, 7, pal::Orange, pal::GoldLight, 0.f), Star(5, 7, pal::Red, pal::Gold, 0.6f), Star(5, 7, pal::Orange, pal::White, 1.2f)}, 70);
    {
        std::vector<Canvas> frames;
        for (int f = 0; f < 2; ++f) {
            Canvas c(16, 16);
            c.Ellipse(8.f, 7.f, 6.5f, 6.f, pal::Bone);
            c.Fill(4, 11, 8, 4, pal::Bone);
            c.Ellipse(5.5f, 7.f, 2.f, 2.2f, pal::Outline);
            c.Ellipse(10.5f, 7.f, 2.f, 2.2f, pal::Outline);
            c.Set(5, 7, f ? pal::Red : pal::Orange);
            c.Set(10, 7, f ? pal::Red : pal::Orange);
            // The gaps between the teeth start one row lower in the second frame but still end at
            // row 14, inside the jaw.
            for (int x = 5; x < 12; x += 2) c.Fill(x, 12 + f, 1, 3 - f, pal::Outline);
            c.Outline(pal::Outline);
            frames.push_back(c);
        }
        content.AddAnimation("Skull", frames, 150);
    }
    {
        // An iron ball with its barrel to the right on a wooden block, outlined; the muzzle glows
        // in the second frame.
        Canvas c(9, 10);
        c.Fill(1, 7, 6, 2, pal::Wood);
        c.Fill(1, 7, 6, 1, pal::WoodLight);
        c.Ellipse(3.5f, 4.5f, 2.6f, 2.6f, pal::MetalDark);
        c.Fill(4, 3, 4, 3, pal::MetalDark);
        c.Fill(4, 3, 4, 1, pal::Metal);
        c.Set(2, 3, pal::MetalLight);
        c.Outline(pal::Outline);
        c.Fill(8, 3, 1, 3, pal::Outline);
        // Copied once the outline is done, so both frames match except for the two muzzle pixels
        // changed below.
        Canvas hot = c;
        hot.Fill(8, 4, 1, 1, pal::Orange);
        hot.Set(7, 4, pal::GoldLight);
        content.AddAnimation("FireCannon", {c, hot}, 250);
    }
    {
        // Three pointed spikes on a base strip, lit from the left.
        Canvas c(10, 7);
        // Each spike is three columns wide, its centre and one on either side, so these centres
        // fill columns 0 to 9 except column 3.
        for (int cx : {1, 5, 8}) {
            c.Set(cx, 0, pal::White);
            c.Fill(cx, 1, 1, 5, pal::Metal);
            c.Fill(cx - 1, 3, 1, 3, pal::MetalLight);
            c.Fill(cx + 1, 3, 1, 3, pal::MetalDark);
        }
        c.Fill(0, 6, 10, 1, pal::Outline);
        content.AddAnimation("Spikes", {c}, 0);
    }
    {
        std::vector<Canvas> frames;
        for (int f = 0; f < 2; ++f) {
            Canvas c(6, 8);
            c.Line(2, 1, 2, 7, pal::Wood);
            c.Line(3, 1, 3, 7, pal::WoodLight);
            c.Fill(1, 0, 4, 2, pal::Metal);
            c.Set(0, 2, pal::MetalDark);
            c.Set(5, 2, pal::MetalDark);
            // The tail feather sits at column 1 in the first frame and column 4 in the second, so
            // it seems to flick from side to side.
            c.Set(1 + f * 3, 7, pal::White);
            c.Set(1 + f * 3, 6, pal::Red);
            frames.push_back(c);
        }
        content.AddAnimation("Arrow.Active", frames, 100);
    }
    content.AddAnimation("Potion.Health", {Potion(10, 11, pal::Red, 0), Potion(10, 11, pal::Red, 1)}, 300);
    content.AddAnimation("Potion.MP", {Potion(18, 18, pal::Blue, 0), Potion(18, 18, pal::BlueLight, 2)}, 300);
    content.AddAnimation("Potion.Full", {Potion(18, 18, pal::Purple, 0), Potion(18, 18, pal::PurpleLight, 2)}, 250);
    {
        std::vector<Canvas> frames;
        for (int f = 0; f < 3; ++f) {
            Canvas c(16, 16);
            c.Ellipse(8.f, 10.f, 5.f, 5.f, pal::Water);
            // The drop's point: it widens by one pixel a row, from 1 at row 2 to 6 at row 7, and
            // runs into the round body.
            for (int y = 2; y < 8; ++y) c.Fill(8 - (y - 2) / 2, y, (y - 2) + 1, 1, pal::Water);
            c.Ellipse(6.f, 9.f, 1.5f, 2.f, pal::Foam);
            // The ring widens by half a pixel a frame. Its lowest part lies below the 16-row
            // canvas and is dropped.
            c.Ring(8.f, 9.f, 6.5f + f * 0.5f, 7.5f + f * 0.5f, pal::WaterLight);
            frames.push_back(c);
        }
        content.AddAnimation("Water.Power", frames, 150);
    }
    content.AddAnimation("Crystal", {Crystal(0), Crystal(1), Crystal(2), Crystal(0)}, 180);
    content.AddAnimation("Token", {Token(0), Token(1), Token(2), Token(1)}, 120);
    content.AddAnimation("Powerup", {Star(4, 10, pal::Gold, pal::White, 0.f), Star(4, 10, pal::GoldLight, pal::White, 0.4f)}, 150);
    {
        std::vector<Canvas> frames;
        for (int f = 0; f < 3; ++f) {
            Canvas c(10, 11);
            c.Fill(1, 9, 8, 2, pal::StoneDark);
            c.Fill(2, 8, 6, 1, pal::Stone);
            Argb glow = f == 0 ? pal::CrystalDark : f == 1 ? pal::Crystal : pal::White;
            c.Ellipse(5.f, 4.5f, 3.f, 4.f, glow);
            c.Ellipse(5.f, 4.5f, 1.5f, 2.f, pal::White);
            c.Outline(pal::Outline);
            frames.push_back(c);
        }
        content.AddAnimation("SaveSpot", frames, 200);
    }
    {
        std::vector<Canvas> small, big;
        for (int s = 0; s < 4; ++s) {
            small.push_back(Explosion(24, s));
            big.push_back(Explosion(56, s));
        }
        content.AddAnimation("Explosion.Small.1", small, 180);
        content.AddAnimation("Explosion.Big.1", big, 180);
    }
    {
        Canvas c(12, 12, pal::Wood);
        c.Fill(0, 0, 12, 2, pal::WoodLight);
        c.Fill(0, 10, 12, 2, pal::WoodDark);
        // The side strips come after the top and bottom ones and so own the corners: the lower
        // left is light, the upper right dark.
        c.Fill(0, 0, 2, 12, pal::WoodLight);
        c.Fill(10, 0, 2, 12, pal::WoodDark);
        c.Line(2, 2, 9, 9, pal::WoodDark);
        c.Line(2, 9, 9, 2, pal::WoodDark);
        content.AddAnimation("Crate.U", {c}, 0);
    }
    {
        Canvas c(36, 24, pal::WoodDark);
        c.Fill(0, 0, 36, 3, pal::Stone);
        c.Fill(0, 0, 3, 24, pal::Stone);
        c.Fill(33, 0, 3, 24, pal::Stone);
        c.Fill(4, 4, 13, 20, pal::Wood);
        c.Fill(19, 4, 13, 20, pal::Wood);
        // The plank lines mirror each other about the middle of the 36 columns, as the leaves and
        // handles do: 8 pairs with 27 and 12 with 23.
        for (int x : {8, 12, 23, 27}) c.Fill(x, 4, 1, 20, pal::WoodDark);
        c.Fill(15, 13, 2, 2, pal::Gold);
        c.Fill(19, 13, 2, 2, pal::Gold);
        c.Fill(0, 0, 36, 1, pal::StoneLight);
        content.AddAnimation("Door", {c}, 0);
    }
    const std::pair<const char*, Argb> buttons[] = {{"Button.Red", pal::Red}, {"Button.Green", pal::Green}, {"Button.Blue", pal::BlueLight}, {"Button.Yellow", pal::Gold}};
    for (const auto& [name, colour] : buttons) {
        content.AddAnimation(name, {Button(colour, false)}, 0);
        content.AddAnimation(std::string(name) + ".Pushed", {Button(colour, true)}, 0);
    }
    {
        std::vector<Canvas> frames;
        for (int f = 0; f < 3; ++f) {
            Canvas c(12, 12);
            int squash = f == 1 ? 2 : 0, stretch = f == 2 ? 1 : 0;
            c.Fill(3, 9, 6, 3, pal::MetalLight);
            c.Line(3, 10 - squash / 2, 8, 10 - squash / 2, pal::MetalDark);
            // Squashing moves the centre down 2, widens the body by 1 and flattens it by 1;
            // stretching raises the centre by 1 and adds 1 to the vertical radius, so the lower
            // edge stays at 9.5 as at rest.
            c.Ellipse(6.f, 5.5f + squash - stretch, 5.f + squash * 0.5f, 4.f - squash * 0.5f + stretch, pal::Green);
            c.Set(4, 4 + squash, pal::White);
            c.Set(7, 4 + squash, pal::White);
            c.Set(8, 4 + squash, pal::Outline);
            c.Outline(pal::GreenDark);
            frames.push_back(c);
        }
        content.AddAnimation("Bouncy", frames, 120);
    }
}

} // namespace contentbuild
