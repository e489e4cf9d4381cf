// Shapes of the drawing context: spans, boxes, lines, ellipses, blended rectangles.
#include "Common/Grafik/ContextDescriptor.h"
#include "Common/Grafik/PixelAccess.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace Kelb::Graphic {

// Draws spans, boxes, lines, ellipses and blended rectangles, cutting them to the clip rectangle.
// Solid shapes are reduced to horizontal spans, which end in the hLine routine of the current
// depth, or to single points given to PutPixel. Ellipse outlines and fills share one stepper and
// differ only in what they do with each step. Coordinates are widened to 64 bits where sums could
// overflow, and narrowed again after clamping or clipping. The routine table must have been set up
// first, since a missing hLine or blendRect means nothing is drawn.
void ContextDescriptor::SpanClipped(i32 x1, i32 x2, i32 y, u32 colour)
{
    if (x1 > x2)
        std::swap(x1, x2);
    if (!Drawable() || !m_fn.hLine || y < m_clipTop || y > m_clipBottom || x2 < m_clipLeft || x1 > m_clipRight)
        return;
    // The depth routines do no bounds checks, so both ends must lie inside the clip rectangle
    // here.
    m_fn.hLine(this, std::max(x1, m_clipLeft), std::min(x2, m_clipRight), y, colour);
}

void ContextDescriptor::HLine(i32 x1, i32 x2, i32 y, u32 colour)
{
    SpanClipped(x1, x2, y, colour);
}

void ContextDescriptor::Box(i32 x, i32 y, i32 width, i32 height, u32 colour)
{
    if (height <= 0 || !Drawable())
        return;
    // The right edge is computed in 64 bits and clamped, so a box reaching past the i32 range does
    // not wrap round to the left.
    const i64 x2 = std::clamp<i64>(i64(x) + width - 1, INT32_MIN, INT32_MAX);
    // Limiting the rows first keeps a very tall box from looping over rows outside the clip.
    const i32 top = std::max(y, m_clipTop);
    const i32 bottom = static_cast<i32>(std::min<i64>(i64(y) + height - 1, m_clipBottom));
    for (i32 row = top; row <= bottom; ++row)
        SpanClipped(x, static_cast<i32>(x2), row, colour);
}

void ContextDescriptor::Rectangle(i32 x, i32 y, i32 width, i32 height, u32 colour)
{
    const i32 x2 = static_cast<i32>(std::clamp<i64>(i64(x) + width - 1, INT32_MIN, INT32_MAX));
    const i32 y2 = static_cast<i32>(std::clamp<i64>(i64(y) + height - 1, INT32_MIN, INT32_MAX));
    SpanClipped(x, x2, y, colour);
    SpanClipped(x, x2, y2, colour);
    Line(x, y, x, y2, colour);
    Line(x2, y, x2, y2, colour);
}

void ContextDescriptor::Line(i32 x1, i32 y1, i32 x2, i32 y2, u32 colour)
{
    if (!Drawable())
        return;
    // Both ends beyond the same side of the clip rectangle: no pixel of the line is inside.
    if ((x1 < m_clipLeft && x2 < m_clipLeft) || (x1 > m_clipRight && x2 > m_clipRight) ||
        (y1 < m_clipTop && y2 < m_clipTop) || (y1 > m_clipBottom && y2 > m_clipBottom))
        return;
    // A line that is partly visible is still walked from end to end, so its cost depends on its
    // full length.
    Pixels::Bresenham(x1, y1, x2, y2, [&](i32 x, i32 y) { PutPixel(x, y, colour); });
}

