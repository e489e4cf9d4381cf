// The game program end to end, headless: the renderer "Quenby" and SDL's dummy drivers,
// driven by scripted input at a fixed frame time.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/GamePlay.h"

using namespace demotest;

namespace {

// Pixels that differ between two frames of the same size.
int Differ(const Kelb::Graphic::ImageData& a, const Kelb::Graphic::ImageData& b)
{
    int differ = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) differ += a.GetPixel(x, y) != b.GetPixel(x, y);
    return differ;
}

} // namespace

TEST(GameHeadless, PlaysFromTheTitleThroughOptionsDeathAndRetryToTheCreditsAndExits)
{
    TempDir dir;
    RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", PlaythroughScript()});
    RunResult run = RunDemo(options);
    EXPECT_TRUE(PlaythroughEndedWell(run, options));
    EXPECT_NE(run.out.find("game: back ends renderer=Quenby.dll sound=yes"), std::string::npos) << run.out;
    // The play screen, the game over and the credits were drawn.
    auto play = LoadImage(options.workingDir / "play.tga");
    ASSERT_TRUE(play) << run.out;
    EXPECT_GT(CountNear(*play, 5, 5, 51, 39, 0xFFFFFFFFu, 200), 0);  // the health display
    auto over = LoadImage(options.workingDir / "over.tga");
    ASSERT_TRUE(over) << run.out;
    // "Retry" is selected (white), "Give Up" is not; the removed player has no health display.
    EXPECT_GT(CountNear(*over, 280, 195, 360, 220, 0xFFFFFFFFu, 8), 20);
    EXPECT_EQ(CountNear(*over, 270, 225, 370, 250, 0xFFFFFFFFu, 8), 0);
    EXPECT_EQ(CountNear(*over, 5, 5, 51, 39, 0xFFFFFFFFu, 8), 0);
    auto credits = LoadImage(options.workingDir / "credits.tga");
    ASSERT_TRUE(credits) << run.out;
    // The same script plays the same game: a second run leaves the same frames.
    TempDir again;
    RunOptions second = GameOptions(again, {"-renderer", "Quenby.dll", "-script", PlaythroughScript()});
    RunResult rerun = RunDemo(second);
    EXPECT_TRUE(PlaythroughEndedWell(rerun, second));
    for (const char* frame : {"play.tga", "dying.tga", "over.tga"}) {
        auto first = LoadImage(options.workingDir / frame);
        auto replay = LoadImage(second.workingDir / frame);
        ASSERT_TRUE(first && replay) << frame;
        EXPECT_EQ(Differ(*first, *replay), 0) << frame;
    }
}

// With a savegame, Retry after the death brings the saved game back; dying, retrying and
// quitting write no savegame.
TEST(GameHeadless, RetryAfterADeathContinuesFromTheSavegame)
{
    TempDir dir;
    RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", RetryFromTheSavegameScript()});
    const std::string savegame = SavegameInTheDitch();
    const fs::path folder = UserFolder(options.dataHome);
    fs::create_directories(folder);
    std::ofstream(folder / "savegame.dat", std::ios::binary) << savegame;
    RunResult run = RunDemo(options);
    EXPECT_TRUE(RetryFromTheSavegameEndedWell(run, options, savegame));
    auto over = LoadImage(options.workingDir / "over.tga");
    ASSERT_TRUE(over) << run.out;
    EXPECT_GT(CountNear(*over, 280, 195, 360, 220, 0xFFFFFFFFu, 8), 20);
    // Back in the game: the player has its health display again.
    auto back = LoadImage(options.workingDir / "back.tga");
    ASSERT_TRUE(back) << run.out;
    EXPECT_GT(CountNear(*back, 5, 5, 51, 39, 0xFFFFFFFFu, 200), 0);
}

TEST(GameHeadless, HelpListsTheOptionsAndUnknownOptionsAreRefused)
{
    TempDir dir;
    RunOptions help = GameOptions(dir, {});
    help.arguments = {"--help"};
    RunResult shown = RunDemo(help);
    EXPECT_EQ(shown.status, 0);
    for (const char* option : {"Usage: ziz", "-renderer", "-frametime", "-script", "-fps", "--help", "-startuppath"}) {
        EXPECT_NE(shown.out.find(option), std::string::npos) << option << "\n" << shown.out;
    }
    EXPECT_EQ(shown.out.find("game: "), std::string::npos) << "the game must not start";

    for (std::vector<std::string> arguments : {std::vector<std::string>{"--frobnicate"},
                                               std::vector<std::string>{"-renderer"},
                                               std::vector<std::string>{"-frametime", "lots"},
                                               std::vector<std::string>{"-script", "x:y"}}) {
        RunOptions refused = GameOptions(dir, {});
        refused.arguments = arguments;
        RunResult run = RunDemo(refused);
        EXPECT_EQ(run.status, 2) << arguments[0];
        EXPECT_NE(run.err.find("ziz: "), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("game: "), std::string::npos) << run.out;
    }
}

