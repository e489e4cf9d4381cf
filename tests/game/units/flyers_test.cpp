// Bats on their paths, the free bat, the ghost and the fish.
#include <cmath>

#include "game/units/Flyers.h"
#include "game/units/Projectiles.h"
#include "tests/game/units/enemy_fixture.h"

using namespace unittest;

namespace {

class FlyersTest : public EnemyFixture {
protected:
    // A bat of type 60 at (x, y) with the path, as "AddBat" makes it.
    Bat* AddBat(i32 x, i32 y, f32 speed, f32 delay, std::vector<tPoint> path)
    {
        auto* bat = Spawn<Bat>(60, x, y);
        // The flight starts at the spawn point, so the first segment runs from there to the first
        // point of the path.
        bat->SetFlight({x, y}, speed, delay);
        for (const tPoint& p : path) bat->AddPathPoint(p);
        return bat;
    }
};

} // namespace

TEST_F(FlyersTest, EachFlyerGetsItsSizeAndLook)
{
    struct Case {
        // Types 62 and 63 have width and height swapped against 60 and 61, and the four differ in
        // their flip flags while sharing one animation.
        i32 type, health, w, h;
        u32 flip, colour;
        bool turns, centred;
        const char* animation;
    } cases[] = {
        {60, 4, 15, 13, 0, 0xFFFFFFFF, false, false, "Bat.Fly"}, {61, 4, 15, 13, 2, 0xFFFFFFFF, false, false, "Bat.Fly"},
        {62, 4, 13, 15, 1, 0xFFFFFFFF, false, false, "Bat.Fly"}, {63, 4, 13, 15, 3, 0xFFFFFFFF, false, false, "Bat.Fly"},
        {66, 5, 15, 13, 0, 0xFFFF80FF, true, false, "Bat.Fly"},  {67, 60, 54, 57, 0, 0xFFFFFFFF, true, true, "Ghost"},
        {46, 4, 12, 12, 0, 0xFFFFFFFF, false, false, "Fish.Look"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Unit> u(CreateUnit(u32(c.type)));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->type, c.type);
        EXPECT_EQ(u->health, c.health) << c.type;
        EXPECT_EQ(u->maxHealth, c.health) << c.type;
        EXPECT_EQ(u->hitWidth, c.w) << c.type;
        EXPECT_EQ(u->hitHeight, c.h) << c.type;
        EXPECT_EQ(u->flipFlags, c.flip) << c.type;
        EXPECT_EQ(u->colour, c.colour) << c.type;
        EXPECT_EQ(u->turnsWithWorld != 0, c.turns) << c.type;
        EXPECT_EQ(u->centred != 0, c.centred) << c.type;
        EXPECT_TRUE(u->floating) << c.type;
        EXPECT_EQ(u->animName, c.animation) << c.type;
    }
}

TEST_F(FlyersTest, ABatFliesItsPathCarryingTimeIntoTheNextSegment)
{
    Bat* bat = AddBat(100, 100, 30.0f, 0.0f, {{160, 100}, {160, 160}});
    // The first segment is 60 pixels at 30 per second, 2 s. After 1 s the bat is halfway, after
    // 1.96 s about a pixel short, and after 2.04 s about a pixel down the second one.
    Tick(1.0f);
    EXPECT_EQ(bat->pos.x, 130);
    EXPECT_EQ(bat->pos.y, 100);
    Frames(0.96f);
    // Waypoints leave the path as they are reached, so its size tells which segment the bat is on.
    EXPECT_EQ(bat->path.size(), 2u) << "not yet at the waypoint";
    Frames(0.08f);
    EXPECT_EQ(bat->path.size(), 1u) << "the waypoint after 2 s";
    EXPECT_EQ(bat->pos.x, 160);
    EXPECT_GE(bat->pos.y, 100);
    EXPECT_LE(bat->pos.y, 102);
    // One long frame overshoots the corner: the rest flies down the next segment.
    Bat* second = AddBat(100, 200, 30.0f, 0.0f, {{130, 200}, {130, 260}});
    // 1.5 s at 30 per second are 45 pixels: 30 to the corner and the other 15 downward, to y 215.
    Tick(1.5f);
    EXPECT_EQ(second->path.size(), 1u);
    EXPECT_EQ(second->pos.x, 130);
    EXPECT_EQ(second->pos.y, 215);
}

