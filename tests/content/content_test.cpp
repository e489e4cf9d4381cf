// The generated asset project: every name the game asks for is there, points at pixels that
// exist, and has the size the game draws it at.
#include "Common/Grafik/ImageData.h"
#include "Common/Grafik/ImageFormats.h"
#include "foundation/Xml.h"
#include "foundation/XmlElement.h"
#include "ContentNames.h"

#include <algorithm>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Kelb::Graphic::ImageData;
using Kelb::Strings::XMLElement;
using content_test::BinDir;
using content_test::Kind;
using content_test::WantedAsset;
using content_test::WantedAssets;

struct Rect {
    std::string image;
    int x = 0, y = 0, w = 0, h = 0;
};

class ContentProject : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_xml = new XML();
        s_loaded = s_xml->Load((BinDir() / "nimbel.assetproject").string().c_str());
        if (!s_loaded) return;
        XMLElement* project = s_xml->FindElement("AssetProject");
        if (!project) return;
        for (XMLElement* group = project->FirstChild(); group; group = group->NextSibling()) {
            if (group->Type() != "AssetGroup") continue;
            std::string type = group->Attribute("Type").CStr();
            for (XMLElement* a = group->FirstChild(); a; a = a->NextSibling()) {
                std::string name = a->Attribute("Name").CStr();
                if (type == "Image") s_imageFiles[name] = a->Attribute("File").CStr();
                if (type == "ImageSection")
                    s_sections[name] = {a->Attribute("Image").CStr(), std::atoi(a->Attribute("X").CStr()), std::atoi(a->Attribute("Y").CStr()),
                                        std::atoi(a->Attribute("W").CStr()), std::atoi(a->Attribute("H").CStr())};
                if (type == "Animation")
                    for (XMLElement* f = a->FirstChild(); f; f = f->NextSibling())
                        if (f->Type() == "Frame") s_animations[name].push_back(f->Attribute("Section").CStr());
                if (type == "Font") s_fontFiles[name] = a->Attribute("File").CStr();
            }
        }
    }
    static void TearDownTestSuite()
    {
        delete s_xml;
        s_xml = nullptr;
        s_images.clear();
    }

    static ImageData* Image(const std::string& file)
    {
        auto it = s_images.find(file);
        if (it == s_images.end())
            it = s_images.emplace(file, std::unique_ptr<ImageData>(Kelb::Graphic::FormatTGAInstance().Load((BinDir() / file).string().c_str()))).first;
        return it->second.get();
    }

    // Checks the section and returns the number of its visible pixels (and of its opaque ones).
    static int CheckSection(const std::string& name, int w = -1, int h = -1, int* opaque = nullptr)
    {
        auto it = s_sections.find(name);
        EXPECT_NE(it, s_sections.end()) << "no section " << name;
        if (it == s_sections.end()) return 0;
        const Rect& r = it->second;
        if (w >= 0) {
            EXPECT_EQ(r.w, w) << name;
        }
        if (h >= 0) {
            EXPECT_EQ(r.h, h) << name;
        }
        auto file = s_imageFiles.find(r.image);
        EXPECT_NE(file, s_imageFiles.end()) << name << " names the missing image " << r.image;
        if (file == s_imageFiles.end()) return 0;
        ImageData* image = Image(file->second);
        EXPECT_NE(image, nullptr) << "cannot read " << file->second;
        if (!image) return 0;
        EXPECT_TRUE(r.w > 0 && r.h > 0 && r.x >= 0 && r.y >= 0 && r.x + r.w <= image->Width() && r.y + r.h <= image->Height())
            << name << " lies outside " << file->second;
        int visible = 0;
        for (int y = r.y; y < std::min(r.y + r.h, image->Height()); ++y)
            for (int x = r.x; x < std::min(r.x + r.w, image->Width()); ++x)
                if (u32 alpha = image->GetPixel(x, y) >> 24) {
                    ++visible;
                    if (opaque && alpha == 0xFF) ++*opaque;
                }
        EXPECT_GT(visible, 0) << name << " is empty";
        return visible;
    }

    static void CheckAnimation(const std::string& name, size_t minFrames = 1)
    {
        auto it = s_animations.find(name);
        ASSERT_NE(it, s_animations.end()) << "no animation " << name;
        EXPECT_GE(it->second.size(), minFrames) << name;
        for (const auto& section : it->second) CheckSection(section);
    }

    static XML* s_xml;
    static bool s_loaded;
    static std::map<std::string, std::string> s_imageFiles, s_fontFiles;
    static std::map<std::string, Rect> s_sections;
    static std::map<std::string, std::vector<std::string>> s_animations;
    static std::map<std::string, std::unique_ptr<ImageData>> s_images;
};

