// The play screen's HUD, hints, boss bar and message box on the recording renderer, the
// text wrapping, and the play screen's edge passages and camera.
#include "game/Unit.h"
#include "tests/screens/ScreenTest.h"

using namespace screentest;

namespace {

class PlayDisplayTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        game = std::make_unique<CGSGame>();
        player = new Unit();
        player->type = 1;
        player->health = 3;
        player->maxHealth = 5;
        player->SetPos(100, 100);
        game->Session.level.AddUnit(player);
        game->Session.player = player;
    }
    void TearDown() override
    {
        game.reset();
        ScreenTest::TearDown();
    }
    // The calls of one picture with the prefix, without the world's own drawing.
    std::vector<std::string> Draw(const std::string& prefix)
    {
        renderer.calls.clear();
        game->DrawHud(renderer);
        game->DrawHints(renderer);
        game->DrawBossBar(renderer);
        game->DrawMessage(renderer);
        return renderer.Only(prefix);
    }
    static bool HasPart(const std::vector<std::string>& lines, const std::string& part)
    {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }
    Unit* AddUnit(i32 type, i32 x, i32 y)
    {
        Unit* unit = new Unit();
        unit->type = type;
        unit->SetPos(x, y);
        game->Session.level.AddUnit(unit);
        return unit;
    }

    std::unique_ptr<CGSGame> game;
    Unit* player = nullptr;
};

} // namespace