TEST_F(FlyersTest, ABatDiesInAPuffAtTheEndOfItsPath)
{
    Bat* bat = AddBat(100, 100, 60.0f, 0.0f, {{130, 100}});
    // The path takes 0.5 s: after 0.4 s the bat has flown 24 of 30 pixels, and the next 0.2 s
    // carry it past the end.
    Tick(0.4f);
    ASSERT_TRUE(Alive(bat));
    Tick(0.2f);
    EXPECT_FALSE(Alive(bat)) << "killed at the last waypoint";
    ASSERT_EQ(OfType(58).size(), 1u);
    const Unit* puff = OfType(58)[0];
    // The puff appears somewhere within the bat's 15 by 13 box at the last waypoint, hence x 130
    // to 144 and y 100 to 112.
    EXPECT_GE(puff->pos.x, 130);
    EXPECT_LT(puff->pos.x, 145);
    EXPECT_GE(puff->pos.y, 100);
    EXPECT_LT(puff->pos.y, 113);
}

TEST_F(FlyersTest, BatsWithoutPathNoSpeedOrSegmentsOfNoLengthStayFinite)
{
    Bat* still = AddBat(100, 100, 30.0f, 0.0f, {});
    Bat* stopped = AddBat(150, 100, 0.0f, 0.0f, {{200, 100}});
    Bat* backwards = AddBat(200, 100, -5.0f, 0.0f, {{250, 100}});
    // Comparisons with NaN are false, so a test for speeds of 0 or less would let this one
    // through.
    Bat* nan = AddBat(250, 60, std::nanf(""), 0.0f, {{250, 100}});
    // A first point on the start and a repeated point: segments of no length.
    Bat* repeats = AddBat(100, 200, 30.0f, 0.0f, {{100, 200}, {130, 200}, {130, 200}, {130, 230}});
    Tick(0.5f);
    EXPECT_EQ(repeats->pos.x, 115) << "the empty first segment took no time";
    Tick(0.5f);
    EXPECT_EQ(repeats->pos.x, 130);
    EXPECT_EQ(repeats->pos.y, 200);
    // The last 30 pixels take 1 s, and the repeated point before them must add no time.
    Frames(1.1f);
    EXPECT_FALSE(Alive(repeats)) << "flew the whole path and died";
    for (Bat* b : {still, stopped, backwards, nan}) {
        ASSERT_TRUE(Alive(b));
        EXPECT_EQ(b->pos, b->startPos);
        // Dividing by a zero speed or a segment of no length would show up here as infinity or
        // NaN, even with the position unchanged.
        EXPECT_TRUE(std::isfinite(b->segmentDone));
    }
    // A path of nothing but its own start point ends at once.
    Bat* here = AddBat(300, 100, 30.0f, 0.0f, {{300, 100}});
    Tick(0.02f);
    EXPECT_FALSE(Alive(here));
}

TEST_F(FlyersTest, AStartDelayFreezesTheBatThenOneStartSound)
{
    AddPlayer(100);
    // The 74 frames below make 1.48 s, just inside the delay; two more reach 1.52 s and the bat
    // may start.
    Bat* bat = AddBat(100, 100, 30.0f, 1.5f, {{200, 100}});
    i32 sounds = 0;
    for (int f = 0; f < 74; ++f) {
        Tick(0.02f);
        sounds += CountSounds("Bat.Start.");
    }
    EXPECT_EQ(sounds, 0);
    EXPECT_EQ(bat->pos.x, 100);
    // The whole update is held back during the delay, not the movement alone.
    EXPECT_EQ(bat->stepTime, 0.0f) << "the base update did not run";
    Tick(0.02f);
    Tick(0.02f);
    const auto names = Sounds();
    sounds = CountSounds("Bat.Start.");
    for (int f = 0; f < 50; ++f) {
        Tick(0.02f);
        sounds += CountSounds("Bat.Start.");
    }
    EXPECT_EQ(sounds, 1);
    EXPECT_GT(bat->pos.x, 100) << "flying now";
}

TEST_F(FlyersTest, AFreeBatHomesInOnThePlayerAndStaysStillWithoutOne)
{
    auto* bat = Spawn<FreeBat>(66, 100, 200);
    Frames(0.5f);
    EXPECT_EQ(bat->pos.x, 100);
    EXPECT_EQ(bat->pos.y, 200);
    Player* p = AddPlayer(200);
    const f32 d0 = std::hypot(f32(p->pos.x - bat->pos.x), f32(p->pos.y - bat->pos.y));
    Tick(0.1f);
    const f32 d1 = std::hypot(f32(p->pos.x - bat->pos.x), f32(p->pos.y - bat->pos.y));
    // The speed is in proportion to the gap. The margin allows for positions being whole pixels.
    EXPECT_NEAR(d1, d0 * 0.9f, 1.5f) << "closes a tenth of the gap in a tenth of a second";
    // A tenth of 2 pixels is less than one whole pixel, so without the snap the bat would hang
    // just short of the player.
    bat->SetPos(p->pos.x - 2, p->pos.y);
    Tick(0.1f);
    EXPECT_EQ(bat->pos, p->pos) << "close enough: set onto the player";
}