XML* ContentProject::s_xml = nullptr;
bool ContentProject::s_loaded = false;
std::map<std::string, std::string> ContentProject::s_imageFiles, ContentProject::s_fontFiles;
std::map<std::string, Rect> ContentProject::s_sections;
std::map<std::string, std::vector<std::string>> ContentProject::s_animations;
std::map<std::string, std::unique_ptr<ImageData>> ContentProject::s_images;

TEST_F(ContentProject, LoadsWithEveryImageMarkedForMemory)
{
    ASSERT_TRUE(s_loaded);
    EXPECT_FALSE(s_imageFiles.empty());
    XMLElement* project = s_xml->FindElement("AssetProject");
    ASSERT_NE(project, nullptr);
    for (XMLElement* group = project->FirstChild(); group; group = group->NextSibling()) {
        if (group->Attribute("Type") != "Image") continue;
        for (XMLElement* a = group->FirstChild(); a; a = a->NextSibling()) {
            EXPECT_EQ(std::string(a->Attribute("AsImage").CStr()), "1");
        }
    }
}

TEST_F(ContentProject, AllTilesAreFullSixteenSquares)
{
    ASSERT_TRUE(s_loaded);
    for (int i = 1; i <= 91; ++i) CheckSection("Tile." + std::to_string(i), 16, 16);
    // A solid block shows the whole square it blocks; so does deep water (51). Walk-through
    // codes (2, 7, 35-44, 50, 73-85) and the one-way floors (34, 52-54) may leave gaps.
    auto passable = [](int code) {
        return code == 2 || code == 7 || (code >= 34 && code <= 44) || code == 50 || (code >= 52 && code <= 54) ||
               (code >= 73 && code <= 85);
    };
    for (int code = 1; code <= 91; ++code) {
        if (passable(code)) continue;
        int opaque = 0;
        CheckSection("Tile." + std::to_string(code), 16, 16, &opaque);
        EXPECT_EQ(opaque, 256) << code;
    }
}

// The title screen draws ZIZ at (230, 145) and WENDREL at (280, 130) in their own sizes, above
// the menu whose first line is at y 230: the words are big, apart and clear of the menu.
TEST_F(ContentProject, TitleWordsStandApartAboveTheMenu)
{
    ASSERT_TRUE(s_loaded);
    struct Box {
        int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    };
    auto inkOnScreen = [](const std::string& name, int screenX, int screenY) {
        Box box;
        const Rect& r = s_sections[name];
        ImageData* image = Image(s_imageFiles[r.image]);
        if (!image) return box;
        for (int y = 0; y < r.h; ++y)
            for (int x = 0; x < r.w; ++x)
                if (image->GetPixel(r.x + x, r.y + y) >> 24) {
                    box.left = std::min(box.left, screenX + x);
                    box.right = std::max(box.right, screenX + x);
                    box.top = std::min(box.top, screenY + y);
                    box.bottom = std::max(box.bottom, screenY + y);
                }
        return box;
    };
    CheckSection("Title.Ziz");
    CheckSection("Title.Wendrel");
    const Box ziz = inkOnScreen("Title.Ziz", 230, 145), wendrel = inkOnScreen("Title.Wendrel", 280, 130);
    EXPECT_GE(ziz.right - ziz.left, 100);
    EXPECT_GE(wendrel.right - wendrel.left, 150);
    EXPECT_TRUE(wendrel.left > ziz.right || wendrel.top > ziz.bottom) << "the words overlap";
    EXPECT_LT(ziz.bottom, 230);
    EXPECT_LT(wendrel.bottom, 230);
    EXPECT_LT(wendrel.right, 640);
}

