// The demon's head and jaw and the squid: their motion, volleys, hits, death and end,
// and a demon part whose partner has been removed.
#include <cmath>

#include "game/units/Bosses.h"
#include "game/units/Projectiles.h"
#include "tests/game/units/enemy_fixture.h"

using namespace unittest;

namespace {

// SetUp() swaps the base level for an open one, and MakeDemon() fills head and jaw. Both are plain
// pointers to units the level owns. Alive() only compares addresses, so it may be asked about a
// part that has been removed, but reading a field of such a part would touch freed memory.
class BossesTest : public EnemyFixture {
protected:
    void SetUp() override
    {
        EnemyFixture::SetUp();
        // A large open level: the demon sinks 260 pixels.
        gametest::MakeEmpty(level(), 60, 60);
        // Tiles are 16 pixels, so this floor starts at y 800; the tests put the player at 800 - 12
        // to stand near it.
        for (i32 c = 0; c < 60; ++c) level().mainLayer.SetTile(c, 50, 1);
        LookAt(300, 300);
    }
    void MakeDemon()
    {
        // The jaw starts 100 pixels under the head at the same x. Sinking 260 pixels brings them
        // to y 300 and 400, the resting heights used below.
        head = Spawn<Demon>(52, 250, 40);
        jaw = Spawn<Demon>(53, 250, 140);
    }
    // Skulls made by one call of the step.
    std::vector<EnemyBullet*> NewSkulls(const std::function<void()>& act)
    {
        // New skulls are told apart by address, so act must not free any: a skull made at the
        // address of a freed one would pass for an old one. List order is kept, which lets the
        // volley test take skulls[0] as the left one.
        const auto before = OfType<EnemyBullet>(54);
        act();
        std::vector<EnemyBullet*> out;
        for (EnemyBullet* s : OfType<EnemyBullet>(54))
            if (std::find(before.begin(), before.end(), s) == before.end()) out.push_back(s);
        return out;
    }
    Demon* head = nullptr;
    Demon* jaw = nullptr;
};

} // namespace

TEST_F(BossesTest, EachPartGetsItsSizeAndLook)
{
    struct Case {
        // boxH is kept apart from h because the jaw's box is 56 high although its hitHeight is 83.
        i32 type, health, w, h, boxH;
        u32 colour;
        const char* animation;
    } cases[] = {
        {52, 40, 93, 113, 113, 0xFFFF8080, "Demon.Head"},
        {53, 40, 93, 83, 56, 0xFFFF8080, "Demon.Chin"},
        {71, 120, 1, 1, 1, 0xFFFFFFFF, "Squid"},
    };
    for (const Case& c : cases) {
        // These units never enter a level, so the test owns and frees them.
        std::unique_ptr<Unit> u(CreateUnit(u32(c.type)));
        ASSERT_NE(u, nullptr);
        EXPECT_EQ(u->health, c.health) << c.type;
        EXPECT_EQ(u->maxHealth, c.health) << c.type;
        EXPECT_EQ(u->hitWidth, c.w) << c.type;
        EXPECT_EQ(u->hitHeight, c.h) << c.type;
        const tRect box = u->GetHitBox();
        EXPECT_EQ(box.bottom - box.top, c.boxH) << c.type;
        EXPECT_EQ(u->colour, c.colour) << c.type;
        EXPECT_EQ(u->animName, c.animation) << c.type;
        EXPECT_TRUE(u->floating);
        EXPECT_FALSE(u->turnsWithWorld);
    }
}

