#include <gtest/gtest.h>

#include "foundation/LogCapture.h"
#include "game/ParticleEffects.h"
#include "tests/game/world/world_fixture.h"

using gametest::Place;
using gametest::ProbeUnit;

namespace {

class Interaction : public gametest::SessionFixture {
protected:
    // The sound names queued so far.
    std::vector<std::string> Queued()
    {
        std::vector<std::string> out;
        for (const SoundRequest& r : level().soundRequests) out.emplace_back(r.name.CStr());
        return out;
    }
};

// A unit that refuses to collide with anything.
class Aloof : public ProbeUnit {
public:
    using ProbeUnit::ProbeUnit;
    bool CanCollideWith(const Unit*) override { return false; }
};

// A unit that counts how often the pair loop asks it.
class Asked : public ProbeUnit {
public:
    using ProbeUnit::ProbeUnit;
    bool CanCollideWith(const Unit*) override
    {
        ++*asked;
        return true;
    }
    long* asked = nullptr;
};

// A unit that counts how often its hit box is looked at.
class Boxed : public ProbeUnit {
public:
    using ProbeUnit::ProbeUnit;
    tRect GetHitBox() override
    {
        ++*looked;
        return ProbeUnit::GetHitBox();
    }
    long* looked = nullptr;
};

int CountLines(const Kelb::LogCapture& log, const std::string& part)
{
    int n = 0;
    for (const std::string& line : log.Lines()) n += line.find(part) != std::string::npos;
    return n;
}

} // namespace

TEST_F(Interaction, ACrowdOfShotsPairsWithinOneAllowancePerUpdate)
{
    // 2,000 enemy shots each start a walk over every unit: four million pairs a frame. The
    // update's walks stop at its allowance; the player, first in the list, is still hit.
    Kelb::LogCapture log;
    ProbeUnit* player = AddPlayer(100, 100);
    Place(level(), 100, 100, 6);
    long asked = 0;
    const int crowd = 2000;
    for (int i = 0; i < crowd; ++i) {
        Asked* shot = Place<Asked>(level(), 160 + i % 40, 160 + i / 40, 10);
        shot->asked = &asked;
    }
    // A pair of shots asks both.
    const long bound = 2 * (long(ScriptLimits::kUnitWalkAllowance) + long(level().units.size()));
    level().Update(0.0f);
    EXPECT_GT(asked, 0);
    EXPECT_LE(asked, bound);
    EXPECT_EQ(player->Count(tUnitEvent::kHit), 1);
    EXPECT_EQ(CountLines(log, "allowance"), 1);

    // The next update has its allowance again; the line is not written again.
    asked = 0;
    level().Update(0.0f);
    EXPECT_GT(asked, 0);
    EXPECT_LE(asked, bound);
    EXPECT_EQ(CountLines(log, "allowance"), 1);
}

TEST_F(Interaction, CollisionScansAndTouchQueriesShareTheUpdatesAllowance)
{
    // A star beside a crate that comes after a crowd of 2,000 crates: each scan and touch query
    // walks the crowd. Within an update they walk at most the allowance, then meet no unit.
    long looked = 0;
    ProbeUnit* star = Place(level(), 100, 100, 5);
    const int crowd = 2000;
    for (int i = 0; i < crowd; ++i) {
        Boxed* crate = Place<Boxed>(level(), 160 + i % 40, 160 + i / 40, 4);
        crate->looked = &looked;
    }
    Place(level(), 110, 100, 4);
    u32 firstScan = 0, lastScan = 0;
    Unit* lastTouch = star;
    star->onUpdate = [&](ProbeUnit& self, Level* l) {
        const tRect box = self.GetHitBox();
        firstScan = l->CollisionScan(box, &self, 0);
        looked = 0;
        for (int i = 0; i < 600; ++i) {
            l->CollisionScan(box, &self, 0);
            l->FindTouchingUnit(&self);
        }
        lastScan = l->CollisionScan(box, &self, 0);
        lastTouch = l->FindTouchingUnit(&self);
    };
    level().Update(0.0f);
    EXPECT_NE(firstScan & Level::kScanUnit, 0u);
    EXPECT_GT(looked, 0);
    EXPECT_LE(looked, long(ScriptLimits::kUnitWalkAllowance) + long(level().units.size()));
    EXPECT_EQ(lastScan & Level::kScanUnit, 0u);
    EXPECT_EQ(lastTouch, nullptr);

    // Outside an update a query is not charged (the hints drawn while the game waits); the
    // next update has its allowance again.
    for (int i = 0; i < 600; ++i) EXPECT_NE(level().FindTouchingUnit(star), nullptr);
    level().Update(0.0f);
    EXPECT_NE(firstScan & Level::kScanUnit, 0u);
}