// Backdrops fill the view behind the level: no see-through pixels, clouds included.
TEST_F(ContentProject, BackdropsAreOpaque)
{
    ASSERT_TRUE(s_loaded);
    int backdrops = 0;
    for (const auto& [name, rect] : s_sections) {
        if (name.rfind("Back.", 0) != 0) continue;
        int opaque = 0;
        CheckSection(name, -1, -1, &opaque);
        EXPECT_EQ(opaque, rect.w * rect.h) << name;
        ++backdrops;
    }
    EXPECT_GE(backdrops, 2);
}

// Every section and animation the game names, at the size the game draws it.
TEST_F(ContentProject, EveryNamedSectionAndAnimation)
{
    ASSERT_TRUE(s_loaded);
    for (const WantedAsset& wanted : WantedAssets()) {
        if (wanted.kind == Kind::Section) CheckSection(wanted.name, wanted.w, wanted.h);
        if (wanted.kind == Kind::Animation) CheckAnimation(wanted.name, wanted.minFrames);
    }
    // The ninja walks on four different frames.
    const auto& walk = s_animations["Ninja.Walk"];
    ASSERT_EQ(walk.size(), 4u);
    EXPECT_EQ(s_sections[walk[0]].w, 16);
}

TEST_F(ContentProject, FontsAreSixteenBySixteenCellSquaresWithEveryPrintableLetter)
{
    ASSERT_TRUE(s_loaded);
    for (const WantedAsset& wanted : WantedAssets()) {
        if (wanted.kind != Kind::Font) continue;
        const std::string& name = wanted.name;
        auto it = s_fontFiles.find(name);
        ASSERT_NE(it, s_fontFiles.end()) << name;
        ImageData* image = Image(it->second);
        ASSERT_NE(image, nullptr) << it->second;
        ASSERT_EQ(image->Width(), 256);
        ASSERT_EQ(image->Height(), 256);
        for (int code = 33; code < 127; ++code) {
            bool ink = false;
            for (int y = 0; y < 16 && !ink; ++y)
                for (int x = 0; x < 16 && !ink; ++x) ink = (image->GetPixel((code % 16) * 16 + x, (code / 16) * 16 + y) & 0xFFFFFF) != 0;
            EXPECT_TRUE(ink) << name << " has no letter for code " << code;
        }
        // The space cell stays empty: exactly the colour key, alpha included, which is how
        // letter widths are found.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) ASSERT_EQ(image->GetPixel(x, 32 + y), 0xFF000000u) << name;
    }
}

// The GUI font's white letters carry a dark rim above and below every column of ink (but in
// the letter's holes), so the editor's white mode line stays readable over a light sky; the
// rim lies within the letter's own columns, so it widens no letter.
TEST_F(ContentProject, TheGuiFontRimsItsLettersInTheirOwnColumns)
{
    ASSERT_TRUE(s_loaded);
    ASSERT_TRUE(s_fontFiles.count("GUI"));
    ImageData* image = Image(s_fontFiles.at("GUI"));
    ASSERT_NE(image, nullptr);
    for (int code = 33; code < 127; ++code) {
        const int ox = (code % 16) * 16, oy = (code / 16) * 16;
        auto white = [&](int x, int y) { return image->GetPixel(ox + x, oy + y) == 0xFFFFFFFFu; };
        auto rim = [&](int x, int y) {
            const u32 c = image->GetPixel(ox + x, oy + y);
            return c != 0xFF000000u && (c >> 24) != 0 && (c & 0xFFFFFF) < 0x404040;
        };
        int left = 16, right = -1;
        for (int x = 0; x < 16; ++x)
            for (int y = 0; y < 16; ++y)
                if (white(x, y)) left = std::min(left, x), right = std::max(right, x);
        for (int x = 0; x < 16; ++x) {
            int top = -1, bottom = -1;
            for (int y = 0; y < 16; ++y)
                if (white(x, y)) {
                    if (top < 0) top = y;
                    bottom = y;
                }
            if (x < left || x > right) {
                // Beside the letter: no rim, or the letter would be measured wider.
                for (int y = 0; y < 16; ++y) EXPECT_FALSE(rim(x, y)) << char(code) << " column " << x;
                continue;
            }
            if (top < 0) continue;
            // (a hole of the letter, ink on both sides, stays open)
            auto hole = [&](int y) { return x > 0 && x < 15 && white(x - 1, y) && white(x + 1, y); };
            EXPECT_TRUE(top > 0 && (rim(x, top - 1) || hole(top - 1))) << char(code) << " column " << x;
            EXPECT_TRUE(bottom < 15 && (rim(x, bottom + 1) || hole(bottom + 1))) << char(code) << " column " << x;
        }
    }
}

