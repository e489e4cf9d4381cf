/*
 * Checks that images, sections, fonts and sounds declared in an asset project become usable
 * textures, fonts and sound handles once a renderer or sound library starts. The fixture writes
 * small files with known content, describes them in a project, loads it and creates the assets. A
 * back end's Initialize then binds them, and the tests look up the results by name through
 * XAssetAccessors. The asset loader and service environment are shared singletons, so each test
 * has to undo what it registers. The last test runs the same path over the game's own project.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormatManager.h"
#include "backends/XRenderer.h"
#include "backends/XSound.h"
#include "backends/softrender/SoftRenderer.h"
#include "foundation/Convert.h"
#include "foundation/LogCapture.h"
#include "framework/AssetAccessors.h"
#include "framework/AssetLoader.h"
#include "tests/backends/audio/AudioData.h"
#include "tests/backends/audio/BackendLoader.h"
#include "tests/framework/AssetProject.h"
#include "tests/framework/TestFramework.h"

using namespace Morvane::Asset;
using Kelb::String;
using Kelb::Graphic::ImageData;
using testing_fw::AssetProject;

namespace {

// The one environment that holds the services and is handed to the back ends. A service set here
// stays for the next test unless it is removed.
Kelb::Service::Environment* Env()
{
    return Kelb::Service::Environment::Instance();
}

// The returned pointer owns the image the manager loaded; callers test it for null before reading
// pixels.
std::unique_ptr<ImageData> LoadImage(const std::string& path)
{
    return std::unique_ptr<ImageData>(ImageFormatManager::Instance()->Load(String(path.c_str()), nullptr));
}

// Code 'A' of a 16 x 16-cell font square from code 0: columns 2 to 5 of rows 0 to 7 white
// on the black key.
constexpr i32 kLetterWidth = 4, kLetterRows = 8;

bool WriteFontSquare(const std::string& path)
{
    ImageData image;
    if (!image.CreateData(256, 256, Kelb::Graphic::IF_A8R8G8B8, 0)) return false;
    // 'A' is 65, so its cell is column 1, row 4 and starts at pixel (16, 64). The ink then covers
    // x 18 to 21 and y 64 to 71.
    const i32 ox = ('A' % 16) * 16, oy = ('A' / 16) * 16;
    for (i32 y = 0; y < 256; ++y)
        for (i32 x = 0; x < 256; ++x) {
            const bool ink = x >= ox + 2 && x < ox + 2 + kLetterWidth && y >= oy && y < oy + kLetterRows;
            // Rows are stepped by Pitch, not by width times four, so the code holds for padded
            // rows too.
            u8* p = image.Data() + size_t(y) * image.Pitch() + size_t(x) * 4;
            p[0] = p[1] = p[2] = ink ? 0xFF : 0x00;
            // The black around the letter is opaque as well, so only the font's ColorKey can make
            // it clear when the text is drawn.
            p[3] = 0xFF;
        }
    return ImageFormatManager::Instance()->Save(String(path.c_str()), &image);
}

// A font file with one letter 'B', 3 x 5 pixels of white (version 3, A8R8G8B8).
std::vector<unsigned char> FontFile()
{
    std::vector<unsigned char> bytes{3, 7};
    // Appends a value in four bytes, lowest first, whatever the byte order of the machine.
    auto put32 = [&](u32 v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(u8(v >> (8 * i)));
    };
    put32(1);
    put32(1);
    put32('B');
    put32(3);
    put32(5);
    // The pixel count must match the 3 and 5 written just before, as the pixels follow with no
    // length of their own.
    for (int i = 0; i < 3 * 5; ++i) put32(0xFFFFFFFF);
    put32(0);
    return bytes;
}

// A project with images of every kind, sections, fonts and sounds, built by the framework.
struct AssetBindingTest : ::testing::Test {
    // The order matters: the folder and the image loader come first, then the files, and only then
    // is the project loaded and its assets created. The checks are EXPECT because a constructor
    // cannot use ASSERT, so a failed step does not stop the ones after it.
    AssetBindingTest()
    {
        fw.Storage().SetAppFolder(project.folder.c_str());
        Env()->SetService("ImageLoader", ImageFormatManager::Instance());
        std::filesystem::create_directories(project.Path("gfx"));
        std::filesystem::create_directories(project.Path("sound"));
        EXPECT_TRUE(project.WriteImage("tiles.bmp", 32, 16, Kelb::Graphic::IF_R8G8B8));
        EXPECT_TRUE(project.WriteImage("sprites.tga", 16, 16, Kelb::Graphic::IF_A8R8G8B8));
        EXPECT_TRUE(project.WriteImage("back.zub", 8, 8, Kelb::Graphic::IF_PALETTED_8));
        EXPECT_TRUE(project.WriteImage("small.bmp", 8, 4, Kelb::Graphic::IF_PALETTED_4));
        // Present but unreadable: five bytes that begin like a bitmap and end inside its header.
        // The asset "Gone" below covers the other case, a file that does not exist.
        EXPECT_TRUE(WriteFile(project.Path("broken.bmp"), {'B', 'M', 1, 2, 3}));
        EXPECT_TRUE(WriteFontSquare(project.Path("gfx/font.tga")));
        EXPECT_TRUE(WriteFile(project.Path("sound/beep.wav"), MakeWav(22050, 1, 2205)));
        EXPECT_TRUE(WriteFile(project.Path("gfx/letters.fnt"), FontFile()));

        auto* images = project.Group("Image");
        AssetProject::Asset(images, "Tiles", {{"File", "tiles.bmp"}, {"AsImage", "1"}});
        AssetProject::Asset(images, "Sprites", {{"File", "sprites.tga"}, {"AsImage", "1"}});
        AssetProject::Asset(images, "Small", {{"File", "small.bmp"}, {"AsImage", "1"}});
        // Without AsImage the framework keeps no pixels of this image, so a renderer has to get
        // its texture from the file.
        AssetProject::Asset(images, "Backdrop", {{"File", "back.zub"}});
        AssetProject::Asset(images, "Gone", {{"File", "missing.bmp"}, {"AsImage", "1"}});
        AssetProject::Asset(images, "Broken", {{"File", "broken.bmp"}});

        auto* sections = project.Group("ImageSection");
        // Flags is written only when given, so a section without the attribute tests the default
        // of 0.
        auto section = [&](const char* name, const char* image, int x, int y, int w, int h, const char* flags = "") {
            auto* e = AssetProject::Asset(sections, name,
                                          {{"Image", image}, {"X", std::to_string(x)}, {"Y", std::to_string(y)},
                                           {"W", std::to_string(w)}, {"H", std::to_string(h)}});
            if (*flags) e->SetAttribute("Flags", flags);
        };
        section("Tile.1", "Tiles", 16, 0, 16, 16);
        section("Turned", "Sprites", 0, 0, 8, 4, "5");
        // Starts at an odd x, which in a 4-bit image is the middle of a byte.
        section("SmallPart", "Small", 3, 1, 4, 2);
        // The flags are in hexadecimal here and in decimal for "Turned"; both forms have to be
        // read.
        section("BackPart", "Backdrop", 1, 2, 3, 4, "0x8");
        // Reaches x = 6 + 4 = 10 in an image 8 pixels wide, so it must be refused.
        section("Overhang", "Backdrop", 6, 0, 4, 4);
        section("OfGone", "Gone", 0, 0, 4, 4);
        section("OfBroken", "Broken", 0, 0, 4, 4);

        auto* fonts = project.Group("Font");
        // The backslash is deliberate: the file was written as gfx/font.tga, and the project's
        // path has to lead to it on any platform. The sound "Beep" does the same.
        AssetProject::Asset(fonts, "GUI", {{"File", "gfx\\font.tga"}, {"Square", "1"}, {"Flags", "32"},
                                           {"ColorKey", "0xFF000000"}});
        AssetProject::Asset(fonts, "Letters", {{"File", "gfx/letters.fnt"}});
        AssetProject::Asset(fonts, "NoFile", {{"File", "gfx/none.tga"}, {"Square", "1"}});

        auto* sounds = project.Group("Sound");
        AssetProject::Asset(sounds, "Beep", {{"File", "sound\\beep.wav"}});
        AssetProject::Asset(sounds, "Silent", {{"File", "sound/none.wav"}});

        EXPECT_TRUE(XAssetLoader::Instance()->LoadAssets(project.Save().c_str()));
        EXPECT_TRUE(fw.CreateAssets());
    }
    // May run after a test has already released the assets itself, so a second ReleaseAssets has
    // to be harmless. The image loader is taken out so that the shared environment does not carry
    // it into the next test.
    ~AssetBindingTest() override
    {
        fw.ReleaseAssets();
        Env()->RemoveService("ImageLoader");
    }

    // Pixel (x, y) of the last frame, through the renderer's screenshot.
    std::unique_ptr<ImageData> Shot(XRenderer* renderer)
    {
        // The frame goes through a file, and every call overwrites the same one.
        const std::string path = project.Path("shot.tga");
        if (!renderer->SaveScreenshot(path.c_str())) return nullptr;
        return LoadImage(path);
    }

    // Declared before fw and so destroyed after it: the project outlives the framework that loaded
    // it.
    AssetProject project;
    testing_fw::TestFramework fw;
};

// Drops the alpha byte, so that a screenshot can be compared with a bitmap that stores no alpha.
u32 Rgb(const ImageData& image, i32 x, i32 y)
{
    return image.GetPixel(x, y) & 0xFFFFFF;
}

// Follows the assets through a renderer's whole life: bound by Initialize, drawn and read back,
// gone after Release, and bound again by a second Initialize.
TEST_F(AssetBindingTest, TheHeadlessRendererLibraryGivesSectionsTexturesAndFontsThatDraw)
{
    XRenderer* renderer = LoadBackend<XRenderer>("Quenby");
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->Initialize(64, 48, 32, nullptr, Env()));

    const XTextureSection tile = XAssetAccessors::Section("Tile.1");
    ASSERT_NE(tile.Texture, nullptr);
    EXPECT_EQ(tile.Width, 16);
    EXPECT_EQ(tile.Height, 16);
    EXPECT_EQ(tile.X, 16);
    EXPECT_EQ(tile.Y, 0);
    EXPECT_EQ(tile.Flags, 0u);
    // A section points to its image's own texture, not to a copy.
    EXPECT_EQ(tile.Texture, XAssetAccessors::Texture("Tiles"));
    // The image asset's "Texture" knows the file it came from.
    EXPECT_EQ(tile.Texture->FileName(), String(project.Path("tiles.bmp").c_str()));
    EXPECT_EQ(XAssetAccessors::Section("Turned").Flags, 5u);
    EXPECT_EQ(XAssetAccessors::Section("SmallPart").Width, 4);

    // An image the framework keeps no pixels of still has a texture and its sections.
    const XTextureSection back = XAssetAccessors::Section("BackPart");
    ASSERT_NE(back.Texture, nullptr);
    EXPECT_EQ(back.Texture, XAssetAccessors::Texture("Backdrop"));
    EXPECT_EQ(back.Flags, 8u);
    EXPECT_EQ(XAssetAccessors::Image("Backdrop")->Width(), 0);

    XFont* font = XAssetAccessors::Font("GUI");
    ASSERT_NE(font, nullptr);
    // The length is that of the 4-pixel ink, not of the 16-pixel cell.
    EXPECT_EQ(font->TextLength("A"), kLetterWidth);
    EXPECT_EQ(XAssetAccessors::Font("NoFile"), nullptr);
    XFont* letters = XAssetAccessors::Font("Letters");
    ASSERT_NE(letters, nullptr);
    // Two letters of 3 pixels with a gap of 2 between them, 8 in all.
    EXPECT_EQ(letters->TextLength("BB"), 3 + 2 + 3);
    EXPECT_EQ(letters->TextHeight("B"), 5);

    ASSERT_TRUE(renderer->BeginScene());
    renderer->Clear(1, 1);
    // Opaque drawing puts the texture's colours on the screen unchanged, so they can be compared
    // exactly. The letter needs the alpha mode, or its key would be drawn too.
    renderer->SetBlendMode(XRenderer::kBlendOpaque);
    renderer->RenderSection(0, 0, &tile, 0xFFFFFFFF);
    const XTextureSection small = XAssetAccessors::Section("SmallPart");
    // The three drawings do not overlap: the tile fills x 0 to 15, this section x 20 to 23, and
    // the letter starts at (30, 20).
    renderer->RenderSection(20, 0, &small, 0xFFFFFFFF);
    renderer->SetBlendMode(XRenderer::kBlendTextureAlpha);
    renderer->RenderText(font, 30, 20, "A", 0xFFFFFFFF, 0);
    renderer->EndScene();
    renderer->Present(nullptr, nullptr);
    auto shot = Shot(renderer);
    ASSERT_NE(shot, nullptr);

    auto tiles = LoadImage(project.Path("tiles.bmp"));
    ASSERT_NE(tiles, nullptr);
    // The section starts at x = 16 of its image, hence the offset on the right-hand side.
    for (i32 y = 0; y < 16; ++y)
        for (i32 x = 0; x < 16; ++x) ASSERT_EQ(Rgb(*shot, x, y), Rgb(*tiles, 16 + x, y)) << x << "," << y;
    // The 4-bit image: palette entry v is (16 v, v, 255 - v), pixel (x, y) holds x + 16 y.
    for (i32 y = 0; y < 2; ++y)
        for (i32 x = 0; x < 4; ++x) {
            // The row term is a multiple of 16 and the mask drops it, so both rows hold 3, 4, 5,
            // 6. The first pixel is entry 3, the colour (48, 3, 252).
            const u32 v = u32(3 + x + 16 * (1 + y)) & 0xF;
            EXPECT_EQ(Rgb(*shot, 20 + x, y), (v * 16) << 16 | v << 8 | (255 - v)) << x << "," << y;
        }
    // The first column right of the 4-pixel section still has the cleared black.
    EXPECT_EQ(Rgb(*shot, 24, 0), 0u);
    // The letter's ink, and the key around it.
    EXPECT_EQ(Rgb(*shot, 30, 20), 0xFFFFFFu);
    // The last ink pixel is (33, 27); the next two checks look one pixel past the right and the
    // lower edge.
    EXPECT_EQ(Rgb(*shot, 30 + kLetterWidth - 1, 20 + kLetterRows - 1), 0xFFFFFFu);
    EXPECT_EQ(Rgb(*shot, 30 + kLetterWidth, 20), 0u);
    EXPECT_EQ(Rgb(*shot, 30, 20 + kLetterRows), 0u);

    XSound* sound = LoadBackend<XSound>("Tembrel");
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->Initialize(Env(), 16));
    const XAssetAccessors::SoundHandle beep = XAssetAccessors::Sound("Beep");
    EXPECT_NE(beep, 0u);
    EXPECT_TRUE(sound->Play(beep, 100, 0, 0, 0));
    // A sound with no file at start-up gets the handle 0, which stands for no sound.
    EXPECT_EQ(XAssetAccessors::Sound("Silent"), 0u);
    EXPECT_TRUE(sound->Release());
    EXPECT_EQ(XAssetAccessors::Sound("Beep"), 0u);

    renderer->Release();
    // Release has to clear what the accessors return, or callers would get pointers to freed
    // objects. The copies taken above keep their old values, so the checks ask the accessors
    // again.
    EXPECT_EQ(XAssetAccessors::Section("Tile.1").Texture, nullptr);
    EXPECT_EQ(XAssetAccessors::Texture("Tiles"), nullptr);
    EXPECT_EQ(XAssetAccessors::Section("BackPart").Texture, nullptr);
    EXPECT_EQ(XAssetAccessors::Font("GUI"), nullptr);

    // A renderer started again binds again.
    ASSERT_TRUE(renderer->Initialize(64, 48, 32, nullptr, Env()));
    EXPECT_NE(XAssetAccessors::Section("Tile.1").Texture, nullptr);
    EXPECT_NE(XAssetAccessors::Font("GUI"), nullptr);
    renderer->Release();
}

TEST_F(AssetBindingTest, MissingUnreadableAndOverhangingImagesGiveNoTextureAndALogLine)
{
    // Opened before Initialize, because the messages are written while the assets are bound.
    Kelb::LogCapture log;
    SoftRender::SoftRenderer renderer{SoftRender::MakeMemoryOutput()};
    ASSERT_TRUE(renderer.Initialize(64, 48, 32, nullptr, Env()));

    // Three causes with one result: no file, an unreadable file, and a rectangle that leaves its
    // image.
    for (const char* name : {"OfGone", "OfBroken", "Overhang"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(XAssetAccessors::Section(name).Texture, nullptr);
    }
    EXPECT_TRUE(log.Contains("Section OfGone: image Gone has no texture"));
    EXPECT_TRUE(log.Contains("Section OfBroken: image Broken has no texture"));
    EXPECT_TRUE(log.Contains("Image Broken: no texture"));
    EXPECT_TRUE(log.Contains("Section Overhang (6, 0, 4, 4) does not lie inside image Backdrop"));
    EXPECT_TRUE(log.Contains("Font NoFile: cannot load"));
    // The bad assets do not keep a good one from being bound.
    EXPECT_NE(XAssetAccessors::Section("Tile.1").Texture, nullptr);
    renderer.Release();
}

// Images the framework has read become textures from its pixels: the same textures as from
// their files, the 4-bit one widened included, and with a colour key.
TEST_F(AssetBindingTest, ImagesTheFrameworkHasReadGiveTheTexturesOfTheirFiles)
{
    SoftRender::SoftRenderer renderer{SoftRender::MakeMemoryOutput()};
    ASSERT_TRUE(renderer.Initialize(64, 48, 32, nullptr, Env()));
    auto pixels = [&](XTexture* texture) {
        ImageData out;
        EXPECT_TRUE(renderer.CopyTextureToImage(texture, &out, 0));
        // Copies whole rows, pitch included, so two textures compare equal only if their row
        // layout agrees as well.
        return std::vector<u8>(out.Data(), out.Data() + size_t(out.Pitch()) * size_t(out.Height()));
    };
    for (const char* name : {"Tiles", "Sprites", "Small"}) {
        SCOPED_TRACE(name);
        // Makes sure the framework really holds pixels; otherwise the test could compare a file
        // with itself.
        ASSERT_GT(XAssetAccessors::Image(name)->Width(), 0);
        XTexture* bound = XAssetAccessors::Texture(name);
        ASSERT_NE(bound, nullptr);
        const std::string file = bound->FileName().CStr();
        XTexture* loaded = renderer.LoadTexture(file.c_str(), Kelb::Graphic::IF_A8R8G8B8, 0, 0, 0);
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(bound->ImageFormat(), loaded->ImageFormat());
        EXPECT_EQ(pixels(bound), pixels(loaded));
        // Keyed: the key's RGB turns clear either way.
        const ImageData* image = XAssetAccessors::Image(name);
        // The key is a colour taken from the image, so at least one pixel matches it. For "Small",
        // pixel (1, 1) is entry 1, which gives the key 0xFF1001FE.
        const u32 key = image->GetPixel(1, 1) | 0xFF000000u;
        XTexture* fromPixels = renderer.TextureFromImage(*image, Kelb::Graphic::IF_A8R8G8B8, key, 0, 0, file.c_str());
        XTexture* fromFile = renderer.LoadTexture(file.c_str(), Kelb::Graphic::IF_A8R8G8B8, key, 0, 0);
        ASSERT_NE(fromPixels, nullptr);
        ASSERT_NE(fromFile, nullptr);
        EXPECT_EQ(pixels(fromPixels), pixels(fromFile));
        EXPECT_EQ(fromPixels->FileName(), fromFile->FileName());
    }
    renderer.Release();
}

// The sound library reads a project sound's file when the sound first plays, not when it
// starts: a file taken away after the start leaves its sound silent, one put back before the
// first play sounds.
TEST_F(AssetBindingTest, ProjectSoundsAreReadWhenFirstPlayed)
{
    XSound* sound = LoadBackend<XSound>("Tembrel");
    ASSERT_NE(sound, nullptr);
    const std::string beepFile = project.Path("sound/beep.wav");
    // With keep false the file stays away and both plays must fail; with keep true it is back
    // before the first play and both must succeed.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        // Written anew each round, as the round before removed it.
        ASSERT_TRUE(WriteFile(beepFile, MakeWav(22050, 1, 2205)));
        ASSERT_TRUE(sound->Initialize(Env(), 16));
        const XAssetAccessors::SoundHandle beep = XAssetAccessors::Sound("Beep");
        // The handle exists although the file has not been read yet.
        ASSERT_NE(beep, 0u);
        std::filesystem::remove(beepFile);
        if (keep) ASSERT_TRUE(WriteFile(beepFile, MakeWav(22050, 1, 2205)));
        EXPECT_EQ(sound->Play(beep, 100, 0, 0, 0), keep);
        // Read once: it plays again from what was read, the file gone.
        std::filesystem::remove(beepFile);
        EXPECT_EQ(sound->Play(beep, 100, 0, 0, 0), keep);
        // Ends the round's sound data, so that the next Initialize starts from the file again.
        EXPECT_TRUE(sound->Release());
    }
}

// The start-up failure path releases the assets before the back ends: the libraries let go
// of what the builder deleted and free their own objects, notified or not.
TEST_F(AssetBindingTest, AssetsReleasedBeforeTheBackEnds)
{
    // The registered round comes first because it reloads the project for the second one.
    for (bool registered : {true, false}) {
        SCOPED_TRACE(registered);
        SoftRender::SoftRenderer renderer{SoftRender::MakeMemoryOutput()};
        ASSERT_TRUE(renderer.Initialize(64, 48, 32, nullptr, Env()));
        XSound* sound = LoadBackend<XSound>("Tembrel");
        ASSERT_TRUE(sound && sound->Initialize(Env(), 16));
        // Only back ends found in the environment can be told that the assets are going away; the
        // other round leaves them unregistered.
        if (registered) {
            Env()->SetService("Renderer", &renderer);
            Env()->SetService("Sound", static_cast<Kelb::Service::Service*>(sound));
        }
        // Opened after both back ends have started, so it holds only what the release logs.
        Kelb::LogCapture log;
        fw.ReleaseAssets();
        // Notified libraries took their objects back before the loader was emptied.
        EXPECT_EQ(log.Contains("is still allocated"), !registered);
        if (registered) {
            // The environment holds a pointer to a renderer on this block's stack, so it has to be
            // removed before the block ends.
            Env()->RemoveService("Renderer");
            Env()->RemoveService("Sound");
        }
        // Both back ends must still shut down properly with the assets already gone.
        EXPECT_TRUE(sound->Release());
        renderer.Release();
        if (!registered) break;
        // ReleaseAssets emptied the loader, so the project saved by the fixture is loaded again.
        ASSERT_TRUE(XAssetLoader::Instance()->LoadAssets(project.Path("test.assetproject").c_str()));
        ASSERT_TRUE(fw.CreateAssets());
    }
}

// The game's own project, as the content build writes it beside the program.
TEST(GameProjectOnTheHeadlessRenderer, EverySectionHasItsTextureAndEveryFontItsLetters)
{
    // The test needs the built content, so a missing variable fails it and does not skip it.
    const char* bin = std::getenv("ZIZ_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    testing_fw::TestFramework fw;
    fw.Storage().SetAppFolder(bin);
    Env()->SetService("ImageLoader", ImageFormatManager::Instance());
    IAssetLoader* loader = XAssetLoader::Instance();
    ASSERT_TRUE(loader->LoadAssets((std::string(bin) + "/nimbel.assetproject").c_str()));
    ASSERT_TRUE(fw.CreateAssets());
    XRenderer* renderer = LoadBackend<XRenderer>("Quenby");
    ASSERT_NE(renderer, nullptr);
    ASSERT_TRUE(renderer->Initialize(640, 480, 32, nullptr, Env()));

    // Without this check an empty project would pass, as the loop would never run.
    ASSERT_GT(loader->AssetCount(kAssetImageSection), 0);
    for (i32 i = 0; i < loader->AssetCount(kAssetImageSection); ++i) {
        const String name = loader->Attribute(kAssetImageSection, u32(i), "Name");
        const XTextureSection section = XAssetAccessors::Section(name);
        EXPECT_NE(section.Texture, nullptr) << name.CStr();
        // The width bound to the section is compared with the W attribute in the project.
        EXPECT_EQ(section.Width, Kelb::Convert::ToI32(loader->Attribute(kAssetImageSection, u32(i), "W"), 10))
            << name.CStr();
    }
    ASSERT_GT(loader->AssetCount(kAssetFont), 0);
    for (i32 i = 0; i < loader->AssetCount(kAssetFont); ++i) {
        const String name = loader->Attribute(kAssetFont, u32(i), "Name");
        XFont* font = XAssetAccessors::Font(name);
        ASSERT_NE(font, nullptr) << name.CStr();
        // Letters are cut to their ink: a narrow I, a wide W, a space as wide as the I.
        EXPECT_GT(font->TextLength("I"), 0) << name.CStr();
        EXPECT_LT(font->TextLength("I"), font->TextLength("W")) << name.CStr();
        EXPECT_EQ(font->TextLength(" "), font->TextLength("I")) << name.CStr();
        // The height has to be available without a text.
        EXPECT_GT(font->TextHeight(nullptr), 0) << name.CStr();
    }
    // The usual order, renderer before assets; AssetsReleasedBeforeTheBackEnds covers the reverse.
    renderer->Release();
    fw.ReleaseAssets();
    Env()->RemoveService("ImageLoader");
}

} // namespace
