#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "Common/Grafik/ImageFormatManager.h"
#include "Common/Grafik/ImageFormats.h"
#include "foundation/LogCapture.h"
#include "math/render/BasicFont.h"
#include "render_test_util.h"

using namespace Kelb::Graphic;

namespace {

// Builds a font file: version, pixel format, letters per block, then blocks.
struct FontFile {
    std::vector<u8> bytes;
    void U8(u8 v) { bytes.push_back(v); }
    void U32(u32 v)
    {
        for (int i = 0; i < 4; ++i) bytes.push_back(u8(v >> (8 * i)));
    }
    // A letter of A8R8G8B8 pixels, all of one colour.
    void Letter(u32 code, u32 w, u32 h, u32 argb)
    {
        U32(code);
        U32(w);
        U32(h);
        for (u32 i = 0; i < w * h; ++i) U32(argb);
    }
    std::string Write()
    {
        static int n = 0;
        const std::string name =
            ::testing::TempDir() + "font_" + std::to_string(::getpid()) + "_" + std::to_string(n++) + ".fnt";
        std::FILE* f = std::fopen(name.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return name;
    }
};

class BasicFont : public rendertest::MemoryRenderer {
protected:
    // Version 3, A8R8G8B8, the letters in one block.
    std::string TwoLetterFile()
    {
        FontFile f;
        f.U8(3);
        f.U8(IF_A8R8G8B8);
        f.U32(2);
        f.U32(1);
        f.Letter('a', 5, 4, 0xFFFFFFFF);
        f.Letter('b', 7, 6, 0xFFFF0000);
        f.U32(0);
        return f.Write();
    }
    XBasicFont font{&r, nullptr};
};

TEST_F(BasicFont, FileFontMeasuresAndDraws)
{
    const std::string name = TwoLetterFile();
    ASSERT_TRUE(font.Load(name.c_str(), 0, 0xFF00FF));
    std::remove(name.c_str());
    EXPECT_EQ(font.StringLength("ab"), 5 + 2 + 7);
    EXPECT_EQ(font.StringLength("a"), 5);
    EXPECT_EQ(font.StringLength("xyz"), 0);
    EXPECT_EQ(font.StringHeight("ab"), 6);
    EXPECT_EQ(font.StringHeight(""), font.TextHeight(nullptr));
    EXPECT_EQ(font.TextHeight(""), 0);
    EXPECT_EQ(font.TextLength(nullptr), 0);
    const XBasicFont::Letter* a = font.FindLetter('a');
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->section.Texture->Width(), 256);
    EXPECT_EQ(a->section.X, 1);
    EXPECT_EQ(a->section.Y, 1);
    // Drawn: "a" white, an unknown byte advances by the spacing, then "b" red.
    r.SetBlendMode(3);
    font.DrawText(0, 0, Kelb::String("a?b"), 0xFFFFFFFF, 0);
    EXPECT_EQ(Px(0, 0), 0xFFFFFFu);
    EXPECT_EQ(Px(4, 3), 0xFFFFFFu);
    EXPECT_EQ(Px(5, 0), 0u);
    EXPECT_EQ(Px(9, 0), 0xFF0000u); // 5 + 2 + 2
    EXPECT_EQ(Px(15, 5), 0xFF0000u);
    EXPECT_EQ(Px(16, 0), 0u);
    // Through the renderer's text operation too.
    r.Clear(1, 1);
    r.RenderText(&font, 10, 10, "a", 0xFF00FF00, 0);
    EXPECT_EQ(Px(10, 10), 0x00FF00u);
}

// Widths and pens in wide sums: a text wider than the 32-bit range measures as its end, and
// text placed at the end of the range draws nothing.
TEST_F(BasicFont, WideTextsMeasureAndDrawWithinTheRange)
{
    FontFile f;
    f.U8(3);
    f.U8(IF_A8R8G8B8);
    f.U32(1);
    f.U32(1);
    f.Letter('W', 254, 2, 0xFFFFFFFF);
    f.U32(0);
    const std::string name = f.Write();
    ASSERT_TRUE(font.Load(name.c_str(), 0, 0xFF00FF));
    std::remove(name.c_str());
    // 256 per letter: 8,400,000 letters are past INT_MAX.
    const std::string wide(8400000, 'W');
    EXPECT_EQ(font.StringLength(Kelb::String(wide.c_str())), INT_MAX);
    EXPECT_EQ(font.StringLength(Kelb::String("WW")), 254 + 2 + 254);
    r.SetBlendMode(3);
    const struct {
        i32 x;
        bool drawn;
    } cases[] = {{INT_MAX - 20, false}, {INT_MAX, false}, {INT_MIN, false}, {-300, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        r.Clear(1, 1);
        font.DrawText(c.x, 0, Kelb::String("WWWW"), 0xFFFFFFFF, 0);
        EXPECT_EQ(Px(0, 0) != 0, c.drawn);
    }
}

TEST_F(BasicFont, FileFontRejectsBadFiles)
{
    {
        FontFile f;
        f.U8(2);
        f.U8(IF_A8R8G8B8);
        f.U32(1);
        const std::string name = f.Write();
        EXPECT_FALSE(font.Load(name.c_str(), 0, 0));
        std::remove(name.c_str());
    }
    {
        // Too wide: refused before anything is allocated.
        FontFile f;
        f.U8(3);
        f.U8(IF_A8R8G8B8);
        f.U32(1);
        f.U32(1);
        f.U32('a');
        f.U32(255);
        f.U32(10);
        const std::string name = f.Write();
        Kelb::LogCapture log;
        EXPECT_FALSE(font.Load(name.c_str(), 0, 0));
        EXPECT_TRUE(log.Contains("XBasicFont::Load - Letter too big!"));
        std::remove(name.c_str());
    }
    {
        // A huge letter count and a record cut short: stops at the end of the data.
        FontFile f;
        f.U8(3);
        f.U8(IF_A8R8G8B8);
        f.U32(0xFFFFFFFF);
        f.U32(1);
        f.Letter('a', 2, 2, 0xFFFFFFFF);
        f.U32('b');
        f.U32(200);
        f.U32(200);
        f.U32(0xFFFFFFFF);
        const std::string name = f.Write();
        EXPECT_TRUE(font.Load(name.c_str(), 0, 0));
        EXPECT_NE(font.FindLetter('a'), nullptr);
        EXPECT_EQ(font.FindLetter('b'), nullptr);
        std::remove(name.c_str());
    }
    EXPECT_FALSE(font.Load("no/such/font.fnt", 0, 0));
}

TEST_F(BasicFont, LargestLetterFillsAPage)
{
    FontFile f;
    f.U8(3);
    f.U8(IF_A8R8G8B8);
    f.U32(2);
    f.U32(1);
    f.Letter('a', 254, 254, 0xFFFFFFFF);
    f.Letter('b', 3, 3, 0xFFFFFFFF);
    const std::string name = f.Write();
    ASSERT_TRUE(font.Load(name.c_str(), 0, 0));
    std::remove(name.c_str());
    // Each on its own page.
    EXPECT_NE(font.FindLetter('a')->section.Texture, font.FindLetter('b')->section.Texture);
}

TEST_F(BasicFont, SquareImageCellsTrimAndSpace)
{
    // 256 x 128, no flag 0x20: cells of 16 x 8 for codes 32 to 159. 'I' (code 73) has
    // three columns set from column 4; every other cell is empty (the key colour).
    ImageData img;
    ASSERT_TRUE(img.CreateData(256, 128, IF_R8G8B8, 0));
    for (i32 y = 0; y < 128; ++y)
        for (i32 x = 0; x < 256; ++x) {
            u8* p = img.Data() + size_t(y) * img.Pitch() + size_t(x) * 3;
            p[0] = 0xFF, p[1] = 0x00, p[2] = 0xFF; // magenta key
        }
    const i32 code = 'I' - 32, cx = (code % 16) * 16, cy = (code / 16) * 8;
    for (i32 y = 0; y < 8; ++y)
        for (i32 x = 4; x < 7; ++x) {
            u8* p = img.Data() + size_t(cy + y) * img.Pitch() + size_t(cx + x) * 3;
            p[0] = p[1] = p[2] = 0xFF;
        }
    const std::string name = ::testing::TempDir() + "square_" + std::to_string(::getpid()) + ".tga";
    ASSERT_TRUE(FormatTGAInstance().Save(Kelb::String(name.c_str()), &img, nullptr));
    Kelb::Service::Environment env;
    env.SetService("ImageLoader", ImageFormatManager::Instance());
    XBasicFont square(&r, &env);
    ASSERT_TRUE(square.LoadFontSquare(name.c_str(), 0, 0xFF00FF));
    std::remove(name.c_str());
    env.RemoveService("ImageLoader");
    EXPECT_EQ(square.CellWidth(), 16);
    EXPECT_EQ(square.CellHeight(), 8);
    EXPECT_TRUE(square.LoadFlags() & XFont::kFromSquare);
    const XBasicFont::Letter* I = square.FindLetter('I');
    ASSERT_NE(I, nullptr);
    EXPECT_EQ(I->section.Width, 3);
    EXPECT_EQ(I->trim, 4);
    EXPECT_EQ(I->section.X, cx + 4);
    const XBasicFont::Letter* empty = square.FindLetter('A');
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->section.Width, 8);
    EXPECT_EQ(square.FindLetter(' ')->section.Width, 3);
    EXPECT_EQ(square.FindLetter(159 + 1), nullptr);
    EXPECT_NE(square.FindLetter(159), nullptr);
    // Drawn through the texture the renderer loaded: the key colour is transparent.
    r.SetBlendMode(3);
    square.DrawText(0, 0, Kelb::String("I"), 0xFFFFFFFF, 0);
    EXPECT_EQ(Px(0, 0), 0xFFFFFFu);
    EXPECT_EQ(Px(3, 0), 0u);
}

TEST_F(BasicFont, ReloadAndALoadOfItsOwnFileNameReadTheNameSafely)
{
    // The second letter is cut off: the load logs the file's name after it has kept it.
    FontFile f;
    f.U8(3);
    f.U8(IF_A8R8G8B8);
    f.U32(2);
    f.U32(1);
    f.Letter('a', 5, 4, 0xFFFFFFFF);
    f.U32('b');
    f.U32(20);
    f.U32(20);
    const std::string name = f.Write();
    ASSERT_TRUE(font.Load(name.c_str(), 0, 0xFF00FF));
    font.ClearLetters();
    r.SetBlendMode(3);
    {
        Kelb::LogCapture log;
        font.DrawText(0, 0, Kelb::String("a"), 0xFFFFFFFF, 0); // reloads from its own name
        EXPECT_TRUE(log.Contains(("cut off at the end of " + name).c_str()));
    }
    EXPECT_NE(font.FindLetter('a'), nullptr);
    EXPECT_EQ(Px(0, 0), 0xFFFFFFu);
    ASSERT_TRUE(font.Load(font.FileName(), 0, 0xFF00FF));
    EXPECT_EQ(std::string(font.FileName().CStr()), name);
    std::remove(name.c_str());

    // A square font reloads through the image loader and the renderer by its own name.
    ImageData img;
    ASSERT_TRUE(img.CreateData(256, 128, IF_R8G8B8, 0));
    const std::string squareName = ::testing::TempDir() + "reload_" + std::to_string(::getpid()) + ".tga";
    ASSERT_TRUE(FormatTGAInstance().Save(Kelb::String(squareName.c_str()), &img, nullptr));
    Kelb::Service::Environment env;
    env.SetService("ImageLoader", ImageFormatManager::Instance());
    XBasicFont square(&r, &env);
    ASSERT_TRUE(square.LoadFontSquare(squareName.c_str(), 0, 0xFF00FF));
    square.ClearLetters();
    square.Reload();
    EXPECT_NE(square.FindLetter('A'), nullptr);
    EXPECT_EQ(std::string(square.FileName().CStr()), squareName);
    std::remove(squareName.c_str());
    env.RemoveService("ImageLoader");
}

// Refuses texture formats and fails texture creation on demand, and counts live textures.
class FailingRenderer : public SoftRender::SoftRenderer {
public:
    using SoftRender::SoftRenderer::SoftRenderer;
    int createsLeft = 1000;
    bool anyFormat = true;
    int live = 0;
    std::vector<XTexture*> destroyed;
    bool IsTextureFormatSupported(u32 format, u32 usage) override
    {
        return anyFormat && SoftRender::SoftRenderer::IsTextureFormatSupported(format, usage);
    }
    XTexture* CreateTexture(i32 w, i32 h, u32 format, u32 usage, u32 pool) override
    {
        if (createsLeft-- <= 0) return nullptr;
        XTexture* t = SoftRender::SoftRenderer::CreateTexture(w, h, format, usage, pool);
        if (t) ++live;
        return t;
    }
    void DestroyTexture(XTexture* t) override
    {
        --live;
        destroyed.push_back(t);
        SoftRender::SoftRenderer::DestroyTexture(t);
    }
};

TEST(BasicFontFailure, AFailedLoadDestroysTheTexturesItMadeAndKeepsNoLetterOnThem)
{
    // Two pages: two letters of the largest size.
    struct Case {
        const char* what;
        u8 fileFormat;
        int creates;
        bool anyFormat;
    } cases[] = {
        {"second page texture refused", IF_A8R8G8B8, 1, true},
        // No texture format offered: the file's own is used, and the page cannot be converted to it.
        {"page conversion fails", IF_X8R8G8B8, 1000, false},
    };
    for (const Case& c : cases) {
        FontFile f;
        f.U8(3);
        f.U8(c.fileFormat);
        f.U32(2);
        f.U32(1);
        f.Letter('a', 254, 254, 0xFFFFFFFF);
        f.Letter('b', 254, 254, 0xFFFFFFFF);
        const std::string name = f.Write();
        FailingRenderer r{SoftRender::MakeMemoryOutput()};
        ASSERT_TRUE(r.Initialize(64, 48, 32, nullptr, nullptr));
        XBasicFont font{&r, nullptr};
        r.live = 0; // only what the load makes
        r.createsLeft = c.creates;
        r.anyFormat = c.anyFormat;
        EXPECT_FALSE(font.Load(name.c_str(), 0, 0)) << c.what;
        EXPECT_EQ(r.live, 0) << c.what;
        for (u8 code : {u8('a'), u8('b')}) {
            const XBasicFont::Letter* l = font.FindLetter(code);
            if (l) {
                EXPECT_EQ(std::find(r.destroyed.begin(), r.destroyed.end(), l->section.Texture), r.destroyed.end())
                    << c.what;
            }
        }
        font.DrawText(0, 0, Kelb::String("ab"), 0xFFFFFFFF, 0);
        std::remove(name.c_str());
    }
}

TEST_F(BasicFont, SquareWithCellsAboveTheLetterLimitIsRefused)
{
    ImageData img;
    ASSERT_TRUE(img.CreateData(255 * 16, 16, IF_R8G8B8, 0));
    const std::string name = ::testing::TempDir() + "bigsquare_" + std::to_string(::getpid()) + ".tga";
    ASSERT_TRUE(FormatTGAInstance().Save(Kelb::String(name.c_str()), &img, nullptr));
    Kelb::Service::Environment env;
    env.SetService("ImageLoader", ImageFormatManager::Instance());
    XBasicFont square(&r, &env);
    Kelb::LogCapture log;
    EXPECT_FALSE(square.LoadFontSquare(name.c_str(), 0, 0xFF00FF));
    EXPECT_TRUE(log.Contains("Letter too big"));
    EXPECT_EQ(square.FindLetter('A'), nullptr);
    std::remove(name.c_str());
    env.RemoveService("ImageLoader");
}

TEST_F(BasicFont, EmptyFontLogsWhenDrawn)
{
    Kelb::LogCapture log;
    font.DrawText(0, 0, Kelb::String("a"), 0xFFFFFFFF, 0);
    EXPECT_TRUE(log.Contains("XBasicFont::DrawText no letters"));
}

} // namespace
