/*
 * Tests what Level::Update does when scripts and units change the level under it: warps, reading
 * another level, units taken out or spawned, and delayed scripts that edit their own list. Further
 * tests cover the activity window that parks and wakes units, the touch and trigger queries, and
 * clearing. The fixture saves a level "b" for the Warp scripts to load; the session's player moves
 * on into it while the old units are deleted. Probe units write their events and deletion into a
 * shared journal, so a test can ask about units that no longer exist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <type_traits>

#include "foundation/MemoryStream.h"
#include "game/ParticleEffects.h"
#include "tests/game/world/world_fixture.h"

using gametest::Place;
using gametest::ProbeUnit;

namespace {

class Update : public gametest::SessionFixture {
protected:
    void SetUp() override
    {
        SessionFixture::SetUp();
        // Level "b": 30 x 30 with one unit at (30, 30) and its own player, which the
        // session discards.
        Level b;
        gametest::MakeEmpty(b, 30, 30);
        b.mainLayer.SetTile(3, 3, 7);
        Unit* u = CreateUnit(48);
        u->SetPos(30, 30);
        b.AddUnit(u);
        Unit* p = CreateUnit(1);
        p->SetPos(5, 5);
        b.AddUnit(p);
        // Adds one rather than setting a flag, so that ExpectWarped can tell one arrival from two.
        b.scripts[0] = "SetVar(\"arrived\", GetVar(\"arrived\") + 1)";
        ASSERT_TRUE(b.Save(GameSession::LevelPath("b")));
        // A name other than "b" lets the name check prove that the warp took place.
        level().fileName = "a";
    }
    bool Noted(const std::string& line) const
    {
        return std::find(journal.begin(), journal.end(), line) != journal.end();
    }
    // The player and a few units behind it that note their deletion.
    ProbeUnit* Populate()
    {
        ProbeUnit* player = AddPlayer(100, 100);
        for (int i = 0; i < 4; ++i) {
            // The types run from 40 to 43, which gives each unit its own line in the journal, such
            // as "40 deleted".
            ProbeUnit* u = Place(level(), 120 + 10 * i, 100, 40 + i);
            u->journal = &journal;
        }
        return player;
    }
    // Checks the state after a warp to "b" at (50, 60). It relies on the four units from Populate,
    // whose deletion has to be in the journal by the time Update returns.
    void ExpectWarped(Unit* player)
    {
        EXPECT_EQ(level().fileName, Kelb::String("b"));
        // The player is the same object as before the warp, so a test may go on using its pointer.
        EXPECT_EQ(session->player, player);
        EXPECT_EQ(player->pos, tPoint(50, 60));
        EXPECT_EQ(level().mainLayer.Tile(3, 3), 7);
        EXPECT_EQ(session->variables.GetInt("arrived"), 1);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(Noted(std::to_string(40 + i) + " deleted"));
        // The new level's unit is active around the camera at the player; its player is gone.
        EXPECT_NE(level().FindUnitOfType(48), nullptr);
        EXPECT_EQ(std::count_if(level().units.begin(), level().units.end(), [](Unit* u) { return u->type == 1; }), 1);
    }

    std::vector<std::string> journal;
};

} // namespace

TEST_F(Update, AWarpFromADelayedScriptLoadsAfterTheLoops)
{
    ProbeUnit* player = Populate();
    level().scripts[1] = "Warp(\"b\", 50, 60)";
    // The entry holds the time left, the script number and a name; 0.05 s is over within the 0.1 s
    // update that follows.
    level().delayedScripts.push_back({0.05f, 1, "go"});
    level().Update(0.1f);
    ExpectWarped(player);
    // One more pass walks the lists of the newly loaded level.
    level().Update(0.1f);
}

TEST_F(Update, AWarpFromAUnitUpdateLetsTheOtherUnitsFinishThePass)
{
    ProbeUnit* player = Populate();
    level().scripts[2] = "Warp(\"b\", 50, 60)";
    player->onUpdate = [](ProbeUnit&, Level* l) { l->StartScript(2, ScriptStart::Game); };
    std::vector<ProbeUnit*> others;
    for (Unit* u : level().units)
        if (u != player) others.push_back(static_cast<ProbeUnit*>(u));
    int updated = 0;
    for (ProbeUnit* u : others) u->onUpdate = [&updated](ProbeUnit&, Level*) { ++updated; };
    level().Update(0.1f);
    // The player was added first and asks for the warp before the others have had their turn; all
    // four are still updated before the level goes.
    EXPECT_EQ(updated, 4);
    // The player lives on in the new level and would otherwise keep its hook.
    player->onUpdate = nullptr;
    ExpectWarped(player);
}

TEST_F(Update, AWarpFromAPickupScriptRunsAfterThePairs)
{
    ProbeUnit* player = Populate();
    level().scripts[3] = "Warp(\"b\", 50, 60)";
    // Placed right on the player, so the two touch without any movement.
    ProbeUnit* token = Place(level(), 100, 100, 65);
    token->scriptId = 3;
    token->journal = &journal;
    // No time passes, yet touching pairs are still handled.
    level().Update(0.0f);
    // The variables belong to the session, so the count outlasts the change of level.
    EXPECT_EQ(session->variables.GetInt("Tokens"), 1);
    ExpectWarped(player);
    EXPECT_TRUE(Noted("65 deleted"));
}

TEST_F(Update, ReadingALevelDuringTheUpdateEndsThePassSafely)
{
    ByteBuffer bytes;
    {
        // Writes a small level into the buffer; its tile 9 at (1, 1) later shows that the read
        // took place.
        Level other;
        gametest::MakeEmpty(other, 5, 5);
        other.mainLayer.SetTile(1, 1, 9);
        MemoryStream out(bytes, kStreamWrite);
        ASSERT_TRUE(other.Write(out));
    }
    ProbeUnit* first = Place(level(), 100, 100, 48);
    first->journal = &journal;
    ProbeUnit* second = Place(level(), 120, 100, 49);
    second->journal = &journal;
    // The read replaces the level's contents while one of its own units is still inside its
    // update. The buffer is captured by reference and has to outlive the pass.
    first->onUpdate = [&bytes](ProbeUnit&, Level* l) {
        MemoryStream in(bytes, kStreamRead);
        l->Read(in, l->session);
    };
    level().Update(0.1f);
    EXPECT_EQ(level().mainLayer.Tile(1, 1), 9);
    // The level that was read has no units, and both old ones are deleted by the time Update
    // returns.
    EXPECT_TRUE(level().units.empty());
    EXPECT_TRUE(Noted("48 deleted"));
    EXPECT_TRUE(Noted("49 deleted"));
}

TEST_F(Update, AUnitTakenOutDuringThePassIsNotWalkedAgain)
{
    ProbeUnit* first = Place(level(), 100, 100, 48);
    ProbeUnit* taken = Place(level(), 120, 100, 49);
    first->onUpdate = [taken](ProbeUnit&, Level* l) { l->DetachUnit(taken); };
    // This hook would only run if the pass still reached the unit after the first one took it out;
    // the count of 0 below shows that it does not.
    taken->onUpdate = [](ProbeUnit& self, Level* l) { l->DetachUnit(&self); };
    level().Update(0.1f);
    EXPECT_EQ(level().units.size(), 1u);
    EXPECT_EQ(taken->updates, 0);
    taken->onUpdate = nullptr;
    // A detached unit no longer belongs to the level, so the test deletes it.
    delete taken;
}

TEST_F(Update, UnitsSpawnedDuringThePassAreUpdatedInIt)
{
    ProbeUnit* spawner = Place(level(), 100, 100, 48);
    ProbeUnit* spawned = nullptr;
    spawner->onUpdate = [&spawned](ProbeUnit&, Level* l) {
        // The check limits the hook to one new unit.
        if (!spawned) spawned = gametest::Place(*l, 140, 100, 49);
    };
    level().Update(0.1f);
    ASSERT_NE(spawned, nullptr);
    // The new unit joins the list while it is being walked and still gets its turn, once.
    EXPECT_EQ(spawned->updates, 1);
    EXPECT_EQ(spawner->updates, 1);
}

TEST_F(Update, DelayedScriptsCountDownAndMayChangeTheList)
{
    // Script 5 removes "second" before its turn comes and appends "third" with no delay, both
    // while the list is being walked.
    level().scripts[5] = "KillDelayedScript(\"second\") RunDelayedScript(0, 7, \"third\")";
    level().scripts[6] = "SetVar(\"six\", 1)";
    level().scripts[7] = "SetVar(\"seven\", 1)";
    level().scripts[8] = "SetVar(\"eight\", GetVar(\"eight\") + 1)";
    level().delayedScripts.push_back({0.0f, 5, "first"});
    level().delayedScripts.push_back({0.0f, 6, "second"});
    // With updates of 0.1 s the time left goes from 0.25 to 0.15 to 0.05, so the script runs in
    // the third update.
    level().delayedScripts.push_back({0.25f, 8, "later"});
    level().Update(0.1f);
    EXPECT_EQ(session->variables.GetInt("six"), 0);
    EXPECT_EQ(session->variables.GetInt("seven"), 1); // appended and reached in the same pass
    EXPECT_EQ(session->variables.GetInt("eight"), 0);
    ASSERT_EQ(level().delayedScripts.size(), 1u);
    EXPECT_NEAR(level().delayedScripts.front().remaining, 0.15f, 1e-6f);
    level().Update(0.1f);
    EXPECT_EQ(session->variables.GetInt("eight"), 0);
    level().Update(0.1f);
    EXPECT_EQ(session->variables.GetInt("eight"), 1);
    EXPECT_TRUE(level().delayedScripts.empty());
}

TEST_F(Update, TheActivityWindowParksDeletesAndWakesUnits)
{
    // The camera at pixel (0, 0): the window is [-240, 240) on both axes.
    ProbeUnit* player = AddPlayer(300, 100);
    // Four units lie at x = 300, past the window's edge at 240, and meet different ends: the
    // player stays active, the crate is parked, and types 5 and 61 are deleted.
    ProbeUnit* crate = Place(level(), 300, 100, 4);
    ProbeUnit* star = Place(level(), 300, 120, 5);
    star->journal = &journal;
    ProbeUnit* bat = Place(level(), 300, 140, 61);
    bat->journal = &journal;
    ProbeUnit* dying = Place(level(), 50, 50, 48);
    dying->dead = 1;
    dying->journal = &journal;
    ProbeUnit* outside = Place(level(), -20, 50, 49); // outside the level, inside the window
    outside->journal = &journal;
    level().Update(0.0f);
    EXPECT_TRUE(Noted("5 deleted"));
    // Type 5 goes without event 12, whereas the dead unit and the one outside the level get that
    // event before their deletion.
    EXPECT_FALSE(Noted("5 event 12"));
    EXPECT_TRUE(Noted("61 deleted"));
    EXPECT_TRUE(Noted("48 event 12"));
    EXPECT_TRUE(Noted("48 deleted"));
    EXPECT_TRUE(Noted("49 event 12"));
    EXPECT_EQ(level().units.size(), 1u); // the player stays
    EXPECT_EQ(level().units.front(), player);
    ASSERT_EQ(level().dormantUnits.size(), 1u);
    // Sectors are 80 pixels wide and high: 300 / 80 gives 3 and 100 / 80 gives 1.
    EXPECT_EQ(level().dormantUnits.begin()->first, (SectorKey{3, 1}));
    // Back near the camera, the crate wakes up.
    level().camera.SetPosition(900.0f, 300.0f, 9.0f);
    // The camera counts three units per pixel, so (900, 300) is pixel (300, 100), right where the
    // crate was parked.
    level().Update(0.0f);
    EXPECT_EQ(level().FindUnitOfType(4), crate);
    EXPECT_TRUE(level().dormantUnits.empty());
}

TEST_F(Update, SectorsAroundTheCameraWake)
{
    // The units stand at x = -159, 161 and 241, which puts them in sectors -1, 2 and 3. Only the
    // last stays dormant.
    for (i32 sx : {-2, 2, 3}) {
        Unit* u = CreateUnit(48);
        u->SetPos(sx * 80 + 1, 1);
        level().AddDormantUnit(u);
    }
    level().ActivateSectorsAroundCamera();
    EXPECT_EQ(level().units.size(), 2u);
    EXPECT_EQ(level().dormantUnits.count(SectorKey{3, 0}), 1u);
    // The division by 80 cuts toward zero: -81 falls in sector -1, where rounding down would give
    // -2.
    EXPECT_EQ(SectorKey::Of(-81.0f, 79.9f), (SectorKey{-1, 0}));
}

TEST_F(Update, QueriesAndTriggers)
{
    ProbeUnit* a = Place(level(), 100, 100, 48);
    ProbeUnit* b = Place(level(), 112, 100, 20); // shares only an edge
    EXPECT_EQ(level().FindTouchingUnit(a), nullptr);
    // One pixel to the left makes the 12 pixel wide boxes overlap by a single column.
    b->SetPos(111, 100);
    EXPECT_EQ(level().FindTouchingUnit(a), b);
    EXPECT_EQ(level().FindTouchingDoor(a), b);
    EXPECT_EQ(level().FindTouchingUnitOfType(a, 20), b);
    EXPECT_EQ(level().FindTouchingUnitOfType(a, 21), nullptr);
    EXPECT_EQ(level().FindUnitOfType(20), b);
    // The area reaches just past the unit's corner at (100, 100). Script 6 belongs to entering,
    // and the -1 leaves nothing to run on leaving.
    level().triggers.push_back({90, 90, 101, 101, 6, -1});
    level().scripts[6] = "SetVar(\"entered\", 1)";
    TriggerArea* t = level().FindTrigger(a);
    ASSERT_NE(t, nullptr);
    level().EnterTrigger(t);
    level().LeaveTrigger(t);
    EXPECT_EQ(session->variables.GetInt("entered"), 1);
    EXPECT_TRUE(level().StartScript(77, ScriptStart::Game)); // no such script: nothing, and no refusal
    EXPECT_EQ(level().DirectionVector(4).x, 1.0f);
    level().gravity = {1, 0};
    // Direction codes turn with gravity: 4 is (1, 0) while gravity points down and (0, -1) once it
    // points right. Code 1 is against gravity in both cases.
    EXPECT_EQ(level().DirectionVector(4).y, -1.0f);
    EXPECT_EQ(level().IntDirectionVector(2), tPoint(0, 1));
    EXPECT_EQ(level().DirectionVector3(1).x, -1.0f);
}

// A memberwise copy would hold the same pointers, and both levels would delete them.
static_assert(!std::is_copy_constructible_v<Level> && !std::is_copy_assignable_v<Level>,
              "a level owns its units and particle systems");

TEST_F(Update, ANewLevelAndClearing)
{
    Level fresh;
    EXPECT_EQ(fresh.mainLayer.Width(), 64);
    EXPECT_EQ(fresh.backLayer.Width(), 0);
    EXPECT_EQ(fresh.frontLayer.Height(), 0);
    int ones = 0;
    for (i32 y = 0; y < 64; ++y)
        for (i32 x = 0; x < 64; ++x) ones += fresh.mainLayer.Tile(x, y) == (x == y ? 1 : 0);
    // The sum counts cells that match the expected pattern, 1 on the diagonal and 0 elsewhere, not
    // the tiles that are 1.
    EXPECT_EQ(ones, 64 * 64);
    EXPECT_EQ(fresh.gravity, tPoint(0, 1));
    EXPECT_EQ(fresh.camera.GetPosition().z, 9.0f);
    EXPECT_NE(fresh.smoke, nullptr);
    EXPECT_NE(fresh.water, nullptr);
    fresh.scripts[1] = "x";
    fresh.backdrop = "Sky";
    fresh.AddUnit(CreateUnit(4));
    fresh.smoke->AddParticle(new Particle::Particle());
    const u32 before = fresh.UnitGeneration();
    fresh.Clear();
    EXPECT_EQ(fresh.UnitGeneration(), before + 1);
    EXPECT_TRUE(fresh.units.empty());
    EXPECT_TRUE(fresh.scripts.empty());
    EXPECT_EQ(fresh.backdrop.Length(), 0u);
    EXPECT_EQ(fresh.smoke->ParticleCount(), 0u);
    // Clear drops units, scripts, backdrop and particles but leaves the main layer at its starting
    // width.
    EXPECT_EQ(fresh.mainLayer.Width(), 64);
}
