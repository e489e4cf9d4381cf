// The screen base and the screens that need little of the game: registration, the title
// menu, the intro, the options, game over and the credits.
#include "foundation/CloneFactory.h"
#include "foundation/Service.h"
#include "framework/ValueStorage.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/Unit.h"
#include "tests/screens/ScreenTest.h"

using namespace screentest;

namespace {

// Most tests here build a screen on the stack, call Init, feed it frames of key presses through
// the fixture's fake input, and compare its members, the recorded draw calls and the event texts
// it raised. Init comes first because it sets the opening selection or the first page, so members
// set by hand are set after it. Events() is read once per step and is expected to hold only what
// came since the last reading. The retry test differs: it puts screens on the application's state
// stack and lets the raised events change that stack at each Flush.
constexpr u32 kEscape = 1, kEnter = 28, kSpace = 57, kUp = 200, kDown = 208, kLeft = 203, kRight = 205;
constexpr u32 kQ = 16, kW = 17, kX = 45, kPadUp = 221, kPadDown = 222;

class ScreensTest : public ScreenTest {
protected:
    // The text is no real savegame, but it is enough for the title menu to open on Continue Game.
    // The retry test needs one that can be read and makes its own.
    void MakeSavegame() { WriteFile(SavegameFile(), "saved"); }
};

} // namespace

// Screens are made by name; a menu made by the application keeps an empty name. Clone
// never copies a screen.
TEST_F(ScreensTest, ScreensRegisterByNameAndCannotBeCloned)
{
    for (const char* name : {"GSDone", "GSGame", "GSGameOver", "GSIntro", "GSMenu", "GSOptions"}) {
        SCOPED_TRACE(name);
        // The factory hands over a bare pointer, so the test owns the screen and frees it at the
        // end of each turn.
        std::unique_ptr<ICloneAble> screen(GameStateFactory::Instance()->Create(name));
        ASSERT_NE(screen, nullptr);
        EXPECT_EQ(screen->className, name);
        EXPECT_NE(dynamic_cast<GameScreen*>(screen.get()), nullptr);
        EXPECT_EQ(screen->Clone(), nullptr);
    }
    std::unique_ptr<GameScreen> first(CreateFirstMenu());
    EXPECT_EQ(first->className, "");
    // The same class gets a different name on each way: the name asked for from the factory, none
    // from CreateFirstMenu, and GSMENU in capitals from CreateScreen.
    std::unique_ptr<ICloneAble> own(CreateScreen<CGSMenu>());
    EXPECT_EQ(own->className, "GSMENU");
}

TEST_F(ScreensTest, ParametersAreTextsReadAsIntegers)
{
    // The blanks inside the brackets and around the second equals sign belong to the test: "Load"
    // must still be found under its bare name.
    auto parsed = Kelb::Gamebase::ParseStateDescription("GSGame( Load=1, Start = 2 )");
    CGSGame game;
    game.params = parsed.params;
    EXPECT_EQ(game.IntParam("Load"), 1);
    // A missing parameter reads as 0, so IntParam cannot tell "not given" from "given as 0".
    EXPECT_EQ(game.IntParam("Missing"), 0);
    GSOptions options;
    options.params = Kelb::Gamebase::ParseStateDescription("GSOptions").params;
    EXPECT_TRUE(options.params.empty());
}