// The box on screen when the Fire key is bound anew in the pause menu names the new key when
// the game resumes, and that key closes it (the old one no longer does).
TEST(GameHeadless, TheBoxOnScreenNamesTheKeyBoundMeanwhile)
{
    TempDir dir;
    const std::string script = "10:Return,20:Return,"            // a new game, the intro skipped
                               "60:save=before.tga,62:Escape,"  // the story's box; the pause menu
                               "66:Up,68:Up,70:Up,72:Return,"   // Fire Key: Press Key
                               "76:down=X,80:up=X,"             // bound to X
                               "86:Down,88:Down,90:Down,92:Return,"  // Resume Game
                               "96:save=after.tga,98:Left Ctrl,102:save=ctrl.tga,104:X,108:save=closed.tga,109:close";
    RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", script});
    RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto font = LoadImage(BinDir() / "gfx" / "font-Bubble.tga");
    ASSERT_TRUE(font);
    auto lines = [&](const char* file) {
        auto shot = LoadImage(options.workingDir / file);
        EXPECT_TRUE(shot) << file;
        return shot ? MessageBoxLines(*shot) : std::vector<TextBand>();
    };
    // The story's box: its last line says how it is closed.
    const std::vector<TextBand> before = lines("before.tga"), after = lines("after.tga");
    ASSERT_GE(before.size(), 2u) << run.out;
    EXPECT_EQ(before.back().Width(), TextWidth(*font, "Go on: Space or Fire (Ctrl)"));
    ASSERT_EQ(after.size(), before.size()) << run.out;
    EXPECT_EQ(after.front().Width(), before.front().Width());
    EXPECT_EQ(after.back().Width(), TextWidth(*font, "Go on: Space or Fire (X)"));
    // Ctrl leaves it up; X closes it.
    const std::vector<TextBand> ctrl = lines("ctrl.tga"), closed = lines("closed.tga");
    ASSERT_EQ(ctrl.size(), before.size());
    EXPECT_EQ(ctrl.front().Width(), before.front().Width());
    EXPECT_TRUE(closed.empty() || closed.front().Width() != before.front().Width());
}

// A folder without the game's data ends the program with a line that names the folder as
// it was given; a screen or a renderer that cannot be had is named with what is used instead.
TEST(GameHeadless, WhatCannotBeUsedIsNamedWithWhatIsUsedInstead)
{
    TempDir dir;
    const fs::path empty = dir.Path() / "empty folder";
    const fs::path damaged = dir.Path() / "damaged";
    fs::create_directories(empty);
    fs::create_directories(damaged);
    std::ofstream(damaged / "nimbel.assetproject") << "no project";
    const struct {
        std::string folder, told;
    } folders[] = {
        {"/nonexistent", "ziz: There is no game data in /nonexistent: nimbel.assetproject is missing\n"},
        {empty.string(), "ziz: There is no game data in " + empty.string() + ": nimbel.assetproject is missing\n"},
        {damaged.string(), "ziz: The game data in " + damaged.string() + " cannot be loaded: nimbel.assetproject is damaged\n"},
    };
    for (const auto& f : folders) {
        RunOptions options = GameOptions(dir, {"-startuppath", f.folder});
        RunResult run = RunDemo(options);
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 255) << f.folder;
        EXPECT_EQ(run.err, f.told);
        EXPECT_EQ(run.out.find("game: "), std::string::npos) << run.out;
    }

    RunOptions options = GameOptions(dir, {"-renderer", "nothere.dll", "-start", "Nothing", "-script", "5:close"});
    RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::string prefix = "game: back ends renderer=";
    const size_t at = run.out.find(prefix);
    ASSERT_NE(at, std::string::npos) << run.out;
    const std::string used = run.out.substr(at + prefix.size(), run.out.find(' ', at + prefix.size()) - at - prefix.size());
    EXPECT_NE(used, "nothere.dll");
    EXPECT_EQ(run.err, "ziz: The renderer nothere.dll could not be started; " + used +
                           " is used instead\n"
                           "ziz: -start Nothing names no screen (GSDone, GSEdit, GSGame, GSGameOver, GSIntro, GSMenu, "
                           "GSOptions); the title menu is shown instead\n");
    EXPECT_EQ(ScreensReached(run.out), std::vector<std::string> {"GSMenu"}) << run.out;
}

namespace {

// An engine configuration naming the back-end libraries (input, sound, music, renderer),
// with the default volumes and no display mode.
void WriteConfig(const fs::path& file, const std::vector<std::string>& libraries)
{
    std::string payload(4, '\0'); // no key pairs
    auto u32le = [&](u32 v) {
        for (int i = 0; i < 4; ++i) payload.push_back(char((v >> (8 * i)) & 0xFF));
    };
    u32le(100);
    u32le(100);
    for (const std::string& name : libraries) {
        u32le(u32(name.size()));
        payload += name;
    }
    for (int i = 0; i < 11; ++i) u32le(0);
    std::string file_bytes("\x00\xF1", 2);
    const u32 size = u32(payload.size());
    for (int i = 0; i < 4; ++i) file_bytes.push_back(char((size >> (8 * i)) & 0xFF));
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << file_bytes << payload;
}

} // namespace

