// The walking enemies: wandering and ledges, walls, throws, hops, the red ninja's death,
// the giant ninja's growth and charge, and the samurai's sword and gravity.
#include <algorithm>
#include <cmath>

#include "game/units/Ninjas.h"
#include "game/units/Projectiles.h"
#include "tests/game/units/enemy_fixture.h"

using namespace unittest;

namespace {

// Puts walking enemies of types 7, 24, 25 and 47 into a small tile level and checks how they move,
// throw, get hurt and die. A test spawns a unit, overrides the fields that would disturb it, sends
// it hits or events, or lets frames pass, and then reads the unit's public state. Cooldowns are
// set to 1.0e9 where a throw or hop must not happen. Moments the test cannot place exactly, such
// as a swing or a hop, are awaited in loops with a cap, so a failure ends the test instead of
// hanging it.
class NinjasTest : public EnemyFixture {};

} // namespace

TEST_F(NinjasTest, EachNinjaGetsItsHealthColourAndLook)
{
    struct Case {
        i32 type, health;
        u32 colour;
        const char* animation;
        bool turns;
        // Type 47 alone has code 8 and does not turn with the world; the last test shows it
        // falling toward the screen bottom after a half turn.
        i32 gravityCode;
    } cases[] = {
        {7, 6, 0xFFFF8080, "Ninja.Stand", true, 0},
        {24, 6, 0xFF8080FF, "Ninja.Stand", true, 0},
        {25, 60, 0xFFFF8080, "Ninja.Stand", true, 0},
        {47, 10, 0xFFFFFFFF, "Samurai.Walk", false, 8},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Unit> u(CreateUnit(u32(c.type)));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->health, c.health) << c.type;
        EXPECT_EQ(u->maxHealth, c.health) << c.type;
        EXPECT_EQ(u->colour, c.colour) << c.type;
        EXPECT_EQ(u->animName, c.animation) << c.type;
        EXPECT_EQ(u->turnsWithWorld != 0, c.turns) << c.type;
        EXPECT_EQ(u->gravityCode, c.gravityCode) << c.type;
        EXPECT_EQ(u->hitWidth, 12);
        EXPECT_EQ(u->hitHeight, 12);
        EXPECT_FALSE(u->floating);
    }
}

// A platform of columns 10..14 (x 160..239) on row 15 (y 240), nothing below it but
// the floor; or water on both sides at the platform's height.
TEST_F(NinjasTest, NinjasTurnAtLedgesButWalkOnOverWater)
{
    for (i32 type : {7, 24, 47}) {
        for (bool water : {false, true}) {
            level().DeleteUnits();
            gametest::MakeEmpty(level(), 40, 40);
            for (i32 c = 0; c < 40; ++c) level().mainLayer.SetTile(c, kFloorRow, 1);
            Block(10, 15, 14, 15);
            if (water)
                for (i32 c = 4; c < 21; ++c)
                    if (c < 10 || c > 14)
                        for (i32 r = 13; r <= 19; ++r) level().frontLayer.SetTile(c, r, 50);
            Unit* u = Spawn(type, 190, 240 - 12);
            ASSERT_NE(u, nullptr);
            // A hop near the edge would carry the blue one over it.
            if (auto* blue = dynamic_cast<BlueNinja*>(u)) blue->hopCooldown = 1.0e9f;
            i32 minX = u->pos.x, maxX = u->pos.x;
            for (int f = 0; f < 500; ++f) {
                Tick(0.02f);
                minX = std::min(minX, u->pos.x);
                maxX = std::max(maxX, u->pos.x);
            }
            if (!water) {
                // These are the outermost places with a pixel still over the platform: at 149 the
                // box covers x 149 to 160, and at 239 its left column is the platform's last.
                EXPECT_GE(minX, 160 - 11) << "turned at the left ledge " << type;
                EXPECT_LE(maxX, 239) << "turned at the right ledge " << type;
                EXPECT_EQ(u->pos.y, 228) << "never fell " << type;
                EXPECT_LT(minX, 175) << "it walked " << type;
            } else {
                // The way it sets out is not fixed, so leaving on either side counts. Left of 148
                // the whole box is past the edge, since 147 + 12 = 159.
                EXPECT_TRUE(minX < 160 - 12 || maxX > 240) << "walked into the water " << type;
            }
        }
    }
}

