/*
 * Builds asset objects from a small project written to disk, then checks the objects, the
 * accessors that read them and their release. The fixture writes images, a script and the project
 * file, loads them through the process-wide loader and has the framework create the objects. The
 * order is fixed: write the files, load the project, create the assets, and release at the end.
 * Many entries are deliberately odd, such as wrong tag case, duplicate keys or sections outside
 * their image, and the tests state how each kind is treated.
 */
#include <gtest/gtest.h>

#include <string>

#include "AssetProject.h"
#include "foundation/Convert.h"
#include "Common/Grafik/ImageFormat.h"
#include "TestFramework.h"
#include "foundation/LogCapture.h"
#include "framework/Asset.h"
#include "framework/AssetAccessors.h"
#include "framework/AssetLoader.h"

using namespace Morvane::Asset;
using Kelb::String;
using testing_fw::AssetProject;
using testing_fw::Logged;
using testing_fw::TestFramework;

namespace {

// The same loader serves all tests in the process, so whatever one test loads stays until it is
// released.
IAssetLoader* Loader()
{
    return XAssetLoader::Instance();
}

// Gives null both when the asset has no object and when the object is of another type, so a null
// check covers both cases.
template <class T>
T* Built(i32 type, const char* name)
{
    return dynamic_cast<T*>(Loader()->AssetByName(type, name));
}

// The game-like project: images with sections, animations, tiles, tables, a spline.
struct AssetBuilderTest : ::testing::Test {
    AssetBuilderTest()
    {
        // Set before any asset is created, because the image entries below give bare file names.
        fw.Storage().SetAppFolder(project.folder.c_str());
        EXPECT_TRUE(project.WriteImage("tiles.bmp", 32, 16, Kelb::Graphic::IF_R8G8B8));
        EXPECT_TRUE(project.WriteImage("sprites.tga", 16, 16, Kelb::Graphic::IF_A8R8G8B8));
        // At 4 bits two pixels share a byte, so a view starting at x = 3 would begin in the middle
        // of one.
        EXPECT_TRUE(project.WriteImage("small.bmp", 8, 4, Kelb::Graphic::IF_PALETTED_4));
        EXPECT_TRUE(project.WriteImage("pic.zub", 8, 8, Kelb::Graphic::IF_PALETTED_8));

        auto* images = project.Group("Image");
        AssetProject::Asset(images, "Tiles", {{"File", "tiles.bmp"}, {"AsImage", "1"}});
        AssetProject::Asset(images, "Sprites", {{"File", "sprites.tga"}, {"AsImage", "1"}});
        AssetProject::Asset(images, "Small", {{"File", "small.bmp"}, {"AsImage", "1"}});
        AssetProject::Asset(images, "Pic", {{"File", "pic.zub"}, {"AsImage", "1"}});
        // The file is never written. The image still gets an object, but one with width 0.
        AssetProject::Asset(images, "Gone", {{"File", "missing.bmp"}, {"AsImage", "1"}});
        // An image gets an object only with AsImage set to 1; a value of 0 and a missing attribute
        // both leave it without one.
        AssetProject::Asset(images, "Plain", {{"File", "tiles.bmp"}, {"AsImage", "0"}});
        AssetProject::Asset(images, "NoFlag", {{"File", "tiles.bmp"}});

        auto* sections = project.Group("ImageSection");
        // Attributes are text in the project file, so the numbers are converted here and parsed
        // again when the sections are built.
        auto section = [&](const char* name, const char* image, int x, int y, int w, int h) {
            AssetProject::Asset(sections, name,
                                {{"Image", image}, {"X", std::to_string(x)}, {"Y", std::to_string(y)},
                                 {"W", std::to_string(w)}, {"H", std::to_string(h)}});
        };
        section("Tile.1", "Tiles", 0, 0, 16, 16);
        section("Tile.2", "Tiles", 16, 0, 16, 16);
        section("Walk.1", "Sprites", 0, 0, 8, 8);
        section("Walk.2", "Sprites", 8, 8, 8, 8);
        section("SmallPart", "Small", 3, 1, 4, 2);
        section("PicPart", "Pic", 1, 2, 3, 4);
        // The next four don't fit the 32x16 image: 20 + 16 = 36 is past its right edge, -1 is left
        // of it, and a width of 0 covers nothing. In Huge, 2147483000 + 2000 exceeds the 32-bit
        // maximum of 2147483647, so a bounds check that simply adds the two would wrap round and
        // accept it.
        section("Overhang", "Tiles", 20, 0, 16, 16);
        section("Negative", "Tiles", -1, 0, 4, 4);
        section("Empty", "Tiles", 0, 0, 0, 4);
        section("Huge", "Tiles", 2147483000, 0, 2000, 4);
        // The last four fit by size but name an image without an object, without pixels or without
        // any entry.
        section("OfPlain", "Plain", 0, 0, 4, 4);
        section("OfNoFlag", "NoFlag", 0, 0, 4, 4);
        section("OfGone", "Gone", 0, 0, 4, 4);
        section("OfNothing", "Nothing", 0, 0, 4, 4);

        auto* animations = project.Group("Animation");
        auto* walk = AssetProject::Asset(animations, "walk");
        AssetProject::Asset(walk, "", {{"Section", "Walk.1"}, {"Length", "100"}}, "Frame");
        // Tag names are matched by exact case, so this entry is ignored and the animation ends up
        // with two frames.
        AssetProject::Asset(walk, "", {{"Section", "Skipped"}, {"Length", "5"}}, "frame");
        AssetProject::Asset(walk, "", {{"Section", "Walk.2"}, {"Length", "50.5"}}, "Frame");
        auto* idle = AssetProject::Asset(animations, "idle");
        AssetProject::Asset(idle, "", {{"Section", "Tile.2"}, {"Length", "-1"}}, "Frame");

        auto* tilesets = project.Group("Tileset");
        auto* set = AssetProject::Asset(tilesets, "World");
        AssetProject::Asset(set, "", {{"Section", "Tile.1"}, {"Type", "3"}}, "Tile");
        // When a tile names both, the animation wins and the section is left empty.
        AssetProject::Asset(set, "", {{"Animation", "walk"}, {"Section", "Tile.2"}, {"Type", "17"}}, "Tile");
        AssetProject::Asset(set, "", {{"Section", "Tile.2"}}, "tile");
        // A type that is not a number gives flags of 0.
        AssetProject::Asset(set, "", {{"Section", "Tile.2"}, {"Type", "x"}}, "Tile");

        auto* parameters = project.Group("ParameterTable");
        auto* list = AssetProject::Asset(parameters, "Params");
        // The repeated key keeps its last value, "2", so the three entries become two. They are
        // ordered by key, which puts alpha at index 0 although it is written second.
        AssetProject::Asset(list, "speed", {{"Value", "1"}}, "P");
        AssetProject::Asset(list, "alpha", {{"Value", "a"}}, "Q");
        AssetProject::Asset(list, "speed", {{"Value", "2"}}, "P");

        auto* values = project.Group("ValueTable");
        auto* table = AssetProject::Asset(values, "Values");
        // All three children count as values whatever their tag, and they keep their order in the
        // file.
        table->CreateChild("V", "zero");
        table->CreateChild("V", "41");
        table->CreateChild("W", "two");

        AssetProject::Asset(project.Group("Script"), "Main", {{"File", project.Path("main.lua")}});
        AssetProject::Asset(project.Group("Script"), "NoFile");
        auto* maps = project.Group("Layered Map");
        // Written in reverse to show that map indices follow the names: index 0 is A.
        AssetProject::Asset(maps, "B", {{"DataFile", "data\\b"}});
        AssetProject::Asset(maps, "A", {{"DataFile", "data\\a"}});

        auto* splines = project.Group("Spline");
        auto* path = AssetProject::Asset(splines, "Path", {}, "Spline");
        // The first point has control 1 exactly on its position, so there is no direction to align
        // control 2 with.
        AssetProject::Asset(path, "", {{"X", "10"}, {"Y", "0"}, {"ControlX1", "10"}, {"ControlY1", "0"},
                                       {"ControlX2", "13"}, {"ControlY2", "4"}}, "Point");
        AssetProject::Asset(path, "", {{"X", "0"}, {"Y", "0"}, {"ControlX1", "-2"}, {"ControlY1", "0"},
                                       {"ControlX2", "0"}, {"ControlY2", "3"}}, "Point");
        // The root tag differs from Spline, so the object exists but has no points.
        AssetProject::Asset(splines, "NotASpline", {}, "Curve");

        // Binary mode keeps the newline a single byte on Windows too, so the script text can be
        // compared exactly.
        FILE* f = fopen(project.Path("main.lua").c_str(), "wb");
        fputs("print('hi')\n", f);
        fclose(f);

        // These are EXPECT checks because the ASSERT macros return from the function, which a
        // constructor doesn't allow.
        EXPECT_TRUE(Loader()->LoadAssets(project.Save().c_str()));
        EXPECT_TRUE(fw.CreateAssets());
    }
    ~AssetBuilderTest() override
    {
        // The loader outlives the fixture, so it has to be emptied here by hand or the next test
        // would start with these assets.
        fw.ReleaseAssets();
        Loader()->ReleaseAll();
    }

