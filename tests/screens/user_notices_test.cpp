// What the user hears of files that do not load or cannot be written: a line on standard
// error and on the open console, and the title menu in place of a game that cannot go on.
#include <deque>
#include <list>
#include <functional>
#include <sstream>

#include "foundation/Service.h"
#include "framework/ValueStorage.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/Unit.h"
#include "tests/screens/ScreenTest.h"

using namespace screentest;

namespace {

// A 32-bit length and the bytes, as a savegame stores a text.
std::string Text(const std::string& text)
{
    return Ints({i32(text.size())}) + text;
}

class NoticesTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        storage = dynamic_cast<Kelb::Gamebase::ValueStorage*>(
            Kelb::Service::Environment::Instance()->Service("ValueStorage"));
        ASSERT_NE(storage, nullptr);
        appFolder = fs::path(home) / "app";
        fs::create_directories(appFolder / "data");
        storage->SetAppFolder(appFolder.string().c_str());
    }
    fs::path LevelFile(const std::string& name) const { return appFolder / "data" / name; }

    // A level of 20 x 20 tiles with the player at (x, y) and a right-hand neighbour.
    void MakeLevel(const std::string& name, i32 x, i32 y, const char* exitRight = "")
    {
        Level level;
        level.mainLayer.Init(20, 20);
        level.backLayer.Init(20, 20);
        level.frontLayer.Init(20, 20);
        level.exitRight = exitRight;
        Unit* player = CreateUnit(1);
        ASSERT_NE(player, nullptr);
        player->SetPos(x, y);
        player->startPos = player->pos;
        level.AddUnit(player);
        ASSERT_TRUE(level.Save(GameSession::LevelPath(name.c_str())));
    }

    // What one call wrote on standard error.
    static std::string ErrorOutput(const std::function<void()>& run)
    {
        testing::internal::CaptureStderr();
        run();
        return testing::internal::GetCapturedStderr();
    }
    // What one call wrote on standard output and standard error, without the program name
    // and without the game's report of the screens and levels.
    static std::string Output(const std::function<void()>& run)
    {
        testing::internal::CaptureStdout();
        const std::string err = ErrorOutput(run);
        std::istringstream lines(testing::internal::GetCapturedStdout() + err);
        std::string out, line;
        while (std::getline(lines, line)) {
            if (line.rfind("game: screen ", 0) == 0 || line.rfind("game: level ", 0) == 0) {
                continue;
            }
            const std::string prefix = "screens_tests: ";
            out += (line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line) + "\n";
        }
        return out;
    }
    // The notice lines the title draws.
    std::vector<std::string> NoticesDrawn(CGSMenu& title)
    {
        std::vector<std::string> lines;
        const std::string colour = " ffffd070";
        for (const std::string& text : Texts(title)) {
            if (text.size() > colour.size() && text.compare(text.size() - colour.size(), colour.size(), colour) == 0) {
                const size_t at = text.find(' ', text.find(' ', 5) + 1) + 1;
                lines.push_back(text.substr(at, text.size() - colour.size() - at));
            }
        }
        return lines;
    }

    // The notices the application keeps, oldest first.
    std::deque<Kelb::String> Waiting() const
    {
        std::deque<Kelb::String> texts;
        for (const NimbelApp::Notice& notice : app->Notices()) {
            texts.push_back(notice.text);
        }
        return texts;
    }

    // The application's (it goes with the application).
    Kelb::Gamebase::ValueStorage* storage = nullptr;
    fs::path appFolder;
};

bool Once(const std::string& text, const std::string& line)
{
    const size_t first = text.find(line);
    return first != std::string::npos && text.find(line, first + 1) == std::string::npos;
}

} // namespace