TEST_F(Interaction, TheUnitPairsOfACrowdedSectorCostLittleWhenFewStartInteractions)
{
    // A level may hold many units in one sector (1,400 crates): only the few types that
    // start interactions run the inner loop, so a frame stays linear in such a crowd.
    ProbeUnit* player = AddPlayer(100, 100);
    long asked = 0;
    const int crowd = 1400;
    for (int i = 0; i < crowd; ++i) {
        Asked* crate = gametest::Place<Asked>(level(), 100 + i % 40, 60 + i / 40, 4);
        crate->asked = &asked;
    }
    level().Update(0.0f);
    EXPECT_LT(asked, 4L * crowd);
    EXPECT_EQ(player->Count(tUnitEvent::kHit), 0);
}

TEST_F(Interaction, WhichPairsInteract)
{
    struct Case {
        i32 a, b;
        bool expected;
    } cases[] = {
        {1, 2, true},   {1, 3, true},   {1, 4, false},  {1, 5, false}, {1, 6, true},   {1, 7, false},
        {1, 11, true},  {1, 16, true},  {1, 19, true},  {1, 20, false}, {1, 25, true}, {1, 43, true},
        {1, 47, true},  {1, 48, false}, {1, 49, true},  {1, 53, true}, {1, 54, false}, {1, 59, false},
        {1, 60, true},  {1, 71, true},  {1, 72, false}, {5, 3, true},  {5, 7, true},   {5, 24, true},
        {5, 25, true},  {5, 46, true},  {5, 47, true},  {5, 48, false}, {5, 49, true}, {5, 53, true},
        {5, 60, false}, {5, 66, true},  {5, 67, true},  {5, 71, true}, {5, 1, false},  {5, 4, false},
        {10, 1, true},  {26, 1, true},  {54, 1, true},  {10, 7, false}, {7, 1, false}, {3, 1, false},
        {2, 1, false},  {24, 5, false},
    };
    for (const Case& c : cases) {
        ProbeUnit a(c.a), b(c.b);
        EXPECT_EQ(level().CanInteract(&a, &b), c.expected) << c.a << " with " << c.b;
        b.invulnerable = 1;
        EXPECT_FALSE(level().CanInteract(&a, &b)) << c.a << " with invulnerable " << c.b;
    }
    ProbeUnit player(1);
    Aloof spikes(6);
    EXPECT_FALSE(level().CanInteract(&player, &spikes));
    EXPECT_FALSE(level().CanInteract(&spikes, &player));
}