void ContextDescriptor::LineAA(i32 x1, i32 y1, i32 x2, i32 y2, u32 colour)
{
    // Horizontal and vertical lines never fall between two pixels, so they need no blending.
    if (x1 == x2 || y1 == y2) {
        Line(x1, y1, x2, y2, colour);
        return;
    }
    if (!Drawable())
        return;
    // The end points are drawn at full strength; the loop below covers only the pixels between
    // them.
    PutPixel(x1, y1, colour);
    PutPixel(x2, y2, colour);
    if ((x1 < m_clipLeft && x2 < m_clipLeft) || (x1 > m_clipRight && x2 > m_clipRight) ||
        (y1 < m_clipTop && y2 < m_clipTop) || (y1 > m_clipBottom && y2 > m_clipBottom))
        return;
    const i64 dx = i64(x2) - x1, dy = i64(y2) - y1;
    // Equal lengths go along y. As neither difference is zero here, dMajor cannot be zero in the
    // division below.
    const bool alongX = std::llabs(dx) > std::llabs(dy);
    // Walk the major axis upwards; (a, b) are major and minor coordinates.
    i64 a1 = alongX ? x1 : y1, b1 = alongX ? y1 : x1, a2 = alongX ? x2 : y2;
    i64 dMajor = alongX ? dx : dy, dMinor = alongX ? dy : dx;
    // Swapping the ends flips both signs, which keeps the slope and lets the loop count upwards.
    if (a1 > a2) {
        a1 = a2;
        b1 = alongX ? y2 : x2;
        dMajor = -dMajor;
        dMinor = -dMinor;
    }
    // Minor step per major pixel in 16.16 fixed point. From (0,0) to (4,2) it is 32768, so at x 1
    // the position is 0.5, frac is 128, and rows 0 and 1 get weights 127 and 128.
    const i64 gradient = dMinor * 65536 / dMajor;
    i64 f = b1 * 65536;
    for (i64 a = a1 + 1; a < a1 + dMajor; ++a) {
        f += gradient;
        const i32 frac = static_cast<i32>((f >> 8) & 0xFF);
        const i32 minor = static_cast<i32>(f >> 16);
        if (alongX) {
            BlendPixel(i32(a), minor, colour, 255 - frac);
            BlendPixel(i32(a), minor + 1, colour, frac);
        } else {
            BlendPixel(minor, i32(a), colour, 255 - frac);
            BlendPixel(minor + 1, i32(a), colour, frac);
        }
    }
}

void ContextDescriptor::Circle(i32 cx, i32 cy, i32 radius, u32 colour)
{
    Ellipse(cx, cy, radius, radius, colour);
}

void ContextDescriptor::FilledCircle(i32 cx, i32 cy, i32 radius, u32 colour)
{
    FilledEllipse(cx, cy, radius, radius, colour);
}

namespace {

// Midpoint stepping of an ellipse outline: first(left, right) for the centre row, then
// step(left, right, up, down) for every further step.
template <class First, class Step>
void StepEllipse(i32 cx, i32 cy, i64 a, i64 b, First&& first, Step&& step)
{
    // Starts at the widest row and works towards the top and bottom at once, with a the horizontal
    // and b the vertical radius.
    i64 right = cx + a, left = cx - a;
    first(left, right);
    if (a <= 0)
        return;
    i64 up = cy, down = cy;
    const i64 A2 = 2 * a * a, B2 = 2 * b * b;
    i64 err = b * b * a, T = 2 * b * b * a, S = 0, n = a;
    while (n > 0) {
        // The sign of err decides the move: outwards by a row while positive, inwards by a column
        // once it is not. Both can happen in one pass, giving a diagonal step. With a and b 2, the
        // first pass reaches offsets (1,1) and the second (0,2), where n is 0 and the loop ends.
        if (err > 0) {
            --up;
            ++down;
            S += A2;
            err -= S;
        }
        if (err <= 0) {
            --n;
            --right;
            ++left;
            T -= B2;
            err += T;
        }
        step(left, right, up, down);
    }
}

// Radii up to this bound keep the stepping's products inside 64 bits.
constexpr i64 kMaxRadius = 1 << 20;

} // namespace