// A game that cannot start or go on says why and gives way to the title menu, instead of
// running an empty level or dropping back without a word: one line on standard error (with
// the path), and on the title in the player's words.
TEST_F(NoticesTest, LoadFailuresTellWhyAndReturnToTheTitle)
{
    const std::string data = (appFolder / "data").string();
    // A savegame of the level "gone", which is not there.
    const std::string lostLevel = Ints({1}) + Text("gone") + Ints({0, 16, 16, 0, 0, -1, -1, 1, 0}) + Text("");
    struct Case {
        const char* what;
        const char* screen;
        std::function<void()> prepare;
        std::string told;
        std::string shown;
        u32 frames;
    };
    const Case cases[] = {
        {"a new game without its first level", "GSGame( Start=1 )", [] {},
         "Cannot start the game: the level " + data + "/intro is missing; back to the title menu",
         "Cannot start the game: the level intro is missing", 0},
        {"a damaged first level", "GSGame( Start=1 )", [&] { WriteFile(LevelFile("intro"), "no level"); },
         "Cannot start the game: the level " + data + "/intro is damaged; back to the title menu",
         "Cannot start the game: the level intro is damaged", 0},
        {"a damaged savegame", "GSGame( Load=1 )", [&] { WriteFile(SavegameFile(), Ints({1, 5000})); },
         "Cannot continue the game: the savegame is damaged (level name); back to the title menu",
         "Cannot continue the game: the savegame is damaged", 0},
        {"an empty savegame", "GSGame( Load=1 )", [&] { WriteFile(SavegameFile(), ""); },
         "Cannot continue the game: the savegame is damaged (the file is empty); back to the title menu",
         "Cannot continue the game: the savegame is damaged", 0},
        {"a savegame whose level is gone", "GSGame( Load=1 )", [&] { WriteFile(SavegameFile(), lostLevel); },
         "Cannot continue the game: the level " + data + "/gone is missing; back to the title menu",
         "Cannot continue the game: the level gone is missing", 0},
        {"no savegame", "GSGame( Load=1 )", [] {}, "Cannot continue the game: there is no savegame; back to the title menu",
         "Cannot continue the game: there is no savegame", 0},
        {"a passage to a missing level", "GSGame( Start=2 )", [&] { MakeLevel("debug", 318, 100, "nowhere"); },
         "Cannot play on: the level " + data + "/nowhere is missing; back to the title menu",
         "Cannot play on: the level nowhere is missing", 1},
        // Told in UTF-8, shown in the font's code page.
        {"a passage to a missing level with an accent", "GSGame( Start=2 )",
         [&] { MakeLevel("debug", 318, 100, "h\xC3\xB6hle"); },
         "Cannot play on: the level " + data + "/h\xC3\xB6hle is missing; back to the title menu",
         "Cannot play on: the level h\xF6hle is missing", 1},
        {"a savegame of a newer version", "GSGame( Load=1 )",
         [&] { WriteFile(SavegameFile(), Ints({3}) + lostLevel.substr(4)); },
         "Cannot continue the game: the savegame was saved by a newer version of the game (its version 3, this "
         "game's 2); it is kept as it is, and put beside as savegame-newer.dat when this game saves; back to the "
         "title menu",
         "Cannot continue the game: a newer version of the game saved it; a save keeps it as savegame-newer.dat",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(SavegameFile(), ec);
        fs::remove(LevelFile("intro"), ec);
        fs::remove(LevelFile("debug"), ec);
        // The notices of the cases before wait on the application still.
        app->TakeNotices();
        c.prepare();
        app->consoleOpen = 1;
        CGSGame game;
        game.params = Kelb::Gamebase::ParseStateDescription(c.screen).params;
        const std::string told = Output([&] {
            game.Init();
            for (u32 i = 0; i < c.frames; ++i) {
                Frame(game);
            }
        });
        // One line: the screens entered and the levels played are the game's own report.
        EXPECT_EQ(told, c.told + "\n") << told;
        ASSERT_FALSE(app->Lines().empty());
        EXPECT_NE(std::string(app->Lines().back().CStr()).find(c.told), std::string::npos);
        EXPECT_EQ(Events(), std::vector<std::string> {"App.ChangeState GSMenu"});
        // Later frames of the screen, until it is replaced, say nothing more.
        EXPECT_EQ(Output([&] { Frame(game); }), "");
        Events();
        app->consoleOpen = 0;
        // The title that follows shows it below its items.
        CGSMenu title;
        title.Init();
        Frame(title);
        // A long one broken into lines that fit the screen.
        std::string drawn;
        for (const std::string& line : NoticesDrawn(title)) drawn += (drawn.empty() ? "" : " ") + line;
        EXPECT_EQ(drawn, c.shown);
    }
}

// The title shows each notice for a few seconds, the last two at most; one told again while
// it is shown starts its time anew. Long notices are broken into lines that fit the screen.
TEST_F(NoticesTest, TheTitleShowsNoticesForAFewSeconds)
{
    CGSMenu title;
    title.Init();
    app->ShowNotice("first");
    Frame(title);
    EXPECT_EQ(NoticesDrawn(title), std::vector<std::string> {"first"});
    Frame(title, {}, NimbelApp::kNoticeSeconds - 0.1f);
    EXPECT_EQ(NoticesDrawn(title), std::vector<std::string> {"first"});
    // Every notice the application keeps is shown, two at a time: the others wait, and
    // their time runs once they are on screen.
    for (const char* text : {"second", "third", "fourth", "fifth"}) app->ShowNotice(text);
    Frame(title);
    EXPECT_EQ(NoticesDrawn(title), (std::vector<std::string> {"first", "second"}));
    Frame(title, {}, 0.1f);
    EXPECT_EQ(NoticesDrawn(title), (std::vector<std::string> {"second", "third"}));
    Frame(title, {}, NimbelApp::kNoticeSeconds - 1.0f);
    EXPECT_EQ(NoticesDrawn(title), (std::vector<std::string> {"second", "third"}));
    Frame(title, {}, 1.1f);
    EXPECT_EQ(NoticesDrawn(title), (std::vector<std::string> {"fourth", "fifth"}));
    // One that comes again goes to the end and stays longer.
    Frame(title, {}, 2.0f);
    app->ShowNotice("fourth");
    Frame(title);
    EXPECT_EQ(NoticesDrawn(title), (std::vector<std::string> {"fifth", "fourth"}));
    Frame(title, {}, NimbelApp::kNoticeSeconds - 1.5f);
    EXPECT_EQ(NoticesDrawn(title), std::vector<std::string> {"fourth"});
    Frame(title, {}, 1.6f);
    EXPECT_TRUE(NoticesDrawn(title).empty());

    // The test renderer's font: 10 pixels a letter, 5 a blank; these words take two lines.
    const std::string words = "one two three four five six seven eight nine ten eleven twelve thirteen fourteen";
    app->ShowNotice(words.c_str());
    Frame(title);
    const std::vector<std::string> lines = NoticesDrawn(title);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0] + " " + lines[1], words);
    Frame(title, {}, NimbelApp::kNoticeSeconds + 0.1f);

    // A notice naming a long level name takes two lines at most, each within the width of
    // the title, and says that it is cut.
    const std::string name(400, 'x');
    const std::string longNotice = "Cannot start the game: the level " + name + " is missing";
    app->ShowNotice(longNotice.c_str());
    Frame(title);
    const std::vector<std::string> cut = NoticesDrawn(title);
    ASSERT_EQ(cut.size(), CGSMenu::kNoticeLines);
    for (const std::string& line : cut) {
        EXPECT_LE(renderer.font.StringLength(Kelb::String(line.c_str())), CGSMenu::kNoticeWidth) << line;
    }
    EXPECT_EQ(cut[0], "Cannot start the game: the level");
    EXPECT_EQ(cut[1].substr(cut[1].size() - 3), "...");
    EXPECT_EQ(longNotice.find(cut[1].substr(0, cut[1].size() - 3)), cut[0].size() + 1);
}

