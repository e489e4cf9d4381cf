/*
 * Checks what asset accessors return and log when something is missing, and how animation
 * positions move through their frames. One table of calls serves two tests: first with no loader
 * registered, then with a loaded project that lacks the assets asked for. In both, a call must
 * give its empty value, and the test picks the log line that belongs to the situation. The
 * animation tests need no loader, because they build their tables in memory.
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

// One accessor call with the log line expected in either situation, so a new accessor needs a
// single row to be covered by both tests.
struct Case {
    const char* missingLoader; // null: no line
    // Null here too means that nothing may be logged, as for a layered map looked up by name and
    // for the map count.
    const char* notFound;
    std::function<bool()> call; // true when the result is the empty value
};

// The calls hold references to both arguments, so the framework and the accessors must outlive the
// returned list.
std::vector<Case> Cases(TestFramework& fw, XAssetAccessors& app)
{
    // Static because the calls run after this function has returned; an ordinary local would be
    // gone by then.
    static const String n("nope");
    // The texts are compared as they stand, even where the prefix names another accessor: Image
    // and ImageSection log the Texture line when there is no loader. Empty values differ by type.
    // Image and ImageSection give a non-null object of width 0, one shared object per accessor, so
    // callers need no null check. Empty mesh bounds have a minimum above their maximum, and an
    // empty spline still has its flag set to 1.
    return {
        {nullptr, "XFrameApp::Section Section (nope) not found",
         [&] { auto s = XAssetAccessors::Section(n); return !s.Texture && !s.Width && !s.Height && !s.X && !s.Y && !s.Flags; }},
        {"XFrameApp::Texture No AssetLoader found", "XFrameApp::Texture Texture nope not found",
         [&] { return XAssetAccessors::Texture(n) == nullptr; }},
        {"XFrameApp::Texture No AssetLoader found", "XFrameApp::Image Image nope not found",
         [&] { auto* c = XAssetAccessors::Image(n); return c && c->Width() == 0 && c == XAssetAccessors::Image(n); }},
        {"XFrameApp::Texture No AssetLoader found", "XFrameApp::ImageSection ImageSection nope not found",
         [&] { auto* c = XAssetAccessors::ImageSection(n); return c && c->Width() == 0 && c != XAssetAccessors::Image(n); }},
        {"XFrameApp2d::AnimationPos Missing AssetLoader Service", "XFrameApp2d::AnimationPos Animation nope not found",
         [&] { auto p = XFrameApp2d::AnimationPos(n); return p.animation == 0 && p.frame == 0 && p.time == 0.0f; }},
        {"XFrameApp::Animation Missing AssetLoader Service", "XFrameApp::Animation Animation nope not found",
         [&] { auto a = XAssetAccessors::Animation(n); return a.flag == 0 && a.frames.empty(); }},
        {"XFrameApp::Font No AssetLoader found", "XFrameApp::Font Font nope not found",
         [&] { return XAssetAccessors::Font(n) == nullptr; }},
        {"XFrameApp::Sound No AssetLoader found", "XFrameApp::Sound Sound nope not found",
         [&] { return XAssetAccessors::Sound(n) == 0; }},
        {"XFrameApp::Mesh No AssetLoader found", "XFrameApp::Mesh Mesh nope not found",
         [&] { return XAssetAccessors::Mesh(n) == 0; }},
        {"XFrameApp::VertexBuffer No AssetLoader found", "XFrameApp::VertexBuffer VertexBuffer nope not found",
         [&] { return XAssetAccessors::VertexBuffer(n) == 0; }},
        {"XFrameApp::MeshBounds No AssetLoader found", "XFrameApp::MeshBounds MeshBounds nope not found",
         [&] { auto b = XAssetAccessors::MeshBounds(n); return b.GetMin().x > b.GetMax().x && !b.CornersValid(); }},
        {"XFrameApp::Spline No AssetLoader found", "XFrameApp::Spline Spline nope not found",
         [&] { auto s = XAssetAccessors::Spline(n); return s.points.empty() && s.extra.empty() && s.splineFlag == 1; }},
        {"XFrameApp::TilesetCount Missing AssetLoader Service", "XFrameApp::TilesetCount Tileset nope not found",
         [&] { return XAssetAccessors::TilesetCount(n) == 0; }},
        {"XFrameApp::Tile Missing AssetLoader Service", "XFrameApp::Tile Tileset nope not found",
         [&] { return app.Tile(n, 0).Width == 0; }},
        {"XFrameApp::TileFlags Missing AssetLoader Service", "XFrameApp::TileFlags Tile 4 not found",
         [&] { return XAssetAccessors::TileFlags(n, 4) == 0; }},
        {"XFrameApp::TileName Missing AssetLoader Service", "XFrameApp::TileName Tileset nope not found",
         [&] { return XAssetAccessors::TileName(n, 0).Length() == 0; }},
        {"Framework::ScriptFile Missing AssetLoader Service", "Framework::ScriptFile Script nope not found",
         [&] { return fw.ScriptFile(n).Length() == 0 && fw.ScriptText(n).Length() == 0; }},
        {"Framework::ParameterList Missing AssetLoader Service", "Framework::ParameterList ValueList nope not found",
         [&] { return fw.ParameterList(n, String("k")).Length() == 0; }},
        {"Framework::ParameterList Missing AssetLoader Service", "Framework::ParameterList ValueList nope not found",
         [&] { return fw.ParameterList(n, 0).Length() == 0; }},
        {"Framework::ParameterListCount Missing AssetLoader Service",
         "Framework::ParameterListCount ValueList nope not found", [&] { return fw.ParameterListCount(n) == 0; }},
        {"Framework::ValueList Missing AssetLoader Service", "Framework::ValueList ValueList nope not found",
         [&] { return fw.ValueList(n, 0).Length() == 0; }},
        {"Framework::ValueList Missing AssetLoader Service", "Framework::ValueList ValueList nope not found",
         [&] { return fw.ValueListInt(n, 0) == 0; }},
        {"Framework::ValueTableCount Missing AssetLoader Service", "Framework::ValueTableCount ValueList nope not found",
         [&] { return fw.ValueTableCount(n) == 0; }},
        {"Framework::LayeredMapFile Missing AssetLoader Service", "Framework::LayeredMapFile Map not found",
         [&] { return fw.LayeredMapFile(3).Length() == 0; }},
        {"Framework::LayeredMapFile Missing AssetLoader Service", "Framework::LayeredMapFile Map not found",
         [&] { return fw.LayeredMapName(-1).Length() == 0; }},
        {"Framework::LayeredMapFile Missing AssetLoader Service", nullptr,
         [&] { return fw.LayeredMapFile(n).Length() == 0; }},
        {"Framework::LayeredMapCount Missing AssetLoader Service", nullptr, [&] { return fw.LayeredMapCount() == 0; }},
    };
}

// Runs the case and checks it logged exactly the expected line (or none).
void Check(const Case& c, const char* line, size_t index)
{
    // Must exist before the call, so that the call's log lines end up in it.
    Kelb::LogCapture capture;
    EXPECT_TRUE(c.call()) << "case " << index;
    if (!line) {
        // The first line is read only if the check fails, and then the list has at least one
        // entry.
        EXPECT_TRUE(capture.Lines().empty()) << "case " << index << ": " << capture.Lines()[0];
        return;
    }
    EXPECT_TRUE(Logged(capture, line)) << "case " << index << " wants " << line;
}

TEST(AssetAccessorFailures, MissingLoader)
{
    // The service registry is shared by the whole process. A test that created assets and didn't
    // release them would leave the loader registered and stop this test here.
    ASSERT_EQ(Kelb::Service::Environment::Instance()->Service("AssetLoader"), nullptr);
    TestFramework fw;
    // Receives a pointer to the framework's animation table, so it is declared after the framework
    // and destroyed before it.
    XAssetAccessors app(&fw.Animations());
    const auto cases = Cases(fw, app);
    for (size_t i = 0; i < cases.size(); ++i) {
        Check(cases[i], cases[i].missingLoader, i);
    }
}

TEST(AssetAccessorFailures, MissingAssets)
{
    AssetProject project;
    // The tileset has two tiles whose sections, A and B, are not in the project. That allows a bad
    // tile index and a missing section to be told apart below.
    auto* tiles = AssetProject::Asset(project.Group("Tileset"), "Two");
    AssetProject::Asset(tiles, "", {{"Section", "A"}}, "Tile");
    AssetProject::Asset(tiles, "", {{"Section", "B"}}, "Tile");
    // Back-end asset types get no objects from the builder.
    AssetProject::Asset(project.Group("Font"), "nope", {{"File", "f.fnt"}});
    AssetProject::Asset(project.Group("Sound"), "nope", {{"File", "s.wav"}});
    // The loader has to know the project before CreateAssets can build objects from it.
    ASSERT_TRUE(XAssetLoader::Instance()->LoadAssets(project.Save().c_str()));
    TestFramework fw;
    ASSERT_TRUE(fw.CreateAssets());
    XAssetAccessors app(&fw.Animations());
    const auto cases = Cases(fw, app);
    for (size_t i = 0; i < cases.size(); ++i) {
        Check(cases[i], cases[i].notFound, i);
    }
    {
        Kelb::LogCapture capture;
        // Valid indices are 0 and 1, so 2 is the first one past the end.
        EXPECT_EQ(app.Tile("Two", 2).Width, 0);
        EXPECT_TRUE(Logged(capture, "XFrameApp::Tile Tile 2 not found"));
        capture.Clear();
        // With the tileset present, a bad index gives 0 flags without a log line. Tile, by
        // contrast, logs the same mistake.
        EXPECT_EQ(XAssetAccessors::TileFlags("Two", -1), 0u);
        EXPECT_EQ(XAssetAccessors::TileFlags("Two", 2), 0u);
        EXPECT_TRUE(capture.Lines().empty());
        // A tile whose section is missing: the section accessor's line.
        EXPECT_EQ(app.Tile("Two", 1).Width, 0);
        EXPECT_TRUE(Logged(capture, "XFrameApp::Section Section (B) not found"));
    }
    // Takes the loader out of the service registry again, which MissingLoader relies on if it runs
    // later.
    fw.ReleaseAssets();
}

using Kelb::Gamebase::AnimationTable;

// Builds one animation per inner list. Its frames are named by index, f0, f1 and so on, so a
// returned name shows which frame was reached. An empty list gives an animation without frames.
AnimationTable Table(std::vector<std::vector<f32>> animations)
{
    AnimationTable table;
    for (auto& lengths : animations) {
        Kelb::Gamebase::tAnimation animation;
        for (size_t i = 0; i < lengths.size(); ++i) {
            animation.frames.push_back({String(("f" + std::to_string(i)).c_str()), lengths[i]});
        }
        table.push_back(animation);
    }
    return table;
}

TEST(AnimationPositions, AdvanceTable)
{
    // Time must go beyond a frame's length to leave it: 90 + 25 = 115 moves to frame 1 with 15
    // left, but 90 + 10 = 100 stays in frame 0. Two frames of 100 repeat after 200, so 250 ends in
    // frame 0 at 50. A negative length holds the animation at that frame with time 0, and a length
    // of zero leaves the position as it was. Start frame 7 of two counts as frame 0, where 40 + 30
    // = 70.
    struct Row {
        std::vector<f32> lengths;
        tAnimationPos start;
        f32 ms;
        u32 frame;
        f32 time;
        // Null marks rows with no exact result to compare, where the advance merely has to finish
        // on a valid frame.
        const char* name;
    } rows[] = {
        {{100, 100, 100}, {0, 0, 90}, 25, 1, 15, "f1"},
        {{100, 100, 100}, {0, 0, 90}, 10, 0, 100, "f0"},
        {{100, 100, 100}, {0, 0, 0}, 250, 2, 50, "f2"},
        {{100, 100}, {0, 0, 0}, 250, 0, 50, "f0"},
        {{100, -1, 100}, {0, 0, 0}, 250, 1, 0, "f1"},
        {{100, 0, 100}, {0, 1, 5}, 1000, 1, 5, "f1"},
        {{-1}, {0, 0, 0}, 1e9f, 0, 0, "f0"},
        {{100, 100}, {0, 7, 40}, 30, 0, 70, "f0"},
        {{100, 100}, {0, 0, 0}, 0, 0, 0, "f0"},
        {{100, -5, 100}, {0, 0, 0}, 150, 1, 0, "f1"},
        // Many cycles at once end where a single step would.
        {{100, 100, 100}, {0, 1, 20}, 3000 + 130, 2, 50, "f2"},
        // Tiny frames cannot make the advance endless.
        {{1e-30f, 1e-30f}, {0, 0, 0}, 1e9f, 0, 0, nullptr},
        {{1e-6f}, {0, 0, 0}, 3.4e38f, 0, 0, nullptr},
    };
    for (const Row& row : rows) {
        // A table with one animation, so the animation index in the start positions is 0.
        const AnimationTable table = Table({row.lengths});
        tAnimationPos pos = row.start;
        const String name = XFrameApp2d::AdvanceAnimationPos(table, pos, row.ms);
        if (!row.name) {
            EXPECT_LT(pos.frame, row.lengths.size());
            continue;
        }
        EXPECT_EQ(name, String(row.name)) << row.ms;
        EXPECT_EQ(pos.frame, row.frame) << row.ms;
        EXPECT_NEAR(pos.time, row.time, 0.01f) << row.ms;
    }
}

TEST(AnimationPositions, OutOfRangeAndFrameLookup)
{
    // Animation 0 has two frames and animation 1 has none, which gives two different ways to have
    // nothing to show.
    const AnimationTable table = Table({{100, 100}, {}});
    tAnimationPos pos{5, 0, 3};
    EXPECT_EQ(XFrameApp2d::AdvanceAnimationPos(table, pos, 10), String(""));
    // A position naming an unknown animation comes back unchanged, not reset to the start.
    EXPECT_EQ(pos.animation, 5u);
    EXPECT_FLOAT_EQ(pos.time, 3.0f);
    pos = {1, 0, 0};
    EXPECT_EQ(XFrameApp2d::AdvanceAnimationPos(table, pos, 10), String(""));
    EXPECT_EQ(XFrameApp2d::AnimationPosFrame(table, {0, 1, 0}), String("f1"));
    // A frame past the end falls back to the first frame's name; without frames or without the
    // animation the name is empty.
    EXPECT_EQ(XFrameApp2d::AnimationPosFrame(table, {0, 9, 0}), String("f0"));
    EXPECT_EQ(XFrameApp2d::AnimationPosFrame(table, {1, 0, 0}), String(""));
    EXPECT_EQ(XFrameApp2d::AnimationPosFrame(table, {2, 0, 0}), String(""));
    XFrameApp2d app(&table);
    tAnimationPos member{0, 0, 0};
    // 150 passes the first 100 and leaves 50 in frame 1. The position is updated in place, so the
    // lookup after it sees the same frame.
    EXPECT_EQ(app.AdvanceAnimationPos(member, 150), String("f1"));
    EXPECT_EQ(app.AnimationPosFrame(member), String("f1"));
    // Without a table the member call returns an empty name even for a position that was valid
    // before.
    XFrameApp2d none;
    EXPECT_EQ(none.AdvanceAnimationPos(member, 10), String(""));
}

} // namespace