void ContextDescriptor::Ellipse(i32 cx, i32 cy, i32 rx, i32 ry, u32 colour)
{
    // Negative radii count by their size; taking it in 64 bits also covers the smallest i32.
    const i64 a = std::llabs(rx), b = std::llabs(ry);
    if (!Drawable() || a > kMaxRadius || b > kMaxRadius)
        return;
    if (cx + a < m_clipLeft || cx - a > m_clipRight || cy + b < m_clipTop || cy - b > m_clipBottom)
        return;
    auto put = [&](i64 x, i64 y) {
        // Tested before the casts, as points of a large ellipse can lie outside the i32 range.
        if (x >= m_clipLeft && x <= m_clipRight && y >= m_clipTop && y <= m_clipBottom)
            PutPixel(i32(x), i32(y), colour);
    };
    StepEllipse(
        cx, cy, a, b,
        [&](i64 left, i64 right) {
            put(right, cy);
            put(left, cy);
        },
        [&](i64 left, i64 right, i64 up, i64 down) {
            put(left, down);
            put(left, up);
            put(right, down);
            put(right, up);
        });
}

void ContextDescriptor::FilledEllipse(i32 cx, i32 cy, i32 rx, i32 ry, u32 colour)
{
    const i64 a = std::llabs(rx), b = std::llabs(ry);
    if (!Drawable() || a > kMaxRadius || b > kMaxRadius)
        return;
    if (cx + a < m_clipLeft || cx - a > m_clipRight || cy + b < m_clipTop || cy - b > m_clipBottom)
        return;
    auto span = [&](i64 left, i64 right, i64 y) {
        // The left end is never right of cx, nor the right end left of it, so each needs clamping
        // on one side only. A step that stays on its row repeats it with a narrower span, which
        // changes nothing in a solid colour.
        if (y >= m_clipTop && y <= m_clipBottom)
            SpanClipped(i32(std::max<i64>(left, INT32_MIN)), i32(std::min<i64>(right, INT32_MAX)), i32(y), colour);
    };
    StepEllipse(
        cx, cy, a, b, [&](i64 left, i64 right) { span(left, right, cy); },
        [&](i64 left, i64 right, i64 up, i64 down) {
            span(left, right, down);
            span(left, right, up);
        });
}

void ContextDescriptor::BlendRect(i32 x, i32 y, i32 width, i32 height, u32 colour, u32 alpha)
{
    if (!Drawable() || !m_fn.blendRect)
        return;
    if (x > m_clipRight || y > m_clipBottom || i64(x) + width <= m_clipLeft || i64(y) + height <= m_clipTop)
        return;
    const i64 x0 = std::max<i64>(x, m_clipLeft), y0 = std::max<i64>(y, m_clipTop);
    const i64 x1 = std::min<i64>(i64(x) + width - 1, m_clipRight), y1 = std::min<i64>(i64(y) + height - 1, m_clipBottom);
    // Also catches a zero or negative size inside the clip: x 5 with width 0 gives x1 4.
    if (x0 > x1 || y0 > y1)
        return;
    // Alpha is capped because the pixel blend computes 255 - a unsigned. The routine itself does
    // not clip, so it gets the cut rectangle.
    m_fn.blendRect(this, i32(x0), i32(y0), i32(x1 - x0 + 1), i32(y1 - y0 + 1), colour, std::min<u32>(alpha, 255));
}

// Compares every pixel of the width and height, not just the clip rectangle, and returns whether
// any matched. Each is read once, so a replaced pixel is not looked at again.
bool ContextDescriptor::ReplaceColor(u32 from, u32 to)
{
    bool found = false;
    if (!m_pixels)
        return false;
    if (m_format == IF_UNKNOWN || m_format >= IF_RESERVED_10) {
        ImageData::GetPixel(0, 0); // logs the unsupported format once
        return false;
    }
    for (i32 x = 0; x < m_width; ++x)
        for (i32 y = 0; y < m_height; ++y)
            if (ImageData::GetPixel(x, y) == from) {
                PutPixel(x, y, to);
                found = true;
            }
    return found;
}

} // namespace Kelb::Graphic