// The notices belong to the application: the player who leaves the title, or the play screen
// (by "Quit Game" or at the game over), within a notice's time meets it again on the next title
// or in the next play screen's box, with the time it had left; the keys of the game-over
// screen do not close the box of the play screen below it.
TEST_F(NoticesTest, NoticesOutliveTheScreenThatShowedThem)
{
    MakeLevel("debug", 16, 16);
    Live();
    constexpr u32 kEscape = 1, kEnter = 28, kSpace = 57, kDown = 208;
    // One frame of the stack as the framework runs it, the upper screen first.
    auto frame = [&](std::initializer_list<u32> keys = {}, f32 seconds = 0.016f) {
        input.Press(keys);
        app->States().Update(seconds);
        input.NextFrame();
        Flush();
    };
    auto change = [&](const char* to) {
        EventQueue::Instance()->RaiseEvent("App.ChangeState", to, 0, 0, 0, 0);
        Flush();
    };
    auto titleShows = [&] {
        auto* title = dynamic_cast<CGSMenu*>(app->States().States().back());
        return title ? NoticesDrawn(*title) : std::vector<std::string> {"(no title)"};
    };
    // The notice's first line in the play screen's box.
    auto boxShows = [&](const std::string& text) {
        auto* game = dynamic_cast<CGSGame*>(app->States().States().front());
        if (!game) return false;
        for (const std::string& line : Texts(*game)) {
            if (line.find(" " + text + " ") != std::string::npos) return true;
        }
        return false;
    };
    const struct {
        const char* what;
        const char* to;  // the screen the player goes to from the title
        std::function<void()> back;
    } away[] = {
        {"options", "GSOptions", [&] { change("GSMenu"); }},
        {"intro", "GSIntro", [&] { change("GSMenu"); }},
        {"new game and Quit Game", "GSGame( Start=2 )",
         [&] {
             EXPECT_TRUE(boxShows("kept"));
             frame({kEscape});
             ASSERT_EQ(app->States().States().size(), 2u);
             frame({kDown});
             frame({kEnter});
         }},
    };
    for (const auto& c : away) {
        SCOPED_TRACE(c.what);
        app->States().PushState(CreateFirstMenu());
        app->ShowNotice("kept");
        frame({}, 1.0f);
        EXPECT_EQ(titleShows(), std::vector<std::string> {"kept"});
        change(c.to);
        for (int i = 0; i < 5; ++i) frame();
        c.back();
        // Back on the title: the four seconds it had left.
        frame();
        EXPECT_EQ(titleShows(), std::vector<std::string> {"kept"});
        frame({}, 3.8f);
        EXPECT_EQ(titleShows(), std::vector<std::string> {"kept"});
        frame({}, 0.3f);
        EXPECT_TRUE(titleShows().empty());
        app->States().PopAllStates();
    }

    // In play when the player dies: Space chooses "Retry" (without a savegame the title comes
    // back), and the notice is still to be read, after the one that tells why.
    app->States().PushState(CreateFirstMenu());
    change("GSGame( Start=2 )");
    app->ShowNotice("kept");
    frame();
    EXPECT_TRUE(boxShows("kept"));
    EventQueue::Instance()->RaiseEvent("App.PushState", "GSGameOver", 0, 0, 0, 0);
    Flush();
    ASSERT_EQ(app->States().States().size(), 2u);
    frame({kSpace});
    frame();
    EXPECT_EQ(titleShows(), (std::vector<std::string> {"kept", "Cannot continue the game: there is no savegame"}));
}