// The game's own back ends in each other's places: as -renderer each is passed over with a
// line that says what it is and which renderer is used instead; named in morvane.cfg as
// sound or music, the silent one plays; as input, the setup message ends the start.
TEST(GameHeadless, BackEndsOfAnotherKindAreRefusedAndNamed)
{
    TempDir dir;
    const struct {
        const char* library;
        const char* is;
    } renderers[] = {{"Mivvet.dll", "an input library"}, {"Tembrel.dll", "a sound library"},
                     {"Dorrin.dll", "a music library"}};
    for (const auto& r : renderers) {
        SCOPED_TRACE(r.library);
        RunResult run = RunDemo(GameOptions(dir, {"-renderer", r.library, "-script", "5:close"}));
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const std::string prefix = "game: back ends renderer=";
        const size_t at = run.out.find(prefix);
        ASSERT_NE(at, std::string::npos) << run.out;
        const std::string used =
            run.out.substr(at + prefix.size(), run.out.find(' ', at + prefix.size()) - at - prefix.size());
        EXPECT_EQ(run.err, std::string("ziz: ") + r.library + " is " + r.is + ", not a renderer\n" +
                               "ziz: The renderer " + r.library + " could not be started; " + used +
                               " is used instead\n");
        EXPECT_EQ(ScreensReached(run.out), std::vector<std::string> {"GSMenu"}) << run.out;
    }

    // Sound and music of the wrong kinds from the configuration: silent, and the game runs.
    const struct {
        const char *sound, *music, *soundIs, *musicIs;
    } silent[] = {{"Dorrin.dll", "Quenby.dll", "a music library", "a renderer"},
                  {"Quenby.dll", "Tembrel.dll", "a renderer", "a sound library"},
                  {"Mivvet.dll", "Mivvet.dll", "an input library", "an input library"}};
    for (const auto& c : silent) {
        SCOPED_TRACE(c.sound);
        RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", "5:close"});
        WriteConfig(UserFolder(options.dataHome) / "morvane.cfg", {"Mivvet.dll", c.sound, c.music, ""});
        RunResult run = RunDemo(options);
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.err.find(std::string("ziz: ") + c.sound + " is " + c.soundIs + ", not a sound library\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(std::string("ziz: ") + c.music + " is " + c.musicIs + ", not a music library\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.out.find("game: back ends renderer=Quenby.dll sound=silent"), std::string::npos) << run.out;
        EXPECT_EQ(ScreensReached(run.out), std::vector<std::string> {"GSMenu"}) << run.out;
    }

    // Input of another kind: no input, so the setup message and the end of the start.
    const struct {
        const char *library, *is;
    } inputs[] = {{"Tembrel.dll", "a sound library"}, {"Dorrin.dll", "a music library"}, {"Varsk.dll", "a renderer"}};
    for (const auto& c : inputs) {
        SCOPED_TRACE(c.library);
        RunOptions noInput = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", "5:close"});
        WriteConfig(UserFolder(noInput.dataHome) / "morvane.cfg", {c.library, "", "", ""});
        RunResult failed = RunDemo(noInput);
        ASSERT_FALSE(failed.timedOut) << failed.out << failed.err;
        EXPECT_EQ(failed.status, 1) << failed.out << failed.err;
        EXPECT_NE(failed.err.find(std::string("ziz: ") + c.library + " is " + c.is + ", not an input library\n"),
                  std::string::npos)
            << failed.err;
        EXPECT_NE(failed.err.find("An error occurred. Please rerun the setup."), std::string::npos) << failed.err;
        EXPECT_NE(failed.out.find("game: back ends not loaded"), std::string::npos) << failed.out;
    }
}

// Without a sound device the game says so once on standard error and plays on silently;
// the user's sound volume in settings.dat survives the run.
TEST(GameHeadless, WithoutASoundDeviceTheGameSaysSoOnceAndGoesOn)
{
    TempDir dir;
    RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", "5:Escape"});
    options.environment["SDL_AUDIODRIVER"] = "no-such-audio-driver";
    const fs::path settings = UserFolder(options.dataHome) / "settings.dat";
    // Sound 0x46, music 0x3C, the default keys, windowed.
    const std::string stored("\x46\0\0\0\x3c\0\0\0\xcb\0\0\0\xcd\0\0\0\xc8\0\0\0\x1d\0\0\0\xd0\0\0\0"
                             "\x10\0\0\0\x11\0\0\0\0\0\0\0",
                             40);
    fs::create_directories(settings.parent_path());
    std::ofstream(settings, std::ios::binary) << stored;
    RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.err, "no sound device"), 1u) << run.err;
    EXPECT_NE(run.out.find("game: back ends renderer=Quenby.dll sound=silent"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("game: screen GSMenu"), std::string::npos) << run.out;
    std::ifstream in(settings, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), stored);
}