    AssetProject project;
    TestFramework fw;
};

TEST_F(AssetBuilderTest, ImagesAndSectionsViewTheirPixels)
{
    EXPECT_EQ(Kelb::Service::Environment::Instance()->Service("AssetLoader"), Loader());
    auto* tiles = Built<XAssetImage>(kAssetImage, "Tiles");
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->context.Width(), 32);
    // Creating assets fills in the pixels only; no texture is made here.
    EXPECT_EQ(tiles->texture, nullptr);
    EXPECT_EQ(Built<XAssetImage>(kAssetImage, "Plain"), nullptr);
    EXPECT_EQ(Built<XAssetImage>(kAssetImage, "NoFlag"), nullptr);
    auto* gone = Built<XAssetImage>(kAssetImage, "Gone");
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->context.Width(), 0);

    for (const char* name : {"Tile.1", "Tile.2", "Walk.1", "Walk.2", "SmallPart", "PicPart"}) {
        auto* section = Built<XAssetImageSection>(kAssetImageSection, name);
        ASSERT_NE(section, nullptr) << name;
        // The builder leaves the record empty.
        EXPECT_EQ(section->section.Texture, nullptr);
        EXPECT_EQ(section->section.Width, 0);
    }
    for (const char* name : {"Overhang", "Negative", "Empty", "Huge", "OfPlain", "OfNoFlag", "OfGone", "OfNothing"}) {
        EXPECT_EQ(Built<XAssetImageSection>(kAssetImageSection, name), nullptr) << name;
    }

    struct Case {
        const char* section;
        const char* image;
        i32 x, y, w, h;
    } cases[] = {{"Tile.2", "Tiles", 16, 0, 16, 16}, {"Walk.2", "Sprites", 8, 8, 8, 8},
                 {"SmallPart", "Small", 3, 1, 4, 2}, {"PicPart", "Pic", 1, 2, 3, 4}};
    for (const Case& c : cases) {
        auto* image = Built<XAssetImage>(kAssetImage, c.image);
        // The pixel context is a member of the section object, so this pointer is valid until the
        // assets are released.
        auto* view = &Built<XAssetImageSection>(kAssetImageSection, c.section)->context;
        ASSERT_EQ(view->Width(), c.w) << c.section;
        ASSERT_EQ(view->Height(), c.h) << c.section;
        EXPECT_EQ(view->ImageFormat(), image->context.ImageFormat());
        // The view points into the image's pixels and doesn't free them, so the image must live at
        // least as long as its sections.
        EXPECT_EQ(view->OwnsData(), 0);
        for (i32 y = 0; y < c.h; ++y) {
            for (i32 x = 0; x < c.w; ++x) {
                // Section coordinates are shifted by the section's origin: pixel (0, 0) of Walk.2
                // is pixel (8, 8) of Sprites.
                EXPECT_EQ(view->GetPixel(x, y), image->context.GetPixel(c.x + x, c.y + y)) << c.section;
            }
        }
    }
    // The 4-bit image was widened so that its views start on their pixel.
    EXPECT_GE(Built<XAssetImage>(kAssetImage, "Small")->context.BitsPerPixel(), 8u);
}

