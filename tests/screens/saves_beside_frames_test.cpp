// The game's saves go beside its frames: while the disk holds a save (an fsync of the test's
// own that waits until the test lets it go), the title, the options and the play screen run
// their frames through the framework's loop; "Game Saved" and every failure are told once the
// save has ended, with the system's reason; the file is whole afterwards.
#define ZIZ_INTERPOSE_FILES
#include "tests/InterposedFiles.h"

#include <chrono>
#include <functional>

#include "foundation/FileUtil.h"
#include "foundation/Service.h"
#include "framework/ValueStorage.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/Unit.h"
#include "tests/CutWrite.h"
#include "tests/ScratchDisks.h"
#include "tests/screens/ScreenTest.h"

using namespace screentest;

namespace {

constexpr u32 kEscape = 1, kEnter = 28, kDown = 208, kLeft = 203;

const std::string kSettings = Ints({70, 60, 30, 32, 57, 42, 54, 44, 45, 0});

// Lets the held syncs go when the test ends however it ends.
struct Held {
    Held() { ZizTest::HoldSyncs(); }
    ~Held() { ZizTest::ReleaseSyncs(); }
};

class SavesTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        appFolder = fs::path(home) / "app";
        fs::create_directories(appFolder / "data");
        app->Storage().SetAppFolder(appFolder.string().c_str());
        WriteFile(SettingsFile(), kSettings);
        app->LoadSettings();
    }
    void TearDown() override
    {
        ZizTest::ReleaseSyncs();
        ZizTest::MakeFolderFull("");
        ScreenTest::TearDown();
    }

    // A level of 20 x 20 tiles with the player standing at (16, 16).
    void MakeLevel(const std::string& name)
    {
        Level level;
        level.mainLayer.Init(20, 20);
        level.backLayer.Init(20, 20);
        level.frontLayer.Init(20, 20);
        Unit* player = CreateUnit(1);
        ASSERT_NE(player, nullptr);
        player->SetPos(16, 16);
        player->startPos = player->pos;
        level.AddUnit(player);
        ASSERT_TRUE(level.Save(GameSession::LevelPath(name.c_str())));
    }

    // One frame of the framework's loop with the keys pressed in it; how long it took.
    std::chrono::steady_clock::duration Pass(std::initializer_list<u32> keys = {})
    {
        const auto start = std::chrono::steady_clock::now();
        input.Press(keys);
        app->RunActivePass();
        input.NextFrame();
        return std::chrono::steady_clock::now() - start;
    }
    std::string Top() const
    {
        return app->States().States().empty() ? std::string() : app->States().States().back()->className.CStr();
    }
    // The notices the application keeps, oldest first.
    std::vector<std::string> Waiting() const
    {
        std::vector<std::string> texts;
        for (const NimbelApp::Notice& notice : app->Notices()) {
            texts.push_back(notice.text.CStr());
        }
        return texts;
    }

    fs::path appFolder;
};

} // namespace

// Leaving the options with a change hands settings.dat to the writer; the disk holds it, and
// the title runs on frame after frame meanwhile. The title's own exit, with nothing changed
// since, adds nothing; a change made meanwhile is written after the first save.
TEST_F(SavesTest, TheTitleAndTheOptionsGoOnWhileTheSettingsAreWritten)
{
    Live();
    app->States().PushState(CreateFirstMenu());
    Pass();
    Pass({kDown});
    Pass({kEnter});
    ASSERT_EQ(Top(), "GSOptions");
    EXPECT_EQ(app->Writes().Ended(), 0u) << "the title was left without a change";
    Pass({kDown});
    Pass({kDown});
    Pass({kLeft});  // the sound volume from 70 to 60
    {
        Held held;
        Pass({kEscape});
        ASSERT_EQ(Top(), "GSMenu");
        ASSERT_TRUE(ZizTest::WaitForSyncsWaiting(1)) << "the save did not reach the disk";
        // Frames of the title while the save waits for the disk.
        std::chrono::steady_clock::duration longest {};
        for (int i = 0; i < 30; ++i) {
            longest = std::max(longest, Pass());
        }
        EXPECT_EQ(ZizTest::SyncsWaiting(), 1) << "a frame waited for the save";
        EXPECT_EQ(ReadFile(SettingsFile()), kSettings) << "written before the disk let it";
        EXPECT_EQ(app->Writes().PendingCount(), 1u);
        EXPECT_TRUE(Waiting().empty());
        // To the options and back: the title's exit has no change to write; the options' a
        // second one, which waits behind the first.
        Pass({kDown});
        Pass({kEnter});
        ASSERT_EQ(Top(), "GSOptions");
        EXPECT_EQ(app->Writes().PendingCount(), 1u);
        Pass({kDown});
        Pass({kDown});
        Pass({kDown});
        Pass({kLeft});  // the music volume from 60 to 50
        Pass({kEscape});
        EXPECT_EQ(app->Writes().PendingCount(), 2u);
        for (int i = 0; i < 10; ++i) {
            longest = std::max(longest, Pass());
        }
        EXPECT_EQ(ZizTest::SyncsWaiting(), 1);
        std::printf("the longest of the title's frames while the disk held the save: %.2f ms\n",
                    std::chrono::duration<double, std::milli>(longest).count());
    }
    // Told at the end of the frame in which the saves ended.
    for (int i = 0; i < 500 && app->Writes().Ended() < 2; ++i) {
        Pass();
        usleep(2000);
    }
    Pass();
    EXPECT_EQ(app->Writes().Ended(), 2u);
    EXPECT_EQ(app->Writes().PendingCount(), 0u);
    EXPECT_EQ(ReadFile(SettingsFile()), Ints({60, 50, 30, 32, 57, 42, 54, 44, 45, 0}));
    EXPECT_TRUE(Waiting().empty());
    EXPECT_FALSE(ZizTest::TemporaryLeft(UserFolder().string()));
}

