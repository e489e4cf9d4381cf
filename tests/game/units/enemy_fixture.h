// Helpers of the enemy, boss and projectile tests: a repeatable random sequence, the
// units of a type, the sound requests of the last frame and hit events.
#pragma once
#include <string>
#include <vector>

#include "foundation/EventQueue.h"
#include "foundation/Random.h"
#include "tests/game/units/unit_fixture.h"

namespace unittest {

class EnemyFixture : public UnitFixture {
protected:
    void SetUp() override
    {
        UnitFixture::SetUp();
        Kelb::SRand(1);
    }

    // Active units of the type, in list order.
    template <class T = Unit>
    std::vector<T*> OfType(i32 type)
    {
        std::vector<T*> out;
        for (Unit* u : level().units)
            if (u->type == type) out.push_back(static_cast<T*>(u));
        return out;
    }
    bool Alive(const Unit* unit)
    {
        for (Unit* u : level().units)
            if (u == unit) return true;
        return false;
    }
    // Names of the sounds queued in the last Tick.
    std::vector<std::string> Sounds()
    {
        std::vector<std::string> out;
        for (const SoundRequest& r : level().soundRequests) out.emplace_back(r.name.CStr());
        return out;
    }
    i32 CountSounds(const std::string& prefix)
    {
        i32 n = 0;
        for (const std::string& s : Sounds()) n += s.rfind(prefix, 0) == 0;
        return n;
    }
    void Send(Unit* unit, i32 type, i32 amount = 0, i32 direction = 0)
    {
        tUnitEvent event;
        event.type = type;
        event.amount = amount;
        event.direction = direction;
        unit->HandleEvent(event, &level());
    }
    void Hit(Unit* unit, i32 amount, i32 direction = kDirRight) { Send(unit, tUnitEvent::kHit, amount, direction); }
    // One level frame without the player's control step; the sound requests seen after
    // it are the frame's own (without a player nothing else takes them).
    void Tick(f32 dt = 0.02f)
    {
        level().soundRequests.clear();
        level().Update(dt);
    }
    void Frames(f32 seconds, f32 dt = 0.02f)
    {
        for (f32 t = 0.0f; t < seconds - 1e-4f; t += dt) Tick(dt);
    }
    // A solid block of tiles, columns c0..c1 and rows r0..r1.
    void Block(i32 c0, i32 r0, i32 c1, i32 r1, i32 code = 1)
    {
        for (i32 c = c0; c <= c1; ++c)
            for (i32 r = r0; r <= r1; ++r) level().mainLayer.SetTile(c, r, code);
    }
};

// Notes the texts of "App.ChangeState" events as the queue delivers them.
class ChangeStateNotes : public IGlobalEventListener {
public:
    ChangeStateNotes()
    {
        if (EventQueue::Instance()->EventId("App.ChangeState") < 0)
            registered = EventQueue::Instance()->RegisterEvent("App.ChangeState");
        EventQueue::Instance()->AddListener(this);
    }
    ~ChangeStateNotes() override
    {
        EventQueue::Instance()->RemoveListener(this);
        if (registered) EventQueue::Instance()->UnregisterEvent(registered);
    }
    void OnEvent(const tGlobalEvent& event) override
    {
        if (i32(event.id) == EventQueue::Instance()->EventId("App.ChangeState")) texts.emplace_back(event.text.CStr());
    }
    std::vector<std::string> texts;
    u32 registered = 0;
};

} // namespace unittest
