// Pickups and props: their settings, the crystal's and the water power's drawing,
// save-spot bobbing, explosion puffs, debris, switches, the bouncy's hop and the
// floating numbers.
#include <memory>
#include <cmath>

#include "foundation/Random.h"

#include "game/units/NumberIndicator.h"
#include "game/units/Props.h"
#include "tests/game/units/unit_fixture.h"

using namespace unittest;

namespace {

// Adds nothing to UnitFixture, whose SetUp gives each test a fresh session, a 40 x 40 level and a
// floor whose top is at y 320 (kFloorY).
class PropsTest : public UnitFixture {};

// Also notes RenderText3D: "text3d <x> <y> <text> <colour>".
class TextRenderer : public gametest::WorldRenderer {
public:
    // Writes the call into the same list as the base renderer's calls, with two decimals and eight
    // hex digits, because the number tests compare these lines as exact text.
    void RenderText3D(XFont* font, const vector3* p, const Kelb::String& text, const XTextStyle* style,
                      u32 colour) override
    {
        Log("text3d %.2f %.2f %s %08x", p->x, p->y, text.CStr(), colour);
        fonts.push_back(font);
        // The style may be null. The two scales are packed into one number, so 2 across and 3 down
        // are noted as 23.
        if (style) scales.push_back(style->ScaleX * 10 + style->ScaleY);
    }
    std::vector<XFont*> fonts;
    std::vector<f32> scales;
};

} // namespace

// Reads units fresh from the factory, outside a level, and then checks a few settings that belong
// to single types.
TEST_F(PropsTest, EachTypeGetsItsSizeLookAndSettings)
{
    struct Case {
        i32 type;
        i32 w, h;
        const char* animation;
        u32 flip;
        bool floating, turns, centred;
        // White leaves the picture as it is; the four doors are the rows with a grey tint.
        u32 colour;
    } cases[] = {
        {2, 10, 14, "Crystal", 0, true, false, false, 0xFFFFFFFF},
        {11, 10, 11, "Potion.Health", 0, true, false, false, 0xFFFFFFFF},
        {64, 18, 18, "Potion.MP", 0, true, false, false, 0xFFFFFFFF},
        {65, 15, 14, "Token", 0, true, false, false, 0xFFFFFFFF},
        {68, 10, 10, "Powerup", 0, true, true, false, 0xFFFFFFFF},
        {69, 18, 18, "Potion.Full", 0, true, false, false, 0xFFFFFFFF},
        {70, 16, 16, "Water.Power", 0, true, false, false, 0xFFFFFFFF},
        {48, 10, 11, "SaveSpot", 0, true, true, false, 0xFFFFFFFF},
        {55, 10, 11, "SaveSpot", 2, true, true, false, 0xFFFFFFFF},
        {56, 11, 10, "SaveSpot", 1, true, true, false, 0xFFFFFFFF},
        {57, 11, 10, "SaveSpot", 3, true, true, false, 0xFFFFFFFF},
        {58, 24, 24, "Explosion.Small.1", 0, true, true, true, 0xFFFFFFFF},
        {59, 56, 56, "Explosion.Big.1", 0, true, true, true, 0xFFFFFFFF},
        {4, 12, 12, "Crate.U", 0, false, true, false, 0xFFFFFFFF},
        {8, 5, 5, "", 0, false, true, false, 0xFFFFFFFF},
        {20, 36, 24, "Door", 0, true, false, false, 0xFFA0A0A0},
        {21, 36, 24, "Door", 2, true, false, false, 0xFFA0A0A0},
        {22, 24, 36, "Door", 1, true, false, false, 0xFFA0A0A0},
        {23, 24, 36, "Door", 3, true, false, false, 0xFFA0A0A0},
        {12, 8, 10, "Button.Red", 0, true, false, false, 0xFFFFFFFF},
        {13, 8, 10, "Button.Green", 0, true, false, false, 0xFFFFFFFF},
        {14, 8, 10, "Button.Blue", 0, true, false, false, 0xFFFFFFFF},
        {15, 8, 10, "Button.Yellow", 0, true, false, false, 0xFFFFFFFF},
        {3, 12, 12, "Bouncy", 0, false, false, false, 0xFFFFFFFF},
        {49, 12, 12, "Bouncy", 2, false, false, false, 0xFFFFFFFF},
        {50, 12, 12, "Bouncy", 1, false, false, false, 0xFFFFFFFF},
        {51, 12, 12, "Bouncy", 3, false, false, false, 0xFFFFFFFF},
        {9, 12, 12, "", 0, true, true, false, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        std::unique_ptr<Unit> u(CreateUnit(u32(c.type)));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->type, c.type);
        EXPECT_EQ(u->hitWidth, c.w);
        EXPECT_EQ(u->hitHeight, c.h);
        EXPECT_EQ(u->animName, c.animation);
        EXPECT_EQ(u->flipFlags, c.flip);
        EXPECT_EQ(bool(u->floating), c.floating);
        EXPECT_EQ(bool(u->turnsWithWorld), c.turns);
        EXPECT_EQ(bool(u->centred), c.centred);
        EXPECT_EQ(u->colour, c.colour);
    }
    std::unique_ptr<Unit> crate(CreateUnit(4));
    EXPECT_EQ(crate->health, -1);
    std::unique_ptr<Unit> bouncy(CreateUnit(50));
    EXPECT_EQ(bouncy->health, 2);
    EXPECT_EQ(bouncy->gravityCode, 4);
    // Pairs of type and gravity code, one distinct bit for each direction. Type 3 stands on the
    // floor with 8, and type 49 hangs from the ceiling with 1, as the hop tests below show.
    const i32 codes[4][2] = {{3, 8}, {49, 1}, {50, 4}, {51, 2}};
    for (auto& [t, code] : codes) {
        std::unique_ptr<Unit> b(CreateUnit(u32(t)));
        EXPECT_EQ(b->gravityCode, code) << t;
    }
    std::unique_ptr<Unit> puff(CreateUnit(58));
    EXPECT_FLOAT_EQ(puff->lifeTime, 0.72f);
}

