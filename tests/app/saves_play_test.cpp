// The game's saves, played by the real program: a save goes beside the frames (a preloaded
// fsync that the test holds until it lets it go), the program ends only once every save is
// written, whether the title is left by Escape, the window is closed or a SIGTERM comes; what
// the player is told of a save that fails names the system's reason; settings.dat is written
// only when this copy of the game changed it.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/ScratchDisks.h"
#include "tests/app/GamePlay.h"

using namespace demotest;

namespace {

// The settings with the default keys: sound, music, Left, Right, Jump, Fire, Action,
// RotateLeft, RotateRight, windowed.
std::string Settings(int sound) { return Ints({sound, 80, 203, 205, 200, 29, 208, 16, 17, 0}); }

fs::path Folder(const RunOptions& options) { return UserFolder(options.dataHome); }

void Write(const fs::path& file, const std::string& bytes)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string Read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The game in real time (no fixed frame time: its saves are not waited for), with the
// preloaded file functions.
RunOptions RealTime(const TempDir& dir, const std::string& script)
{
    RunOptions options = HeadlessOptions(dir, {"-renderer", "Quenby.dll", "-fps", "60"});
    if (!script.empty()) {
        options.arguments.insert(options.arguments.end(), {"-script", script});
    }
    options.program = BinDir() / "ziz";
    options.timeout = std::chrono::minutes(15);
    options.environment["ZIZ_NO_DIALOGS"] = "1";
    options.environment["LD_PRELOAD"] = ZIZ_FILE_SHIM;
    // The sanitizers' runtime stands after the preloaded library.
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.environment["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + ":detect_leaks=0:verify_asan_link_order=0";
    return options;
}

// The frame a line "game: <what> saved in frame N" names; 0 when there is none.
unsigned SavedInFrame(const std::string& out, const std::string& what)
{
    const std::string mark = "game: " + what + " saved in frame ";
    const size_t at = out.rfind(mark);
    return at == std::string::npos ? 0u : unsigned(std::strtoul(out.c_str() + at + mark.size(), nullptr, 10));
}

// The frame count of "game: exit after N frames"; 0 when it is not there.
unsigned ExitFrames(const std::string& out)
{
    const std::string mark = "game: exit after ";
    const size_t at = out.find(mark);
    return at == std::string::npos ? 0u : unsigned(std::strtoul(out.c_str() + at + mark.size(), nullptr, 10));
}

// A savegame read field by field to its end: every field there and nothing after them.
bool WholeSavegame(const std::string& bytes)
{
    size_t at = 0;
    auto u32 = [&](unsigned& v) {
        if (at + 4 > bytes.size()) return false;
        v = unsigned(u_char(bytes[at])) | unsigned(u_char(bytes[at + 1])) << 8 | unsigned(u_char(bytes[at + 2])) << 16 |
            unsigned(u_char(bytes[at + 3])) << 24;
        at += 4;
        return true;
    };
    auto text = [&] {
        unsigned n = 0;
        if (!u32(n) || at + n > bytes.size()) return false;
        at += n;
        return true;
    };
    unsigned v = 0, n = 0;
    if (!u32(v) || !text() || !u32(v) || !u32(v) || !u32(v) || !u32(n)) return false;
    for (unsigned i = 0; i < n; ++i)
        if (!text() || !text()) return false;
    if (!u32(n)) return false;
    for (unsigned i = 0; i < n; ++i)
        if (!text() || !u32(v) || !u32(v)) return false;
    for (int i = 0; i < 4; ++i)
        if (!u32(v)) return false;
    return text() && at == bytes.size();
}

bool TemporaryLeft(const fs::path& folder)
{
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().filename().string().rfind(".~", 0) == 0) return true;
    return false;
}

} // namespace