TEST_F(NinjasTest, WallsTurnNinjasTheBlueOneOnlyOnTheGround)
{
    // Event 3 is tried on units facing left and event 4 on units facing right. Type 7 turns in the
    // air as well, while type 24 keeps its direction there.
    struct Case {
        i32 type;
        u8 onGround;
        i32 event;
        u8 facingBefore, facingAfter;
    } cases[] = {
        {7, 1, 3, 0, 1},  {7, 1, 4, 1, 0},  {7, 0, 3, 0, 1},  {24, 1, 3, 0, 1}, {24, 1, 4, 1, 0},
        {24, 0, 3, 0, 0}, {24, 0, 4, 1, 1}, {47, 1, 3, 0, 1}, {47, 1, 4, 1, 0}, {25, 1, 3, 0, 1},
        {25, 1, 4, 1, 0},
    };
    for (const Case& c : cases) {
        Unit* u = Spawn(c.type, 100, 300);
        u->onGround = c.onGround;
        u->facingRight = c.facingBefore;
        Send(u, c.event);
        EXPECT_EQ(u->facingRight, c.facingAfter) << c.type << " event " << c.event << " ground " << int(c.onGround);
    }
}

TEST_F(NinjasTest, NinjasThrowStarsForwardFromTheirCentreWithACooldown)
{
    // Walls keep them in view.
    Block(6, 10, 6, 19);
    Block(24, 10, 24, 19);
    LookAt(240, 240);
    for (i32 type : {7, 24, 25}) {
        level().DeleteUnits();
        Unit* u = Spawn(type, 190, kFloorY - 12);
        i32 throws = 0;
        f32 lastThrow = -1.0f, minGap = 100.0f;
        for (int f = 0; f < 1000; ++f) {
            // Stars are told apart by address against this list from before the frame, so each is
            // examined in the frame that brings it, when its flight has hardly begun.
            const auto before = OfType<EnemyBullet>(10);
            Tick(0.02f);
            for (EnemyBullet* star : OfType<EnemyBullet>(10)) {
                if (std::find(before.begin(), before.end(), star) != before.end()) continue;
                ++throws;
                const f32 now = f * 0.02f;
                // The first throw has no forerunner, which the start value of -1 marks. The gap's
                // start value of 100 cannot pass unnoticed, as at least four throws are demanded
                // below.
                if (lastThrow >= 0.0f) minGap = std::min(minGap, now - lastThrow);
                lastThrow = now;
                EXPECT_EQ(star->flight.x, star->facingRight ? 160.0f : -160.0f) << type;
                EXPECT_EQ(star->flight.y, 0.0f);
                EXPECT_EQ(star->session, session.get());
                // Centred on the thrower's hit box at the moment of the throw (it may have
                // stepped and the star flown one frame since).
                const tPoint c = tRect::Center(star->GetHitBox());
                const tPoint t = tRect::Center(u->GetHitBox());
                EXPECT_NEAR(c.y, t.y, 1) << type;
                // At 160 pixels per second a star covers 3.2 pixels in a frame of 0.02 s, and the
                // thrower may step too, hence the wider margin than in height.
                EXPECT_NEAR(c.x, t.x, 6) << type;
            }
        }
        EXPECT_GE(throws, 4) << type;
        // The run lasts 20 seconds. Throwing at each end of a 0.5 s cooldown would give about 40
        // stars, so a limit of 30 demands waits that are longer on average.
        EXPECT_LE(throws, 30) << type;
        EXPECT_GE(minGap, 0.5f - 1e-3f) << type;
    }
}