// The save spot hands savegame.dat to the writer; play goes on while the disk holds it, and
// "Game Saved" shows once it is written. The title asked meanwhile offers Continue at once, and
// a reader of the file gets the new one.
TEST_F(SavesTest, PlayGoesOnWhileTheGameIsSaved)
{
    MakeLevel("debug");
    Live();
    app->States().PushState(CreateFirstMenu());
    EventQueue::Instance()->RaiseEvent("App.ChangeState", "GSGame( Start=2 )", 0, 0, 0, 0);
    Pass();
    ASSERT_EQ(Top(), "GSGame");
    auto* game = dynamic_cast<CGSGame*>(app->States().States().back());
    ASSERT_NE(game, nullptr);
    ASSERT_NE(game->Session.player, nullptr);
    EXPECT_FALSE(GameSession::SavegameExists());
    const u32 before = app->Frame();
    {
        Held held;
        EXPECT_TRUE(game->Session.SaveAtSaveSpot());
        ASSERT_TRUE(ZizTest::WaitForSyncsWaiting(1));
        for (int i = 0; i < 30; ++i) {
            Pass();
        }
        EXPECT_EQ(ZizTest::SyncsWaiting(), 1) << "a frame waited for the save";
        EXPECT_EQ(app->Frame(), before + 30);
        EXPECT_TRUE(Waiting().empty()) << "told before the save has ended";
        EXPECT_FALSE(fs::exists(SavegameFile()));
        EXPECT_TRUE(GameSession::SavegameExists());
    }
    for (int i = 0; i < 500 && app->Writes().Ended() < 1; ++i) {
        Pass();
        usleep(2000);
    }
    Pass();
    EXPECT_EQ(Waiting(), std::vector<std::string> {"Game Saved"});
    GameSession again;
    EXPECT_TRUE(again.LoadGame());
    EXPECT_EQ(again.level.fileName, "debug");
    EXPECT_FALSE(ZizTest::TemporaryLeft(UserFolder().string()));
}

// A save that fails tells why, as the system said it, in the player's words: in play where
// "Game Saved" would show, on the title for the settings, on standard error once with the path.
// A full disk (writes into the folder refused with ENOSPC, and where root may mount one, a small
// disk filled up) and a folder the game may not write.
TEST_F(SavesTest, AFailedSaveTellsTheSystemsReason)
{
    MakeLevel("debug");
    GameSession session;
    session.LoadLevel("debug");
    ASSERT_NE(session.player, nullptr);
    const std::string folder = UserFolder().string();
    WriteFile(SavegameFile(), "the old savegame");
    struct Disk {
        const char* what;
        std::function<std::unique_ptr<void, void (*)(void*)>()> make;  // null: not here
        std::string reason;
    };
    // Each disk is made for its case and given back when the case ends.
    using Undo = std::unique_ptr<void, void (*)(void*)>;
    const std::vector<Disk> disks = {
        {"a full disk", [&] {
             ZizTest::MakeFolderFull(folder);
             return Undo(reinterpret_cast<void*>(1), [](void*) { ZizTest::MakeFolderFull(""); });
         }, "the disk is full"},
        {"a full disk of its own", [&] {
             auto* full = new ZizTest::FullFolder(folder);
             if (!full->Made()) {
                 delete full;
                 return Undo(nullptr, [](void*) {});
             }
             return Undo(full, [](void* p) { delete static_cast<ZizTest::FullFolder*>(p); });
         }, "the disk is full"},
        {"a read-only folder", [&] {
             auto* locked = new ZizTest::ReadOnlyFolder(folder);
             if (!locked->Made()) {
                 delete locked;
                 return Undo(nullptr, [](void*) {});
             }
             return Undo(locked, [](void* p) { delete static_cast<ZizTest::ReadOnlyFolder*>(p); });
         }, geteuid() == 0 ? "the disk is read-only" : "there is no permission to write it"},
    };
    for (const Disk& disk : disks) {
        SCOPED_TRACE(disk.what);
        Undo made = disk.make();
        if (!made) {
            std::printf("%s cannot be made here\n", disk.what);
            continue;
        }
        testing::internal::CaptureStderr();
        EXPECT_TRUE(session.SaveAtSaveSpot());
        sound.SetVolume(sound.volume == 50 ? 40 : 50, 1);
        app->SaveChangedSettings();
        EXPECT_FALSE(app->FinishWrites());
        const std::string told = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Waiting(), (std::vector<std::string> {"The game could not be saved:\n" + disk.reason,
                                                        "The settings could not be saved:\n" + disk.reason}));
        app->TakeNotices();
        for (const std::string& line :
             {"The game could not be saved to " + SavegameFile().string() + ": " + disk.reason + "; the game goes on\n",
              "The settings could not be written to " + SettingsFile().string() + ": " + disk.reason +
                  "; the game goes on\n"}) {
            EXPECT_NE(told.find(line), std::string::npos) << told;
        }
        EXPECT_EQ(ReadFile(SavegameFile()), "the old savegame");
        EXPECT_EQ(ReadFile(SettingsFile()), kSettings);
        made.reset();
        // The next save that works ends the row, so the next failure is told again.
        EXPECT_TRUE(session.SaveAtSaveSpot());
        app->SaveSettings();
        EXPECT_TRUE(app->FinishWrites());
        app->TakeNotices();
        WriteFile(SavegameFile(), "the old savegame");
        WriteFile(SettingsFile(), kSettings);
        app->LoadSettings();
    }
}