TEST_F(AssetBuilderTest, SectionsOutsideTheirImageAreLogged)
{
    // The fixture has already built everything once, before any capture existed. Releasing and
    // loading again repeats the messages where they can be read.
    fw.ReleaseAssets();
    Kelb::LogCapture capture;
    ASSERT_TRUE(Loader()->LoadAssets(project.Path("test.assetproject").c_str()));
    ASSERT_TRUE(fw.CreateAssets());
    for (const char* name : {"Overhang", "Negative", "Empty", "Huge"}) {
        bool found = false;
        for (const auto& line : capture.Lines()) {
            // The blank after the name makes sure the whole name is matched and not just the start
            // of a longer one.
            found = found || line.find(std::string("Section ") + name + " ") != std::string::npos;
        }
        EXPECT_TRUE(found) << name;
    }
}

TEST_F(AssetBuilderTest, AnimationsTilesTablesScriptsMapsAndSplines)
{
    // Name order: idle before walk.
    auto* idle = Built<XAssetAnimation>(kAssetAnimation, "idle");
    auto* walk = Built<XAssetAnimation>(kAssetAnimation, "walk");
    ASSERT_TRUE(idle && walk);
    EXPECT_EQ(idle->animationId, 0);
    // The id is the animation's index in the framework's table, where walk is therefore entry 1.
    EXPECT_EQ(walk->animationId, 1);
    ASSERT_EQ(fw.Animations().size(), 2u);
    ASSERT_EQ(walk->animation.frames.size(), 2u);
    EXPECT_EQ(walk->animation.frames[1].section, String("Walk.2"));
    EXPECT_FLOAT_EQ(walk->animation.frames[1].length, 50.5f);
    EXPECT_EQ(fw.Animations()[1].frames.size(), 2u);
    EXPECT_FLOAT_EQ(fw.Animations()[0].frames[0].length, -1.0f);

    auto* world = Built<XAssetTileset>(kAssetTileset, "World");
    ASSERT_NE(world, nullptr);
    // Of the four entries written, the one with the lower-case tag is missing.
    ASSERT_EQ(world->tiles.size(), 3u);
    EXPECT_EQ(world->tiles[0].section, String("Tile.1"));
    EXPECT_EQ(world->tiles[0].flags, 3u);
    EXPECT_EQ(world->tiles[1].animation, String("walk"));
    EXPECT_EQ(world->tiles[1].section, String(""));
    EXPECT_EQ(world->tiles[1].flags, 17u);
    EXPECT_EQ(world->tiles[2].flags, 0u);

    auto* params = Built<XAssetValueList>(kAssetParameterTable, "Params");
    ASSERT_NE(params, nullptr);
    EXPECT_EQ(params->values.size(), 2u);
    EXPECT_EQ(fw.ParameterList("Params", String("speed")), String("2"));
    // Keys are looked up by exact case, and an unknown key or a bad index gives empty text.
    EXPECT_EQ(fw.ParameterList("Params", String("Speed")), String(""));
    EXPECT_EQ(fw.ParameterList("Params", 0), String("a"));
    EXPECT_EQ(fw.ParameterList("Params", 1), String("2"));
    EXPECT_EQ(fw.ParameterList("Params", 2), String(""));
    EXPECT_EQ(fw.ParameterList("Params", -1), String(""));
    EXPECT_EQ(fw.ParameterListCount("Params"), 2);

    EXPECT_EQ(fw.ValueTableCount("Values"), 3);
    EXPECT_EQ(fw.ValueList("Values", 0), String("zero"));
    EXPECT_EQ(fw.ValueList("Values", 2), String("two"));
    EXPECT_EQ(fw.ValueListInt("Values", 1), 41);
    EXPECT_EQ(fw.ValueList("Values", 3), String(""));
    // Past the end the number is whatever empty text converts to. Calling the converter here keeps
    // the two in step.
    EXPECT_EQ(fw.ValueListInt("Values", 3), Kelb::Convert::ToI32(String(""), 10));

    EXPECT_EQ(fw.ScriptText("Main"), String("print('hi')\n"));
    EXPECT_EQ(fw.ScriptFile("NoFile"), String(""));
    // A script entry without a file yields empty text, just like a script that doesn't exist.
    EXPECT_EQ(fw.ScriptText("NoFile"), String(""));

    EXPECT_EQ(fw.LayeredMapCount(), 2);
    EXPECT_EQ(fw.LayeredMapName(0), String("A"));
    EXPECT_EQ(fw.LayeredMapFile(0), String("data\\a"));
    EXPECT_EQ(fw.LayeredMapFile(String("B")), String("data\\b"));
    EXPECT_EQ(fw.LayeredMapFile(String("b")), String(""));

    auto* spline = Built<XAssetSpline>(kAssetSpline, "Path");
    ASSERT_NE(spline, nullptr);
    ASSERT_EQ(spline->spline.points.size(), 2u);
    EXPECT_EQ(spline->spline.splineFlag, 1);
    const tSplinePoint& p0 = spline->spline.points[0];
    // Control 1 on the position: control 2 moves onto the position, then control 1 stays.
    EXPECT_FLOAT_EQ(p0.control2.x, 10.0f);
    EXPECT_FLOAT_EQ(p0.control2.y, 0.0f);
    EXPECT_FLOAT_EQ(p0.control1.x, 10.0f);
    // In the file, control 1 is at (-2, 0), the position at (0, 0) and control 2 at (0, 3).
    // Control 2 is aligned first and lands on (3, 0). Control 1 is then aligned to that new place,
    // so it ends at (2, 0), on the same side. The other order would give different points.
    const tSplinePoint& p1 = spline->spline.points[1];
    // Control 2 keeps its distance 3 on the line from control 1 through the position.
    EXPECT_FLOAT_EQ(p1.control2.x, 3.0f);
    EXPECT_FLOAT_EQ(p1.control2.y, 0.0f);
    // Control 1 keeps its distance 2 along the direction to control 2.
    EXPECT_FLOAT_EQ(p1.control1.x, 2.0f);
    EXPECT_FLOAT_EQ(p1.control1.y, 0.0f);
    EXPECT_EQ(p1.alignControl1, 1);
    auto* other = Built<XAssetSpline>(kAssetSpline, "NotASpline");
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->spline.points.empty());
    EXPECT_EQ(XAssetAccessors::Spline("Path").points.size(), 2u);
}