TEST_F(NinjasTest, ABlueNinjaHopsSixteenPixelsEveryTime)
{
    auto* n = Spawn<BlueNinja>(24, 190, kFloorY - 12);
    n->fireCooldown = 1.0e9f;
    for (int hop = 0; hop < 3; ++hop) {
        n->hopCooldown = 1.0e9f;
        Frames(0.5f); // on the ground again
        ASSERT_TRUE(n->onGround);
        n->hopCooldown = 0.0f;
        // Step is called on its own instead of through Tick, so the loop ends with the very step
        // that starts the hop and the height read next can serve as the floor.
        int tries = 0;
        while (!n->jumping && tries++ < 5000) n->Step(&level());
        ASSERT_TRUE(n->jumping) << hop;
        EXPECT_FLOAT_EQ(n->jumpHeight, 16.0f);
        EXPECT_GE(n->hopCooldown, 0.5f);
        const i32 floorY = n->pos.y;
        i32 top = floorY;
        // Twenty frames are 0.4 s, less than the cooldown of at least 0.5 s checked above, so a
        // second hop cannot raise the top.
        for (int f = 0; f < 20; ++f) {
            Tick(0.02f);
            top = std::min(top, n->pos.y);
        }
        EXPECT_EQ(floorY - top, 16) << hop;
    }
}

TEST_F(NinjasTest, ARedNinjaKilledInTheAirDiesOnLandingAndGoesASecondLater)
{
    Script(3, "IncVar( \"deaths\" )");
    auto* n = Spawn<RedNinja>(7, 190, 200, 3);
    Frames(0.1f);
    ASSERT_FALSE(n->onGround);
    Hit(n, 6);
    EXPECT_EQ(n->health, 6) << "a lethal hit leaves the health";
    EXPECT_TRUE(n->dying);
    EXPECT_TRUE(n->invulnerable);
    EXPECT_FALSE(n->dead);
    // The script runs at the hit, while the unit is still in the air, and not when it lands or
    // leaves the level.
    EXPECT_EQ(Var("deaths"), 1);
    EXPECT_NE(n->animName, "Ninja.Die");
    f32 t = 0.0f;
    while (!n->onGround && t < 3.0f) {
        Tick(0.02f);
        t += 0.02f;
        if (!n->onGround) { EXPECT_NE(n->animName, "Ninja.Die"); }
    }
    ASSERT_TRUE(n->onGround);
    EXPECT_EQ(n->animName, "Ninja.Die");
    const tPoint landed = n->pos;
    // 0.96 s and a further 0.06 s make 1.02 s, so the two checks of Alive enclose the one second
    // between landing and removal.
    Frames(0.96f);
    ASSERT_TRUE(Alive(n));
    EXPECT_EQ(n->pos.x, landed.x) << "a dying ninja does not walk";
    Frames(0.06f);
    EXPECT_FALSE(Alive(n));
}

TEST_F(NinjasTest, HitsStunKnockBackAndAreIgnoredWhileHurt)
{
    for (i32 type : {7, 24, 25, 47}) {
        Unit* n = Spawn(type, 190, kFloorY - 12);
        const i32 full = n->health;
        Hit(n, 1, kDirLeft);
        EXPECT_EQ(n->health, full - 1) << type;
        EXPECT_FLOAT_EQ(n->hurtTime, 0.4f);
        EXPECT_TRUE(n->knockedBack) << "knocked back while walking " << type;
        EXPECT_FLOAT_EQ(n->velocity.x, -48.0f);
        const tPoint at = n->pos;
        Hit(n, 1);
        EXPECT_EQ(n->health, full - 1) << "ignored while hurt " << type;
        // Stunned: no own walking while hurt, only the push.
        Tick(0.02f);
        EXPECT_LE(n->pos.x, at.x) << type;
        Frames(0.5f);
        EXPECT_EQ(n->hurtTime, 0.0f);
        Hit(n, 1);
        EXPECT_EQ(n->health, full - 2) << type;
    }
}