TEST_F(FlyersTest, TheGhostHoversDropsAfterARotationLiesTintedAndGlidesHome)
{
    auto* g = Spawn<Ghost>(67, 200, 200);
    Tick(0.5f);
    // Both angles start at 0 and grow by 60 and 50 degrees per second. After 0.5 s they are 30 and
    // 25, which puts the ghost about 20 pixels right and 16 down from its start.
    EXPECT_EQ(g->pos.x, 200 + i32(40.0f * std::sin(30.0f * 3.14159265f / 180.0f)));
    EXPECT_EQ(g->pos.y, 200 + i32(40.0f * std::sin(25.0f * 3.14159265f / 180.0f)));
    // No other unit is passed, so the answer rests on the ghost's state: it collides while lying
    // and not while hovering.
    EXPECT_FALSE(g->CanCollideWith(nullptr));
    Send(g, tUnitEvent::kRotated);
    EXPECT_EQ(g->state, Ghost::kDropping);
    EXPECT_FALSE(g->floating);
    // How long the drop takes depends on the height, so the loop waits for the state; the 5 s
    // limit ends it if the ghost never lands.
    for (f32 t = 0.0f; g->state == Ghost::kDropping && t < 5.0f; t += 0.02f) Tick(0.02f);
    ASSERT_EQ(g->state, Ghost::kLying);
    EXPECT_EQ(g->colour, 0xFFFFC0C0u);
    EXPECT_TRUE(g->CanCollideWith(nullptr));
    EXPECT_EQ(g->GetHitBox().bottom, kFloorY);
    const tPoint lying = g->pos;
    Frames(2.0f);
    ASSERT_EQ(g->state, Ghost::kGliding);
    EXPECT_EQ(g->glideStart, lying);
    EXPECT_EQ(g->colour, 0xFFFFFFFFu);
    EXPECT_TRUE(g->floating);
    Frames(1.0f);
    EXPECT_GT(g->pos.y, 200) << "on the way";
    EXPECT_LT(g->pos.y, lying.y);
    // The glide has already run for the 1 s above, so t starts there and ends near the full 3 s,
    // give or take a frame.
    f32 t = 1.0f;
    while (g->state == Ghost::kGliding && t < 4.0f) {
        Tick(0.02f);
        t += 0.02f;
    }
    EXPECT_NEAR(t, 3.0f, 0.03f);
    EXPECT_EQ(g->state, Ghost::kHovering);
    EXPECT_EQ(g->pos, g->startPos) << "home";
    // The hover offset is the sine of these angles, so starting again from 0 keeps the ghost from
    // jumping away from home.
    EXPECT_EQ(g->angleX, 0.0f);
    EXPECT_EQ(g->angleY, 0.0f);
}

TEST_F(FlyersTest, TheGhostIsHurtOnlyWhileItLies)
{
    AddPlayer(40);
    auto* g = Spawn<Ghost>(67, 200, 200);
    // Keeps skulls out of the test, so that the stars are what meets the ghost.
    g->fireCooldown = 1.0e9f;
    auto star = [&] {
        Unit* s = Spawn(5, g->pos.x - 2, g->pos.y - 2);
        // A star's health is the damage it does: 3 here takes the ghost from 60 to 57.
        s->health = 3;
        return s;
    };
    star();
    Tick(0.02f);
    EXPECT_EQ(g->health, 60) << "hovering, it does not collide";
    Send(g, tUnitEvent::kRotated);
    for (f32 t = 0.0f; g->state != Ghost::kLying && t < 5.0f; t += 0.02f) Tick(0.02f);
    ASSERT_EQ(g->state, Ghost::kLying);
    star();
    Tick(0.02f);
    EXPECT_EQ(g->health, 57);
    EXPECT_EQ(level().bossHealth, 57);
    EXPECT_FALSE(g->jumping) << "no knock-back";
    EXPECT_EQ(g->velocity.x, 0.0f);
}

