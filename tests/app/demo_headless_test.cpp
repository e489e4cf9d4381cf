// The demo program end to end, headless: the renderer "Quenby" and SDL's dummy drivers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "app/DemoLayout.h"
#include "tests/app/DemoProcess.h"

using namespace demotest;

namespace {

constexpr unsigned kWhite = 0xFFFFFFFFu;
constexpr unsigned kBlack = 0xFF000000u;

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A program folder like the real one, without the renderer libraries.
void MakeFolderWithoutRenderers(const fs::path& folder)
{
    fs::create_directories(folder);
    fs::copy_file(BinDir() / "ziz_demo", folder / "ziz_demo");
    for (const char* name : {"ziz-demo.assetproject", "gfx", "Mivvet.so", "Tembrel.so", "Dorrin.so"}) {
        fs::create_symlink(BinDir() / name, folder / name);
    }
}

} // namespace

// One run through everything a user sees: the loading screen, the back ends, the test state,
// a screenshot, the console opened and closed, and the window closed. The next run starts
// with the configuration the first one wrote.
TEST(DemoHeadless, RunsTheTestStateTakesKeysAndEndsCleanly)
{
    TempDir dir;
    RunOptions options = HeadlessOptions(dir, {"-renderer", "Quenby.dll", "-script",
                                               "init:grab=loading.tga,3:F3,4:grab=later.tga,6:F11,10:save=console.tga,"
                                               "12:F11,16:save=closed.tga,18:close"});
    RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("demo: back ends renderer=Quenby.dll input=yes sound=yes music=yes"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("demo: state drawn"), std::string::npos) << run.out;
    const size_t open = run.out.find("demo: console open");
    const size_t closed = run.out.find("demo: console closed");
    EXPECT_NE(open, std::string::npos) << run.out;
    EXPECT_NE(closed, std::string::npos) << run.out;
    EXPECT_LT(open, closed);
    EXPECT_NE(run.out.find("demo: exit"), std::string::npos) << run.out;

    const fs::path work = options.workingDir;
    // "loading..." in white on black, in the middle of the window.
    auto loading = LoadImage(work / "loading.tga");
    ASSERT_TRUE(loading) << run.out;
    EXPECT_GT(CountNear(*loading, 220, 200, 420, 280, kWhite, 40), 20);
    EXPECT_EQ(CountNear(*loading, 0, 0, Demo::kWidth, 200, kBlack, 0), Demo::kWidth * 200);
    EXPECT_EQ(CountNear(*loading, 0, 280, Demo::kWidth, Demo::kHeight, kBlack, 0), Demo::kWidth * 200);
    // It stays while the renderer draws only into memory: nothing repaints the window.
    auto later = LoadImage(work / "later.tga");
    ASSERT_TRUE(later) << run.out;
    int changed = 0;
    for (int y = 0; y < Demo::kHeight; ++y)
        for (int x = 0; x < Demo::kWidth; ++x) changed += later->GetPixel(x, y) != loading->GetPixel(x, y);
    EXPECT_EQ(changed, 0);

    // F3: the renderer's screenshot of the test state.
    auto shot = LoadImage(work / "shot1.tga");
    ASSERT_TRUE(shot) << run.out;
    EXPECT_TRUE(ShowsTestState(*shot, 2));
    EXPECT_FALSE(fs::exists(work / "shot2.tga"));

    // F11: the console's lines over the state; F11 again: gone.
    auto console = LoadImage(work / "console.tga");
    auto after = LoadImage(work / "closed.tga");
    ASSERT_TRUE(console && after) << run.out;
    EXPECT_GT(CountNear(*console, 0, Demo::kFreeBelowY, Demo::kWidth, Demo::kHeight, kWhite, 40), 30);
    EXPECT_EQ(CountNear(*after, 0, Demo::kFreeBelowY, Demo::kWidth, Demo::kHeight, kWhite, 40), 0);
    EXPECT_TRUE(ShowsTestState(*after, 2));

    // Closing the window wrote the engine configuration with the renderer that ran.
    const fs::path config = UserFolder(options.dataHome) / "morvane.cfg";
    ASSERT_TRUE(fs::exists(config));
    EXPECT_NE(ReadFile(config).find("Quenby.dll"), std::string::npos);

    RunOptions again = HeadlessOptions(dir, {"-script", "3:close"});
    RunResult second = RunDemo(again);
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("demo: back ends renderer=Quenby.dll"), std::string::npos) << second.out;
}

// Lines typed into the console: a setting that the configuration keeps, then "quit".
TEST(DemoHeadless, ConsoleLinesSetValuesAndQuit)
{
    TempDir dir;
    RunOptions options = HeadlessOptions(dir, {"-renderer", "Quenby.dll", "-script",
                                               "3:F11,5:text=Music.Volume=40,6:Return,8:text=quit,9:Return"});
    RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("volumes fx=100 music=80"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("demo: exit"), std::string::npos) << run.out;

    RunResult second = RunDemo(HeadlessOptions(dir, {"-script", "2:close"}));
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("volumes fx=100 music=40"), std::string::npos) << second.out;
}

// A setting sent by another program with WM_COPYDATA reaches the registry and the configuration.
TEST(DemoHeadless, SettingSentFromAnotherProgramIsKept)
{
    TempDir dir;
    RunOptions options = HeadlessOptions(dir, {"-renderer", "Quenby.dll", "-script", "300:close"});
    DemoProcess demo(options);
    ASSERT_TRUE(demo.Started());
    ASSERT_TRUE(demo.WaitForLine("demo: state drawn", std::chrono::milliseconds(30000)));
    RunOptions send = options;
    send.program = BinDir() / "sendtext";
    send.arguments = {Demo::kTitle, "[set]Music.Volume=30"};
    send.timeout = std::chrono::milliseconds(20000);
    RunResult sent = RunDemo(send);
    EXPECT_EQ(sent.status, 0) << sent.out << sent.err;
    RunResult run = demo.Finish();
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;

    RunResult second = RunDemo(HeadlessOptions(dir, {"-script", "2:close"}));
    EXPECT_EQ(second.status, 0) << second.out << second.err;
    EXPECT_NE(second.out.find("volumes fx=100 music=30"), std::string::npos) << second.out;
}

// No renderer library anywhere: the setup message (logged, no box to wait on) and exit code 1.
TEST(DemoHeadless, WithoutRendererLibraryAsksForSetupAndExitsWith1)
{
    TempDir dir;
    RunOptions options = HeadlessOptions(dir, {"-echolog"});
    options.program = dir.Path() / "app" / "ziz_demo";
    MakeFolderWithoutRenderers(dir.Path() / "app");
    options.timeout = std::chrono::milliseconds(30000);
    RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.err.find("An error occurred. Please rerun the setup."), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("-no fallback left"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("demo: back ends not loaded"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("demo: state drawn"), std::string::npos) << run.out;
}

// No asset project in the application folder: the run ends with -1 before any window.
TEST(DemoHeadless, WithoutAssetProjectExitsWithMinus1)
{
    TempDir dir;
    fs::create_directories(dir.Path() / "empty");
    RunOptions options = HeadlessOptions(dir, {"-startuppath", (dir.Path() / "empty").string(), "-echolog"});
    options.timeout = std::chrono::milliseconds(30000);
    RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 255) << run.out << run.err;
    EXPECT_NE(run.err.find("ziz-demo.assetproject"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find("demo: back ends"), std::string::npos) << run.out;
    EXPECT_FALSE(fs::exists(UserFolder(options.dataHome) / "morvane.cfg"));
}