// The HUD's figures (white, in "Numbers") read over a white cloud: every white pixel at the
// edge of a figure touches the dark rim, above, below, in its gaps and holes; the rim stays
// within the figure's own columns, so that no text is measured wider.
TEST_F(ContentProject, TheNumbersFontRimsItsFiguresForAWhiteSky)
{
    ASSERT_TRUE(s_loaded);
    ASSERT_TRUE(s_fontFiles.count("Numbers"));
    ImageData* image = Image(s_fontFiles.at("Numbers"));
    ASSERT_NE(image, nullptr);
    for (const char code : std::string("0123456789/-")) {
        const int ox = (code % 16) * 16, oy = (code / 16) * 16;
        auto at = [&](int x, int y) { return image->GetPixel(ox + x, oy + y); };
        auto white = [&](int x, int y) { return x >= 0 && y >= 0 && x < 16 && y < 16 && at(x, y) == 0xFFFFFFFFu; };
        auto rim = [&](int x, int y) {
            if (x < 0 || y < 0 || x >= 16 || y >= 16) return false;
            const u32 c = at(x, y);
            return c != 0xFF000000u && (c >> 24) >= 0x80 && (c & 0xFFFFFF) < 0x404040;
        };
        int left = 16, right = -1;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if (white(x, y)) left = std::min(left, x), right = std::max(right, x);
        ASSERT_LE(left, right) << code;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                if (x < left || x > right) {
                    EXPECT_EQ(at(x, y), 0xFF000000u) << code << " beside the figure at " << x << "," << y;
                    continue;
                }
                if (!white(x, y)) continue;
                for (const auto& [dx, dy] : {std::pair {1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= left && nx <= right && !white(nx, ny)) {
                        EXPECT_TRUE(rim(nx, ny)) << code << " at " << x << "," << y;
                    }
                }
            }
    }
}

TEST_F(ContentProject, WindowIconBesideTheProgram)
{
    std::unique_ptr<ImageData> icon(Kelb::Graphic::FormatBMPInstance().Load((BinDir() / "icon106.bmp").string().c_str()));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->Width(), 32);
    EXPECT_EQ(icon->Height(), 32);
}

// The tool refuses broken sources with a message instead of writing half a project.
TEST(ContentBuildTool, RejectsBrokenSources)
{
    fs::path tool = BinDir() / "contentbuild";
    ASSERT_TRUE(fs::exists(tool));
    fs::path dir = fs::temp_directory_path() / ("contentbuild-test-" + std::to_string(::getpid()));
    fs::create_directories(dir / "fonts");
    fs::create_directories(dir / "sprites");
    for (const char* font : {"glyphs.txt", "small.txt"})
        fs::copy_file(fs::path(ZIZ_CONTENT_DIR) / "fonts" / font, dir / "fonts" / font, fs::copy_options::overwrite_existing);
    const char* broken[] = {
        "color . 00000000\nanim A 100\nframe\n..\n...\n",             // ragged rows
        "color . 00000000\nanim A 100\nframe\n.x\n",                   // colour missing from the legend
        "color . 00000000\nanim A 100\n",                              // animation without frames
        "color . 00000000\nswap B Missing 100 .=.\n",                  // swap from nothing
        "color . zz\n",                                                // bad colour
        "..\n",                                                        // pixels outside a frame
    };
    for (const char* text : broken) {
        std::ofstream(dir / "sprites" / "bad.txt") << text;
        fs::remove(dir / "out" / "nimbel.assetproject");
        std::string cmd = tool.string() + " --source " + dir.string() + " --out " + (dir / "out").string() + " 2>/dev/null";
        int rc = std::system(cmd.c_str());
        EXPECT_NE(rc, 0) << text;
        EXPECT_FALSE(fs::exists(dir / "out" / "nimbel.assetproject")) << text;
    }
    std::ofstream(dir / "fonts" / "glyphs.txt") << "A .###. #...#\n";
    fs::remove(dir / "sprites" / "bad.txt");
    EXPECT_NE(std::system((tool.string() + " --source " + dir.string() + " --out " + (dir / "out").string() + " 2>/dev/null").c_str()), 0);
    fs::remove_all(dir);
}

} // namespace