// The quads pile up in one renderer, so the expected count rises by one with each unit that is
// really drawn: 0, 1, 2, 3.
TEST_F(PropsTest, CrystalsShowOnceTheSessionHasMagicAndWithoutASession)
{
    TextRenderer r;
    Unit* crystal = Spawn(2, 100, 100);
    // At -1 the session has no magic yet, and the crystal is not drawn.
    ASSERT_EQ(session->maxMP, -1);
    crystal->Render(&level(), &r);
    EXPECT_TRUE(r.quads.empty());
    session->maxMP = 10;
    crystal->Render(&level(), &r);
    EXPECT_EQ(r.quads.size(), 1u);
    // Editor and preview: no session at all; drawn without reading one.
    std::unique_ptr<Unit> loose(CreateUnit(2));
    ASSERT_EQ(loose->session, nullptr);
    // The level is null as well, so drawing must cope without both.
    loose->Render(nullptr, &r);
    EXPECT_EQ(r.quads.size(), 2u);
    // Other pickups show whatever the magic.
    session->maxMP = -1;
    Unit* potion = Spawn(11, 120, 100);
    potion->Render(&level(), &r);
    EXPECT_EQ(r.quads.size(), 3u);
}

TEST_F(PropsTest, TheWaterPowerIsDrawnAdditively)
{
    TextRenderer r;
    Unit* power = Spawn(70, 100, 100);
    power->Render(&level(), &r);
    std::vector<std::string> seen;
    // Keeps blend changes and draws, in order. Seven characters hold the whole of "blend 4", mode
    // included.
    for (const std::string& c : r.calls)
        if (c.rfind("blend", 0) == 0 || c.rfind("tile", 0) == 0 || c.rfind("black", 0) == 0) seen.push_back(c.substr(0, 7));
    // The middle entry is the draw itself. The mode is set before it and put back after it, so
    // units drawn later are not affected.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0], "blend 4");
    EXPECT_EQ(seen[2], "blend 3");
}

