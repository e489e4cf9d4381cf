/*
 * Checks the PNG reader against small files that libpng itself writes during the test. A spec
 * holds the header values, packed rows, palette and transparency; the helpers turn it into a file,
 * and the loader returns a set whose frames hold layers of a picture and an optional mask. The
 * tests cover how colour types and bit depths map to picture formats, when a mask appears, and
 * that damaged or foreign files give null.
 */
#include "FormatTestUtil.h"
#include "TestUtil.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <vector>

using namespace Kelb::Graphic;

namespace {

// Describes one file to write. An empty palette or transparency list leaves out its chunk, and the
// default is 8-bit RGB.
struct PngSpec {
    u32 width = 0, height = 0;
    int bitDepth = 8;
    int colourType = PNG_COLOR_TYPE_RGB;
    std::vector<std::vector<u8>> rows; // packed rows as libpng takes them
    std::vector<png_color> palette;
    std::vector<u8> transparency;
};

// Writes a PNG file with libpng (no C++ objects live across the setjmp).
bool WritePng(const char* path, const PngSpec* spec, png_bytep* rows)
{
    FILE* file = std::fopen(path, "wb");
    if (!file)
        return false;
    // Without handlers of its own, libpng reports an error by a long jump to the buffer set below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // The order matters: setjmp may run only once both structures exist. Errors in later libpng
    // calls come back here, and because the pointers do not change after this line, the clean-up
    // can still use them.
    if (!png || !info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colourType, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Palette and transparency have to be set before png_write_info, which writes the chunks that
    // precede the image data.
    if (!spec->palette.empty())
        png_set_PLTE(png, info, spec->palette.data(), int(spec->palette.size()));
    if (!spec->transparency.empty())
        png_set_tRNS(png, info, spec->transparency.data(), int(spec->transparency.size()), nullptr);
    png_write_info(png, info);
    // Reads one pointer per row of the declared height, so the spec needs as many rows as its
    // height.
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return true;
}

// Takes the spec by value because libpng wants writable row pointers. The assertion leaves only
// this helper; the calling test carries on after a failure.
void Write(const std::string& path, PngSpec spec)
{
    std::vector<png_bytep> rows;
    for (auto& r : spec.rows)
        rows.push_back(r.data());
    ASSERT_TRUE(WritePng(path.c_str(), &spec, rows.data()));
}

// The caller owns the returned set.
tImageSet* LoadSet(const std::string& path)
{
    return FormatPNGInstance().LoadSet(Kelb::String(path.c_str()));
}

} // namespace

TEST(FormatPNG, PalettedWithTransparencyBecomesArgbWithMask)
{
    GrafikTest::TempDir dir;
    PngSpec s;
    s.width = 2;
    s.height = 1;
    s.colourType = PNG_COLOR_TYPE_PALETTE;
    s.palette = {{10, 20, 30}, {40, 50, 60}};
    // One alpha value for two palette entries: the second entry has none and counts as opaque.
    s.transparency = {0x80};
    s.rows = {{0, 1}};
    Write(dir.File("t.png"), s);
    std::unique_ptr<tImageSet> set(LoadSet(dir.File("t.png")));
    ASSERT_NE(set, nullptr);
    const tImageLayer* layer = set->frames[0]->layers[0];
    ASSERT_EQ(layer->image->ImageFormat(), u32(IF_A8R8G8B8));
    // Alpha 0x80 over the palette colour 10, 20, 30, which is 0A 14 1E.
    EXPECT_EQ(layer->image->GetRawPixel(0, 0), 0x800A141Eu);
    EXPECT_EQ(layer->image->GetRawPixel(1, 0), 0xFF28323Cu);
    ASSERT_NE(layer->mask, nullptr);
    EXPECT_EQ(layer->mask->ImageFormat(), u32(IF_PALETTED_8));
    // The mask repeats the alpha of the picture, one byte per pixel.
    EXPECT_EQ(layer->mask->GetRawPixel(0, 0), 0x80u);
    EXPECT_EQ(layer->mask->GetRawPixel(1, 0), 0xFFu);

    // Through Load only the picture is returned; its alpha stays.
    std::unique_ptr<ImageData> picture(FormatPNGInstance().Load(Kelb::String(dir.File("t.png").c_str())));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetRawPixel(0, 0) >> 24, 0x80u);
}

