// The generated asset project as the game sees it: loaded by the engine's asset loader, built
// by the framework, and read back through the asset accessors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Common/Grafik/ImageFormat.h"
#include "Common/Grafik/ImageFormatManager.h"
#include "ContentNames.h"
#include "framework/Asset.h"
#include "framework/AssetAccessors.h"
#include "framework/AssetLoader.h"
#include "backends/XMusic.h"
#include "backends/XSound.h"
#include "tests/framework/TestFramework.h"

namespace {

using namespace Morvane::Asset;
using content_test::Kind;
using content_test::WantedAsset;
using content_test::WantedAssets;
using Kelb::Graphic::ImageData;

// Pixels that are neither transparent nor zero.
int VisiblePixels(const ImageData& image)
{
    // The format decides which test a pixel has to pass, so it is looked up once before the loops.
    const bool alpha = Kelb::Graphic::ImageFormatHasAlpha(image.ImageFormat());
    int visible = 0;
    for (i32 y = 0; y < image.Height(); ++y) {
        for (i32 x = 0; x < image.Width(); ++x) {
            const u32 pixel = image.GetPixel(x, y);
            // The comparison yields 0 or 1 and is added to the count. With alpha only the top byte
            // matters: 0xFF000000, opaque black, counts, while 0x00FFFFFF does not. Without alpha
            // 0x00FFFFFF counts, because the whole value is compared with zero.
            visible += alpha ? (pixel >> 24) != 0 : pixel != 0;
        }
    }
    return visible;
}

// Loads the project once for the whole suite and shares it through static members, so the tests
// see the same framework and assets. The check helpers are static and return void, which the
// ASSERT macros need.
class LoadedProject : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_framework = new testing_fw::TestFramework;
        s_framework->Storage().SetAppFolder(content_test::BinDir().string().c_str());
        // CreateAssets runs only when loading succeeded. The result is stored instead of asserted,
        // and each test begins by asserting it.
        s_loaded = XAssetLoader::Instance()->LoadAssets(s_framework->AppPath("nimbel.assetproject").CStr()) &&
                   s_framework->CreateAssets();
    }
    static void TearDownTestSuite()
    {
        // The assets are released while the framework still exists; the pointer is cleared after
        // the delete.
        s_framework->ReleaseAssets();
        delete s_framework;
        s_framework = nullptr;
    }

    // The section's view through the game's accessor: the wanted size and something to see.
    static void CheckSection(const std::string& name, int w = -1, int h = -1)
    {
        const Kelb::Graphic::ContextDescriptor* view = XAssetAccessors::ImageSection(name.c_str());
        // A failed ASSERT leaves only this helper, so the calling loop still goes on to the next
        // asset or frame.
        ASSERT_GT(view->Width(), 0) << "no section view for " << name;
        ASSERT_GT(view->Height(), 0) << name;
        // A negative size means that any positive size will do; animation frames are checked that
        // way.
        if (w >= 0) {
            EXPECT_EQ(view->Width(), w) << name;
        }
        if (h >= 0) {
            EXPECT_EQ(view->Height(), h) << name;
        }
        EXPECT_GT(VisiblePixels(*view), 0) << name << " is empty";
    }

    static void CheckAnimation(const WantedAsset& wanted)
    {
        const Kelb::Gamebase::tAnimation animation = XAssetAccessors::Animation(wanted.name.c_str());
        // The wanted count is a lower bound, so extra frames pass.
        EXPECT_GE(animation.frames.size(), wanted.minFrames) << wanted.name;
        for (const auto& frame : animation.frames) {
            CheckSection(frame.section.CStr());
        }
    }

    // Fonts get their objects from the renderer; here the asset's attributes and its image file.
    static void CheckFont(const std::string& name)
    {
        IAssetLoader* loader = XAssetLoader::Instance();
        Kelb::Strings::XMLElement* element = nullptr;
        // The search ends at the first element with a matching name; a later duplicate is never
        // looked at.
        for (i32 i = 0; i < loader->AssetCount(kAssetFont) && !element; ++i) {
            Kelb::Strings::XMLElement* candidate = loader->Element(kAssetFont, i);
            if (candidate && candidate->Attribute("Name") == Kelb::String(name.c_str())) {
                element = candidate;
            }
        }
        ASSERT_NE(element, nullptr) << "no font " << name;
        // The attributes are compared as strings, not as parsed numbers, so a flag value written
        // as 0x20 does not match "32".
        EXPECT_EQ(element->Attribute("Square"), Kelb::String("1")) << name;
        EXPECT_EQ(element->Attribute("Flags"), Kelb::String("32")) << name;
        EXPECT_EQ(element->Attribute("ColorKey"), Kelb::String("0xFF000000")) << name;
        const Kelb::String path = s_framework->AppPath(element->Attribute("File"));
        // The pointer owns the loaded image, so it is freed even when an ASSERT returns early.
        std::unique_ptr<ImageData> image(Kelb::Graphic::ImageFormatManager::Instance()->Load(path, nullptr));
        ASSERT_NE(image, nullptr) << "cannot read " << path.CStr();
        EXPECT_EQ(image->Width(), 256) << name;
        EXPECT_EQ(image->Height(), 256) << name;
        int ink = 0;
        for (i32 y = 0; y < image->Height(); ++y) {
            for (i32 x = 0; x < image->Width(); ++x) {
                // Counts each pixel that differs from the colour key checked above: 0xFFFFFFFF
                // adds 1, 0xFF000000 adds 0.
                ink += image->GetPixel(x, y) != 0xFF000000u;
            }
        }
        EXPECT_GT(ink, 0) << name << " has nothing but the colour key";
    }

    static testing_fw::TestFramework* s_framework;
    static bool s_loaded;
};

testing_fw::TestFramework* LoadedProject::s_framework = nullptr;
bool LoadedProject::s_loaded = false;

TEST_F(LoadedProject, EveryNamedAssetHasAnImage)
{
    ASSERT_TRUE(s_loaded);
    for (const WantedAsset& wanted : WantedAssets()) {
        switch (wanted.kind) {
        case Kind::Section: CheckSection(wanted.name, wanted.w, wanted.h); break;
        case Kind::Animation: CheckAnimation(wanted); break;
        case Kind::Font: CheckFont(wanted.name); break;
        }
    }
}

// The sound library loads every effect of the project as the game starts, so each name the game
// plays has a handle; the music library opens every track under "sound\\".
TEST_F(LoadedProject, TheSoundAndMusicLibrariesLoadEveryEffectAndTrack)
{
    ASSERT_TRUE(s_loaded);
    // The plugin has to be there before the handles are asked for; a handle of 0 counts as a
    // missing sound.
    ASSERT_NE(s_framework->LoadSoundPlugin("Tembrel.dll"), nullptr);
    for (const std::string& name : content_test::WantedSounds()) {
        EXPECT_NE(XAssetAccessors::Sound(name.c_str()), 0u) << name;
    }
    ASSERT_NE(s_framework->LoadMusicPlugin("Dorrin.dll"), nullptr);
    XMusic* music = s_framework->MusicService();
    for (const std::string& name : content_test::WantedMusic()) {
        // The temporary strings live until the end of the full expression, so the pointer from
        // CStr stays valid throughout Load.
        EXPECT_TRUE(music->Load(s_framework->AppPath(("sound\\" + name).c_str()).CStr())) << name;
    }
    // The framework outlives this test, so the devices are released here and not left to the
    // suite's teardown.
    s_framework->ReleaseDevices();
}

} // namespace