TEST_F(PropsTest, SaveSpotsBobAcrossTheirFloorEveryFourSeconds)
{
    // The offsets fit a sine with a height of 2 pixels and a period of 4 seconds: at 0.5 s it is 2
    // * sin(45 degrees) = 1.41, which leaves one whole pixel.
    struct Case {
        f32 time;
        i32 offset;
    } cases[] = {{0.5f, 1}, {1.0f, 2}, {2.0f, 0}, {3.0f, -2}, {4.0f, 0}};
    Anything* flat = Spawn<Anything>(48, 100, 300);
    // This spot sits on a side wall, so its bobbing runs along x while y stays put.
    Anything* side = Spawn<Anything>(56, 200, 300);
    f32 t = 0.0f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        // The time carries on from case to case, so the cases must be in rising order. The small
        // margin keeps the summed rounding error of 0.02 from adding a frame.
        while (t < c.time - 1e-4f) {
            level().Update(0.02f);
            t += 0.02f;
        }
        EXPECT_EQ(flat->pos.x, 100);
        EXPECT_EQ(flat->pos.y, 300 + c.offset);
        EXPECT_EQ(side->pos.x, 200 + c.offset);
        EXPECT_EQ(side->pos.y, 300);
    }
}

TEST_F(PropsTest, ExplosionPuffsAreRemovedWhenTheirLifeEnds)
{
    Unit* puff = Spawn(59, 100, 100);
    // 35 frames are 0.70 s, just short of the 0.72 s that the small puff is given above.
    for (int f = 0; f < 35; ++f) level().Update(0.02f);
    ASSERT_EQ(level().units.size(), 1u);
    EXPECT_EQ(puff->pos.x, 100) << "puffs do not bob";
    // The life would run out on frame 36, where rounding can tip the sum either way; the second
    // update takes the time to 0.74 s.
    level().Update(0.02f);
    level().Update(0.02f);
    EXPECT_TRUE(level().units.empty());
}

TEST_F(PropsTest, DebrisSpinsFliesSlowsAndDiesAtTheFirstWallOrFloor)
{
    // A fixed seed gives the same 200 random pieces on each run.
    Kelb::SRand(7);
    for (int i = 0; i < 200; ++i) {
        Debris d;
        const f32 spin = std::fabs(d.spin);
        EXPECT_GE(spin, 150.0f);
        EXPECT_LE(spin, 360.0f);
        EXPECT_EQ(std::fmod(spin, 15.0f), 0.0f);
        // A piece starts with a random throw plus a constant upward push of 0.7 * 16 = 11.2.
        // Adding the push back to y leaves the throw, whose speed must lie between 11.2 and 57.6.
        const f32 speed = std::sqrt(d.flight.x * d.flight.x + (d.flight.y + 0.7f * 16) * (d.flight.y + 0.7f * 16));
        EXPECT_GE(speed, 0.7f * 16 - 0.01f);
        EXPECT_LE(speed, 3.6f * 16 + 0.01f);
    }
    Debris* d = Spawn<Debris>(8, 100, 200);
    d->flight = {50.0f, 0.0f};
    // Stepped directly, so one step's slowing shows without the flight through the level: 50
    // becomes 49.
    d->Step(&level());
    EXPECT_FLOAT_EQ(d->flight.x, 49.0f);
    // It falls and flies until it hits the floor, and is gone in that update.
    bool gone = false;
    for (int f = 0; f < 200 && !gone; ++f) {
        // The height is noted before the update, because the piece may be deleted in it and must
        // not be read afterwards.
        const i32 y = level().units.empty() ? 0 : d->pos.y;
        level().Update(0.02f);
        gone = level().units.empty();
        if (gone) {
            // The box is 5 pixels high, so its lower edge was at y 317 or below one frame earlier.
            // This shows that the floor ended the flight and not something in mid-air.
            EXPECT_GE(y + 5, kFloorY - 3);
        }
    }
    EXPECT_TRUE(gone);
}

// Follows a switch through a full push and release by a falling crate, with a script that counts
// its runs and records what Pushed was.
TEST_F(PropsTest, ACrateOnASwitchKeepsItPushedUntilItLeaves)
{
    Script(3, "IncVar( \"runs\" ) if Pushed then SetVar( \"pushed\", 1 ) else SetVar( \"pushed\", 0 ) end");
    Button* button = Spawn<Button>(13, 100, kFloorY - 10, 3);
    // The 12-pixel crate falls from above and covers x 98 to 109, the full width of the switch at
    // 100 to 107.
    Unit* crate = Spawn(4, 98, kFloorY - 40);
    for (int f = 0; f < 60; ++f) level().Update(0.02f);
    // The switch is 10 pixels high and the crate 12, so the crate's top rests 22 above the floor.
    ASSERT_EQ(crate->pos.y, kFloorY - 22) << "resting on the switch";
    EXPECT_TRUE(button->pushed);
    EXPECT_EQ(button->animName, "Button.Green.Pushed");
    EXPECT_EQ(Var("runs"), 1) << "pushed again while pushed: the script does not rerun";
    EXPECT_EQ(Var("pushed"), 1);
    // The crate taken away: released 0.2 s later, the script runs with Pushed false.
    crate->SetPos(200, kFloorY - 12);
    for (int f = 0; f < 8; ++f) level().Update(0.02f);
    EXPECT_TRUE(button->pushed);
    // Eight frames after the crate left are 0.16 s, still inside the delay; these three make it
    // 0.22 s, just past it.
    for (int f = 0; f < 3; ++f) level().Update(0.02f);
    EXPECT_FALSE(button->pushed);
    EXPECT_EQ(button->animName, "Button.Green");
    // One run for the push and one for the release.
    EXPECT_EQ(Var("runs"), 2);
    EXPECT_EQ(Var("pushed"), 0);
}