TEST_F(BossesTest, TheDemonSinksTogetherThenIdlesWithTheJawChewing)
{
    MakeDemon();
    // One update of 2 s covers half of the 260 pixels, 65 per second. The long step also shows
    // that the sink follows elapsed time and not the number of frames.
    Tick(2.0f);
    EXPECT_EQ(head->pos.y, 40 + 130);
    EXPECT_EQ(jaw->pos.y, 140 + 130);
    Tick(2.0f);
    EXPECT_EQ(head->pos.y, 40 + 260);
    EXPECT_GE(jaw->pos.y, 140 + 260) << "sunk, and chewing from the frame it arrived";
    EXPECT_LE(jaw->pos.y, 140 + 265);
    EXPECT_EQ(head->state, Demon::kIdle);
    EXPECT_EQ(head->jaw, jaw);
    EXPECT_EQ(jaw->head, head);
    // Both start far outside the expected range, so the first frame replaces them. The 90 frames
    // make 1.8 s, long enough to see the jaw reach both ends of its chewing, 0 and 5 pixels below
    // y 400.
    i32 low = 1000, high = -1000;
    for (int f = 0; f < 90; ++f) {
        Tick(0.02f);
        ASSERT_EQ(head->state, Demon::kIdle) << f;
        low = std::min(low, jaw->pos.y - 400);
        high = std::max(high, jaw->pos.y - 400);
        EXPECT_EQ(head->pos.y, 300) << "the head keeps still while idle";
        EXPECT_EQ(jaw->pos.x, 250);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 5);
}

TEST_F(BossesTest, AVolleyIsThreePairsOfAimedSkullsAndEndsAtNinetyFive)
{
    Player* p = AddPlayer(100, 800 - 12);
    MakeDemon();
    head->state = Demon::kVolley;
    head->shotCounter = 0;
    std::vector<i32> volleySteps;
    for (i32 step = 1; step <= 100 && head->state == Demon::kVolley; ++step) {
        // Step() is called without the rest of the level update, so one call is one count of
        // shotCounter and the skulls can be checked at the place where they start.
        const auto skulls = NewSkulls([&] { head->Step(&level()); });
        if (skulls.empty()) continue;
        volleySteps.push_back(step);
        ASSERT_EQ(skulls.size(), 2u);
        const tPoint c = tRect::Center(head->GetHitBox());
        // The pair is 40 pixels apart: with the box centre at x 300 the skulls start at 282 and
        // 322.
        EXPECT_EQ(skulls[0]->pos.x, c.x - 8 - 10);
        EXPECT_EQ(skulls[1]->pos.x, c.x - 8 + 30);
        EXPECT_EQ(skulls[0]->pos.y, c.y - 8 + 20);
        for (EnemyBullet* s : skulls) {
            EXPECT_NEAR(std::hypot(s->flight.x, s->flight.y), 120.0f, 1e-3f);
            const tPoint from = tRect::Center(s->GetHitBox()), to = tRect::Center(p->GetHitBox());
            // The cross product of the flight and the line to the player is 0 when the two are
            // parallel; the margin takes up float rounding.
            EXPECT_NEAR(s->flight.x * f32(to.y - from.y) - s->flight.y * f32(to.x - from.x), 0.0f, 1.0f);
        }
    }
    // Counting up from 0, the counter meets 25, 50 and 75 and stops at 95, so a fourth pair at 100
    // is not reached.
    EXPECT_EQ(volleySteps, (std::vector<i32>{25, 50, 75}));
    EXPECT_EQ(head->state, Demon::kIdle);
    EXPECT_EQ(head->shotCounter, 95);
    // A sway counts down and shoots at the multiples of 25, down to 0.
    head->state = Demon::kSwaying;
    // From 60 the counter reads 50 after 10 steps, 25 after 35 and 0 after 60, which gives the
    // steps expected below.
    head->shotCounter = 60;
    volleySteps.clear();
    for (i32 step = 1; step <= 100 && head->state == Demon::kSwaying; ++step)
        if (!NewSkulls([&] { head->Step(&level()); }).empty()) volleySteps.push_back(step);
    EXPECT_EQ(volleySteps, (std::vector<i32>{10, 35, 60}));
    EXPECT_EQ(head->state, Demon::kIdle);
    // Without a player there is nothing to aim at.
    session->player = nullptr;
    head->state = Demon::kVolley;
    head->shotCounter = 0;
    // 95 steps are the length of a whole volley, so the three shooting counts are passed without a
    // skull.
    for (int i = 0; i < 95; ++i) EXPECT_TRUE(NewSkulls([&] { head->Step(&level()); }).empty());
}

