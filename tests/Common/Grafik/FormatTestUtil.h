// Helpers of the image file tests.
#pragma once
#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormats.h"

#include <memory>
#include <string>

namespace GrafikTest {

// An image of the format with a pattern in every pixel (and palette entries for paletted formats).
std::unique_ptr<Kelb::Graphic::ImageData> Pattern(u32 format, i32 width, i32 height, i32 pitch = 0);
// Every row's line-size bytes equal.
bool SamePixels(const Kelb::Graphic::ImageData& a, const Kelb::Graphic::ImageData& b);

inline std::unique_ptr<Kelb::Graphic::ImageData> LoadWith(Kelb::Graphic::IAbstractFormat& format,
                                                          const std::string& path)
{
    return std::unique_ptr<Kelb::Graphic::ImageData>(format.Load(Kelb::String(path.c_str())));
}

} // namespace GrafikTest