TEST_F(PlayDisplayTest, HudTable)
{
    struct Case {
        const char* name;
        i32 mp, maxMp;
        std::vector<std::string> sections;
        std::vector<std::string> texts;
    };
    const Case cases[] = {
        {"no magic yet", -1, -1,
         {"section 5 5 0x0 46 34 ffffffff", "section 11 13 0x0 18 16 ffffffff"},
         {"text 51 25 3/5 ffffffff"}},
        {"magic points", 20, 50,
         {"section 5 5 0x0 46 34 ffffffff", "section 11 13 0x0 18 16 ffffffff", "section 5 48 0x0 -1 -1 ffffffff"},
         {"text 51 25 3/5 ffffffff", "text 51 50 20/50 ffffffff"}},
        {"unlimited magic", 100, 100,
         {"section 5 5 0x0 46 34 ffffffff", "section 11 13 0x0 18 16 ffffffff", "section 5 48 0x0 -1 -1 ffffffff"},
         {"text 51 25 3/5 ffffffff", "text 51 50 -- ffffffff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        game->Session.MP = c.mp;
        game->Session.maxMP = c.maxMp;
        EXPECT_EQ(Draw("section "), c.sections);
        EXPECT_EQ(Draw("text "), c.texts);
    }
    // Without a player nothing of the HUD is drawn.
    game->Session.player = nullptr;
    EXPECT_TRUE(Draw("").empty());
}

TEST_F(PlayDisplayTest, HintsTable)
{
    struct Case {
        const char* name;
        i32 unitType;
        i32 rotation;
        u8 onGround;
        const char* hint;  // null: none
    };
    const Case cases[] = {
        {"save spot standing", 48, 0, 1, "Press K208 to save and heal"},
        {"save spot in the air", 48, 0, 0, nullptr},
        {"save spot of another rotation", 48, 90, 1, nullptr},
        {"save spot turned 90 degrees", 56, 90, 1, "Press K208 to save and heal"},
        {"save spot turned 180 degrees", 55, 180, 1, "Press K208 to save and heal"},
        {"save spot turned 270 degrees", 57, 270, 1, "Press K208 to save and heal"},
        {"door", 20, 0, 0, "Press K208 to enter the door"},
        {"door turned 90 degrees", 22, 90, 1, "Press K208 to enter the door"},
        {"door of another rotation", 21, 0, 1, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Unit* other = AddUnit(c.unitType, 102, 102);
        game->Session.level.rotation = c.rotation;
        player->onGround = c.onGround;
        const auto texts = Draw("text ");
        bool shown = false;
        for (const std::string& t : texts) {
            if (t.find(" 290 Press ") != std::string::npos && t.find("ffffffff") != std::string::npos) {
                shown = true;
                EXPECT_NE(t.find(c.hint ? c.hint : "-"), std::string::npos) << t;
            }
        }
        EXPECT_EQ(shown, c.hint != nullptr);
        game->Session.level.DetachUnit(other);
        delete other;
    }
}

// A message names the keys bound now in place of the placeholders of the seven actions (and
// leaves other words in angle brackets alone), and the save spot's hint names the Action
// key; after a rebinding both name the new keys, also the message that was up before it.
TEST_F(PlayDisplayTest, MessagesAndHintsNameTheBoundKeys)
{
    AddUnit(48, 102, 102);
    player->onGround = 1;
    Level& level = game->Session.level;
    auto shown = [&] {
        level.messages.clear();
        EXPECT_TRUE(game->Session.scripting.DoString(
            "ShowMessage('<Left> <Right> <Jump> <Action> <Fire> <RotateLeft> <RotateRight>')\n"
            "ShowMessage('<Throw><Fire>')"));
        EXPECT_EQ(level.messages.size(), 2u);
        return Draw("text ");
    };
    auto texts = shown();
    EXPECT_TRUE(HasPart(texts, " K203 K205 K200 K208 K29 K16 K17 "));
    EXPECT_TRUE(HasPart(texts, " Press K208 to save and heal "));
    EXPECT_EQ(level.messages.back(), "<Throw>K29");
    for (u32 k = 0; k < kGameKeyCount; ++k) {
        app->Keys()[k] = 100 + k;
    }
    // The box that is up names them too.
    EXPECT_TRUE(HasPart(Draw("text "), " K100 K101 K102 K103 K104 K105 K106 "));
    texts = shown();
    EXPECT_TRUE(HasPart(texts, " K100 K101 K102 K103 K104 K105 K106 ")) << ::testing::PrintToString(texts);
    EXPECT_TRUE(HasPart(texts, " Press K103 to save and heal "));
    EXPECT_EQ(level.messages.back(), "<Throw>K104");
}

// Under a screen over the game (the pause menu, the game over) the play screen draws the
// world and the HUD, but neither a hint nor the message box, which would show through the
// menu's veil across its items.
TEST_F(PlayDisplayTest, NoHintOrMessageUnderAScreenOverTheGame)
{
    AddUnit(48, 102, 102);
    player->onGround = 1;
    game->Session.level.messages.push_back("Hello");
    CGSGame* screen = game.release();
    app->States().PushStateOnStack(screen);
    auto texts = [&] {
        renderer.calls.clear();
        screen->Display(&renderer);
        return renderer.Only("text ");
    };
    auto under = [&](bool covered) {
        const auto drawn = texts();
        EXPECT_TRUE(HasPart(drawn, " 3/5 "));
        EXPECT_EQ(HasPart(drawn, " Press K208 to save and heal "), !covered);
        EXPECT_EQ(HasPart(drawn, " Hello "), !covered);
    };
    under(false);
    for (GameScreen* over : std::initializer_list<GameScreen*> {new GSOptions(), new GSGameOver()}) {
        SCOPED_TRACE(over->className.CStr());
        app->States().PushStateOnStack(over);
        under(true);
        app->States().RemoveState(over);
        under(false);
    }
}

TEST_F(PlayDisplayTest, BossBarTable)
{
    struct Case {
        u8 display;
        i32 health, full;
        std::vector<std::string> rects;
    };
    const Case cases[] = {
        {1, 30, 60, {"rect 60 465 280 10 ffff0000", "rect 340 465 280 10 ffffff80"}},
        {1, 60, 60, {"rect 60 465 560 10 ffff0000"}},
        {1, 0, 60, {"rect 60 465 0 10 ffff0000", "rect 60 465 560 10 ffffff80"}},
        {1, 90, 60, {"rect 60 465 560 10 ffff0000"}},
        {1, -5, 60, {"rect 60 465 0 10 ffff0000", "rect 60 465 560 10 ffffff80"}},
        {1, 10, 0, {}},
        {1, 10, -4, {}},
        {0, 30, 60, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.health) + "/" + std::to_string(c.full));
        Level& level = game->Session.level;
        level.bossDisplay = c.display;
        level.bossHealth = c.health;
        level.bossFullHealth = c.full;
        EXPECT_EQ(Draw("rect "), c.rects);
        EXPECT_EQ(Has(Draw("text "), "text 5 462 Boss ffffffff"), !c.rects.empty());
    }
    EXPECT_EQ(BossBarWidth(1, 3), 186);
    EXPECT_EQ(BossBarWidth(2000000000, 2000000000), 560);
}

TEST_F(PlayDisplayTest, MessageBoxGeometry)
{
    game->Session.player = nullptr;
    game->Session.level.messages.push_back("Hello\\nWorld");
    game->Session.level.messages.push_back("second");
    // Two lines of 50 pixels and 10 high: 3 by 2 pieces, left edge (20 - 3) x 16, top 56 above it.
    EXPECT_EQ(Draw("section "),
              (std::vector<std::string>{"section 272 216 0x0 32 32 ffffffff", "section 304 216 0x0 32 32 ffffffff",
                                        "section 304 248 0x0 32 32 ffffffff", "section 336 216 0x0 32 32 ffffffff",
                                        "section 272 248 0x0 32 32 ffffffff", "section 336 248 0x0 32 32 ffffffff"}));
    EXPECT_EQ(Draw("text "), (std::vector<std::string>{"text 288 236 Hello ffffffff", "text 288 249 World ffffffff"}));

    // A message of several lines and rows gets the stretched centre piece.
    game->Session.level.messages.front() = "aaaaaaaaaaaaa\nb\nc\nd";
    const auto sections = Draw("section ");
    EXPECT_TRUE(Has(sections, "section 256 200 0x0 128 32 ffffffff"));
    EXPECT_TRUE(Has(sections, "section 224 200 0x0 32 32 ffffffff"));
}

TEST_F(PlayDisplayTest, WrapTextTable)
{
    guitest::FakeFont font;
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> lines;
    };
    const std::string longWord(50, 'A');
    const Case cases[] = {
        {"backslash n", "two\\nlines", {"two", "lines"}},
        {"line feed", "two\nlines", {"two", "lines"}},
        {"at the last blank", std::string(30, 'a') + " " + std::string(15, 'b'),
         {std::string(30, 'a'), std::string(15, 'b')}},
        {"a word wider than the line", longWord, {std::string(40, 'A'), std::string(10, 'A')}},
        {"short", "short", {"short"}},
        {"empty", "", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WrappedText wrapped = WrapText(&font, c.text.c_str(), 400);
        std::vector<std::string> lines;
        std::string joined;
        for (const auto& l : wrapped.lines) lines.emplace_back(l.CStr());
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(wrapped.height, i32(c.lines.size()) * 10);
    }
}

// Leaving the level at an edge without a neighbour there loads nothing.
TEST_F(PlayDisplayTest, AnEdgeWithoutANeighbourIsNoPassage)
{
    Level& level = game->Session.level;
    level.mainLayer.Resize(10, 10);
    level.exitRight = "";
    player->SetPos(200, 50);
    EXPECT_FALSE(game->PassEdges());
    EXPECT_EQ(player->GetPos(), tPoint(200, 50));
    EXPECT_EQ(game->Session.player, player);
}

TEST_F(PlayDisplayTest, CameraFollowsTheTargetOrThePlayer)
{
    Level& level = game->Session.level;
    game->Player = player;
    level.cameraDistance = -9.0f;
    level.camera.SetPosition(vector3(0.0f, 0.0f, 0.0f));
    // No target, no release: on the player.
    game->MoveCamera(0.1f);
    const vector3 p = player->GetPosition();
    EXPECT_EQ(level.camera.GetPosition().x, p.x);
    EXPECT_EQ(level.camera.GetPosition().z, -9.0f);
    // A target along z only still steers the camera, 150 units a second.
    level.viewTarget = vector3(0.0f, 0.0f, 5.0f);
    level.camera.SetPosition(vector3(0.0f, 0.0f, 0.0f));
    game->MoveCamera(0.01f);
    EXPECT_NEAR(level.camera.GetPosition().z, 1.5f, 1e-4f);
    game->MoveCamera(1.0f);
    EXPECT_NEAR(level.camera.GetPosition().z, 6.0f, 1e-4f);
}
