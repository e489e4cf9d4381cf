// A level holding one unit of every type runs headless for 30 seconds of game time
// with the player standing in it, drawn now and then.
#include "tests/game/units/unit_fixture.h"

using namespace unittest;

namespace {

class AllUnitsTest : public UnitFixture {};

} // namespace

TEST_F(AllUnitsTest, OneOfEveryTypeRunsThirtySeconds)
{
    // A pool on the left, a cling wall on the right, a ceiling above.
    for (i32 c = 2; c < 8; ++c)
        for (i32 r = 15; r < kFloorRow; ++r) level().frontLayer.SetTile(c, r, 50);
    for (i32 r = 8; r < kFloorRow; ++r) level().mainLayer.SetTile(30, r, 45);
    for (i32 c = 0; c < 40; ++c) level().mainLayer.SetTile(c, 6, 1);
    Script(1, "IncVar( \"scripts\" )");
    Player* p = AddPlayer(160);
    p->health = p->maxHealth = 100000;
    session->MP = session->maxMP = 100;
    for (i32 type = 2; type <= 71; ++type) {
        const i32 x = 40 + (type * 37) % 400;
        const i32 y = 120 + (type * 53) % 180;
        Unit* u = Spawn(type, x, y, 1);
        ASSERT_NE(u, nullptr) << type;
    }
    LookAt(160, 240);
    guitest::FakeFont numbers;
    host.numbers = &numbers;
    gametest::WorldRenderer renderer;
    const f32 dt = 1.0f / 60.0f;
    for (int f = 0; f < 30 * 60; ++f) {
        // Now and then a throw, a jump or a turn of the world.
        if (f % 90 == 0) host.input.Hold(kKeyFire);
        if (f % 90 == 1) host.input.Let(kKeyFire);
        if (f % 240 == 120) host.input.Hold(kKeyJump);
        if (f % 240 == 140) host.input.Let(kKeyJump);
        if (f % 600 == 300) host.input.Hold(kKeyRotateRight);
        if (f % 600 == 301) host.input.Let(kKeyRotateRight);
        Frame(dt);
        if (session->player) {
            const vector3 at = session->player->GetPosition();
            level().camera.SetPosition(vector3(at.x, at.y, 9.0f));
        }
        if (f % 30 == 0) {
            renderer.calls.clear();
            renderer.quads.clear();
            level().Render(renderer);
        }
    }
    EXPECT_EQ(session->player, p) << "the player stood it";
    EXPECT_GT(level().units.size() + level().dormantUnits.size(), 1u);
}