TEST_F(BossesTest, HitsTakeNoKnockBackBlinkBothPartsAndShowTheHealth)
{
    MakeDemon();
    Hit(jaw, 3);
    EXPECT_EQ(jaw->health, 37);
    EXPECT_EQ(level().bossHealth, 37);
    EXPECT_FALSE(jaw->jumping);
    EXPECT_EQ(jaw->velocity.x, 0.0f);
    EXPECT_FLOAT_EQ(head->hurtTime, jaw->hurtTime) << "both blink";
    Hit(jaw, 3);
    EXPECT_EQ(jaw->health, 37) << "ignored while hurt";
}

TEST_F(BossesTest, KillingTheJawDestroysTheWholeDemon)
{
    AddPlayer(100, 800 - 12);
    Script(4, "IncVar( \"demon\" )");
    MakeDemon();
    // MakeDemon() spawns without a script, so the id is set by hand, on the jaw alone. The script
    // therefore counts one death although both parts are destroyed.
    jaw->scriptId = 4;
    Tick(4.0f);
    // A hit equal to the full health of 40 is lethal. The 4 s before it let the sinking end, so
    // the later change in height comes from dying.
    Hit(jaw, 40);
    EXPECT_EQ(Var("demon"), 1);
    for (Demon* d : {head, jaw}) {
        EXPECT_TRUE(d->invulnerable);
        EXPECT_FALSE(d->dead);
        EXPECT_FLOAT_EQ(d->hurtTime, 5.0f);
        EXPECT_EQ(d->shotCounter, 0);
    }
    const i32 headY = head->pos.y, jawY = jaw->pos.y;
    i32 small = 0, big = 0, smallSounds = 0, bigSounds = 0;
    for (int f = 0; f < 240; ++f) {
        // A frame counts if the number of explosions grew. One that ends in the frame where
        // another starts hides it, so the totals are lower bounds and are compared loosely.
        const size_t s0 = OfType(58).size(), b0 = OfType(59).size();
        Tick(0.02f);
        small += i32(OfType(58).size() > s0);
        big += i32(OfType(59).size() > b0);
        // Tick() clears the sound requests before it updates, so they have to be counted after
        // every frame.
        smallSounds += CountSounds("Explosion.Small.");
        bigSounds += CountSounds("Explosion.Big.");
    }
    EXPECT_GT(small, 10);
    EXPECT_GT(big, 10);
    EXPECT_GT(smallSounds, 10);
    EXPECT_GT(bigSounds, 10);
    // 240 frames of 0.02 s are 4.8 s, at 10 pixels per second 48 pixels. The 0.3 s that follow
    // pass the 5 s of dying, and both parts go.
    EXPECT_NEAR(headY - head->pos.y, 48, 1) << "rising 10 pixels per second";
    EXPECT_NEAR(jawY - jaw->pos.y, 48, 1);
    Frames(0.3f);
    EXPECT_FALSE(Alive(head));
    EXPECT_FALSE(Alive(jaw));
}

TEST_F(BossesTest, TheHeadAloneCanDieAndTheJawStays)
{
    MakeDemon();
    Tick(4.0f);
    Hit(head, 40);
    EXPECT_TRUE(head->invulnerable);
    EXPECT_FALSE(jaw->invulnerable);
    // Longer than the 5 s a dying part stays in the level.
    Frames(5.5f);
    EXPECT_FALSE(Alive(head));
    ASSERT_TRUE(Alive(jaw));
    const tPoint at = jaw->pos;
    Frames(1.0f);
    EXPECT_EQ(jaw->pos, at) << "nothing moves the jaw";
    EXPECT_EQ(jaw->head, nullptr) << "the link to the removed head is gone";
    // Its death now touches no head.
    Hit(jaw, 40);
    EXPECT_TRUE(jaw->invulnerable);
    Frames(5.5f);
    EXPECT_FALSE(Alive(jaw));
}

