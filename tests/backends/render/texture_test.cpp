/*
 * Exercises the renderer's textures from creation to destruction: images are uploaded, read back
 * and drawn, and the results compared by bytes or by frame pixels. Most tests share the memory
 * renderer fixture and follow one path, from ImageData through CreateTextureFromImage or
 * CopyImageToTexture to CopyTextureToImage or RenderSection. The lifecycle test makes its own
 * renderer instead, since it needs one that is not yet initialized. The last test goes through a
 * temporary TGA file to check colour keying on load.
 */
#include <cstring>

#include "render_test_util.h"
#include "backends/softrender/SoftTexture.h"

using namespace Kelb::Graphic;

namespace {

using Textures = rendertest::MemoryRenderer;

// Fills an image with a byte pattern; paletted images get a palette.
void Pattern(ImageData& img, u32 format, i32 w, i32 h)
{
    ASSERT_TRUE(img.CreateData(w, h, format, 0));
    // LineSize bounds the pattern, so bytes between it and the pitch are left alone. Row 1, byte 2
    // gets 31 + 14 + 1 = 46.
    for (i32 y = 0; y < h; ++y)
        for (i32 i = 0; i < img.LineSize(); ++i) img.Data()[size_t(y) * img.Pitch() + i] = u8(y * 31 + i * 7 + 1);
    // The channels wrap at 256: entry 100 would get 100, 200 and 300 - 256 = 44, so red, green and
    // blue can be told apart.
    if (img.HasPalette())
        for (u32 i = 0; i < img.GetPalette().Entries(); ++i) img.GetPalette().SetColor(i, u8(i), u8(i * 2), u8(i * 3));
}

// The image is 13 pixels wide because that does not fill whole bytes at 4, 2 or 1 bits per pixel,
// so row ends are tested too.
TEST_F(Textures, ReadBackGivesEveryFormatBack)
{
    const u32 formats[] = {IF_PALETTED_8, IF_A1R5G5B5, IF_X1R5G5B5, IF_R5G6B5,     IF_R8G8B8,     IF_X8R8G8B8,
                           IF_A8R8G8B8,   IF_A8,       IF_A4R4G4B4, IF_PALETTED_4, IF_PALETTED_1, IF_PALETTED_2};
    for (u32 f : formats) {
        ASSERT_TRUE(r.IsTextureFormatSupported(f, 0)) << f;
        ImageData src;
        Pattern(src, f, 13, 5);
        XTexture* t = r.CreateTextureFromImage(&src, 0, 0);
        ASSERT_NE(t, nullptr) << f;
        EXPECT_EQ(t->ImageFormat(), f);
        EXPECT_EQ(t->Width(), 13);
        EXPECT_EQ(t->Height(), 5);
        ImageData back;
        ASSERT_TRUE(r.CopyTextureToImage(t, &back, 0)) << f;
        ASSERT_EQ(back.ImageFormat(), f);
        ASSERT_EQ(back.Width(), 13);
        ASSERT_EQ(back.Height(), 5);
        for (i32 y = 0; y < 5; ++y) {
            // Compared row by row over LineSize, as the two images may differ in pitch and padding
            // is no part of the picture.
            EXPECT_EQ(0, std::memcmp(back.Data() + size_t(y) * back.Pitch(), src.Data() + size_t(y) * src.Pitch(),
                                     size_t(src.LineSize())))
                << "format " << f << " row " << y;
        }
        if (src.HasPalette()) {
            EXPECT_EQ(back.GetPalette().Blue(3), src.GetPalette().Blue(3));
        }
        r.DestroyTexture(t);
    }
}

TEST_F(Textures, PalettedTexturesDrawThroughTheirPalette)
{
    ImageData img;
    ASSERT_TRUE(img.CreateData(2, 1, IF_PALETTED_8, 0));
    img.GetPalette().SetColor(0, 0x10, 0x20, 0x30);
    img.GetPalette().SetColor(5, 0xA0, 0xB0, 0xC0);
    // The left pixel takes the higher index, so entry 5 must show at x 0 and entry 0 at x 1;
    // drawing the indices themselves would fail.
    img.Data()[0] = 5;
    img.Data()[1] = 0;
    XTexture* t = r.CreateTextureFromImage(&img, 0, 0);
    ASSERT_NE(t, nullptr);
    XTextureSection s{t, 2, 1, 0, 0, 0};
    r.SetBlendMode(1);
    r.RenderSection(0, 0, &s, 0xFFFFFFFF);
    EXPECT_EQ(Px(0, 0), 0xA0B0C0u);
    EXPECT_EQ(Px(1, 0), 0x102030u);
}

TEST_F(Textures, UploadConvertsAndPlacesAtAnOffset)
{
    XTexture* t = r.CreateTexture(4, 4, IF_A8R8G8B8, 0, 0);
    ASSERT_NE(t, nullptr);
    ImageData img;
    ASSERT_TRUE(img.CreateData(1, 1, IF_R5G6B5, 0));
    img.Data()[0] = 0x00;
    // The low byte comes first, making 0xF800: all five red bits set. The format has no alpha, so
    // the read back pixel must be opaque, 0xFFFF0000.
    img.Data()[1] = 0xF8; // pure red
    ASSERT_TRUE(r.CopyImageToTexture(t, &img, 2, 3));
    ImageData back;
    ASSERT_TRUE(r.CopyTextureToImage(t, &back, 0));
    EXPECT_EQ(back.GetPixel(2, 3), 0xFFFF0000u);
    // Texels the upload did not cover stay zero, as the new texture had them.
    EXPECT_EQ(back.GetPixel(0, 0), 0u);
    // Out of place or into a destroyed texture: refused.
    EXPECT_FALSE(r.CopyImageToTexture(t, &img, 4, 0));
    // The pointer is stale from here on; copies in both directions must answer false.
    r.DestroyTexture(t);
    EXPECT_FALSE(r.CopyImageToTexture(t, &img, 0, 0));
    EXPECT_FALSE(r.CopyTextureToImage(t, &back, 0));
    EXPECT_EQ(r.CreateTexture(0, 4, IF_A8R8G8B8, 0, 0), nullptr);
    // A zero width and a format the renderer does not take both give null.
    EXPECT_EQ(r.CreateTexture(4, 4, 10, 0, 0), nullptr);
}

// A texture of 0xAARRGGBB pixels is kept once: the pixels the raster samples are the
// texture's own, so what an upload writes is drawn at once; other formats keep a sampled copy
// of their own beside theirs.
TEST_F(Textures, AnArgbTextureKeepsItsPixelsOnce)
{
    for (u32 format : {IF_A8R8G8B8, IF_R5G6B5, IF_X8R8G8B8}) {
        SCOPED_TRACE(format);
        // The concrete type is needed to reach Argb() and Store(), whose addresses are compared
        // below: equal for A8R8G8B8, different for the other two.
        auto* t = static_cast<SoftRender::SoftTexture*>(r.CreateTexture(2, 2, format, 0, 0));
        ASSERT_NE(t, nullptr);
        const bool once = format == IF_A8R8G8B8;
        EXPECT_EQ(static_cast<const void*>(t->Argb()) == static_cast<const void*>(t->Store().Data()), once);
        ImageData img;
        ASSERT_TRUE(img.CreateData(2, 2, IF_A8R8G8B8, 0));
        // The second colour is uploaded after the first was drawn, so a sampled copy that did not
        // follow the upload would show the old one.
        for (u32 colour : {0xFF204060u, 0xFF80A0C0u}) {
            for (i32 y = 0; y < 2; ++y)
                for (i32 x = 0; x < 2; ++x) std::memcpy(img.Data() + size_t(y) * img.Pitch() + 4 * x, &colour, 4);
            ASSERT_TRUE(r.CopyImageToTexture(t, &img, 0, 0));
            XTextureSection s{t, 2, 2, 0, 0, 0};
            r.SetBlendMode(1);
            r.RenderSection(0, 0, &s, 0xFFFFFFFF);
            ImageData back;
            ASSERT_TRUE(r.CopyTextureToImage(t, &back, 0));
            EXPECT_EQ(Px(1, 1), back.GetPixel(1, 1) & 0xFFFFFF);
            // R5G6B5 keeps only five or six bits a channel, so there the drawn pixel is held
            // against the read back one, not against the uploaded colour.
            if (format != IF_R5G6B5) {
                EXPECT_EQ(Px(1, 1), colour & 0xFFFFFF);
            }
        }
        r.DestroyTexture(t);
    }
}

// Pass 0 makes the calls on a renderer never started, pass 1 on the same one after Initialize and
// Release. Queries must answer false, zero or null, and the drawing calls must simply return.
TEST(RendererLifecycle, EveryOperationIsHarmlessBeforeInitializeAndAfterRelease)
{
    SoftRender::SoftRenderer r(SoftRender::MakeMemoryOutput());
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_FALSE(r.BeginScene());
        EXPECT_EQ(r.Width(), 0);
        EXPECT_EQ(r.Height(), 0);
        EXPECT_EQ(r.DefaultFont(), nullptr);
        EXPECT_EQ(r.CreateTexture(4, 4, IF_A8R8G8B8, 0, 0), nullptr);
        EXPECT_EQ(r.DisplayModeCount(), 0u);
        EXPECT_FALSE(r.IsFullscreen());
        EXPECT_FALSE(r.ToggleFullscreen());
        EXPECT_FALSE(r.SaveScreenshot("never.tga"));
        XViewport vp;
        r.GetViewport(&vp);
        EXPECT_EQ(vp.Width, 0u);
        r.Clear(1, 1);
        r.EndScene();
        r.Present(nullptr, nullptr);
        r.SetBlendMode(3);
        r.RenderRect(0, 0, 10, 10, 0xFFFFFFFF);
        r.RenderText(nullptr, 0, 0, "x", 0xFFFFFFFF, 0);
        XTextureSection s;
        r.RenderSection(0, 0, &s, 0xFFFFFFFF);
        const vector3 v(0, 0, 0);
        r.RenderQuad3D(&v, &v, &v, &v, 1, 1, 1, 1);
        r.DestroyTexture(nullptr);
        const tRect out(0, 0, 1, 1);
        r.SetOutputRect(&out);
        r.OnResize();
        r.ShutDown();
        // Initialize must still succeed after all the calls above, ShutDown included. Even the
        // memory output then reports at least one display mode.
        if (pass == 0) {
            ASSERT_TRUE(r.Initialize(8, 8, 16, nullptr, nullptr));
            EXPECT_TRUE(r.BeginScene());
            EXPECT_GE(r.DisplayModeCount(), 1u);
            r.Release();
        }
    }
    // A zero width is refused.
    EXPECT_FALSE(r.Initialize(0, 8, 16, nullptr, nullptr));
}

} // namespace