TEST_F(AssetBuilderTest, SplinePointsInsertBeforeTheirIndex)
{
    XAssetSpline spline;
    tSplinePoint p;
    p.alignControl1 = p.alignControl2 = 0;
    p.position = {1, 0, 0};
    // An index past the end appends, so 5 becomes 0 in an empty spline and 99 becomes 2 when two
    // points exist. The return value is the index actually used. Inserting at 0 pushes the first
    // point back, leaving x positions 2, 1, 2.
    EXPECT_EQ(spline.AddPoint(p, 5), 0u);
    p.position = {2, 0, 0};
    EXPECT_EQ(spline.AddPoint(p, 0), 0u);
    EXPECT_EQ(spline.AddPoint(p, 99), 2u);
    EXPECT_FLOAT_EQ(spline.spline.points[0].position.x, 2.0f);
    EXPECT_FLOAT_EQ(spline.spline.points[1].position.x, 1.0f);
    // A missing node is reported as a failure and not dereferenced.
    EXPECT_FALSE(spline.ReadXML(nullptr));
}

TEST_F(AssetBuilderTest, ReleaseDeletesEveryObjectWithoutLeakReports)
{
    // Starts before the release, so that leak messages written during it are caught.
    Kelb::LogCapture capture;
    fw.ReleaseAssets();
    EXPECT_EQ(Kelb::Service::Environment::Instance()->Service("AssetLoader"), nullptr);
    for (const auto& line : capture.Lines()) {
        EXPECT_EQ(line.find("still allocated"), std::string::npos) << line;
    }
    // The loader object itself can still be used after it has left the service registry; it just
    // holds no images any more.
    EXPECT_EQ(Loader()->AssetCount(kAssetImage), 0);
    // A second release has nothing to do.
    fw.ReleaseAssets();
}