TEST_F(ScreensTest, MenuNavigationTable)
{
    struct Case {
        const char* name;
        bool savegame;
        // One inner list holds the keys pressed within one frame; an empty outer list checks what
        // Init alone has selected.
        std::vector<std::vector<u32>> frames;
        u32 selection;
    };
    // The items are 0 Start New Game, 1 Continue Game, 2 Options and 3 Exit. Without a savegame
    // item 1 is stepped over both ways, so down from 0 lands on 2 and up from 2 lands on 0; with
    // one, the same keys stop at 1.
    const Case cases[] = {
        {"opens on Start New Game", false, {}, 0},
        {"opens on Continue Game with a savegame", true, {}, 1},
        {"down from Start skips Continue", false, {{kDown}}, 2},
        {"up from Options skips Continue", false, {{kDown}, {kUp}}, 0},
        {"up from Start wraps to Exit", false, {{kUp}}, 3},
        {"down from Exit wraps to Start", false, {{kUp}, {kDown}}, 0},
        {"with a savegame down from Start is Continue", true, {{kUp}, {kDown}}, 1},
        {"with a savegame up from Options is Continue", true, {{kDown}, {kUp}}, 1},
        {"pad and rotation keys move too", false, {{kPadDown}, {kQ}, {kW}, {kPadUp}}, 0},
        {"up and down in one frame", false, {{kUp, kDown}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // The previous case may have left a savegame. The error code keeps remove from throwing
        // when there is none.
        fs::remove(SavegameFile(), ec);
        if (c.savegame) {
            MakeSavegame();
        }
        CGSMenu menu;
        // The savegame must be in place or gone before this call, since the opening item depends
        // on it.
        menu.Init();
        for (const auto& keys : c.frames) {
            // The keys are pressed one by one but seen by a single Update, so a frame with up and
            // down moves twice and ends where it began.
            for (u32 k : keys) input.Press({k});
            menu.Update(0.016f);
            input.NextFrame();
        }
        EXPECT_EQ(menu.Selection, c.selection);
        // Moving the cursor must not raise an event; that is left to confirming and to the
        // shortcuts.
        EXPECT_TRUE(Events().empty());
    }
}

TEST_F(ScreensTest, MenuConfirmAndShortcuts)
{
    struct Case {
        u32 selection;
        u32 key;
        std::vector<std::string> events;
    };
    // Escape and the keys 25, 32 and 18 act whatever a confirmation would do: with Start New Game
    // selected, 32 asks for GSDone and 18 for GSEdit instead of the intro.
    const Case cases[] = {
        {0, kEnter, {"App.ChangeState GSIntro"}},
        {1, kSpace, {"App.ChangeState GSGame( Load=1 )"}},
        {2, kUp, {}},  // cursor up is the Jump key too: it only moves
        {2, 44, {"App.ChangeState GSOptions"}},  // Jump bound to a key of its own confirms
        {3, 29, {"App.ShutDown 0"}},             // the bound Fire key
        {0, kEscape, {"App.ShutDown 0"}},
        {0, 25, {"App.ChangeState GSIntro"}},
        {0, 32, {"App.ChangeState GSDone"}},
        {0, 18, {"App.ChangeState GSEdit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The bindings live in the application and outlast the menu, so they are set anew for each
        // case. Jump is key 44 only in the case that presses 44; otherwise it shares 200 with
        // cursor up, where moving wins over confirming.
        app->Keys()[kKeyJump] = c.key == 44 ? 44 : 200;
        CGSMenu menu;
        menu.Init();
        // Set after Init, which would overwrite it with the opening item.
        menu.Selection = c.selection;
        Frame(menu, {c.key});
        EXPECT_EQ(Events(), c.events);
    }
}

TEST_F(ScreensTest, MenuSlidesTheTitleInAndSavesTheSettingsWhenLeft)
{
    CGSMenu menu;
    menu.Init();
    EXPECT_EQ(app->RequestedTrack(), "Drummeld - Entry 2.ogg");
    // Ten frames of 0.125 s make 1.25 s, the time after which the title's two parts are expected
    // at the places below. The step is exact in binary, so the sum carries no rounding error.
    for (int i = 0; i < 10; ++i) Frame(menu, {}, 0.125f);
    // The frames before may have drawn as well; clearing leaves the calls of one picture only.
    renderer.calls.clear();
    menu.Display(&renderer);
    const auto sections = renderer.Only("section ");
    // Compares only the start of a call, so the position is fixed while the size and colour that
    // follow stay free.
    auto placedAt = [&](const std::string& prefix) {
        return std::any_of(sections.begin(), sections.end(),
                           [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
    };
    EXPECT_TRUE(placedAt("section 230 145 "));
    EXPECT_TRUE(placedAt("section 280 130 "));
    // The veil, then the items centred at x 320 in the renderer's font (no font asset here).
    EXPECT_TRUE(Has(renderer.calls, "rect 0 0 640 480 a0000000"));
    const auto texts = renderer.Only("text ");
    // "Start New Game": 12 letters and 2 blanks of the fake font, 130 wide.
    EXPECT_TRUE(Has(texts, "text 255 230 Start New Game ffffffff"));
    // The same text in black, one pixel to the left of the white one, gives the letters a dark
    // edge.
    EXPECT_TRUE(Has(texts, "text 254 230 Start New Game ff000000"));
    // 12 letters and 1 blank are 125 wide; half of that, rounded down, is 62, and 320 - 62 = 258.
    // The items stand 30 pixels apart, and one that is not selected is grey.
    EXPECT_TRUE(Has(texts, "text 258 260 Continue Game ff808080"));

    EXPECT_FALSE(fs::exists(SettingsFile()));
    menu.Exit();
    // Exit only hands the settings to the writer. The file's size can be relied on once
    // FinishWrites has waited for it.
    EXPECT_TRUE(app->FinishWrites());
    EXPECT_EQ(fs::file_size(SettingsFile()), NimbelApp::kSettingsSize);
}

TEST_F(ScreensTest, IntroTypesTenLettersASecondAndTurnsThePages)
{
    CGSIntro intro;
    intro.Init();
    ASSERT_EQ(intro.Lines, std::vector<std::string>{"Ziz time has come."});
    // Half a second at ten letters a second shows five characters, the blank included: "Ziz t".
    for (int i = 0; i < 5; ++i) Frame(intro, {}, 0.1f);
    EXPECT_TRUE(Has(Texts(intro), "text 100 200 Ziz t ffffffff"));
    // 18 letters: the line is complete 1.9 s after the start...
    for (int i = 5; i < 18; ++i) Frame(intro, {}, 0.1f);
    // 1.8 s have passed here and the line still counts as being typed; the next frame moves Line
    // on.
    EXPECT_EQ(intro.Line, 0u);
    Frame(intro, {}, 0.1f);
    EXPECT_EQ(intro.Line, 1u);
    EXPECT_TRUE(Has(Texts(intro), "text 100 200 Ziz time has come. ffffffff"));
    // ...and the next page begins 2.1 s later.
    for (int i = 0; i < 20; ++i) Frame(intro, {}, 0.1f);
    // 2.0 s after the line was finished the page still stands; the frame after this turns it and
    // starts Line again at 0.
    EXPECT_EQ(intro.Page, 0);
    Frame(intro, {}, 0.1f);
    EXPECT_EQ(intro.Page, 1);
    EXPECT_EQ(intro.Line, 0u);
    EXPECT_EQ(intro.Lines.size(), 2u);
    EXPECT_TRUE(Events().empty());

    // A long frame shows several letters at once, but moves on by one line at most.
    Frame(intro, {}, 0.5f);
    EXPECT_EQ(intro.Letters, 5);
    // Ten seconds would be enough for 100 letters, yet the frame finishes only the line it is on.
    // The second line needs a frame of its own.
    Frame(intro, {}, 10.0f);
    EXPECT_EQ(intro.Line, 1u);
    Frame(intro, {}, 10.0f);
    EXPECT_EQ(intro.Line, 2u);
    EXPECT_TRUE(Has(Texts(intro), "text 100 220 Enter the temple and learn. ffffffff"));

    // After the last page the game starts, once.
    for (int i = 0; i < 40; ++i) Frame(intro, {}, 10.0f);
    EXPECT_EQ(intro.Page, 4);
    EXPECT_EQ(Events(), std::vector<std::string>{"App.ChangeState GSGame( Start=1 )"});
}

TEST_F(ScreensTest, IntroIsSkippedByEscapeOrConfirmOnce)
{
    for (u32 key : {kEscape, kEnter, kSpace, 156u, 223u, 224u, 29u}) {
        SCOPED_TRACE(key);
        CGSIntro intro;
        intro.Init();
        Frame(intro, {key});
        // The intro is a local object and stays alive after asking for the change, so the second
        // frame reaches the same screen, which must not ask again.
        Frame(intro, {key});
        EXPECT_EQ(Events(), std::vector<std::string>{"App.ChangeState GSGame( Start=1 )"});
    }
    // Jump does not skip the intro.
    CGSIntro intro;
    intro.Init();
    Frame(intro, {kUp});
    EXPECT_TRUE(Events().empty());
}

TEST_F(ScreensTest, OptionsVolumes)
{
    GSOptions options;
    options.Init();
    EXPECT_EQ(options.Selection, 10u);
    Frame(options, {kDown});
    // Outside the game there are 11 items and the screen opens on the last: down wraps from 10 to
    // 0, then moves to 1, the sound volume.
    Frame(options, {kDown});
    ASSERT_EQ(options.Selection, 1u);
    struct Step {
        i32 start;
        u32 key;
        i32 result;
    };
    // A key press moves the volume by 10 and the result is held within 0 to 100: 5 - 10 gives 0, 5
    // + 10 gives 15, and 100 + 10 stays 100.
    for (Step s : {Step{5, kLeft, 0}, Step{5, kRight, 15}, Step{100, kRight, 100}, Step{0, kLeft, 0},
                   Step{50, kLeft, 40}}) {
        sound.SetVolume(s.start, 1);
        Frame(options, {s.key});
        EXPECT_EQ(sound.GetVolume(1), s.result) << s.start << " " << s.key;
    }
    sound.SetVolume(100, 1);
    EXPECT_EQ(options.ItemText(1), "Sound Volume 100%");

    // The music volume: shown and kept without the fade, heard with it.
    Frame(options, {kDown});
    ASSERT_EQ(options.Selection, 2u);
    app->SetGameMusicVolume(80);
    app->RequestMusic("a.ogg");
    app->UpdateMusic(0.016f);
    // The first update takes up the requested track, and half a second more leaves its fade at one
    // half. The options' own frames do not advance the fade.
    app->UpdateMusic(0.5f);
    music.calls.clear();
    Frame(options, {kLeft});
    EXPECT_EQ(app->GameMusicVolume(), 70);
    // 70 at half fade is heard as 35. The kept setting and the shown text stay at 70, so the fade
    // never leaks into what the player has chosen.
    EXPECT_EQ(music.calls, std::vector<std::string>{"volume 35"});
    EXPECT_EQ(options.ItemText(2), "Music Volume 70%");
    Frame(options, {kRight});
    Frame(options, {kRight});
    Frame(options, {kRight});
    EXPECT_EQ(app->GameMusicVolume(), 100);
    EXPECT_TRUE(Events().empty());
}

TEST_F(ScreensTest, OptionsCaptureTakesTheKeyWhenItIsLetGo)
{
    GSOptions options;
    options.Init();
    options.Selection = 3;
    EXPECT_EQ(options.ItemText(3), "Left Key: K203");
    // Enter starts the capture; its own release binds nothing.
    Frame(options, {kEnter});
    ASSERT_EQ(options.Capturing, 1);
    EXPECT_EQ(options.ItemText(3), "Left Key: Press Key");
    // Enter was pressed before the capture began, so its release arrives while the screen already
    // waits for a key. Were that release taken, each capture would end at once by binding Enter.
    input.Let({kEnter});
    Frame(options);
    Frame(options);
    EXPECT_EQ(options.Capturing, 1);
    EXPECT_EQ(app->Key(kKeyLeft), 203u);
    // A key held is not bound; let go, it is.
    Frame(options, {kX});
    // A second frame with X still down shows that holding the key does not bind it either; the
    // binding comes with the release.
    Frame(options);
    EXPECT_EQ(options.Capturing, 1);
    input.Let({kX});
    Frame(options);
    EXPECT_EQ(options.Capturing, 0);
    EXPECT_EQ(app->Key(kKeyLeft), kX);
    EXPECT_EQ(options.ItemText(3), "Left Key: K45");
    // The key item of Action reads its own capture text.
    options.Selection = 6;
    Frame(options, {kSpace});
    EXPECT_EQ(options.ItemText(6), "Action: Press Key");
    // Escape while capturing keeps the old binding and the screen.
    Frame(options, {kEscape});
    EXPECT_EQ(options.Capturing, 0);
    EXPECT_EQ(app->Key(kKeyAction), 208u);
    EXPECT_TRUE(Events().empty());
    // Escape then leaves.
    Frame(options, {kEscape});
    EXPECT_EQ(Events(), std::vector<std::string>{"App.ChangeState GSMenu"});
}

// The key items, and the word by which each names its action: the messages name the key
// bound to that action by the same word ("Rotate Left": "<RotateLeft>").
TEST_F(ScreensTest, OptionsKeyItemsTable)
{
    // The first text is the item at rest with its bound key, the second the item while capturing.
    // The rows stand in the order of GameKey, which the item numbers follow.
    const char* const texts[kGameKeyCount][2] = {
        {"Left Key: K203", "Left Key: Press Key"},     {"Right Key: K205", "Right Key: Press Key"},
        {"Jump Key: K200", "Jump Key: Press Key"},     {"Action Key: K208", "Action: Press Key"},
        {"Fire Key: K29", "Fire Key: Press Key"},      {"Rotate Left: K16", "Rotate Left: Press Key"},
        {"Rotate Right: K17", "Rotate Right: Press Key"},
    };
    GSOptions options;
    options.Init();
    for (u32 k = 0; k < kGameKeyCount; ++k) {
        const u32 item = GSOptions::kFirstKeyItem + k;
        SCOPED_TRACE(item);
        EXPECT_EQ(options.ItemText(item), texts[k][0]);
        options.Selection = item;
        // Set directly instead of by Enter, and cleared again below, because one options object
        // serves all the rows.
        options.Capturing = 1;
        EXPECT_EQ(options.ItemText(item), texts[k][1]);
        options.Capturing = 0;
        std::string label = texts[k][0];
        // Cuts at whichever comes first. "Left Key: K203" ends before " Key:" and gives "Left";
        // "Rotate Left: K16" has no " Key:", so find returns npos, the colon wins, and removing
        // the blank gives "RotateLeft".
        label = label.substr(0, std::min(label.find(" Key:"), label.find(':')));
        std::erase(label, ' ');
        EXPECT_EQ(KeyPlaceholder(GameKey(k)), ("<" + label + ">").c_str());
    }
}

TEST_F(ScreensTest, OptionsInAndOutOfTheGame)
{
    struct Case {
        const char* param;
        bool inGame;
    };
    // The parameter is compared as text: "01" would be 1 as a number but does not count as in the
    // game. The empty entry stands for a parameter that is not given.
    for (Case c : {Case{"1", true}, Case{"01", false}, Case{"", false}}) {
        SCOPED_TRACE(c.param);
        GSOptions options;
        if (*c.param) {
            Kelb::Gamebase::SetParam(options.params, "InGame", c.param);
        }
        // InGame is taken from the parameters here, so they have to be set before.
        options.Init();
        EXPECT_EQ(options.InGame, c.inGame ? 1 : 0);
        EXPECT_EQ(options.ItemCount(), c.inGame ? 12u : 11u);
        options.Selection = 0;
        // Up from the first item wraps to the last, which shows the item count at work: 11 in the
        // game, 10 outside it.
        Frame(options, {kUp});
        EXPECT_EQ(options.Selection, c.inGame ? 11u : 10u);
        const auto texts = Texts(options);
        if (c.inGame) {
            EXPECT_TRUE(Has(texts, "text 278 410 Quit Game ffffffff"));
            EXPECT_TRUE(Has(texts, "text 268 350 Resume Game ff808080"));
        } else {
            EXPECT_TRUE(Has(texts, "text 300 410 Exit ffffffff"));
        }
        Frame(options, {kEnter});
        // The order matters in the game: the pop takes the options off the play screen, and only
        // then does the change replace the play screen itself.
        const std::vector<std::string> quit = c.inGame ? std::vector<std::string>{"App.PopState", "App.ChangeState GSMenu"}
                                                       : std::vector<std::string>{"App.ChangeState GSMenu"};
        EXPECT_EQ(Events(), quit);
        options.Selection = 10;
        // Escape in the game goes back to play with a pop alone, unlike Quit Game, which also asks
        // for the title menu.
        Frame(options, {kEscape});
        EXPECT_EQ(Events(), std::vector<std::string>{c.inGame ? "App.PopState" : "App.ChangeState GSMenu"});
    }
}

TEST_F(ScreensTest, GameOverChoices)
{
    struct Case {
        std::vector<std::vector<u32>> frames;
        std::vector<std::string> events;
    };
    // The screen has two items and opens on Retry, so up and down both switch to the other one.
    // Two moves in one frame come back to Retry, and Escape acts as Give Up from either place it
    // is pressed in here.
    const Case cases[] = {
        {{{kEnter}}, {"App.PopState", "App.ChangeState GSGame( Load=1 )"}},
        {{{kDown}, {kEnter}}, {"App.PopState", "App.ChangeState GSMenu"}},
        {{{kUp, kDown}, {kSpace}}, {"App.PopState", "App.ChangeState GSGame( Load=1 )"}},
        {{{kEscape}}, {"App.PopState", "App.ChangeState GSMenu"}},
        {{{kUp}, {kUp}, {kUp}}, {}},  // cursor up, also the Jump key, only toggles
    };
    for (const Case& c : cases) {
        GSGameOver over;
        over.Init();
        EXPECT_EQ(over.Selection, 0u);
        for (const auto& keys : c.frames) {
            for (u32 k : keys) input.Press({k});
            over.Update(0.016f);
            input.NextFrame();
        }
        EXPECT_EQ(Events(), c.events);
    }
    GSGameOver over;
    over.Init();
    const auto texts = Texts(over);
    EXPECT_TRUE(Has(texts, "text 185 100 Alas, you have been killed... ff808080"));
    EXPECT_TRUE(Has(texts, "text 295 200 Retry ffffffff"));
    EXPECT_TRUE(Has(texts, "text 288 230 Give Up ff808080"));
}

// Retry pops the game over and replaces the play screen by one that restores the savegame;
// without a savegame it can read, the title menu comes back. Neither writes the savegame.
TEST_F(ScreensTest, RetryRestoresTheSavegameOrReturnsToTheMenu)
{
    // The savegame's level lies in a private application folder.
    auto* storage =
        dynamic_cast<Kelb::Gamebase::ValueStorage*>(Kelb::Service::Environment::Instance()->Service("ValueStorage"));
    ASSERT_NE(storage, nullptr);
    const fs::path appFolder = fs::path(home) / "app";
    fs::create_directories(appFolder / "data");
    storage->SetAppFolder(appFolder.string().c_str());
    {
        Level level;
        level.mainLayer.Init(20, 20);
        level.backLayer.Init(20, 20);
        level.frontLayer.Init(20, 20);
        Unit* player = CreateUnit(1);
        ASSERT_NE(player, nullptr);
        player->SetPos(16, 16);
        player->startPos = player->pos;
        // The level takes the unit over and frees it, so the test must not delete it.
        level.AddUnit(player);
        ASSERT_TRUE(level.Save(GameSession::LevelPath("retry")));
    }
    std::string saved;
    {
        GameSession session;
        session.LoadLevel("retry");
        ASSERT_NE(session.player, nullptr);
        // Away from the level's own start at (16, 16), so that finding the player at (40, 24)
        // later proves the savegame was read and not just the level.
        session.player->SetPos(40, 24);
        session.MP = 3;
        session.maxMP = 5;
        ASSERT_TRUE(session.SaveGame());
        // The save is written beside the caller; reading the file before the writer has finished
        // could give an old or missing one.
        ASSERT_TRUE(app->FinishWrites());
        saved = ReadFile(SavegameFile());
        ASSERT_FALSE(saved.empty());
    }
    struct Case {
        const char* what;
        std::string savegame;  // empty: none
        bool restored;
    };
    const Case cases[] = {
        {"no savegame", "", false},
        {"a savegame", saved, true},
        {"a savegame cut short", saved.substr(0, 12), false},
    };
    // From here on a raised event is carried out on the application's state stack at the next
    // Flush, where the other tests only read it back as text.
    Live();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ec;
        fs::remove(SavegameFile(), ec);
        if (!c.savegame.empty()) {
            WriteFile(SavegameFile(), c.savegame);
        }
        app->States().PushState(new CGSGame());
        EventQueue::Instance()->RaiseEvent("App.PushState", "GSGameOver", 0, 0, 0, 0);
        Flush();
        // The push takes effect in the Flush, not when the event is raised: the play screen lies
        // below and the game over on top.
        ASSERT_EQ(app->States().States().size(), 2u);
        GameScreen* top = dynamic_cast<GSGameOver*>(app->States().States().back());
        ASSERT_NE(top, nullptr);
        input.Press({kEnter});
        top->Update(0.016f);
        input.NextFrame();
        Flush();
        ASSERT_EQ(app->States().States().size(), 1u);
        // After the first Flush a play screen is on the stack in all three cases, since whether
        // the savegame can be read shows only once that screen runs. The second Flush carries out
        // its request for the title menu when the loading failed.
        EXPECT_NE(dynamic_cast<CGSGame*>(app->States().States().back()), nullptr);
        Flush();
        ASSERT_EQ(app->States().States().size(), 1u);
        if (c.restored) {
            auto* game = dynamic_cast<CGSGame*>(app->States().States().back());
            ASSERT_NE(game, nullptr);
            ASSERT_NE(game->Session.player, nullptr);
            EXPECT_EQ(game->Session.player->GetPos(), tPoint(40, 24));
            EXPECT_EQ(game->Session.player->health, game->Session.player->maxHealth);
            EXPECT_EQ(game->Session.MP, 3);
            EXPECT_EQ(game->Session.maxMP, 5);
            EXPECT_EQ(game->Session.gameOver, 0);
        } else {
            EXPECT_NE(dynamic_cast<CGSMenu*>(app->States().States().back()), nullptr);
            EXPECT_EQ(app->States().States().back()->className, "GSMenu");
        }
        EXPECT_EQ(fs::exists(SavegameFile()), !c.savegame.empty());
        // The bytes must be the same as before, also for the savegame cut to 12 bytes: a failed
        // restore neither repairs nor removes it. With no file both sides are empty.
        EXPECT_EQ(ReadFile(SavegameFile()), c.savegame);
        // Empties the stack so that the next case starts with its own play screen at the bottom.
        app->States().PopAllStates();
    }
}

TEST_F(ScreensTest, CreditsScrollTable)
{
    const auto& lines = CGSDone::ClosingLines();
    ASSERT_EQ(lines.size(), 70u);
    EXPECT_EQ(lines[0], "WELL DONE");
    EXPECT_EQ(lines[18], "Thank you for playing!");
    EXPECT_EQ(lines[24], "Graphic Assets have been used from");
    EXPECT_EQ(lines[46], "Sound and Music Assets have been used from");
    EXPECT_EQ(lines[60], "I hope you had fun!");
    EXPECT_EQ(lines[69], "ZIZ END");
    for (size_t i : {25u, 44u, 47u, 53u}) EXPECT_FALSE(lines[i].empty()) << i;

    struct Case {
        f32 seconds;  // since the start
        f32 scroll;
        i32 first;
        i32 firstY;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0, 600}, {4.0f, 120.0f, 0, 480}, {20.0f, 600.0f, 0, 0},
        {21.0f, 630.0f, 0, -30}, {30.0f, 900.0f, 9, -30}, {83.0f, 2490.0f, 62, -30},
        {200.0f, 2506.0f, 62, -46},
    };
    CGSDone done;
    done.Init();
    EXPECT_EQ(app->RequestedTrack(), "Vid Uvidizur - Oskeval.ogg");
    f32 at = 0.0f;
    // One screen and one clock run through all the cases, so their times must rise from row to
    // row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        while (at < c.seconds) {
            // The last step is cut short so that the clock meets the case's time instead of
            // passing it.
            const f32 step = std::min(0.5f, c.seconds - at);
            Frame(done, {}, step);
            at += step;
        }
        EXPECT_NEAR(done.Scroll, c.scroll, 0.01f);
        EXPECT_EQ(done.FirstLine(), c.first);
        EXPECT_EQ(done.LineY(c.first), c.firstY);
    }
    // The scroll has stopped: "ZIZ END" sits at y 164 and is the only line on the picture.
    const auto texts = Texts(done);
    std::vector<std::string> shown;
    for (const std::string& t : texts) {
        // The %n is not counted in sscanf's result, hence 2 for the two numbers. On an empty line
        // it skips on to the colour, which lies behind the last blank, so the comparison with
        // rfind leaves such lines out.
        int x = 0, y = 0, at = 0;
        // "text x y <text> colour": the text lies between the third blank and the last one.
        if (std::sscanf(t.c_str(), "text %d %d %n", &x, &y, &at) == 2 && y >= 0 && y < 480 &&
            t.find("ffc0c0c0") != std::string::npos && t.rfind(' ') > size_t(at)) {
            shown.push_back(t);
        }
    }
    ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? "" : shown[0]);
    EXPECT_NE(shown[0].find(" 164 ZIZ END "), std::string::npos) << shown[0];
    // The credits stay on their last picture and do not leave by themselves; the Fire key, 29,
    // asks for the title menu.
    EXPECT_TRUE(Events().empty());
    Frame(done, {29});
    EXPECT_EQ(Events(), std::vector<std::string>{"App.ChangeState GSMenu"});
}