// Every notice told together is shown, oldest first, on the title two at a time and in the
// play screen's box one at a time; one bound holds for both.
TEST_F(NoticesTest, EveryNoticeToldTogetherIsShown)
{
    MakeLevel("debug", 16, 16);
    // Eight, as many as the title ever kept.
    std::vector<std::string> told;
    for (u32 i = 1; i <= 8; ++i) told.push_back("notice " + std::to_string(i));
    auto tell = [&] {
        for (const std::string& text : told) app->ShowNotice(text.c_str());
    };

    CGSMenu title;
    title.Init();
    tell();
    for (size_t i = 0; i < told.size(); i += 2) {
        SCOPED_TRACE(i);
        Frame(title);
        std::vector<std::string> pair(told.begin() + i, told.begin() + std::min(i + 2, told.size()));
        EXPECT_EQ(NoticesDrawn(title), pair);
        Frame(title, {}, NimbelApp::kNoticeSeconds);
    }
    Frame(title);
    EXPECT_TRUE(NoticesDrawn(title).empty());

    CGSGame game;
    game.params = Kelb::Gamebase::ParseStateDescription("GSGame( Start=2 )").params;
    game.Init();
    ASSERT_NE(game.Session.player, nullptr);
    tell();
    for (const std::string& text : told) {
        SCOPED_TRACE(text);
        Frame(game);
        bool shown = false;
        for (const std::string& line : Texts(game)) shown = shown || line.find(" " + text + " ") != std::string::npos;
        EXPECT_TRUE(shown);
        Frame(game, {57});
    }
    EXPECT_TRUE(Waiting().empty());
    // Beyond the bound the oldest goes, so that the newest are told.
    for (u32 i = 0; i <= NimbelApp::kMaxNotices; ++i) app->ShowNotice(("more " + std::to_string(i)).c_str());
    EXPECT_EQ(Waiting().size(), NimbelApp::kMaxNotices);
    EXPECT_EQ(Waiting().front(), "more 1");
}