// The options are left with a change while the disk holds the save: the title runs on, is left
// for the options and back, and ends by Escape, all while the save waits; the program ends once
// the settings are written, with what was changed last.
TEST(SavesPlay, TheTitleGoesOnWhileTheSettingsAreWrittenAndTheEndWaitsForThem)
{
    TempDir dir;
    const fs::path release = dir.Path() / "release";
    // Options, down to the sound volume, 100 to 90; back to the title (the save); Options and
    // back without a change; Escape ends the game.
    RunOptions options = RealTime(dir, "10:Down,12:Return,20:Down,22:Down,24:Left,30:Escape,"
                                       "40:Down,42:Return,50:Escape,60:Escape");
    options.environment["ZIZ_TEST_HOLD_SYNC"] = release.string();
    Write(Folder(options) / "settings.dat", Settings(100));
    DemoProcess game(options);
    ASSERT_TRUE(game.Started());
    ASSERT_TRUE(game.WaitForLine("test: a sync is held", std::chrono::minutes(2))) << game.SoFar().out;
    // The frames went on to the end of the title while the save waited.
    ASSERT_TRUE(game.WaitForLine("game: exit after", std::chrono::minutes(2))) << game.SoFar().out;
    EXPECT_GE(ExitFrames(game.SoFar().out), 60u) << game.SoFar().out;
    EXPECT_EQ(Read(Folder(options) / "settings.dat"), Settings(100)) << "written before the disk let it";
    Write(release, "");
    const RunResult run = game.Finish();
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Read(Folder(options) / "settings.dat"), Settings(90)) << run.out;
    // Told after the last frame: the save ended after the loop.
    EXPECT_GE(SavedInFrame(run.out, "settings.dat"), ExitFrames(run.out)) << run.out;
    EXPECT_EQ(Count(run.out, "game: settings.dat saved"), 1u) << run.out;
    EXPECT_TRUE(fs::exists(Folder(options) / "morvane.cfg"));
    EXPECT_FALSE(TemporaryLeft(Folder(options)));
    EXPECT_EQ(run.err, "");
}