TEST(FormatPNG, DepthsAndColourTypes)
{
    GrafikTest::TempDir dir;
    struct Case {
        PngSpec spec;
        u32 format;
        u32 pixel00; // raw value of pixel (0, 0)
        bool mask;
    };
    PngSpec rgb16;
    rgb16.width = 1;
    rgb16.height = 1;
    rgb16.bitDepth = 16;
    // Each channel is 16 bits with the high byte first. The reader keeps the high bytes, giving
    // 0x123456.
    rgb16.rows = {{0x12, 0x00, 0x34, 0x00, 0x56, 0x00}};
    PngSpec grey2;
    grey2.width = 5;
    grey2.height = 2;
    grey2.bitDepth = 2;
    grey2.colourType = PNG_COLOR_TYPE_GRAY;
    // 0x1B is 00 01 10 11, the first four pixels; the fifth takes the top bits of the second byte,
    // so a row needs two bytes.
    grey2.rows = {{0x1B, 0x00}, {0xC0, 0x40}};
    PngSpec pal1;
    pal1.width = 10;
    pal1.height = 1;
    pal1.bitDepth = 1;
    pal1.colourType = PNG_COLOR_TYPE_PALETTE;
    pal1.palette = {{1, 2, 3}, {4, 5, 6}};
    // Ten one-bit pixels over two bytes, with the first and the last set.
    pal1.rows = {{0x80, 0x40}};
    PngSpec rgba;
    rgba.width = 1;
    rgba.height = 1;
    rgba.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    rgba.rows = {{1, 2, 3, 4}};
    PngSpec greyAlpha;
    greyAlpha.width = 1;
    greyAlpha.height = 1;
    greyAlpha.colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
    // Grey 200 becomes the stored pixel value, and its alpha 7 is what calls for the mask.
    greyAlpha.rows = {{200, 7}};
    const Case cases[] = {
        {rgb16, IF_R8G8B8, 0x123456, false},       {grey2, IF_PALETTED_2, 0x1B, false},
        {pal1, IF_PALETTED_1, 0x80, false},        {rgba, IF_A8R8G8B8, 0x04010203, true},
        {greyAlpha, IF_PALETTED_8, 200, true},
    };
    int n = 0;
    for (const Case& c : cases) {
        // The upper-case extension must be accepted too. Since n is raised here, the failure
        // messages count cases from 1 while the file names count from 0.
        const std::string path = dir.File("c" + std::to_string(n++) + ".PNG");
        Write(path, c.spec);
        std::unique_ptr<tImageSet> set(LoadSet(path));
        ASSERT_NE(set, nullptr) << n;
        const ImageData* img = set->FirstImage();
        ASSERT_EQ(img->ImageFormat(), c.format) << n;
        // Formats with less than a byte per pixel are compared by their first stored byte, so 0x1B
        // stands for four pixels at once.
        const u32 raw = img->BytesPerPixel() ? img->GetRawPixel(0, 0) : img->Data()[0];
        EXPECT_EQ(raw, c.pixel00) << n;
        EXPECT_EQ(set->frames[0]->layers[0]->mask != nullptr, c.mask) << n;
    }
    // File c1 is the second case, the 2-bit grey picture.
    std::unique_ptr<tImageSet> grey(LoadSet(dir.File("c1.PNG")));
    const ImageData* g = grey->FirstImage();
    EXPECT_EQ(g->LineSize(), 2);
    EXPECT_EQ(g->RowAddress(1)[0], 0xC0); // every row kept
    EXPECT_EQ(g->GetPalette().Entries(), 4u);
    // Four grey levels spread over 0 to 255 are 85 apart: 0x55, then 0xAA.
    EXPECT_EQ(g->GetPalette().Colour(1), 0x555555u);
    EXPECT_EQ(g->GetPalette().Colour(2), 0xAAAAAAu);
    std::unique_ptr<tImageSet> one(LoadSet(dir.File("c2.PNG")));
    EXPECT_EQ(one->FirstImage()->GetPalette().Colour(1), 0x040506u);
    EXPECT_EQ(one->FirstImage()->RowAddress(0)[1], 0x40);
}

TEST(FormatPNG, CorruptTruncatedAndForeignFiles)
{
    GrafikTest::TempDir dir;
    PngSpec s;
    s.width = 64;
    s.height = 64;
    s.rows.assign(64, std::vector<u8>(64 * 3, 0x5A));
    Write(dir.File("good.png"), s);
    const auto good = GrafikTest::ReadBytes(dir.File("good.png"));

    std::vector<std::vector<unsigned char>> bad;
    bad.emplace_back(good.begin(), good.begin() + 8);                  // signature only
    bad.emplace_back(good.begin(), good.begin() + long(good.size() / 2)); // cut in the image data
    auto flipped = good;
    // The signature and header chunk end at byte 33, so the size stays readable and the damage
    // falls on what comes after.
    for (size_t i = 40; i < flipped.size() - 20; i += 7)
        flipped[i] ^= 0x5A;                                              // corrupt data and CRCs
    bad.push_back(flipped);
    auto wide = good;
    // Byte 16 is the top byte of the width, after the signature and the length and type of the
    // first chunk. The width becomes 0x7F000040.
    wide[16] = 0x7F;                                                     // width far beyond any cap
    bad.push_back(wide);
    bad.push_back({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0});                   // not a PNG
    bad.push_back({});
    for (size_t i = 0; i < bad.size(); ++i) {
        GrafikTest::WriteBytes(dir.File("bad.png"), bad[i]);
        std::unique_ptr<tImageSet> set(LoadSet(dir.File("bad.png")));
        EXPECT_EQ(set, nullptr) << i;
    }
    GrafikTest::WriteBytes(dir.File("good.bin"), good);
    // The same intact bytes under another extension are refused, so the name counts as well as the
    // content.
    EXPECT_EQ(LoadSet(dir.File("good.bin")), nullptr);
    EXPECT_FALSE(FormatPNGInstance().CanSave(GrafikTest::Pattern(IF_R8G8B8, 1, 1).get()));
}
