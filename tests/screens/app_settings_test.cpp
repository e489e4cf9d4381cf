// "settings.dat": the defaults, short and damaged files, the full-screen flag, and the
// 40 bytes written with Fire before Action.
#include <sys/stat.h>

#include "foundation/LogCapture.h"
#include "tests/CutWrite.h"
#include "tests/ScratchDisks.h"
#include "framework/NullDevices.h"
#include "tests/screens/ScreenTest.h"

using namespace screentest;

namespace {

constexpr u32 kDefaults[kGameKeyCount] = {203, 205, 200, 208, 29, 16, 17};

class SettingsTest : public ScreenTest {};

} // namespace

TEST_F(SettingsTest, ReadingTable)
{
    struct Case {
        const char* name;
        bool file;
        std::string bytes;
        i32 sound, music;
        u32 keys[kGameKeyCount];
        bool fullScreenBefore, fullScreenAfter;
        u32 reset; // values that keep their defaults although the file is there
    };
    const Case cases[] = {
        {"no file: the defaults", false, "", 100, 80, {203, 205, 200, 208, 29, 16, 17}, false, false, 0},
        {"no file keeps full screen", false, "", 100, 80, {203, 205, 200, 208, 29, 16, 17}, true, true, 0},
        // File order: sound, music, Left, Right, Jump, Fire, Action, RotateLeft, RotateRight, full screen.
        {"a full file", true, Ints({40, 60, 30, 32, 57, 42, 54, 44, 45, 0}), 40, 60, {30, 32, 57, 54, 42, 44, 45},
         false, false, 0},
        {"12 bytes: the rest keeps its defaults", true, Ints({40, 60, 30}), 40, 60,
         {30, 205, 200, 208, 29, 16, 17}, false, false, 7},
        {"a cut field counts as missing", true, Ints({40, 60}) + std::string("\x1e\x00", 2), 40, 60,
         {203, 205, 200, 208, 29, 16, 17}, false, false, 8},
        {"an empty file", true, "", 100, 80, {203, 205, 200, 208, 29, 16, 17}, false, false, 10},
        {"values out of range keep their defaults", true, Ints({500, -3, 0, -7, 256, 42, 54, 44, 45, 7}), 100, 80,
         {203, 205, 200, 54, 42, 44, 45}, false, false, 6},
        {"full-screen flag 1 switches to full screen", true, Ints({40, 60, 30, 32, 57, 42, 54, 44, 45, 1}), 40, 60,
         {30, 32, 57, 54, 42, 44, 45}, false, true, 0},
        {"full-screen flag 0 leaves full screen on", true, Ints({40, 60, 30, 32, 57, 42, 54, 44, 45, 0}), 40, 60,
         {30, 32, 57, 54, 42, 44, 45}, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(SettingsFile(), ec);
        if (c.file) {
            WriteFile(SettingsFile(), c.bytes);
        }
        renderer.fullscreen = c.fullScreenBefore;
        sound.calls.clear();
        music.calls.clear();
        testing::internal::CaptureStderr();
        app->LoadSettings();
        const std::string told = testing::internal::GetCapturedStderr();
        // A damaged file costs the player's keys: standard error and the screen say so.
        if (c.reset) {
            EXPECT_NE(told.find("The settings in " + SettingsFile().string() + " are damaged: " +
                                std::to_string(c.reset) + " of the 10 values are reset to their defaults"),
                      std::string::npos)
                << told;
            EXPECT_EQ(app->TakeNotices(),
                      std::vector<Kelb::String> {"The settings were damaged and are reset:\ncheck the keys in Options"});
        } else {
            EXPECT_EQ(told, "");
            EXPECT_TRUE(app->TakeNotices().empty());
        }
        EXPECT_EQ(sound.GetVolume(1), c.sound);
        EXPECT_EQ(sound.calls, std::vector<std::string>{"volume " + std::to_string(c.sound) + " 1"});
        EXPECT_EQ(app->GameMusicVolume(), c.music);
        EXPECT_EQ(music.calls, std::vector<std::string>{"volume " + std::to_string(c.music)});
        for (u32 k = 0; k < kGameKeyCount; ++k) {
            EXPECT_EQ(app->Key(GameKey(k)), c.keys[k]) << "key " << k;
        }
        EXPECT_EQ(renderer.IsFullscreen(), c.fullScreenAfter);
    }
}

// A settings file that is there but cannot be read is told as well; the defaults are used, and
// the file is kept: no save replaces it while the game runs.
TEST_F(SettingsTest, AnUnreadableFileIsToldKeptAndTheDefaultsAreUsed)
{
    // Something that is not a file this program reads (as root every file can be read).
    fs::create_directories(SettingsFile().parent_path());
    ASSERT_EQ(mkfifo(SettingsFile().c_str(), 0600), 0);
    testing::internal::CaptureStderr();
    app->LoadSettings();
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_NE(told.find("The settings in " + SettingsFile().string() + " cannot be read; the file is kept"),
              std::string::npos)
        << told;
    EXPECT_EQ(app->TakeNotices(), std::vector<Kelb::String> {"The settings file could not be read and is kept;\n"
                                                              "the default settings are used"});
    for (u32 k = 0; k < kGameKeyCount; ++k) {
        EXPECT_EQ(app->Key(GameKey(k)), kDefaults[k]);
    }
    // Nothing changed: leaving the title writes nothing and tells nothing.
    testing::internal::CaptureStderr();
    app->SaveChangedSettings();
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(app->TakeNotices().empty());
    Kelb::LogCapture log;
    testing::internal::CaptureStderr();
    app->SaveSettings();
    EXPECT_FALSE(app->FinishWrites());
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "The settings could not be written to " + SettingsFile().string() +
                  ": the file could not be read and is kept; the game goes on"),
              std::string::npos);
    EXPECT_TRUE(fs::is_fifo(SettingsFile()));
    EXPECT_TRUE(log.Contains("is not replaced: it could not be read and is kept as it is"));
    EXPECT_EQ(app->TakeNotices(),
              std::vector<Kelb::String> {"The settings could not be saved:\nthe file could not be read and is kept"});
}