TEST_F(Interaction, PickupsWriteIntoTheSession)
{
    ProbeUnit* player = AddPlayer(100, 100);
    level().fileName = "room.lvl";
    level().scripts[4] = "SetVar(\"picked\", GetVar(\"picked\") + 1)";

    // Refill: nothing without magic points, nothing at full, else a refill.
    ProbeUnit refill(2);
    EXPECT_FALSE(level().Interact(player, &refill));
    EXPECT_TRUE(Queued().empty());
    session->maxMP = 10;
    session->MP = 10;
    level().Interact(player, &refill);
    EXPECT_TRUE(Queued().empty());
    session->MP = 3;
    EXPECT_TRUE(level().Interact(player, &refill));
    EXPECT_EQ(session->MP, 10);
    EXPECT_EQ(Queued(), std::vector<std::string>{"Refresh.MP"});
    EXPECT_FALSE(refill.dead);
    EXPECT_TRUE(session->removedUnits.empty());
    level().soundRequests.clear();

    // Health: heals 5 up to the maximum, shows a 5, starts no script.
    player->health = 8;
    ProbeUnit health(11);
    health.scriptId = 4;
    health.startPos = {30, 40};
    EXPECT_TRUE(level().Interact(player, &health));
    EXPECT_EQ(player->health, 10);
    EXPECT_TRUE(health.dead);
    EXPECT_EQ(Queued(), std::vector<std::string>{"Pickup.HP"});
    EXPECT_TRUE(session->IsRemoved("room.lvl", 30, 40));
    EXPECT_EQ(session->variables.GetInt("picked"), 0);
    ASSERT_EQ(level().units.size(), 2u);
    EXPECT_EQ(level().units.back()->type, 9);
    EXPECT_EQ(level().units.back()->pos, tPoint(106, 98));
    level().soundRequests.clear();

    struct Case {
        i32 type;
        std::function<void()> check;
    } cases[] = {
        {64, [&] { EXPECT_EQ(session->maxMP, 100); }},
        {65, [&] { EXPECT_EQ(session->variables.GetInt("Tokens"), 1); }},
        {68, [&] { EXPECT_EQ(session->starPower, 2); }},
        {69, [&] { EXPECT_EQ(session->maxMP, 100); }},
        {70, [&] { EXPECT_TRUE(session->canDive); }},
    };
    session->maxMP = 100; // an extension at 100 stays at 100
    int picked = 0;
    for (const Case& c : cases) {
        ProbeUnit pickup(c.type);
        pickup.scriptId = 4;
        pickup.startPos = {c.type, 1};
        EXPECT_TRUE(level().Interact(player, &pickup)) << c.type;
        EXPECT_TRUE(pickup.dead) << c.type;
        c.check();
        EXPECT_EQ(Queued(), std::vector<std::string>{"Pickup.Extra"}) << c.type;
        EXPECT_EQ(session->variables.GetInt("picked"), ++picked) << c.type;
        EXPECT_TRUE(session->IsRemoved("room.lvl", c.type, 1));
        level().soundRequests.clear();
    }
}

TEST_F(Interaction, WhatPickupsAddToSaturates)
{
    ProbeUnit* player = AddPlayer(100, 100);
    const i32 max = ScriptLimits::kMaxStarPower;
    struct Case {
        const char* what;
        i32 type;
        std::function<void()> set;
        std::function<void()> check;
    } cases[] = {
        {"star power at its bound", 68, [&] { session->starPower = max; },
         [&] { EXPECT_EQ(session->starPower, max); }},
        {"star power past its bound", 68, [&] { session->starPower = INT32_MAX; },
         [&] { EXPECT_EQ(session->starPower, max); }},
        {"a script's tokens at 2^31-1", 65, [&] { session->variables.SetInt("Tokens", INT32_MAX); },
         [&] { EXPECT_EQ(session->variables.GetInt("Tokens"), INT32_MAX); }},
        {"health at 2^31-1", 11, [&] { player->health = player->maxHealth = INT32_MAX; },
         [&] { EXPECT_EQ(player->health, INT32_MAX); }},
    };
    for (const Case& c : cases) {
        c.set();
        ProbeUnit pickup(c.type);
        EXPECT_TRUE(level().Interact(player, &pickup)) << c.what;
        c.check();
    }

    // With the session's variables full, a token that would add "Tokens" is not counted.
    session->variables.Clear();
    for (u32 i = 0; i < ScriptLimits::kMaxVariables; ++i) {
        session->variables.SetString(("v" + std::to_string(i)).c_str(), "1");
    }
    ProbeUnit token(65);
    EXPECT_TRUE(level().Interact(player, &token));
    EXPECT_TRUE(token.dead);
    EXPECT_FALSE(session->variables.HasKey("Tokens"));
    EXPECT_EQ(session->variables.Values().size(), size_t(ScriptLimits::kMaxVariables));
}

