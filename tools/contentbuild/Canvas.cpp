/*
 * Draws shapes into an in-memory grid of ARGB pixels and gathers finished pictures into named
 * sections and animations. Shapes write through Set, which drops points off the grid, so they may
 * hang over an edge. Nothing is blended: a written colour replaces the old one, alpha included.
 * Flips, rotation and shifting return a new canvas, while Outline and Replace change the canvas in
 * place.
 */
#include "tools/contentbuild/Content.h"

#include <cmath>

namespace contentbuild {

// A negative size becomes 0. The pixel count uses the members w and h, so they must be initialised
// before px.
Canvas::Canvas(int width, int height, Argb fill)
    : w(width > 0 ? width : 0), h(height > 0 ? height : 0), px(static_cast<size_t>(w) * h, fill)
{
}

// Off the grid reads as 0, fully transparent, which lets Outline look past the border.
Argb Canvas::At(int x, int y) const
{
    if (x < 0 || y < 0 || x >= w || y >= h) return 0;
    return px[static_cast<size_t>(y) * w + x];
}

void Canvas::Set(int x, int y, Argb c)
{
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    px[static_cast<size_t>(y) * w + x] = c;
}

void Canvas::Fill(int x, int y, int width, int height, Argb c)
{
    for (int j = y; j < y + height; ++j)
        for (int i = x; i < x + width; ++i) Set(i, j, c);
}

void Canvas::Line(int x0, int y0, int x1, int y1, Argb c)
{
    // dy is kept negative, so err sums both axes. From (0,0) to (3,1) err starts at 2 and the
    // points are (0,0), (1,0), (2,1), (3,1).
    int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
    for (;;) {
        Set(x0, y0, c);
        if (x0 == x1 && y0 == y1) break;
        int e2 = 2 * err;
        // Both tests use e2 from before either step, so one pass can move diagonally.
        if (e2 >= dy) { err += dy; x0 += sx; }
        if (e2 <= dx) { err += dx; y0 += sy; }
    }
}

void Canvas::Ellipse(float cx, float cy, float rx, float ry, Argb c)
{
    if (rx <= 0 || ry <= 0) return;
    for (int y = static_cast<int>(cy - ry) - 1; y <= static_cast<int>(cy + ry) + 1; ++y)
        for (int x = static_cast<int>(cx - rx) - 1; x <= static_cast<int>(cx + rx) + 1; ++x) {
            // Measured from the pixel's centre: with cx 2 and rx 2, column 3 gives u 0.75, column
            // 4 gives 1.25 and is out.
            float u = (x + 0.5f - cx) / rx, v = (y + 0.5f - cy) / ry;
            if (u * u + v * v <= 1.0f) Set(x, y, c);
        }
}

void Canvas::Ring(float cx, float cy, float r0, float r1, Argb c)
{
    for (int y = static_cast<int>(cy - r1) - 1; y <= static_cast<int>(cy + r1) + 1; ++y)
        for (int x = static_cast<int>(cx - r1) - 1; x <= static_cast<int>(cx + r1) + 1; ++x) {
            float d = std::hypot(x + 0.5f - cx, y + 0.5f - cy);
            if (d >= r0 && d <= r1) Set(x, y, c);
        }
}

void Canvas::Blit(const Canvas& src, int x, int y, int scale)
{
    if (scale < 1) scale = 1;
    for (int j = 0; j < src.h; ++j)
        for (int i = 0; i < src.w; ++i) {
            Argb c = src.px[static_cast<size_t>(j) * src.w + i];
            // Only alpha 0 is skipped; a half-transparent pixel overwrites its target.
            if ((c >> 24) == 0) continue;
            Fill(x + i * scale, y + j * scale, scale, scale, c);
        }
}

Canvas Canvas::FlippedH() const
{
    Canvas out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.Set(w - 1 - x, y, At(x, y));
    return out;
}

Canvas Canvas::FlippedV() const
{
    Canvas out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.Set(x, h - 1 - y, At(x, y));
    return out;
}

Canvas Canvas::RotatedCW() const
{
    // Width and height swap: in a 3 by 2 picture the top left pixel lands at (1,0).
    Canvas out(h, w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.Set(h - 1 - y, x, At(x, y));
    return out;
}

Canvas Canvas::Shifted(int dx, int dy) const
{
    Canvas out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) out.Set(x + dx, y + dy, At(x, y));
    return out;
}

void Canvas::Outline(Argb c)
{
    // Neighbours are read from a copy, or fresh outline pixels would count as picture and spread.
    Canvas src = *this;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (src.At(x, y) >> 24) continue;
            if ((src.At(x - 1, y) >> 24) || (src.At(x + 1, y) >> 24) || (src.At(x, y - 1) >> 24) ||
                (src.At(x, y + 1) >> 24))
                Set(x, y, c);
        }
}

void Canvas::Replace(Argb from, Argb to)
{
    for (auto& p : px)
        if (p == from) p = to;
}

void Content::AddSection(const std::string& name, const std::string& sheet, Canvas image)
{
    sections.push_back({name, sheet, std::move(image)});
}

void Content::AddAnimation(const std::string& name, const std::vector<Canvas>& frames, float length)
{
    Animation a;
    a.name = name;
    // Frame names count from 1, and length applies to each frame, not the whole animation.
    for (size_t i = 0; i < frames.size(); ++i)
        a.frames.push_back({name + "." + std::to_string(i + 1), frames[i], length});
    animations.push_back(std::move(a));
}

// With duplicate names, which AddAnimation accepts, the first added is found.
const Animation* Content::FindAnimation(const std::string& name) const
{
    for (const auto& a : animations)
        if (a.name == name) return &a;
    return nullptr;
}

} // namespace contentbuild