// A switch whose script the host refuses goes back as it was, and the next push or release
// tries again.
TEST_F(PropsTest, ASwitchWhoseScriptIsRefusedGoesBackAndTriesAgain)
{
    Script(3, "IncVar( \"runs\" ) if Pushed then SetVar( \"pushed\", 1 ) else SetVar( \"pushed\", 0 ) end");
    // The budget is shared by the scripts of a frame, so an endless loop can use it up and make
    // the switch's own script be refused.
    session->scripting.SetInstructionBudget(1000000);
    Button* button = Spawn<Button>(13, 100, 100, 3);
    tUnitEvent e;
    e.type = tUnitEvent::kSwitch;
    e.text = "Push";
    // The game's own start spends the whole frame.
    session->scripting.StartThread("while true do end");
    // A refused push must leave flag and animation as they were. If the switch stayed down, a
    // repeated push would be ignored and its script would never run.
    button->HandleEvent(e, &level());
    EXPECT_FALSE(button->pushed);
    EXPECT_EQ(button->animName, "Button.Green");
    EXPECT_EQ(Var("runs"), 0);
    // An update with no time passing renews the budget; the same event sent again now goes
    // through.
    session->scripting.Update(0.0f);
    button->HandleEvent(e, &level());
    EXPECT_TRUE(button->pushed);
    EXPECT_EQ(button->animName, "Button.Green.Pushed");
    EXPECT_EQ(Var("runs"), 1);
    EXPECT_EQ(Var("pushed"), 1);
    // A refused release keeps it down until the next.
    session->scripting.StartThread("while true do end");
    e.text = "UnPush";
    // The release follows the same rule in the other direction: until its script is accepted, the
    // switch stays down.
    button->HandleEvent(e, &level());
    EXPECT_TRUE(button->pushed);
    EXPECT_EQ(button->animName, "Button.Green.Pushed");
    EXPECT_EQ(Var("runs"), 1);
    session->scripting.Update(0.0f);
    button->HandleEvent(e, &level());
    EXPECT_FALSE(button->pushed);
    EXPECT_EQ(Var("runs"), 2);
    EXPECT_EQ(Var("pushed"), 0);
}

// With no script attached, nothing can be refused, so flag and animation follow the events alone.
TEST_F(PropsTest, TheSwitchEdgesWithoutScriptAndAnUnPushWhileReleased)
{
    Button* button = Spawn<Button>(12, 100, 100);
    tUnitEvent e;
    e.type = tUnitEvent::kSwitch;
    e.text = "UnPush";
    button->HandleEvent(e, &level());
    EXPECT_FALSE(button->pushed);
    EXPECT_EQ(button->animName, "Button.Red");
    e.text = "Push";
    button->HandleEvent(e, &level());
    // The second push must change nothing; the name may carry ".Pushed" once and not twice.
    button->HandleEvent(e, &level());
    EXPECT_EQ(button->animName, "Button.Red.Pushed");
    // Something overlapping the switch keeps it down.
    Spawn(4, 101, 101);
    // Steps the switch alone. A level update would let the crate fall away from it, and the switch
    // would then be released. The 20 steps outlast the 11 frames that sufficed for a release
    // above.
    for (int i = 0; i < 20; ++i) button->Step(&level());
    EXPECT_TRUE(button->pushed);
}