// A data folder where nothing can be written: each kind of file says so once, however often
// it is tried; a write that works ends the row, so a later failure is told again.
TEST_F(NoticesTest, AFileThatCannotBeWrittenIsToldOncePerRow)
{
    MakeLevel("saves", 16, 16);
    GameSession session;
    session.LoadLevel("saves");
    ASSERT_NE(session.player, nullptr);
    struct Case {
        const char* what;
        fs::path file;
        std::function<bool()> write;
        const char* told;
        std::string shown;
        std::vector<Kelb::String> saved;
    };
    // A folder in the file's place: the system refuses the write as it refuses a file that may
    // not be written.
    const std::string reason = "there is no permission to write it";
    const Case cases[] = {
        {"settings", SettingsFile(), [&] {
             app->SaveSettings();
             return app->FinishWrites() && fs::is_regular_file(SettingsFile());
         },
         "The settings could not be written to ", "The settings could not be saved:\n" + reason, {}},
        {"savegame", SavegameFile(), [&] {
             const bool asked = session.SaveAtSaveSpot();
             return app->FinishWrites() && asked;
         },
         "The game could not be saved to ", "The game could not be saved:\n" + reason, {"Game Saved"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path blocker = c.file;
        const std::string line = c.told + c.file.string() + ": " + reason + "; the game goes on\n";
        // The file cannot be written: a folder stands in its place.
        fs::create_directories(blocker);
        bool written = true;
        const std::string told = ErrorOutput([&] {
            for (int i = 0; i < 3; ++i) {
                written = c.write() && written;
            }
        });
        EXPECT_FALSE(written);
        EXPECT_TRUE(Once(told, line)) << told;
        // On screen: one notice for the screen to show.
        EXPECT_EQ(app->TakeNotices(), std::vector<Kelb::String> {c.shown.c_str()});

        fs::remove(blocker);
        EXPECT_EQ(ErrorOutput([&] { EXPECT_TRUE(c.write()); }), "");
        EXPECT_EQ(app->TakeNotices(), c.saved);
        fs::remove(blocker);
        fs::create_directories(blocker);
        EXPECT_TRUE(Once(ErrorOutput([&] { c.write(); }), line));
        EXPECT_EQ(app->TakeNotices(), std::vector<Kelb::String> {c.shown.c_str()});
        fs::remove(blocker);
    }
}

// A save that fails shows in the play screen's message box, where "Game Saved" would show,
// each time it is tried (standard error hears of it once).
TEST_F(NoticesTest, AFailedSaveIsShownInPlay)
{
    MakeLevel("debug", 16, 16);
    CGSGame game;
    game.params = Kelb::Gamebase::ParseStateDescription("GSGame( Start=2 )").params;
    game.Init();
    ASSERT_NE(game.Session.player, nullptr);
    const fs::path blocker = SavegameFile();
    fs::create_directories(blocker);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ErrorOutput([&] {
            EXPECT_TRUE(game.Session.SaveAtSaveSpot());
            EXPECT_FALSE(app->FinishWrites());
        });
        Frame(game);
        const std::deque<Kelb::String> shown = {"The game could not be saved:\nthere is no permission to write it"};
        EXPECT_EQ(Waiting(), shown);
        Frame(game, {57});
        EXPECT_TRUE(Waiting().empty());
    }
    fs::remove(blocker);
    EXPECT_TRUE(game.Session.SaveAtSaveSpot());
    EXPECT_TRUE(app->FinishWrites());
    Frame(game);
    EXPECT_EQ(Waiting(), std::deque<Kelb::String>{"Game Saved"});
}

// What the level's scripts do does not keep the game's own notice from the user: a script that
// redefines Message, one that spends each frame's time, and one that keeps the message box
// full. The notice comes first, holds the world, and its confirmation is not the scripts'.
TEST_F(NoticesTest, TheGamesOwnNoticeIsShownWhateverTheScriptsDo)
{
    MakeLevel("debug", 16, 16);
    const fs::path blocker = SavegameFile();
    for (const char* script : {
             "function Message(text) end",
             "while true do local x = 0 for i = 1, 1e9 do x = x + i end Wait(0) end",
             "for i = 1, 300 do ShowMessage('from the level ' .. i) end",
         }) {
        SCOPED_TRACE(script);
        CGSGame game;
        game.params = Kelb::Gamebase::ParseStateDescription("GSGame( Start=2 )").params;
        game.Init();
        ASSERT_NE(game.Session.player, nullptr);
        fs::create_directories(blocker);
        game.Session.scripting.StartThread(script);
        Frame(game);
        const size_t queued = game.Session.level.messages.size();
        ErrorOutput([&] {
            EXPECT_TRUE(game.Session.SaveAtSaveSpot());
            EXPECT_FALSE(app->FinishWrites());
        });
        Frame(game);
        ASSERT_EQ(Waiting().size(), 1u);
        EXPECT_EQ(Waiting().front(), "The game could not be saved:\nthere is no permission to write it");
        const tPoint at = game.Session.player->pos;
        game.Session.scripting.SetGlobalString("g_MessageConfirmed", "unset");
        Frame(game, {57});
        EXPECT_TRUE(Waiting().empty());
        EXPECT_EQ(game.Session.level.messages.size(), queued);
        EXPECT_EQ(game.Session.scripting.GetVar("g_MessageConfirmed"), "unset");
        EXPECT_EQ(game.Session.player->pos, at);
        fs::remove(blocker);
        // A save that succeeds is told the same way.
        EXPECT_TRUE(game.Session.SaveAtSaveSpot());
        EXPECT_TRUE(app->FinishWrites());
        Frame(game);
        EXPECT_EQ(Waiting(), std::deque<Kelb::String>{"Game Saved"});
        EXPECT_EQ(game.Session.level.messages.size(), queued);
        Frame(game, {57});
        EXPECT_TRUE(Waiting().empty());
        fs::remove(blocker);
    }
}

// The title and the credits show their levels only as a background: without one they say
// so and go on.
TEST_F(NoticesTest, ABackgroundLevelThatDoesNotLoadIsTold)
{
    const std::string data = (appFolder / "data").string();
    CGSDone credits;
    const struct {
        const char* what;
        std::function<void()> run;
        std::string told;
    } cases[] = {
        {"the title", [&] { app->LoadMenuLevel(); }, "The title shows no level: the level " + data + "/menu is missing"},
        {"the credits", [&] { credits.Init(); }, "The credits show no level: the level " + data + "/extro is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(Once(ErrorOutput(c.run), c.told));
    }
    Frame(credits);
    EXPECT_TRUE(Events().empty());
}