TEST_F(SettingsTest, WritesFortyBytesWithFireBeforeActionThroughATemporaryFile)
{
    app->LoadSettings();
    const u32 keys[kGameKeyCount] = {30, 32, 57, 54, 42, 44, 45};
    for (u32 k = 0; k < kGameKeyCount; ++k) {
        app->Keys()[k] = keys[k];
    }
    sound.SetVolume(70, 1);
    app->SetGameMusicVolume(20);
    app->SaveSettings();
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(ReadFile(SettingsFile()), Ints({70, 20, 30, 32, 57, 42, 54, 44, 45, 0}));
    EXPECT_FALSE(ZizTest::TemporaryLeft(SettingsFile().parent_path().string()));

    // Full screen is stored as 1; what was written reads back the same.
    renderer.fullscreen = true;
    app->SaveSettings();
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(ReadFile(SettingsFile()), Ints({70, 20, 30, 32, 57, 42, 54, 44, 45, 1}));
    for (u32 k = 0; k < kGameKeyCount; ++k) {
        app->Keys()[k] = kDefaults[k];
    }
    app->LoadSettings();
    for (u32 k = 0; k < kGameKeyCount; ++k) {
        EXPECT_EQ(app->Key(GameKey(k)), keys[k]);
    }
}

TEST_F(SettingsTest, AFailedWriteLeavesTheOldFile)
{
    app->LoadSettings();
    app->SaveSettings();
    EXPECT_TRUE(app->FinishWrites());
    const std::string before = ReadFile(SettingsFile());
    ASSERT_EQ(before.size(), NimbelApp::kSettingsSize);
    // Writes cut short at several points.
    sound.SetVolume(10, 1);
    for (std::size_t limit : {0, 1, 20, 39}) {
        ZizTest::WriteCutShort(limit, [&] {
            app->SaveSettings();
            return app->FinishWrites();
        });
        EXPECT_EQ(ReadFile(SettingsFile()), before) << limit;
        EXPECT_EQ(std::distance(fs::directory_iterator(SettingsFile().parent_path()), fs::directory_iterator()), 1)
            << "no temporary is left";
    }
}

// Without a sound device the silent sound object stands in: the stored sound volume is
// shown, can be changed in the options, and is written back unchanged.
TEST_F(SettingsTest, ASilentSoundDeviceKeepsTheStoredVolume)
{
    app->sound = XNullSound::Instance();
    WriteFile(SettingsFile(), Ints({100, 60, 30, 32, 57, 42, 54, 44, 45, 0}));
    app->LoadSettings();
    app->SaveSettings();
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(ReadFile(SettingsFile()), Ints({100, 60, 30, 32, 57, 42, 54, 44, 45, 0}));

    GSOptions options;
    options.Init();
    options.Selection = 1;
    EXPECT_EQ(options.ItemText(1), "Sound Volume 100%");
    Frame(options, {203});
    EXPECT_EQ(options.ItemText(1), "Sound Volume 90%");
    options.Exit();
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(ReadFile(SettingsFile()).substr(0, 4), Ints({90}));
    XNullSound::Instance()->SetVolume(100, XSound::kEffects);
}