TEST_F(FlyersTest, TheGhostAimsSkullsAtThePlayer)
{
    Player* p = AddPlayer(60);
    auto* g = Spawn<Ghost>(67, 200, 200);
    EXPECT_TRUE(OfType(54).empty());
    int tries = 0;
    while (OfType(54).empty() && tries++ < 5000) g->Step(&level());
    ASSERT_EQ(OfType(54).size(), 1u);
    auto* skull = OfType<EnemyBullet>(54)[0];
    const tPoint c = tRect::Center(g->GetHitBox());
    EXPECT_EQ(skull->pos.x, c.x - 8);
    EXPECT_EQ(skull->pos.y, c.y - 8 + 40);
    EXPECT_NEAR(std::hypot(skull->flight.x, skull->flight.y), 120.0f, 1e-3f);
    const tPoint from = tRect::Center(skull->GetHitBox()), to = tRect::Center(p->GetHitBox());
    EXPECT_NEAR(skull->flight.x * f32(to.y - from.y) - skull->flight.y * f32(to.x - from.x), 0.0f, 1.0f);
    // The cross product is 0 for a flight straight away from the player too. The player is on the
    // left, so the sign of x settles the direction.
    EXPECT_LT(skull->flight.x, 0.0f);
    EXPECT_GE(g->fireCooldown, 0.5f);
    // No player: no shots.
    session->player = nullptr;
    // With the cooldown at 0 the missing player is the one thing left to hold back the shots.
    g->fireCooldown = 0.0f;
    for (int i = 0; i < 500; ++i) g->Step(&level());
    EXPECT_EQ(OfType(54).size(), 1u);
    session->player = p;
    // The player on the skull's start: no direction, nothing but zeros.
    const tRect pb = p->GetHitBox();
    // Moves the player's box centre onto the point where the skull started. Scaling a direction of
    // length 0 to the flight speed would otherwise divide by zero.
    p->SetPos(p->pos.x + (skull->pos.x - tRect::Center(pb).x), p->pos.y + (skull->pos.y - tRect::Center(pb).y));
    skull->dead = 1;
    // A frame of no length removes the dead skull while the ghost stays where it is, so the next
    // skull starts at the same point.
    Tick(0.0f);
    g->fireCooldown = 0.0f;
    tries = 0;
    while (OfType(54).empty() && tries++ < 5000) g->Step(&level());
    ASSERT_EQ(OfType(54).size(), 1u);
    EXPECT_EQ(OfType<EnemyBullet>(54)[0]->flight.x, 0.0f);
    EXPECT_EQ(OfType<EnemyBullet>(54)[0]->flight.y, 0.0f);
}

TEST_F(FlyersTest, AFishDartsInItsFacingDirectionAndTurnsOnlyAtWalls)
{
    // The fish needs water to swim in: columns 5 to 24 are x 80 to 399, from y 192 down to the
    // floor.
    for (i32 c = 5; c < 25; ++c)
        for (i32 r = 12; r < kFloorRow; ++r) level().frontLayer.SetTile(c, r, 50);
    auto* fish = Spawn<Fish>(46, 200, 250);
    const u8 facing = fish->facingRight;
    i32 darts = 0;
    i32 prevState = fish->state;
    // Up to 30 s of game time, ended early after six darts, as the pauses between them vary.
    for (int f = 0; f < 1500 && darts < 6; ++f) {
        const i32 x = fish->pos.x;
        Tick(0.02f);
        if (fish->state != Fish::kLooking) {
            EXPECT_EQ(fish->animName, fish->state == Fish::kSlow ? "Fish.Swim.Slow" : "Fish.Swim.Fast");
            // x was taken before the frame, and the fish is put back to the middle after this
            // check, so the reset is not mistaken for swimming backwards.
            EXPECT_TRUE(facing ? fish->pos.x >= x : fish->pos.x <= x);
        } else {
            EXPECT_EQ(fish->animName, "Fish.Look");
        }
        // A dart is counted when the fish leaves the looking state, so a later change between slow
        // and fast is not a second one.
        if (prevState == Fish::kLooking && fish->state != Fish::kLooking) ++darts;
        prevState = fish->state;
        // Kept in open water.
        if (fish->pos.x > 300 || fish->pos.x < 100) fish->SetPos(200, 250);
        EXPECT_EQ(fish->facingRight, facing) << "never turns by itself";
    }
    EXPECT_GE(darts, 3);
    // Into a wall: it turns.
    Block(14, 15, 14, 16); // x 224..239
    fish->SetPos(200, 250);
    fish->facingRight = 1;
    fish->state = Fish::kFast;
    // State and swim time are set by hand so that the fish meets the wall within the half second,
    // without waiting for a dart.
    fish->swimTime = 1.0f;
    Frames(0.5f);
    EXPECT_FALSE(fish->facingRight);
    Hit(fish, 1);
    EXPECT_FALSE(fish->jumping) << "no knock-back";
    EXPECT_EQ(fish->health, 3);
}