TEST_F(Interaction, StarsAndShotsHitOnceAndSpark)
{
    ProbeUnit* star = Place(level(), 100, 100, 5);
    star->health = 2;
    ProbeUnit* ninja = Place(level(), 104, 100, 7);
    ninja->health = 5;
    ProbeUnit* demon = Place(level(), 100, 104, 52);
    demon->health = 5;
    ProbeUnit* player = AddPlayer(300, 300);
    level().Update(0.0f);
    // The first enemy in the list takes the hit; the star is gone after it.
    EXPECT_EQ(ninja->health, 3);
    EXPECT_EQ(ninja->Count(tUnitEvent::kHit), 1);
    EXPECT_EQ(ninja->velocity.x, 48.0f); // pushed toward where it faces
    EXPECT_EQ(demon->Count(tUnitEvent::kHit), 0);
    EXPECT_TRUE(star->dead);
    EXPECT_EQ(level().smoke->ParticleCount(), 10u);
    ASSERT_EQ(level().soundRequests.size(), 1u);
    EXPECT_EQ(level().soundRequests.front().name.Mid(0, 4), Kelb::String("Hit."));

    // A star on a demon: two sounds.
    ProbeUnit star2(5);
    level().soundRequests.clear();
    EXPECT_TRUE(level().Interact(&star2, demon));
    ASSERT_EQ(level().soundRequests.size(), 2u);
    EXPECT_EQ(level().soundRequests.back().name.Mid(0, 10), Kelb::String("Demon.Hit."));
    EXPECT_EQ(demon->Count(tUnitEvent::kHit), 1);

    // Enemy shots hit the player with their health as damage.
    ProbeUnit shot(26);
    shot.health = 3;
    player->facingRight = 0;
    EXPECT_TRUE(level().Interact(&shot, player));
    EXPECT_EQ(player->health, 7);
    EXPECT_TRUE(shot.dead);

    // Hazards push the player away from where it faces, one point a touch.
    player->hurtTime = 0.0f;
    player->facingRight = 1;
    ProbeUnit spikes(6);
    EXPECT_FALSE(level().Interact(player, &spikes));
    EXPECT_EQ(player->health, 6);
    EXPECT_EQ(player->velocity.x, -48.0f);
}

TEST_F(Interaction, ArrowsTurnTheWorldOnce)
{
    ProbeUnit* player = AddPlayer(100, 100);
    const i32 angles[4] = {0, 180, 270, 90};
    for (i32 type = 16; type <= 19; ++type) {
        level().rotating = 0;
        level().rotation = type == 16 ? 90 : 0;
        level().gravity = Level::GravityOf(level().rotation);
        ProbeUnit arrow(type);
        EXPECT_FALSE(level().Interact(player, &arrow));
        EXPECT_EQ(level().rotation, angles[type - 16]);
        EXPECT_TRUE(level().rotating);
        EXPECT_TRUE(level().soundRequests.empty());
    }
    level().rotating = 0;
    ProbeUnit arrow(19);
    level().Interact(player, &arrow);
    EXPECT_FALSE(level().rotating); // already at 90
}

TEST_F(Interaction, InvulnerableAndDeadUnitsAreSkippedByTheUpdate)
{
    ProbeUnit* player = AddPlayer(100, 100);
    ProbeUnit* spikes = Place(level(), 100, 100, 6);
    spikes->invulnerable = 1;
    level().Update(0.0f);
    EXPECT_EQ(player->Count(tUnitEvent::kHit), 0);
    spikes->invulnerable = 0;
    player->invulnerable = 1;
    level().Update(0.0f);
    EXPECT_EQ(player->Count(tUnitEvent::kHit), 0);
    player->invulnerable = 0;
    level().Update(0.0f);
    EXPECT_EQ(player->Count(tUnitEvent::kHit), 1);
}