// At shut-down (every screen gone, the back ends still there) the settings are written when
// they differ from what settings.dat was read or last written with, and only then.
TEST_F(SettingsTest, ChangedSettingsAreWrittenAtShutDown)
{
    WriteFile(SettingsFile(), Ints({100, 60, 30, 32, 57, 42, 54, 44, 45, 0}));
    app->LoadSettings();
    Kelb::Gamebase::tXFrameEvent shuttingDown;
    shuttingDown.type = Kelb::Gamebase::tXFrameEvent::kShuttingDown;
    // Nothing changed: the file is not written again.
    fs::remove(SettingsFile());
    app->ProcessEvent(shuttingDown);
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_FALSE(fs::exists(SettingsFile()));
    // Full screen switched after the title menu wrote the file: written at the end.
    app->SaveSettings();
    renderer.fullscreen = true;
    app->ProcessEvent(shuttingDown);
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(ReadFile(SettingsFile()), Ints({100, 60, 30, 32, 57, 42, 54, 44, 45, 1}));
    renderer.fullscreen = false;
}

// Two copies of the game: B waits on its title while A changes the sound volume in the options
// and leaves them (settings.dat holds 40). B leaves its title, and then its options, without a
// change: what A wrote stays. A change of B's own is written when B leaves its options.
TEST_F(SettingsTest, LeavingTheTitleOrTheOptionsWritesOnlyAChange)
{
    WriteFile(SettingsFile(), Ints({70, 60, 30, 32, 57, 42, 54, 44, 45, 0}));
    app->LoadSettings();
    CGSMenu title;
    title.Init();
    // Copy A writes its settings meanwhile.
    WriteFile(SettingsFile(), Ints({40, 60, 30, 32, 57, 42, 54, 44, 45, 0}));
    title.Exit();
    GSOptions options;
    options.Init();
    options.Exit();
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(app->Writes().Ended(), 0u);
    EXPECT_EQ(ReadFile(SettingsFile()), Ints({40, 60, 30, 32, 57, 42, 54, 44, 45, 0}));
    // B's change is its own: written once, when the options are left, not again by the title.
    options.Init();
    options.Selection = 2;
    Frame(options, {203});
    options.Exit();
    title.Init();
    title.Exit();
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(app->Writes().Ended(), 1u);
    EXPECT_EQ(ReadFile(SettingsFile()), Ints({70, 50, 30, 32, 57, 42, 54, 44, 45, 0}));
}

// The same on a first run: B starts without a settings.dat (the defaults), A writes its change;
// B, which changed nothing, leaves its title and its options and what A wrote stays. A change of
// B's own is written.
TEST_F(SettingsTest, ACopyThatStartedWithoutSettingsWritesNoDefaultsOverAnothersChange)
{
    fs::remove(SettingsFile());
    app->LoadSettings();
    EXPECT_TRUE(app->TakeNotices().empty());
    CGSMenu title;
    title.Init();
    WriteFile(SettingsFile(), Ints({40, 60, 203, 205, 200, 29, 208, 16, 17, 0}));
    title.Exit();
    GSOptions options;
    options.Init();
    options.Exit();
    Kelb::Gamebase::tXFrameEvent shuttingDown;
    shuttingDown.type = Kelb::Gamebase::tXFrameEvent::kShuttingDown;
    app->ProcessEvent(shuttingDown);
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(app->Writes().Ended(), 0u);
    EXPECT_EQ(ReadFile(SettingsFile()), Ints({40, 60, 203, 205, 200, 29, 208, 16, 17, 0}));

    sound.SetVolume(50, 1);
    title.Init();
    title.Exit();
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(app->Writes().Ended(), 1u);
    EXPECT_EQ(ReadFile(SettingsFile()).substr(0, 4), Ints({50}));
}

// In a folder the game may not write, leaving the title or the options tells nothing while
// nothing changed; a change that cannot be written is told with the system's reason, once.
TEST_F(SettingsTest, AReadOnlyFolderIsToldOnlyOfAChange)
{
    WriteFile(SettingsFile(), Ints({70, 60, 30, 32, 57, 42, 54, 44, 45, 0}));
    app->LoadSettings();
    ZizTest::ReadOnlyFolder locked(UserFolder().string());
    if (!locked.Made()) {
        GTEST_SKIP() << "the folder cannot be made read-only here";
    }
    testing::internal::CaptureStderr();
    CGSMenu title;
    title.Init();
    title.Exit();
    GSOptions options;
    options.Init();
    options.Exit();
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(app->TakeNotices().empty());

    sound.SetVolume(50, 1);
    testing::internal::CaptureStderr();
    options.Exit();
    title.Exit();
    EXPECT_FALSE(app->FinishWrites());
    const std::string told = testing::internal::GetCapturedStderr();
    const std::string line = "The settings could not be written to " + SettingsFile().string() + ": " +
                             locked.Reason() + "; the game goes on\n";
    EXPECT_NE(told.find(line), std::string::npos) << told;
    EXPECT_EQ(told.find(line), told.rfind(line)) << told;
    EXPECT_EQ(app->TakeNotices(), std::vector<Kelb::String> {("The settings could not be saved:\n" + locked.Reason()).c_str()});
    EXPECT_EQ(ReadFile(SettingsFile()), Ints({70, 60, 30, 32, 57, 42, 54, 44, 45, 0}));
}