TEST_F(BossesTest, APartWhosePartnerWasRemovedNeverWritesToIt)
{
    // The jaw goes first: the head moves and shoots without it.
    AddPlayer(100, 800 - 12);
    MakeDemon();
    Tick(0.1f);
    // Setting dead by hand skips the dying phase; the next update takes the jaw out of the level.
    jaw->dead = 1;
    Tick(0.02f);
    ASSERT_FALSE(Alive(jaw));
    Tick(4.0f);
    EXPECT_EQ(head->jaw, nullptr);
    // Set by hand so that the head spends 50 frames swaying with no jaw.
    head->state = Demon::kSwaying;
    Frames(1.0f);
    // The head goes first, taken out and deleted by someone else: the jaw's hit and
    // death write to no head.
    level().DeleteUnits();
    MakeDemon();
    AddPlayer(100, 800 - 12);
    Tick(0.1f);
    // Without this link in place beforehand, the rest of the test would prove nothing.
    ASSERT_EQ(jaw->head, head);
    // Detaching hands the head to the caller, who must delete it.
    ASSERT_TRUE(level().DetachUnit(head));
    delete head;
    // A unit of another type may reuse the address.
    Spawn(54, 10, 10);
    // No Tick() runs between the delete and this hit, so the jaw has had no update in which to
    // drop its link.
    Hit(jaw, 3);
    // Lets the blink of the first hit run out; a part that is still hurt would ignore the lethal
    // one.
    Frames(0.5f);
    Hit(jaw, 40);
    EXPECT_TRUE(jaw->invulnerable);
    Frames(5.5f);
    EXPECT_FALSE(Alive(jaw));
}

TEST_F(BossesTest, TheSquidAppearsInFourSecondsBeforeItsFirstShot)
{
    AddPlayer(100, 800 - 12);
    auto* sq = Spawn<Squid>(71, 300, 300);
    // 199 frames are 3.98 s, just short of the four seconds. The two frames after the loop pass
    // them, and the size is then the full 48.
    for (int f = 0; f < 199; ++f) {
        Tick(0.02f);
        EXPECT_TRUE(OfType(54).empty()) << f;
    }
    EXPECT_LT(sq->hitWidth, 48);
    EXPECT_EQ(sq->state, Squid::kAppearing);
    Frames(0.04f);
    EXPECT_EQ(sq->state, Squid::kWaiting);
    EXPECT_EQ(sq->hitWidth, 48);
    EXPECT_EQ(sq->hitHeight, 48);
    i32 shots = 0;
    for (int f = 0; f < 500; ++f) {
        Tick(0.02f);
        // Counts frames with a skull in the level, not single shots; more than 0 is enough here.
        shots += i32(!OfType(54).empty());
    }
    EXPECT_GT(shots, 0);
}

TEST_F(BossesTest, TheSquidFiresThreeSkullsBelowSixtyHealthAndOneFromSixty)
{
    AddPlayer(100, 800 - 12);
    auto* sq = Spawn<Squid>(71, 300, 300);
    // Skips the appearing phase, during which the squid does not shoot.
    sq->state = Squid::kWaiting;
    for (i32 health : {60, 59}) {
        sq->health = health;
        std::vector<EnemyBullet*> shot;
        // A step with the cooldown run out need not fire, so steps are repeated until one does.
        // The bound keeps a squid that never fires from hanging the test.
        for (int i = 0; i < 5000 && shot.empty(); ++i) {
            sq->fireCooldown = 0.0f;
            shot = NewSkulls([&] { sq->Step(&level()); });
        }
        ASSERT_EQ(shot.size(), health < 60 ? 3u : 1u) << health;
        // The facing is -90 degrees: the shots leave along +x, fanned by 30 degrees.
        const tPoint c = tRect::Center(sq->GetHitBox());
        for (size_t k = 0; k < shot.size(); ++k) {
            EXPECT_EQ(shot[k]->pos, c);
            // Three skulls get -30, 0 and 30 degrees and a single one gets 0. The first of three
            // thus flies at about (60.6, -35).
            const f32 a = (f32(k) - (shot.size() == 3 ? 1.0f : 0.0f)) * 30.0f * 3.14159265f / 180.0f;
            EXPECT_NEAR(shot[k]->flight.x, 70.0f * std::cos(a), 1e-3f);
            EXPECT_NEAR(shot[k]->flight.y, 70.0f * std::sin(a), 1e-3f);
        }
        EXPECT_GE(sq->fireCooldown, 0.5f);
    }
}