#include <unistd.h>

#include "Common/Grafik/ImageFormats.h"

namespace {

// The key carries alpha 0xFF while the file's pixels have none, so the match must rest on red,
// green and blue.
TEST_F(Textures, LoadTextureKeysOutTheColourByRgb)
{
    ImageData img;
    ASSERT_TRUE(img.CreateData(2, 1, IF_R8G8B8, 0));
    // Blue comes first in each pixel, so 0x56, 0x34, 0x12 reads as 0x123456.
    const u8 px[6] = {0xFF, 0x00, 0xFF, 0x56, 0x34, 0x12}; // magenta, then 0x123456
    std::memcpy(img.Data(), px, 6);
    // The process id keeps test processes running at the same time from sharing a file.
    const std::string name = ::testing::TempDir() + "load_test_" + std::to_string(::getpid()) + ".tga";
    ASSERT_TRUE(Kelb::Graphic::FormatTGAInstance().Save(Kelb::String(name.c_str()), &img, nullptr));
    XTexture* t = r.LoadTexture(name.c_str(), IF_A8R8G8B8, 0xFFFF00FF, 0, 0);
    // Removed before the checks, so a failed one leaves no file behind; the texture must not need
    // the file any more.
    std::remove(name.c_str());
    ASSERT_NE(t, nullptr);
    ImageData back;
    ASSERT_TRUE(r.CopyTextureToImage(t, &back, 0));
    EXPECT_EQ(back.GetPixel(0, 0) >> 24, 0u);
    // A pixel that misses the key keeps its colour and becomes opaque.
    EXPECT_EQ(back.GetPixel(1, 0), 0xFF123456u);
    EXPECT_EQ(r.LoadTexture("no/such/file.tga", IF_A8R8G8B8, 0, 0, 0), nullptr);
}

} // namespace