TEST_F(AssetBuilderTest, AccessorsFindTheBuiltAssets)
{
    XAssetAccessors app(&fw.Animations());
    Kelb::LogCapture capture;
    EXPECT_EQ(XAssetAccessors::Image("Tiles")->Width(), 32);
    EXPECT_EQ(XAssetAccessors::ImageSection("Walk.2")->Width(), 8);
    // The image is there but has no texture. That gives null without a log line, unlike an unknown
    // name.
    EXPECT_EQ(XAssetAccessors::Texture("Tiles"), nullptr);
    EXPECT_EQ(XAssetAccessors::Animation("walk").frames.size(), 2u);
    EXPECT_EQ(XAssetAccessors::TilesetCount("World"), 3);
    EXPECT_EQ(XAssetAccessors::TileFlags("World", 1), 17u);
    EXPECT_EQ(XAssetAccessors::TileName("World", 0), String("Tile.1"));
    EXPECT_EQ(XAssetAccessors::TileName("World", 1), String(""));
    // The tileset has three tiles. A bad index gives an empty name, and the capture stays empty.
    EXPECT_EQ(XAssetAccessors::TileName("World", 7), String(""));
    const tAnimationPos pos = XFrameApp2d::AnimationPos("walk");
    EXPECT_EQ(pos.animation, 1u);
    EXPECT_EQ(pos.frame, 0u);
    EXPECT_EQ(app.AnimationPosFrame(pos), String("Walk.1"));
    EXPECT_TRUE(capture.Lines().empty());

    // Animated tiles start from their animation and move with the elapsed time.
    XAssetAccessors::ResetAnimatedTiles();
    auto* world = Built<XAssetTileset>(kAssetTileset, "World");
    // The reset looks up the tile's animation by name and stores its index, 1 for walk.
    EXPECT_EQ(world->tiles[1].position.animation, 1u);
    // The argument is in seconds while frame lengths are in milliseconds: 0.12 is 120, which
    // passes the first frame of 100 and leaves 20 in frame 1.
    app.AdvanceAnimatedTiles(0.12f);
    EXPECT_EQ(world->tiles[1].position.frame, 1u);
    EXPECT_NEAR(world->tiles[1].position.time, 20.0f, 0.01f);
    EXPECT_EQ(XAssetAccessors::TileAnimationPos(world, 1).frame, 1u);
    // Index 3 is one past the last tile; like a null tileset, it gives a position of zeros.
    EXPECT_EQ(XAssetAccessors::TileAnimationPos(world, 3).frame, 0u);
    EXPECT_EQ(XAssetAccessors::TileAnimationPos(nullptr, 0).animation, 0u);
    // The tile's current section exists, so nothing is logged, but its record is still empty and
    // the width is 0.
    EXPECT_EQ(app.Tile("World", 1).Width, 0);
    EXPECT_TRUE(capture.Lines().empty());
}

} // namespace