// At the save spot the game is saved while the disk holds it: play runs on until the window is
// closed (or a SIGTERM comes), and the program ends once the savegame is written whole.
TEST(SavesPlay, PlayGoesOnWhileTheGameIsSavedAndTheEndLosesNothing)
{
    // Continue at the save spot; the story and the hints; the action key at the spot thrice
    // (the second save waits behind the first, the third takes its place).
    std::string play = "10:Return,";
    for (unsigned f = 13; f < 100; f += 5) play += std::to_string(f) + ":Space,";
    play += "105:Space,110:Down,115:Space,120:Down,125:Space,130:Down,";
    const struct {
        const char* what;
        std::string script;
        bool terminate;
    } cases[] = {
        {"the window closed", play + "170:close", false},
        {"a SIGTERM", play + "135:Space", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path release = dir.Path() / "release";
        RunOptions options = RealTime(dir, c.script);
        options.environment["ZIZ_TEST_HOLD_SYNC"] = release.string();
        const std::string savegame = SavegameAtTheFirstSaveSpot();
        Write(Folder(options) / "settings.dat", Settings(100));
        Write(Folder(options) / "savegame.dat", savegame);
        DemoProcess game(options);
        ASSERT_TRUE(game.Started());
        ASSERT_TRUE(game.WaitForLine("test: a sync is held", std::chrono::minutes(2))) << game.SoFar().out;
        if (c.terminate) {
            kill(game.Pid(), SIGTERM);
        }
        ASSERT_TRUE(game.WaitForLine("game: exit after", std::chrono::minutes(2))) << game.SoFar().out;
        const unsigned frames = ExitFrames(game.SoFar().out);
        EXPECT_GE(frames, c.terminate ? 110u : 170u) << game.SoFar().out;
        EXPECT_EQ(Read(Folder(options) / "savegame.dat"), savegame) << "written before the disk let it";
        Write(release, "");
        const RunResult run = game.Finish();
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        // Written, and whole: the level, every field to the end.
        const std::string saved = Read(Folder(options) / "savegame.dat");
        EXPECT_EQ(saved.substr(4, 9), Ints({5}) + "intro") << run.out;
        EXPECT_TRUE(WholeSavegame(saved)) << run.out;
        EXPECT_GE(Count(run.out, "game: savegame.dat saved"), 1u) << run.out;
        EXPECT_GE(SavedInFrame(run.out, "savegame.dat"), frames) << run.out;
        EXPECT_FALSE(TemporaryLeft(Folder(options)));
    }
}

// Copy B of the game waits on its title; copy A changes the sound volume in the options and
// leaves them (settings.dat holds 40). B then leaves its title (its end pops it) without a
// change of its own: what A wrote stays. So on a first run, when B started without a
// settings.dat (its defaults, 100): A's 70 stays.
TEST(SavesPlay, ACopyThatChangedNothingLeavesWhatAnotherWrote)
{
    for (const bool firstRun : {false, true}) {
        SCOPED_TRACE(firstRun ? "a first run" : "with a settings.dat");
        TempDir dirA, dirB;
        RunOptions b = RealTime(dirB, "");
        b.environment.erase("LD_PRELOAD");
        fs::create_directories(Folder(b));
        if (!firstRun) Write(Folder(b) / "settings.dat", Settings(70));
        const std::string written = Settings(firstRun ? 70 : 40);
        DemoProcess copyB(b);
        ASSERT_TRUE(copyB.Started());
        ASSERT_TRUE(copyB.WaitForLine("game: screen GSMenu", std::chrono::minutes(2))) << copyB.SoFar().out;

        // Options, down to the sound volume, three steps down, back to the title, exit.
        RunOptions a = GameOptions(dirA, {"-renderer", "Quenby.dll", "-script",
                                          "10:Down,12:Return,20:Down,22:Down,24:Left,26:Left,28:Left,30:Escape,40:Escape"});
        a.dataHome = b.dataHome;
        const RunResult runA = RunDemo(a);
        ASSERT_FALSE(runA.timedOut) << runA.out << runA.err;
        EXPECT_EQ(runA.status, 0) << runA.out << runA.err;
        ASSERT_EQ(Read(Folder(b) / "settings.dat"), written) << runA.out;

        kill(copyB.Pid(), SIGTERM);
        const RunResult runB = copyB.Finish();
        ASSERT_FALSE(runB.timedOut) << runB.out << runB.err;
        EXPECT_EQ(runB.status, 0) << runB.out << runB.err;
        EXPECT_EQ(Read(Folder(b) / "settings.dat"), written) << runB.out;
        EXPECT_EQ(Count(runB.out, "settings.dat saved"), 0u) << runB.out;
    }
}

// In a folder the game may not write, leaving the title and the options without a change tells
// nothing; a change tells why it could not be saved, as the system said it.
TEST(SavesPlay, AReadOnlyFolderIsToldOnlyOfAChange)
{
    const struct {
        const char* what;
        std::string script;
        bool told;
    } cases[] = {
        {"nothing changed", "10:Down,12:Return,20:Escape,30:save=title.tga,31:close", false},
        {"the sound volume changed", "10:Down,12:Return,20:Down,22:Down,24:Left,30:Escape,40:save=title.tga,41:close",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", c.script});
        Write(Folder(options) / "settings.dat", Settings(100));
        ZizTest::ReadOnlyFolder locked(Folder(options).string());
        if (!locked.Made()) GTEST_SKIP() << "the folder cannot be made read-only here";
        const RunResult run = RunDemo(options);
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        const std::string line = "ziz: The settings could not be written to " + (Folder(options) / "settings.dat").string() +
                                 ": " + locked.Reason() + "; the game goes on\n";
        EXPECT_EQ(run.err, c.told ? line : std::string()) << run.out;
        // The title's notice: amber below the items.
        auto title = LoadImage(options.workingDir / "title.tga");
        ASSERT_TRUE(title) << run.out;
        const int amber = CountNear(*title, 0, 340, 640, 425, 0xFFFFD070u, 24);
        if (c.told) {
            EXPECT_GT(amber, 100);
        } else {
            EXPECT_EQ(amber, 0);
        }
        EXPECT_EQ(Read(Folder(options) / "settings.dat"), Settings(100));
    }
}