TEST_F(NinjasTest, TheGiantGrowsWhenAHitLeavesItAtFortyExactly)
{
    struct Case {
        // Forty has to be reached by losing health: 41 - 1 grows, 42 - 3 skips past it to 39, and
        // a hit of 0 at 40 changes nothing.
        i32 health, amount;
        bool grows;
    } cases[] = {{60, 20, true}, {41, 1, true}, {42, 3, false}, {45, 4, false}, {40, 0, false}, {39, 1, false}};
    for (const Case& c : cases) {
        auto* g = Spawn<GiantNinja>(25, 190, kFloorY - 12);
        g->health = c.health;
        Hit(g, c.amount);
        EXPECT_EQ(g->state == GiantNinja::kGrowing, c.grows) << c.health << " - " << c.amount;
        EXPECT_EQ(level().bossHealth, g->health);
        if (c.grows) {
            EXPECT_EQ(g->animName, "Ninja.Stand");
            EXPECT_EQ(g->stateTime, 0.0f);
        }
        g->dead = 1;
        Tick(0.0f);
    }
}

TEST_F(NinjasTest, TheGrownGiantRestsChargesIntoAWallAndRestsAgain)
{
    Block(2, 10, 2, 19);  // wall at x 32..47
    Block(30, 10, 30, 19); // wall at x 480..495
    LookAt(260, 240);
    auto* g = Spawn<GiantNinja>(25, 250, kFloorY - 12);
    g->health = 41;
    g->fireCooldown = 1.0e9f;
    Hit(g, 1);
    ASSERT_EQ(g->state, GiantNinja::kGrowing);
    // Knock-back is cancelled once it is not walking.
    Frames(0.5f);
    Hit(g, 1);
    EXPECT_EQ(g->health, 39);
    EXPECT_FALSE(g->jumping);
    EXPECT_EQ(g->velocity.x, 0.0f);
    for (f32 t = 0.0f; g->state == GiantNinja::kGrowing && t < 4.0f; t += 0.02f) Tick(0.02f);
    ASSERT_EQ(g->state, GiantNinja::kResting);
    EXPECT_EQ(g->hitWidth, 48);
    EXPECT_EQ(g->hitHeight, 48);
    // Growing from 12 to 48 pixels has to move the upper left corner up by 36, or the giant would
    // stand in the floor.
    EXPECT_EQ(g->pos.y + 48, kFloorY) << "the feet stayed";
    const tRect box = g->GetHitBox();
    // The box is narrower than the unit: 12 pixels are left off at each side of the 48, which
    // leaves 24, while the height is whole.
    EXPECT_EQ(box.left, g->pos.x + 12);
    EXPECT_EQ(box.right, g->pos.x + 36);
    EXPECT_EQ(box.top, g->pos.y);
    EXPECT_EQ(box.bottom, g->pos.y + 48);
    f32 rest = 0.0f;
    while (g->state == GiantNinja::kResting && rest < 3.0f) {
        EXPECT_EQ(g->animName, g->stateTime < 0.5f ? "Ninja.Walk" : "Ninja.Stand") << g->stateTime;
        Tick(0.02f);
        rest += 0.02f;
    }
    EXPECT_NEAR(rest, 2.0f, 0.05f);
    ASSERT_EQ(g->state, GiantNinja::kCharging);
    const bool right = g->facingRight;
    const i32 x0 = g->pos.x;
    Tick(0.1f);
    EXPECT_NEAR(std::abs(g->pos.x - x0), 17, 1) << "168 pixels per second";
    f32 t = 0.0f;
    while (g->state == GiantNinja::kCharging && t < 5.0f) {
        Tick(0.02f);
        t += 0.02f;
    }
    EXPECT_EQ(g->state, GiantNinja::kResting) << "the wall ended the charge";
    EXPECT_NE(g->facingRight, right);
    EXPECT_EQ(g->animName, "Ninja.Stand");
    // A rest that has just begun reads above 1.9, so the timer runs down from about 2; the Walk
    // animation below 0.5 thus belongs to the last half second before the charge.
    EXPECT_GT(g->stateTime, 1.9f);
    EXPECT_EQ(g->pos.y + 48, kFloorY);
}

