// Drawing scripts of the enemies and bosses, all facing right.
#include "tools/contentbuild/Content.h"
#include "tools/contentbuild/Palette.h"

#include <algorithm>
#include <cmath>

namespace contentbuild {
namespace {

// Draws one wing pose: wing 0 puts the tips at row 1, 1 at row 5, any other value at row 10. Each
// wing is five lines fanning out from shoulder rows 5 to 7. In the lowest pose they end at rows 10
// to 14, and the canvas drops what falls below row 12.
Canvas Bat(int wing)
{
    Canvas c(15, 13);
    const Argb body = 0xFF4A2E6A, wingC = 0xFF6A4A8A;
    int tip = wing == 0 ? 1 : wing == 1 ? 5 : 10;
    for (int side = 0; side < 2; ++side) {
        int x0 = side ? 9 : 5, x1 = side ? 14 : 0;
        for (int t = 0; t <= 4; ++t) c.Line(x0, 5 + t / 2, x1, tip + t, wingC);
        // Retraces the topmost line after the fan, so the wing's upper edge keeps the body colour.
        c.Line(x0, 5, x1, tip, body);
    }
    c.Ellipse(7.5f, 6.5f, 2.8f, 3.5f, body);
    c.Set(6, 2, body);
    c.Set(8, 2, body);
    c.Set(6, 5, pal::Red);
    c.Set(8, 5, pal::Red);
    c.Set(7, 8, pal::White);
    c.Outline(pal::Outline);
    return c;
}

Canvas Fish(int fin, bool mouthOpen)
{
    Canvas c(12, 12);
    const Argb body = pal::Orange, belly = pal::GoldLight;
    c.Ellipse(6.f, 6.f, 4.5f, 3.2f, body);
    c.Ellipse(6.5f, 7.f, 3.f, 1.5f, belly);
    // The tail closes as fin grows: its tips stand at rows 3 and 9, then 4 and 8, then 5 and 7.
    int spread = fin == 0 ? 3 : fin == 1 ? 2 : 1;
    c.Line(2, 6, 0, 6 - spread, pal::Red);
    c.Line(2, 6, 0, 6 + spread, pal::Red);
    c.Line(1, 6, 0, 6, pal::Red);
    c.Line(5, 3, 7, 2, pal::Red);
    c.Set(8, 5, pal::White);
    c.Set(9, 5, pal::Outline);
    if (mouthOpen) c.Set(10, 7, pal::Outline);
    c.Outline(pal::Outline);
    return c;
}

Canvas Ghost(int phase)
{
    Canvas c(54, 57);
    const Argb sheet = 0xFFE8ECF8, shade = 0xFFB0B8D8;
    c.Ellipse(27.f, 22.f, 20.f, 20.f, sheet);
    c.Fill(7, 22, 41, 22, sheet);
    for (int x = 7; x < 48; ++x) {
        // Adding phase * 5 shifts the wave by about a third of its 14-column length: column 7 has
        // its hem at row 44 in phase 0 and at row 41 in phase 1. The body already reaches row 43,
        // so a higher hem shows only as a shade line on the cloth.
        int hem = 44 + static_cast<int>(std::lround(std::sin((x + phase * 5) * 0.45) * 4.0));
        c.Fill(x, 40, 1, hem - 40, sheet);
        c.Set(x, hem, shade);
    }
    c.Fill(38, 14, 6, 28, shade);
    c.Ellipse(20.f, 20.f, 4.f, 6.f, pal::Outline);
    c.Ellipse(34.f, 20.f, 4.f, 6.f, pal::Outline);
    c.Set(21, 18, pal::Crystal);
    c.Set(35, 18, pal::Crystal);
    c.Ellipse(27.f, 33.f, 5.f, 3.f + phase, pal::Outline);
    // arms raised to either side
    c.Ellipse(6.f, 30.f - phase * 2, 5.f, 3.f, sheet);
    // Runs against the left arm, so that one is up while the other is down.
    c.Ellipse(48.f, 30.f - (1 - phase) * 2, 5.f, 3.f, sheet);
    c.Outline(0xFF6A6A9A);
    return c;
}

Canvas Squid(int phase)
{
    Canvas c(48, 48);
    const Argb skin = 0xFFB04A9A, light = 0xFFE08ACC;
    for (int t = 0; t < 6; ++t) {
        int x0 = 12 + t * 5;
        for (int y = 26; y < 46; ++y) {
            // Adding t puts each tentacle one radian ahead of its left neighbour, so they don't
            // sway in step.
            int x = x0 + static_cast<int>(std::lround(std::sin(y * 0.35 + t + phase * 1.6) * 2.5));
            c.Fill(x, y, y < 38 ? 3 : 2, 1, skin);
        }
    }
    // The head comes after the tentacles to hide their square tops: they start at row 26 and it
    // reaches down to about row 31.
    c.Ellipse(24.f, 17.f, 15.f, 14.f, skin);
    c.Ellipse(19.f, 10.f, 5.f, 4.f, light);
    c.Ellipse(18.f, 19.f, 4.f, 4.5f, pal::White);
    c.Ellipse(30.f, 19.f, 4.f, 4.5f, pal::White);
    c.Ellipse(18.f + phase, 20.f, 2.f, 2.5f, pal::Outline);
    c.Ellipse(30.f + phase, 20.f, 2.f, 2.5f, pal::Outline);
    c.Outline(pal::Outline);
    return c;
}

Canvas DemonHead(int phase)
{
    Canvas c(93, 113);
    const Argb skin = 0xFF9A2A2A, light = 0xFFCC4A3A, dark = 0xFF5A1418, horn = pal::Bone;
    // horns
    for (int i = 0; i < 30; ++i) {
        // The discs shrink from radius 6 to about 0.8 as they climb from row 40 to row 5, which
        // tapers the horn.
        float r = 6.f - i * 0.18f;
        c.Ellipse(14.f + i * 0.4f, 40.f - i * 1.2f, r, r, horn);
        c.Ellipse(79.f - i * 0.4f, 40.f - i * 1.2f, r, r, horn);
    }
    c.Ellipse(46.5f, 66.f, 38.f, 45.f, skin);
    c.Ellipse(40.f, 48.f, 24.f, 22.f, light);
    c.Ellipse(46.5f, 66.f, 38.f, 45.f, 0); // cut back to the outline below
    // One pixel smaller than the cleared ellipse, leaving a transparent seam where the head
    // overlaps the horns; Outline darkens it and so parts the two.
    c.Ellipse(46.5f, 66.f, 37.f, 44.f, skin);
    c.Ellipse(38.f, 46.f, 20.f, 16.f, light);
    // brow and eyes
    c.Fill(16, 56, 61, 6, dark);
    // The eye colour is all that phase changes here; the mouth moves in DemonChin.
    Argb eye = phase ? pal::GoldLight : pal::Gold;
    c.Ellipse(30.f, 66.f, 9.f, 6.f, pal::Outline);
    c.Ellipse(63.f, 66.f, 9.f, 6.f, pal::Outline);
    c.Ellipse(30.f, 66.f, 6.f, 4.f, eye);
    c.Ellipse(63.f, 66.f, 6.f, 4.f, eye);
    c.Fill(29, 63, 2, 6, pal::Outline);
    c.Fill(62, 63, 2, 6, pal::Outline);
    // nose and upper teeth
    c.Ellipse(46.5f, 82.f, 6.f, 5.f, dark);
    c.Fill(14, 100, 65, 13, dark);
    for (int x = 18; x < 76; x += 8) {
        c.Line(x, 100, x + 3, 110, pal::Bone);
        c.Line(x + 1, 100, x + 3, 108, pal::Bone);
        c.Line(x + 6, 100, x + 3, 110, pal::Bone);
    }
    c.Outline(pal::Outline);
    return c;
}

Canvas DemonChin(int phase)
{
    Canvas c(93, 83);
    const Argb skin = 0xFF9A2A2A, dark = 0xFF5A1418;
    c.Ellipse(46.5f, 20.f, 36.f, 56.f, skin);
    c.Fill(0, 0, 93, 4, 0);
    // Phase 1 makes the mouth three rows deeper. The teeth use the same phase * 3 for their roots
    // while their tips stay near row 4, so change these offsets together.
    c.Fill(12, 4, 69, 10 + phase * 3, dark);
    for (int x = 18; x < 76; x += 8) {
        c.Line(x, 14 + phase * 3, x + 3, 4, pal::Bone);
        c.Line(x + 6, 14 + phase * 3, x + 3, 4, pal::Bone);
        c.Line(x + 3, 12 + phase * 3, x + 3, 5, pal::Bone);
    }
    c.Ellipse(46.5f, 52.f, 14.f, 8.f, 0xFFCC4A3A);
    for (int i = 0; i < 5; ++i) c.Line(30 + i * 8, 62, 28 + i * 8 + (i - 2) * 2, 74, dark);
    c.Outline(pal::Outline);
    return c;
}

} // namespace

void MakeCreatures(Content& content)
{
    // The middle pose comes twice, so the wings pass through it on the way back up as well.
    content.AddAnimation("Bat.Fly", {Bat(0), Bat(1), Bat(2), Bat(1)}, 90);
    content.AddAnimation("Fish.Look", {Fish(0, false), Fish(1, false), Fish(0, true)}, 300);
    content.AddAnimation("Fish.Swim.Slow", {Fish(0, false), Fish(1, false), Fish(2, false), Fish(1, false)}, 160);
    content.AddAnimation("Fish.Swim.Fast", {Fish(0, true), Fish(2, true)}, 60);
    content.AddAnimation("Ghost", {Ghost(0), Ghost(1)}, 300);
    content.AddAnimation("Squid", {Squid(0), Squid(1), Squid(2), Squid(1)}, 180);
    content.AddAnimation("Demon.Head", {DemonHead(0), DemonHead(1)}, 400);
    content.AddAnimation("Demon.Chin", {DemonChin(0), DemonChin(1)}, 400);
}

} // namespace contentbuild
