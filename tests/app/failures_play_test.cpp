// Failures the player causes, played by the real program: the title shows them below its
// items for a few seconds, the play screen in its message box, and standard error keeps one
// line for each. The texts are found in the screenshots by their width in the game's fonts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/app/GamePlay.h"

using namespace demotest;

namespace {

// The title's notices: amber, centred below the items, above the two bottom lines.
constexpr unsigned kNoticeColour = 0xFFFFD070u;
constexpr int kNoticeTop = 340, kNoticeBottom = 425;

fs::path Folder(const RunOptions& options)
{
    return UserFolder(options.dataHome);
}

void Write(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// The notice lines the title shows, found by their width and place: each centred on x 320.
::testing::AssertionResult TitleShows(const RunOptions& options, const char* shot, const std::vector<std::string>& lines)
{
    auto picture = LoadImage(options.workingDir / shot);
    auto font = LoadImage(BinDir() / "gfx" / "font-Numbers.tga");
    if (!picture || !font) return ::testing::AssertionFailure() << "no picture " << shot;
    const std::vector<TextBand> bands = TextBands(*picture, kNoticeColour, 24, 0, kNoticeTop, 640, kNoticeBottom);
    std::ostringstream seen;
    for (const TextBand& band : bands) seen << " [" << band.left << ".." << band.right << " at " << band.top << "]";
    if (bands.size() != lines.size()) return ::testing::AssertionFailure() << shot << " shows" << seen.str();
    for (size_t i = 0; i < lines.size(); ++i) {
        const int width = TextWidth(*font, lines[i]);
        if (bands[i].Width() != width || bands[i].left != 320 - width / 2)
            return ::testing::AssertionFailure() << shot << ": \"" << lines[i] << "\" is " << width
                                                 << " wide; the picture shows" << seen.str();
    }
    return ::testing::AssertionSuccess();
}

} // namespace

// Each failure on the way into a game is shown on the title that comes back, for some five
// seconds: a damaged settings file (the keys are lost), Continue with a damaged savegame
// (Continue is still offered), a new game without its first level, an engine configuration of
// another form. Standard error has one line for each, with the reason. Each is a test of its
// own, and frames count a tenth of a second, so that a loaded machine plays them side by side
// and few frames make the five seconds.
struct TitleFailure {
    const char* name;
    std::string settings, savegame;
    bool withoutIntro;
    std::string steps;  // up to the frame the notice appears
    unsigned shown;     // the frame it is there
    std::vector<std::string> lines;
    std::string told;
    int selected;  // the y of the item selected: Continue Game while there is a savegame
    std::string config = {};  // morvane.cfg, when there is one
};

const TitleFailure kTitleFailures[] = {
    {"DamagedSettings", Ints({40, 60, 30}), "", false, "", 10,
     {"The settings were damaged and are reset:", "check the keys in Options"},
     "The settings in {folder}/settings.dat are damaged: 7 of the 10 values are reset to their defaults", 230},
    {"DamagedSavegame", "", Ints({1, 5000}), false, "10:Return,", 20,
     {"Cannot continue the game: the savegame is damaged"},
     "Cannot continue the game: the savegame is damaged (level name); back to the title menu", 260},
    {"NoFirstLevel", "", "", true, "10:Return,20:Return,", 35, {"Cannot start the game: the level intro is missing"},
     "Cannot start the game: the level {app}/data/intro is missing; back to the title menu", 230},
    {"EngineConfigurationOfAnotherForm", "", "", false, "", 10,
     {"The engine settings could not be read", "and are kept; the defaults are used"},
     "The engine configuration {folder}/morvane.cfg cannot be read; it is kept and the default keys and volumes "
     "are used", 230, std::string("\x01\xF1\x04\0\0\0abcd", 10)},
};

class TheTitleShowsWhyForAFewSeconds : public ::testing::TestWithParam<size_t> {};

TEST_P(TheTitleShowsWhyForAFewSeconds, AndStandardErrorTellsTheReason)
{
    const TitleFailure& c = kTitleFailures[GetParam()];
    TempDir dir;
    const fs::path app = MakeAppFolder(dir);
    if (c.withoutIntro) fs::remove(app / "data" / "intro");
    // The notice stays five seconds (50 frames of a tenth): still there three seconds after the
    // frame it is seen (at most four after it came), gone after six.
    const std::string script = c.steps + std::to_string(c.shown) + ":save=shown.tga," +
                               std::to_string(c.shown + 30) + ":save=still.tga," + std::to_string(c.shown + 60) +
                               ":save=gone.tga," + std::to_string(c.shown + 61) + ":close";
    RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-startuppath", app.string(), "-script", script});
    const auto frameTime = std::find(options.arguments.begin(), options.arguments.end(), "-frametime");
    ASSERT_NE(frameTime, options.arguments.end());
    frameTime[1] = "0.1";
    if (!c.settings.empty()) Write(Folder(options) / "settings.dat", c.settings);
    if (!c.savegame.empty()) Write(Folder(options) / "savegame.dat", c.savegame);
    if (!c.config.empty()) Write(Folder(options) / "morvane.cfg", c.config);
    RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_TRUE(TitleShows(options, "shown.tga", c.lines));
    EXPECT_TRUE(TitleShows(options, "still.tga", c.lines));
    EXPECT_TRUE(TitleShows(options, "gone.tga", {}));
    auto title = LoadImage(options.workingDir / "gone.tga");
    ASSERT_TRUE(title);
    EXPECT_GT(CountNear(*title, 200, c.selected, 440, c.selected + 16, 0xFFFFFFFFu, 8), 100);
    std::string told = c.told;
    for (const auto& [mark, path] : {std::pair {std::string("{folder}"), Folder(options)}, std::pair {std::string("{app}"), app}}) {
        if (const size_t at = told.find(mark); at != std::string::npos) told.replace(at, mark.size(), path.string());
    }
    EXPECT_EQ(run.err, "ziz: " + told + "\n");
}

INSTANTIATE_TEST_SUITE_P(FailuresPlay, TheTitleShowsWhyForAFewSeconds,
                         ::testing::Range(size_t(0), std::size(kTitleFailures)),
                         [](const ::testing::TestParamInfo<size_t>& info) { return kTitleFailures[info.param].name; });

// A save at a save spot that cannot be written shows why in the message box, where "Game
// Saved" shows when it can.
TEST(FailuresPlay, AFailedSaveIsShownInPlaceOfGameSaved)
{
    std::string steps = "10:Return,";  // Continue, at the save spot
    for (unsigned f = 13; f < 100; f += 5) steps += std::to_string(f) + ":Space,";  // the story and the hints
    steps += "110:Down,116:save=saved.tga,117:close";
    // Why, as the system said it: a savegame that may not be written, a full disk (writes into
    // the user folder refused with ENOSPC by a preloaded write).
    const struct {
        const char* what;
        bool writable, fullDisk;
        std::vector<std::string> lines;
    } cases[] = {{"saved", true, false, {"Game Saved"}},
                 {"a read-only savegame", false, false, {"The game could not be saved:", "there is no permission to write it"}},
                 {"a full disk", true, true, {"The game could not be saved:", "the disk is full"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", steps});
        Write(Folder(options) / "savegame.dat", SavegameAtTheFirstSaveSpot());
        // A read-only savegame is not replaced.
        if (!c.writable) fs::permissions(Folder(options) / "savegame.dat", fs::perms::owner_read);
        if (c.fullDisk) {
            // Settings as the game would write them, so that only the save meets the full disk.
            Write(Folder(options) / "settings.dat", Ints({100, 80, 203, 205, 200, 29, 208, 16, 17, 0}));
            options.environment["LD_PRELOAD"] = ZIZ_FILE_SHIM;
            options.environment["ZIZ_TEST_FULL_FOLDER"] = Folder(options).string();
            const char* asan = std::getenv("ASAN_OPTIONS");
            options.environment["ASAN_OPTIONS"] =
                std::string(asan ? asan : "") + ":detect_leaks=0:verify_asan_link_order=0";
        }
        RunResult run = RunDemo(options);
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // The box's lines: the text shown, then the note on how to close the box.
        auto shot = LoadImage(options.workingDir / "saved.tga");
        ASSERT_TRUE(shot) << run.out;
        const std::vector<TextBand> bands = MessageBoxLines(*shot);
        ASSERT_EQ(bands.size(), c.lines.size() + 1) << run.out;
        auto font = LoadImage(BinDir() / "gfx" / "font-Bubble.tga");
        ASSERT_TRUE(font);
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(bands[i].Width(), TextWidth(*font, c.lines[i])) << c.lines[i];
        EXPECT_EQ(Count(run.err, "The game could not be saved"), c.lines.size() > 1 ? 1u : 0u) << run.err;
        if (c.lines.size() > 1) {
            EXPECT_NE(run.err.find(": " + c.lines[1] + "; the game goes on"), std::string::npos) << run.err;
        }
    }
}

// A notice is told until the player has seen it for its time on the title, or confirmed it in
// play, whatever screens come between: the settings notice on the title when Continue fails
// within a second of the start (the title that comes back shows both), and a failed save in
// play when the player leaves by "Quit Game" with the box still open.
TEST(FailuresPlay, NoticesOutliveTheScreenThatShowedThem)
{
    // A savegame of the level "gone", which is not there.
    const std::string lostLevel = Ints({1, 4}) + "gone" + Ints({0, 16, 16, 0, 0, -1, -1, 1, 0, 0});
    std::string quit = "10:Return,";  // Continue, at the save spot
    for (unsigned f = 13; f < 100; f += 5) quit += std::to_string(f) + ":Space,";
    quit += "110:Down,120:Escape,125:Down,130:Return,140:save=title.tga,141:close";
    const struct {
        const char* what;
        std::string settings, savegame;
        bool readOnlySavegame;
        std::string script;
        std::vector<std::string> lines;
    } cases[] = {
        {"Continue fails at once", Ints({40, 60, 30}), lostLevel, false, "40:Return,50:save=title.tga,51:close",
         {"The settings were damaged and are reset:", "check the keys in Options",
          "Cannot continue the game: the level gone is missing"}},
        {"Quit Game after a failed save", "", SavegameAtTheFirstSaveSpot(), true, quit,
         {"The game could not be saved:", "there is no permission to write it"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", c.script});
        if (!c.settings.empty()) Write(Folder(options) / "settings.dat", c.settings);
        Write(Folder(options) / "savegame.dat", c.savegame);
        if (c.readOnlySavegame) fs::permissions(Folder(options) / "savegame.dat", fs::perms::owner_read);
        RunResult run = RunDemo(options);
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(TitleShows(options, "title.tga", c.lines)) << run.out;
    }
}

// A volume changed in the options reaches settings.dat when the window is closed there, from
// the title and from the pause menu in play, before the title menu is left again.
TEST(FailuresPlay, SettingsChangedInTheOptionsAreKeptWhenTheWindowIsClosed)
{
    const struct {
        const char* what;
        bool savegame;
        std::string steps;
        size_t field; // the field changed, and its value
        int value;
    } cases[] = {
        // Options, then from "Exit" down to the sound volume, two steps down to 80.
        {"from the title", false, "10:Down,12:Return,20:Down,22:Down,24:Left,26:Left,30:close", 0, 80},
        // Continue, the pause menu, from "Resume Game" down to the sound volume.
        {"from the pause menu", true, "10:Return,30:Escape,40:Down,42:Down,44:Down,46:Left,48:Left,52:close", 0, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", c.steps});
        if (c.savegame) Write(Folder(options) / "savegame.dat", SavegameAtTheFirstSaveSpot());
        RunResult run = RunDemo(options);
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        std::ifstream in(Folder(options) / "settings.dat", std::ios::binary);
        const std::string settings((std::istreambuf_iterator<char>(in)), {});
        ASSERT_EQ(settings.size(), 40u) << run.out;
        EXPECT_EQ(settings.substr(4 * c.field, 4), Ints({c.value})) << run.out;
    }
}
