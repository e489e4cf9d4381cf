// Helpers for the drawing-context tests.
#pragma once
#include "Common/Grafik/ContextDescriptor.h"

#include <string>
#include <vector>

namespace GrafikTest {

// A drawable context of the format, every stored value 0.
inline Kelb::Graphic::ContextDescriptor MakeContext(i32 w, i32 h, u32 format)
{
    Kelb::Graphic::ContextDescriptor c;
    c.CreateData(w, h, format, 0);
    return c;
}

// Stored values v(x, y) = f(x, y).
template <class F>
void Fill(Kelb::Graphic::ContextDescriptor& c, F&& f)
{
    for (i32 y = 0; y < c.Height(); ++y)
        for (i32 x = 0; x < c.Width(); ++x)
            c.PutDirectPixel(x, y, f(x, y));
}

// Pixels whose stored value equals v.
inline int CountValue(const Kelb::Graphic::ContextDescriptor& c, u32 v)
{
    int n = 0;
    for (i32 y = 0; y < c.Height(); ++y)
        for (i32 x = 0; x < c.Width(); ++x)
            n += c.GetDirectPixel(x, y) == v;
    return n;
}

// Rows of stored values as text: one character per pixel, '.' for 0 and the low hex digit else.
inline std::vector<std::string> Picture(const Kelb::Graphic::ContextDescriptor& c)
{
    std::vector<std::string> rows;
    for (i32 y = 0; y < c.Height(); ++y) {
        std::string row;
        for (i32 x = 0; x < c.Width(); ++x) {
            const u32 v = c.GetDirectPixel(x, y);
            row += v ? "0123456789ABCDEF"[v & 0xF] : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

} // namespace GrafikTest
