/*
 * Builds images filled with a repeatable byte pattern and compares two images row by row, so that
 * a test can save, load and check without sample files.
 */
#include "FormatTestUtil.h"

#include <cstring>

using namespace Kelb::Graphic;

namespace GrafikTest {

std::unique_ptr<ImageData> Pattern(u32 format, i32 width, i32 height, i32 pitch)
{
    std::unique_ptr<ImageData> img(new ImageData);
    if (!img->CreateData(width, height, format, pitch))
        return nullptr;
    for (i32 y = 0; y < height; ++y) {
        u8* row = img->RowAddress(y);
        // Stops at the line size, so pitch padding gets no pattern; byte 2 of row 1 is 31 + 14 + 1
        // = 46.
        for (i32 i = 0; i < img->LineSize(); ++i)
            row[i] = u8(y * 31 + i * 7 + 1);
    }
    Palette& p = img->GetPalette();
    for (u32 i = 0; i < p.Entries(); ++i)
        p.SetColor(i, u8(i), u8(255 - i), u8(i * 3));
    return img;
}

bool SamePixels(const ImageData& a, const ImageData& b)
{
    // The format is not compared.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.LineSize() != b.LineSize())
        return false;
    for (i32 y = 0; y < a.Height(); ++y)
        if (std::memcmp(a.RowAddress(y), b.RowAddress(y), size_t(a.LineSize())) != 0)
            return false;
    return true;
}

} // namespace GrafikTest