// Places the player first out of reach and then near, and times one whole hop and the wait before
// the next.
TEST_F(PropsTest, TheBouncyHopsSixteenPixelsTowardANearPlayerStandingOnItsFloor)
{
    Bouncy* b = Spawn<Bouncy>(3, 200, kFloorY - 12);
    Player* p = AddPlayer(100);
    p->floating = 1; // stands still
    Run(0.2f);
    EXPECT_FLOAT_EQ(b->activeTime, 0.0f) << "100 pixels away";
    // Now 40 pixels away and level with the bouncy, which is close enough to set it off.
    p->SetPos(160, kFloorY - 12);
    const i32 x = b->pos.x;
    const i32 top = RunNotingTop(b, 1.1f);
    EXPECT_NEAR(kFloorY - 12 - top, 16, 1);
    EXPECT_EQ(b->pos.y, kFloorY - 12) << "back on its floor";
    // The hop lasts about a second, so it drifts some 20 pixels; 15 leaves room for the frames at
    // either end.
    EXPECT_LT(b->pos.x, x - 15) << "20 pixels per second toward the player";
    EXPECT_FALSE(b->floating);
    // The next hop waits until two seconds after the last began.
    Run(0.5f);
    EXPECT_EQ(b->pos.y, kFloorY - 12);
    // 1.1 + 0.5 + 0.6 = 2.2 s since the hop began. The check before it, at 1.6 s, still lay within
    // the wait.
    Run(0.6f);
    EXPECT_LT(b->pos.y, kFloorY - 12);
}

TEST_F(PropsTest, ABouncyInTheAirDoesNotStartAHop)
{
    Bouncy* b = Spawn<Bouncy>(3, 120, 100);
    // Far enough off that the bouncy does not react while it starts to fall.
    Player* p = AddPlayer(300, 100);
    p->floating = 1;
    Run(0.1f);
    ASSERT_FALSE(b->onGround);
    // The player is now 10 pixels away, so distance no longer holds the hop back and the missing
    // ground is the sole reason left.
    p->SetPos(b->pos.x + 10, b->pos.y);
    Frame();
    EXPECT_FLOAT_EQ(b->activeTime, 0.0f);
    EXPECT_FALSE(b->floating);
}

TEST_F(PropsTest, AnUpsideDownBouncyHopsDownward)
{
    for (i32 c = 0; c < 40; ++c) level().mainLayer.SetTile(c, 5, 1); // a ceiling: y 80..95
    // Placed right under the ceiling, whose last row is y 95; its gravity holds it there.
    Bouncy* b = Spawn<Bouncy>(49, 200, 96);
    Player* p = AddPlayer(300, 120);
    p->floating = 1;
    Run(0.1f);
    ASSERT_TRUE(b->onGround);
    ASSERT_EQ(b->pos.y, 96);
    p->SetPos(220, 120);
    i32 lowest = b->pos.y;
    // 30 frames are 0.6 s, just past the middle of the hop, so the deepest point has been reached.
    // Since y grows downward, that is the largest y, near 112.
    for (int f = 0; f < 30; ++f) {
        Frame();
        lowest = std::max(lowest, b->pos.y);
    }
    EXPECT_NEAR(lowest - 96, 16, 1);
    EXPECT_GT(b->pos.x, 200) << "toward the player on its right";
}

TEST_F(PropsTest, AWorldRotationEndsTheBouncysHop)
{
    Bouncy* b = Spawn<Bouncy>(3, 200, kFloorY - 12);
    Player* p = AddPlayer(170);
    p->floating = 1;
    Run(0.3f);
    // During a hop the bouncy floats, since the swing moves it in place of gravity; the event must
    // clear this or it would hang in the air.
    ASSERT_TRUE(b->floating);
    // Set to values other than zero, so that the check below can tell that the event cleared them.
    b->drift = {3.0f, 4.0f};
    tUnitEvent rotated;
    // The event is handed over directly, so the level itself does not turn.
    rotated.type = tUnitEvent::kRotated;
    b->HandleEvent(rotated, &level());
    EXPECT_TRUE(b->swing.IsFinished());
    EXPECT_FALSE(b->floating);
    EXPECT_FLOAT_EQ(b->drift.x, 0.0f);
    EXPECT_FLOAT_EQ(b->drift.y, 0.0f);
}

