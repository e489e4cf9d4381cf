// Hits on every enemy and boss: damage, stun, knock-back or none, hits ignored while
// hurt, and what a lethal hit leaves behind, with the unit's death script.
#include "game/units/Flyers.h"
#include "game/units/NumberIndicator.h"
#include "tests/game/units/enemy_fixture.h"

using namespace unittest;

namespace {

class EnemyHitsTest : public EnemyFixture {};

} // namespace

TEST_F(EnemyHitsTest, HitsKnockBackOrNotAndLethalOnesRunTheDeathScript)
{
    Script(9, "IncVar( \"deaths\" )");
    struct Case {
        i32 type;
        bool knockedBack;
        // After a lethal hit: removed at the next update, or kept (dying or exploding).
        bool removed;
    } cases[] = {
        {7, true, false},  {24, true, false}, {25, true, true},   {47, true, true},
        {46, false, true}, {60, true, true},  {66, true, true},   {67, false, true},
        {52, false, false}, {53, false, false}, {71, false, false},
    };
    i32 deaths = 0;
    for (const Case& c : cases) {
        level().DeleteUnits();
        Unit* u = Spawn(c.type, 150, c.type == 67 ? 200 : kFloorY - 12, 9);
        ASSERT_NE(u, nullptr);
        if (auto* g = dynamic_cast<Ghost*>(u)) g->state = Ghost::kLying;
        const i32 full = u->health;
        Hit(u, 1, kDirRight);
        EXPECT_EQ(u->health, full - 1) << c.type;
        EXPECT_GT(u->hurtTime, 0.0f) << c.type;
        EXPECT_EQ(u->jumping != 0, c.knockedBack) << c.type;
        EXPECT_EQ(u->velocity.x != 0.0f, c.knockedBack) << c.type;
        Hit(u, 1);
        EXPECT_EQ(u->health, full - 1) << "ignored while hurt " << c.type;
        u->hurtTime = 0.0f;
        Hit(u, full);
        EXPECT_EQ(u->health, full - 1) << "a lethal hit leaves the health " << c.type;
        EXPECT_EQ(Var("deaths"), ++deaths) << c.type;
        EXPECT_TRUE(u->invulnerable || u->dead) << c.type;
        Hit(u, 100);
        EXPECT_EQ(Var("deaths"), deaths) << "one death " << c.type;
        Tick(0.02f);
        bool alive = false;
        for (Unit* other : level().units) alive |= other == u;
        EXPECT_EQ(!alive, c.removed) << c.type;
    }
}

TEST_F(EnemyHitsTest, AHitNeverHealsAndLargeDamageStaysDefined)
{
    // The damage of a thrown star is the session's star power, which savegames set: below 0
    // it counts as none, and no amount overflows the health or the floating number.
    struct Case {
        i32 amount;
        i32 health;   // after the hit (6 at first)
        bool killed;
    } cases[] = {
        {INT32_MIN, 6, false}, {INT32_MIN + 1, 6, false}, {-1000000000, 6, false}, {-1, 6, false},
        {0, 6, false},         {5, 1, false},             {INT32_MAX, 6, true},
    };
    for (const Case& c : cases) {
        level().DeleteUnits();
        Unit* ninja = Spawn(7, 150, kFloorY - 12);
        ASSERT_NE(ninja, nullptr);
        Hit(ninja, c.amount);
        EXPECT_EQ(ninja->health, c.health) << c.amount;
        EXPECT_EQ(ninja->dying != 0, c.killed) << c.amount;
        EXPECT_GT(ninja->hurtTime, 0.0f) << c.amount;
        const auto numbers = OfType<NumberIndicator>(9);
        ASSERT_EQ(numbers.size(), 1u) << c.amount;
        EXPECT_EQ(numbers[0]->value, c.amount > 0 ? -c.amount : 0) << c.amount;
    }
}
