/*
 * Builds asset projects as XML in memory, saves them to files and loads them through the asset
 * loader, then asks the loader for counts, names, attributes, elements and attached objects. The
 * loader is a shared instance, so what one test loads stays until ReleaseAll runs, and the fixture
 * does that after each of its tests. Later tests cover nested and repeated entries, failed loads
 * and the cost of position lookups. The last two need no loader: they check the mapping from type
 * names to numbers and the by-name access to asset objects.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "AssetProject.h"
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

IAssetLoader* Loader()
{
    return XAssetLoader::Instance();
}

// AssetName and PositionSteps are reached through the concrete class here. The downcast is valid
// only while Instance() hands out an XAssetLoader.
XAssetLoader* ConcreteLoader()
{
    return static_cast<XAssetLoader*>(XAssetLoader::Instance());
}

// The destructor body runs before the project member is destroyed, so the loader is emptied first.
// Without the release, assets would leak into the next test and change its counts.
struct AssetLoaderTest : ::testing::Test {
    ~AssetLoaderTest() override { Loader()->ReleaseAll(); }
    AssetProject project;
};

TEST_F(AssetLoaderTest, PositionsFollowNameOrderAndTypesMatchExactly)
{
    // Names are added as b, a, B but sort by byte value: B is 0x42, a is 0x61 and b is 0x62, which
    // gives positions 2, 1 and 0 in order of creation.
    auto* images = project.Group("Image");
    AssetProject::Asset(images, "b", {{"File", "b.bmp"}});
    AssetProject::Asset(images, "a", {{"File", "a.bmp"}});
    AssetProject::Asset(images, "B", {{"File", "upper.bmp"}});
    // The group type is compared with its letter case, so this asset must not raise the image
    // count to 4.
    AssetProject::Asset(project.Group("image"), "ignored");
    AssetProject::Asset(project.Group("Layered Map"), "map", {{"DataFile", "data\\m"}});
    // An element that is not an AssetGroup contributes nothing, even with a named Asset child.
    project.project->CreateChild("Other")->CreateChild("Asset")->SetAttribute("Name", "x");
    ASSERT_TRUE(Loader()->LoadAssets(project.Save().c_str()));

    ASSERT_EQ(Loader()->AssetCount(kAssetImage), 3);
    // Unsigned byte order: upper case first.
    EXPECT_STREQ(ConcreteLoader()->AssetName(kAssetImage, 0), "B");
    EXPECT_STREQ(ConcreteLoader()->AssetName(kAssetImage, 1), "a");
    EXPECT_STREQ(ConcreteLoader()->AssetName(kAssetImage, 2), "b");
    // Position 3 is one past the end. Bad positions, missing attributes and types without assets
    // give an empty string rather than null, so the result can be compared without a check.
    EXPECT_STREQ(ConcreteLoader()->AssetName(kAssetImage, 3), "");
    EXPECT_STREQ(Loader()->Attribute(kAssetImage, 1, "File"), "a.bmp");
    EXPECT_STREQ(Loader()->Attribute(kAssetImage, 1, "Missing"), "");
    EXPECT_STREQ(Loader()->Attribute(kAssetImage, 9, "File"), "");
    EXPECT_STREQ(Loader()->Attribute(kAssetScript, 0, "File"), "");
    EXPECT_EQ(Loader()->AssetCount(kAssetLayeredMap), 1);
    EXPECT_EQ(Loader()->AssetCount(kAssetScript), 0);
    EXPECT_EQ(Loader()->AssetCount(0), 0);

    // Index -1 stands for the group element itself, whose children are the assets; 0 and up select
    // assets in name order. Everything else is null, as is -1 for a type that had no group.
    ASSERT_NE(Loader()->Element(kAssetImage, -1), nullptr);
    EXPECT_EQ(Loader()->Element(kAssetImage, -1)->Attribute("Type"), String("Image"));
    EXPECT_EQ(Loader()->Element(kAssetImage, -1)->ChildCount(), 3u);
    EXPECT_EQ(Loader()->Element(kAssetImage, 2)->Attribute("File"), String("b.bmp"));
    EXPECT_EQ(Loader()->Element(kAssetImage, 3), nullptr);
    EXPECT_EQ(Loader()->Element(kAssetImage, -2), nullptr);
    EXPECT_EQ(Loader()->Element(kAssetScript, -1), nullptr);

    XAssetScript object;
    // Only the first call names an existing position. The other two, one past the end and one for
    // a type with no assets, must be dropped without effect.
    Loader()->SetAsset(kAssetImage, 1, &object);
    Loader()->SetAsset(kAssetImage, 3, &object);
    Loader()->SetAsset(kAssetScript, 0, &object);
    EXPECT_EQ(Loader()->AssetAt(kAssetImage, 1), &object);
    EXPECT_EQ(Loader()->AssetByName(kAssetImage, "a"), &object);
    // Lookup by name respects letter case, so A finds nothing. The name b exists but no object was
    // attached to it, which also gives null.
    EXPECT_EQ(Loader()->AssetByName(kAssetImage, "A"), nullptr);
    EXPECT_EQ(Loader()->AssetByName(kAssetImage, "b"), nullptr);
    EXPECT_EQ(Loader()->AssetAt(kAssetImage, u32(-1)), nullptr);
    EXPECT_EQ(Loader()->AssetAt(kAssetImage, 3), nullptr);

    // The object is on the stack and still attached at position 1, so the release has to happen
    // inside this test. It reports that one asset by name and clears the table; positions without
    // an object add no log line.
    Kelb::LogCapture capture;
    Loader()->ReleaseAll();
    EXPECT_TRUE(Logged(capture, "Asset a is still allocated!"));
    EXPECT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(Loader()->AssetCount(kAssetImage), 0);
}

TEST_F(AssetLoaderTest, NestedProjectDuplicatesAndSecondFiles)
{
    // The AssetProject element is one level below the root, so the loader has to search for it.
    XML outer;
    auto* wrapper = outer.CreateElement("Wrapper");
    auto* nested = wrapper->CreateChild("AssetProject");
    auto* group = nested->CreateChild("AssetGroup");
    group->SetAttribute("Type", "Script");
    AssetProject::Asset(group, "main", {{"File", "first.lua"}});
    AssetProject::Asset(group, "main", {{"File", "second.lua"}});
    const std::string path = project.Path("nested.assetproject");
    ASSERT_TRUE(outer.Save(path.c_str()));

    Kelb::LogCapture capture;
    ASSERT_TRUE(Loader()->LoadAssets(path.c_str()));
    EXPECT_EQ(Loader()->AssetCount(kAssetScript), 1);
    EXPECT_STREQ(Loader()->Attribute(kAssetScript, 0, "File"), "second.lua");
    ASSERT_EQ(capture.Lines().size(), 1u);
    // The text between these two fragments is left unchecked. Type 14 is Script, as in the name
    // table further down.
    EXPECT_NE(capture.Lines()[0].find("Asset Info was already allocated! ("), std::string::npos);
    EXPECT_NE(capture.Lines()[0].find(", type 14) for main"), std::string::npos);

    // A second file adds to the first.
    AssetProject::Asset(project.Group("Script"), "other", {{"File", "o.lua"}});
    ASSERT_TRUE(Loader()->LoadAssets(project.Save().c_str()));
    // Two names are held now, main and other. The child count below is also 2 for a different
    // reason: it counts both main elements of the first file, while the second file's group would
    // give 1.
    EXPECT_EQ(Loader()->AssetCount(kAssetScript), 2);
    // The first group met stays the type's group element.
    EXPECT_EQ(Loader()->Element(kAssetScript, -1)->ChildCount(), 2u);
}

TEST_F(AssetLoaderTest, FailuresKeepWhatWasLoaded)
{
    AssetProject::Asset(project.Group("Script"), "s", {{"File", "s.lua"}});
    ASSERT_TRUE(Loader()->LoadAssets(project.Save().c_str()));

    // An empty or null path counts as success with nothing to load, unlike a path whose file does
    // not exist.
    EXPECT_TRUE(Loader()->LoadAssets(""));
    EXPECT_TRUE(Loader()->LoadAssets(nullptr));

    Kelb::LogCapture capture;
    const std::string missing = project.Path("missing.assetproject");
    EXPECT_FALSE(Loader()->LoadAssets(missing.c_str()));
    EXPECT_TRUE(Logged(capture, "Failed to LoadAssets from file " + missing));

    // Well-formed XML with a usable group still fails when no AssetProject element encloses it.
    XML other;
    other.CreateElement("NoProject")->CreateChild("AssetGroup")->SetAttribute("Type", "Script");
    const std::string noProject = project.Path("none.xml");
    ASSERT_TRUE(other.Save(noProject.c_str()));
    EXPECT_FALSE(Loader()->LoadAssets(noProject.c_str()));

    const std::string broken = project.Path("broken.xml");
    FILE* f = fopen(broken.c_str(), "wb");
    // The text stops inside a tag, so it is written by hand. Had the asset x been taken from it,
    // the count below would be 2.
    fputs("<AssetProject><AssetGroup Type=\"Script\"><A Name=\"x\"", f);
    fclose(f);
    EXPECT_FALSE(Loader()->LoadAssets(broken.c_str()));
    EXPECT_EQ(Loader()->AssetCount(kAssetScript), 1);
}

// Building, reading and releasing a large project steps over each asset of the position
// index a bounded number of times, not once per position asked.
TEST_F(AssetLoaderTest, PositionsCostOneWalkPerLoad)
{
    constexpr int kCount = 5000;
    auto* scripts = project.Group("Script");
    auto* maps = project.Group("Layered Map");
    for (int i = 0; i < kCount; ++i) {
        const std::string name = "a" + std::to_string(i);
        AssetProject::Asset(scripts, name.c_str(), {{"File", name + ".lua"}});
        AssetProject::Asset(maps, name.c_str(), {{"DataFile", "data\\" + name}});
    }
    ASSERT_TRUE(Loader()->LoadAssets(project.Save().c_str()));
    TestFramework fw;
    // The counter is read after the load, so only the steps taken by the calls below are measured.
    const u64 before = ConcreteLoader()->PositionSteps();
    ASSERT_TRUE(fw.CreateAssets());
    EXPECT_EQ(fw.LayeredMapFile(String("a4999")), String("data\\a4999"));
    // Byte order, not numeric order, decides the last position: a999 sorts after a4999 because 9
    // is greater than 4. Likewise a1 follows a0 directly.
    EXPECT_EQ(fw.LayeredMapName(kCount - 1), String("a999"));
    EXPECT_EQ(fw.ScriptFile(String("a17")), String("a17.lua"));
    EXPECT_STREQ(ConcreteLoader()->AssetName(kAssetScript, 1), "a1");
    fw.ReleaseAssets();
    // Two groups of 5000 assets allow 10000 steps, one per asset. A walk from the start for each
    // position would take millions.
    EXPECT_LE(ConcreteLoader()->PositionSteps() - before, u64(2 * kCount));

    // A second file that adds names makes the index again; one that only replaces does not.
    AssetProject more;
    AssetProject::Asset(more.Group("Script"), "a0", {{"File", "again.lua"}});
    AssetProject::Asset(more.Group("Script"), "Z", {{"File", "z.lua"}});
    ASSERT_TRUE(Loader()->LoadAssets(project.Save().c_str()));
    ASSERT_TRUE(Loader()->LoadAssets(more.Save().c_str()));
    // Z is 0x5A and sorts before every lower-case name, which pushes a0 to position 1. Since a0
    // only replaces an entry, the total grows by one, to 5001.
    EXPECT_STREQ(Loader()->Attribute(kAssetScript, 0, "File"), "z.lua");
    EXPECT_STREQ(Loader()->Attribute(kAssetScript, 1, "File"), "again.lua");
    EXPECT_EQ(Loader()->AssetCount(kAssetScript), kCount + 1);
}

// With nothing loaded before, an empty path still succeeds and leaves no group element behind.
TEST_F(AssetLoaderTest, EmptyLoaderAfterEmptyPath)
{
    EXPECT_TRUE(Loader()->LoadAssets(""));
    EXPECT_EQ(Loader()->AssetCount(kAssetImage), 0);
    EXPECT_EQ(Loader()->Element(kAssetImage, -1), nullptr);
}

TEST(AssetTypes, NamesAreExact)
{
    const char* names[] = {"Image",    "ImageSection", "Animation", "Sound",       "Font",
                           "Textbase", "Mesh",         "Spline",    "GUIComponent", "Tileset",
                           "Layered Map", "ParameterTable", "ValueTable", "Script"};
    // A type number is the table position plus one, so Image is 1 and Script is 14. The order of
    // the names matters, and 0 is left to mean an unknown name.
    for (int i = 0; i < 14; ++i) {
        EXPECT_EQ(AssetTypeFromName(names[i]), i + 1) << names[i];
    }
    EXPECT_EQ(AssetTypeFromName("LayeredMap"), 0);
    EXPECT_EQ(AssetTypeFromName("script"), 0);
    EXPECT_EQ(AssetTypeFromName(""), 0);
}

TEST(AssetInterface, NamesIgnoreLetterCase)
{
    XAssetImageSection section;
    // The result is the address of the member itself, so a caller can write through it.
    EXPECT_EQ(section.Interface("sEcTiOn"), &section.section);
    EXPECT_EQ(section.Interface("Sections"), nullptr);
    EXPECT_EQ(section.Interface(nullptr), nullptr);
    XAssetAnimation animation;
    animation.animationId = 7;
    EXPECT_EQ(animation.Interface("animation"), &animation.animation);
    // The id is carried in the pointer value instead of being pointed to: 7 comes back as the
    // address 7 and must be cast, not dereferenced.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(animation.Interface("ANIMATIONID")), 7);
    XAssetImage image;
    EXPECT_EQ(image.Interface("Texture"), nullptr);
    XAssetTileset tiles;
    tiles.AddSectionTile("t", 3);
    // The return value does not tell whether anything was cleared: the tile set returns false and
    // is emptied, while the layered map returns true and keeps its name.
    EXPECT_FALSE(tiles.Clear());
    EXPECT_TRUE(tiles.tiles.empty());
    XAssetLayeredMap map;
    map.name = "m";
    EXPECT_TRUE(map.Clear());
    EXPECT_EQ(map.name, String("m"));
    XAssetValueTable table;
    // Writing at index 2 grows an empty table to three values and fills the gap at 0 and 1 with
    // empty strings.
    table.Set(2, "c");
    ASSERT_EQ(table.values.size(), 3u);
    EXPECT_EQ(table.values[0], String(""));
    EXPECT_EQ(table.values[2], String("c"));
}

} // namespace