// Sign and colour are decided separately: zero gets a plus sign like a gain but the red of a loss,
// and green starts at 1.
TEST_F(PropsTest, NumbersShowTheirSignAndColour)
{
    struct Case {
        i32 value;
        const char* text;
        u32 colour;
    } cases[] = {{-3, "-3", 0xFFFF8080}, {5, "+5", 0xFF80FF80}, {0, "+0", 0xFFFF8080}, {1, "+1", 0xFF80FF80}};
    auto numbers = std::make_unique<guitest::FakeFont>();
    host.numbers = numbers.get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::unique_ptr<Unit> u(CreateNumberIndicator(c.value));
        auto* n = dynamic_cast<NumberIndicator*>(u.get());
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->value, c.value);
        EXPECT_STREQ(n->Text().CStr(), c.text);
        TextRenderer r;
        n->Render(&level(), &r);
        const auto texts = r.Only("text3d");
        // Four black copies and then the coloured text. The order matters, as the last one drawn
        // has to lie on top of its outline.
        ASSERT_EQ(texts.size(), 5u);
        char buf[64];
        // The outline: along gravity, against it, left, right; y stretched by 1.64.
        const char* offsets[4] = {"0.00 1.64", "0.00 -1.64", "-1.00 -0.00", "1.00 0.00"};
        for (int i = 0; i < 4; ++i) {
            std::snprintf(buf, sizeof buf, "text3d %s %s ff000000", offsets[i], c.text);
            std::string expect = buf;
            // -0.00 and 0.00 both stand for no offset.
            std::string got = texts[i];
            for (std::string* s : {&expect, &got}) {
                // Formatting keeps the sign of a negative zero, so "-1.00 -0.00" becomes "-1.00
                // 0.00" in both strings before they are compared.
                for (size_t at; (at = s->find("-0.00")) != std::string::npos;) s->replace(at, 5, "0.00");
            }
            EXPECT_EQ(got, expect);
        }
        std::snprintf(buf, sizeof buf, "text3d 0.00 0.00 %s %08x", c.text, c.colour);
        EXPECT_EQ(texts[4], buf);
        for (XFont* f : r.fonts) EXPECT_EQ(f, numbers.get());
    }
}

TEST_F(PropsTest, AMissingNumbersFontDrawsNothingAndIsAskedForOnce)
{
    host.numbers = nullptr;
    std::unique_ptr<Unit> u(CreateNumberIndicator(-2));
    TextRenderer r;
    u->Render(&level(), &r);
    u->Render(&level(), &r);
    EXPECT_TRUE(r.Only("text3d").empty());
    // The second drawing must not ask again: the failed lookup is remembered too.
    EXPECT_EQ(std::count(host.fontsAsked.begin(), host.fontsAsked.end(), "Numbers"), 1);
}

// The rise runs against gravity, so its axis changes with the world: up the screen at 0, but
// toward smaller x at 90.
TEST_F(PropsTest, NumbersRiseAgainstGravityForOneSecond)
{
    struct Case {
        i32 rotation;
        f32 dx, dy;
    } cases[] = {{0, 0, -32}, {90, -32, 0}, {180, 0, 32}, {270, 32, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        // The turn is finished at once, before the number is made, so no frames of turning enter
        // the timing.
        if (level().SetRotation(c.rotation)) level().FinishRotation();
        Unit* n = CreateNumberIndicator(4);
        n->SetPos(100, 100);
        level().AddUnit(n);
        const vector3 start = n->GetPosition();
        for (int f = 0; f < 25; ++f) level().Update(0.02f);
        const vector3 now = n->GetPosition();
        // After 25 frames, 0.5 s, it has covered half of the 32 units.
        EXPECT_NEAR(now.x - start.x, c.dx * 0.5f, 0.01f);
        EXPECT_NEAR(now.y - start.y, c.dy * 0.5f, 0.01f);
        // The rise shows in GetPosition alone; the pixel position stays, even at 90 and 270 where
        // the number moves along x.
        EXPECT_EQ(n->pos.x, 100);
        // This makes 49 frames, 0.98 s, so the number must still be there. The two updates below
        // take it to 1.02 s, past the frame on which rounding could decide.
        for (int f = 0; f < 24; ++f) level().Update(0.02f);
        ASSERT_EQ(level().units.size(), 1u);
        level().Update(0.02f);
        level().Update(0.02f);
        EXPECT_TRUE(level().units.empty()) << "gone after one second";
    }
}