TEST_F(BossesTest, TheSquidTurnsTowardThePlayerFasterAsItWeakens)
{
    Player* p = AddPlayer(300, 800 - 12);
    auto* sq = Spawn<Squid>(71, 300, 300);
    // Keeps the squid from shooting while its turning is measured.
    sq->fireCooldown = 1.0e9f;
    Frames(6.1f);
    ASSERT_EQ(sq->state, Squid::kTurning);
    const tPoint a = tRect::Center(sq->GetHitBox()), b = tRect::Center(p->GetHitBox());
    // The squid's angle is 90 degrees less than the direction it faces: a player straight below is
    // at 90, which gives a target of 0.
    const f32 target = std::atan2(f32(b.y - a.y), f32(b.x - a.x)) * 180.0f / 3.1415925f - 90.0f;
    EXPECT_NEAR(sq->targetAngle, target, 1e-3f);
    Frames(3.0f);
    EXPECT_NEAR(sq->angle, sq->targetAngle, 1e-3f);
    struct Case {
        i32 health;
        f32 speed;
    } cases[] = {{100, 45.0f}, {79, 90.0f}, {39, 120.0f}, {19, 150.0f}};
    for (const Case& c : cases) {
        // One point above the wanted health, so that the hit lands on it: the turn speed is chosen
        // from the health left after the hit.
        sq->health = c.health + 1;
        // Without this the second and later hits would fall into the blink of the one before and
        // be ignored.
        sq->hurtTime = 0.0f;
        Hit(sq, 1);
        EXPECT_EQ(sq->health, c.health);
        EXPECT_EQ(level().bossHealth, c.health);
        EXPECT_FALSE(sq->jumping);
        EXPECT_FLOAT_EQ(sq->turnSpeed, c.speed) << c.health;
    }
}

TEST_F(BossesTest, TheBeatenSquidShrinksSpinsAndAsksForTheEndScreenOnce)
{
    ChangeStateNotes notes;
    AddPlayer(100, 800 - 12);
    auto* sq = Spawn<Squid>(71, 300, 300);
    Frames(4.1f);
    sq->health = 5;
    Hit(sq, 5);
    EXPECT_EQ(sq->state, Squid::kDying);
    EXPECT_TRUE(sq->invulnerable);
    EXPECT_FALSE(sq->dead);
    EXPECT_FLOAT_EQ(sq->hurtTime, 5.0f);
    EXPECT_EQ(level().bossHealth, 0);
    Frames(2.0f);
    // Half of the four seconds of shrinking have passed, so half of the 48 pixels are left.
    EXPECT_NEAR(sq->hitWidth, 24, 1);
    EXPECT_GT(OfType(58).size() + OfType(59).size(), 0u);
    // Events wait in the queue until it is processed; without this call the empty list would show
    // nothing.
    EventQueue::Instance()->ProcessQueue();
    EXPECT_TRUE(notes.texts.empty());
    for (int f = 0; f < 150; ++f) {
        Tick(0.02f);
        EventQueue::Instance()->ProcessQueue();
        // Until the request has been delivered the squid must still be in the level.
        if (notes.texts.empty()) { ASSERT_TRUE(Alive(sq)); }
    }
    EXPECT_EQ(notes.texts, (std::vector<std::string>{"GSDone"}));
    EXPECT_FALSE(Alive(sq));
}

TEST_F(BossesTest, ADeadSquidThatComesBackAsksForTheEndScreenNoMore)
{
    ChangeStateNotes notes;
    auto* sq = Spawn<Squid>(71, 300, 300);
    // More than the full health of 120, so it dies at once, while still appearing.
    Hit(sq, 200);
    // Updated again after its end, as a unit parked dormant and woken would be.
    sq->Update(&level(), 4.1f);
    EXPECT_TRUE(sq->dead);
    // Update() is called on the squid itself because a level update would remove the dead unit and
    // leave sq dangling.
    sq->Update(&level(), 0.5f);
    sq->Update(&level(), 0.5f);
    EventQueue::Instance()->ProcessQueue();
    EXPECT_EQ(notes.texts.size(), 1u);
    // The shrinking must stop at 0 when updates go on past its end.
    EXPECT_GE(sq->hitWidth, 0);
}