TEST_F(Interaction, SoundsPlayByDistanceToThePlayer)
{
    ProbeUnit at(48);
    auto queue = [&](const char* name, i32 dx) {
        at.SetPos(500 + dx, 500);
        level().QueueSound(name, &at);
    };
    // Without a player nothing plays and the requests wait.
    queue("Near", 0);
    level().Update(0.0f);
    EXPECT_TRUE(host.sound.plays.empty());
    EXPECT_EQ(level().soundRequests.size(), 1u);
    for (int i = 0; i < 1000; ++i) queue("Many", i); // the waiting queue keeps the newest ones
    EXPECT_EQ(level().soundRequests.size(), 256u);
    EXPECT_EQ(level().soundRequests.back().x, 500 + 999);
    level().soundRequests.clear();

    AddPlayer(500, 500);
    struct Case {
        const char* name;
        i32 distance; // -1: no position
        i32 volume;   // -1: not played
    } cases[] = {{"A", 0, 100},  {"B", 79, 100}, {"C", 80, 100}, {"D", 100, 50},
                 {"E", 119, 3},  {"F", 120, -1}, {"G", -1, 100}, {"H", 1000, -1}};
    for (const Case& c : cases) {
        if (c.distance < 0) level().QueueSound(c.name, nullptr);
        else queue(c.name, c.distance);
    }
    queue("Twice", 100);
    queue("Twice", 50);
    level().Update(0.0f);
    EXPECT_TRUE(level().soundRequests.empty());
    std::vector<std::pair<std::string, i32>> played;
    for (auto& p : host.sound.plays) played.emplace_back(host.SoundName(p.sound), p.volume);
    const std::vector<std::pair<std::string, i32>> expected = {{"A", 100}, {"B", 100}, {"C", 100}, {"D", 50},
                                                               {"E", 3},   {"G", 100}, {"Twice", 100}};
    EXPECT_EQ(played, expected);
}

TEST_F(Interaction, ALethalHitStartsTheDeathScriptButNotForThePlayer)
{
    level().scripts[9] = "IncVar(\"deaths\")";
    ProbeUnit* player = AddPlayer(100, 100);
    player->scriptId = 9;
    player->health = 1;
    ProbeUnit* ninja = Place(level(), 200, 100, 7);
    ninja->scriptId = 9;
    tUnitEvent hit;
    hit.type = tUnitEvent::kHit;
    hit.amount = 3;
    ninja->HandleEvent(hit, &level());
    player->HandleEvent(hit, &level());
    EXPECT_EQ(session->variables.GetInt("deaths"), 1);
    EXPECT_TRUE(ninja->dead);
    EXPECT_TRUE(player->dead);
    EXPECT_EQ(ninja->health, 1); // health stays at a lethal hit
    // The number shows upright in a turned world.
    level().rotation = 90;
    level().gravity = {1, 0};
    ProbeUnit* bat = Place(level(), 300, 100, 60);
    bat->health = 4;
    bat->HandleEvent(hit, &level());
    Unit* number = level().units.back();
    EXPECT_EQ(number->pos, tPoint(306 - 8, 106));
    EXPECT_EQ(bat->health, 1);
}

// A death is not undone: a death script that the host refuses waits, and runs at the beginning of
// the first update that the host lets it in.
TEST_F(Interaction, ARefusedDeathScriptWaitsForTheHost)
{
    level().scripts[9] = "IncVar(\"deaths\")";
    session->scripting.SetInstructionBudget(1000000);
    ProbeUnit* ninja = Place(level(), 200, 100, 7);
    ninja->scriptId = 9;
    // The game's own start spends the whole frame.
    session->scripting.StartThread("while true do end");
    tUnitEvent hit;
    hit.type = tUnitEvent::kHit;
    hit.amount = 3;
    ninja->HandleEvent(hit, &level());
    EXPECT_TRUE(ninja->dead);
    EXPECT_EQ(session->variables.GetInt("deaths"), 0);
    ASSERT_EQ(level().waitingStarts.size(), 1u);
    level().Update(0.0f);
    EXPECT_EQ(session->variables.GetInt("deaths"), 0);
    session->scripting.Update(0.0f);
    level().Update(0.0f);
    EXPECT_EQ(session->variables.GetInt("deaths"), 1);
    EXPECT_TRUE(level().waitingStarts.empty());
}