// A way out to the next level at each side: the walking giant turns there as at a ledge,
// and stays in its hall.
TEST_F(NinjasTest, TheWalkingGiantTurnsAtAWayOutOfTheLevelAndStays)
{
    level().exitLeft = "west";
    level().exitRight = "east";
    for (const bool right : {false, true}) {
        level().DeleteUnits();
        const i32 x = right ? 40 * 16 - 30 : 18;
        LookAt(right ? 40 * 16 - 60 : 60, 240);
        auto* g = Spawn<GiantNinja>(25, x, kFloorY - 12);
        g->fireCooldown = 1.0e9f;
        i32 nearest = 1 << 30;
        bool inLevel = true;
        for (int f = 0; f < 1500 && inLevel; ++f) {
            // Sent towards the edge time and again.
            if (g->walkTime > 0.3f) g->facingRight = right ? 1 : 0;
            Tick(0.02f);
            // Looked up by address before g is used again, because a unit that walked out is no
            // longer in the list.
            inLevel = std::find(level().units.begin(), level().units.end(), g) != level().units.end();
            if (!inLevel) break;
            const tRect box = g->GetHitBox();
            // Distance from the hit box to the level edge, 640 on the right; a negative value
            // would mean that the box stuck out.
            nearest = std::min(nearest, right ? 40 * 16 - box.right : box.left);
        }
        EXPECT_TRUE(inLevel) << "walked out at the " << (right ? "right" : "left");
        EXPECT_GE(nearest, 0);
        EXPECT_LE(nearest, 2) << "it went up to the edge";
    }
}

TEST_F(NinjasTest, TheSamuraisSwordEnlargesItsBoxForFourTenthsOfASecond)
{
    for (bool right : {true, false}) {
        auto* s = Spawn<Samurai>(47, 190, kFloorY - 12);
        Tick(0.02f);
        int tries = 0;
        while (s->attackTime == 0.0f && tries++ < 5000) s->Step(&level());
        ASSERT_GT(s->attackTime, 0.0f);
        // Overrides the direction it happened to walk in, so both mirrored boxes are checked.
        s->facingRight = right;
        EXPECT_EQ(s->animName, "Samurai.Attack");
        EXPECT_TRUE(s->floating);
        EXPECT_EQ(s->hitWidth, 18);
        EXPECT_EQ(s->hitHeight, 22);
        const tPoint p = s->pos;
        const tRect box = s->GetHitBox();
        EXPECT_EQ(box.top, p.y - 7);
        EXPECT_EQ(box.bottom, p.y + 23);
        // Both boxes are 23 pixels wide and 30 high; facing left shifts the box 3 pixels to the
        // left.
        EXPECT_EQ(box.left, right ? p.x - 2 : p.x - 5);
        EXPECT_EQ(box.right, right ? p.x + 21 : p.x + 18);
        Tick(0.02f);
        EXPECT_EQ(s->drawOffset.x, right ? -2 : -5);
        EXPECT_EQ(s->drawOffset.y, -6);
        EXPECT_EQ(s->pos.x, p.x) << "no walking while it swings";
        Frames(0.4f);
        EXPECT_EQ(s->attackTime, 0.0f);
        EXPECT_FALSE(s->floating);
        EXPECT_EQ(s->hitWidth, 12);
        EXPECT_EQ(s->hitHeight, 12);
        EXPECT_EQ(s->animName, "Samurai.Walk");
        EXPECT_EQ(s->drawOffset.x, 0);
        EXPECT_EQ(s->drawOffset.y, 0);
        s->dead = 1;
        Tick(0.0f);
    }
}

TEST_F(NinjasTest, TheSamuraiFallsTowardTheScreenBottomInATurnedWorld)
{
    Block(0, 0, 39, 0); // a ceiling: the world's new floor
    auto* s = Spawn<Samurai>(47, 190, 200);
    ASSERT_TRUE(level().SetRotation(180));
    // Ends the turn at once, so the three seconds that follow are spent wholly in the turned
    // world.
    level().FinishRotation();
    Frames(3.0f);
    EXPECT_EQ(s->pos.y, kFloorY - 12) << "fell down the screen, not up";
    gametest::WorldRenderer renderer;
    s->Render(&level(), &renderer);
    ASSERT_EQ(renderer.quads.size(), 1u);
    EXPECT_EQ(renderer.quads[0].section.Flags & 3u, 0u) << "the sprite is not turned";
}
