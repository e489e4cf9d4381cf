// Fixture of the unit tests: a session in a private application and user folder (a
// game.lua whose Message shows the text), a host with keys held and pressed by the
// test, a 40 x 40 level with a floor, and a frame loop that runs the level update and
// the player control step as the play screen does.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

#include "backends/XInput.h"
#include "foundation/EventQueue.h"
#include "foundation/Service.h"
#include "framework/ValueStorage.h"
#include "game/GameSession.h"
#include "game/units/Player.h"
#include "foundation/FileUtil.h"
#include "tests/game/game_test_util.h"

namespace unittest {

// Keys by game key number + 1; a test holds and presses them frame by frame.
class KeyInput : public XInput {
public:
    bool Initialize(Kelb::IEnvironment*) override { return true; }
    void Release() override {}
    void Update(f32) override {}
    u32 LastKey() override { return 0; }
    bool KeyDown(u32) override { return false; }
    bool KeyPressed(u32) override { return false; }
    u32 KeyFromScanCode(u32 s) override { return s; }
    bool BoundKeyDown(u32 k) override { return held.count(k) != 0; }
    bool BoundKeyPressed(u32 k) override { return pressed.count(k) != 0; }
    bool BoundKeyReleased(u32) override { return false; }
    void ClearKey(u32) override {}
    bool ModifierDown() override { return false; }
    i32 MouseX() override { return 0; }
    i32 MouseY() override { return 0; }
    tPoint* MousePosition(tPoint* out) override { return out; }
    u32 MouseButtons() override { return 0; }
    Kelb::String* KeyName(u32, Kelb::String* out) override { return out; }

    void Hold(GameKey key)
    {
        if (!held.count(key + 1)) pressed.insert(key + 1);
        held.insert(key + 1);
    }
    void Let(GameKey key) { held.erase(key + 1); }
    void NextFrame() { pressed.clear(); }

    std::set<u32> held, pressed;
};

class Host : public gametest::TestHost {
public:
    XInput* Input() const override { return const_cast<KeyInput*>(&input); }
    u32 BoundKey(GameKey key) const override { return u32(key) + 1; }
    XFont* Font(const Kelb::String& name) const override
    {
        fontsAsked.push_back(name.CStr());
        return name == "Numbers" ? numbers : nullptr;
    }
    tAnimationPos AnimationPos(const Kelb::String&) const override { return {}; }
    Kelb::String AdvanceAnimationPos(tAnimationPos&, f32) const override { return {}; }
    XTextureSection AnimationPosSection(const tAnimationPos&) const override { return {}; }

    KeyInput input;
    XFont* numbers = nullptr;
    mutable std::vector<std::string> fontsAsked;
};

// Notes the texts of the events raised through the process queue.
class EventNotes : public IGlobalEventListener {
public:
    EventNotes()
    {
        if (EventQueue::Instance()->EventId("App.PushState") < 0) {
            registered = EventQueue::Instance()->RegisterEvent("App.PushState");
        }
        EventQueue::Instance()->AddListener(this);
    }
    ~EventNotes() override
    {
        EventQueue::Instance()->RemoveListener(this);
        if (registered) EventQueue::Instance()->UnregisterEvent(registered);
    }
    void OnEvent(const tGlobalEvent& event) override
    {
        if (event.id == u32(EventQueue::Instance()->EventId("App.PushState"))) pushed.emplace_back(event.text.CStr());
    }
    std::vector<std::string> pushed;
    u32 registered = 0;
};

class UnitFixture : public ::testing::Test {
protected:
    static constexpr i32 kFloorRow = 20;
    static constexpr i32 kFloorY = kFloorRow * 16;

    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() /
               ("ziz_unit_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "data");
        std::filesystem::create_directories(root / "user");
        // The savegame goes to the user's data folder: a private one.
        const char* old = std::getenv("XDG_DATA_HOME");
        hadXdg = old != nullptr;
        oldXdg = old ? old : "";
        ::setenv("XDG_DATA_HOME", (root / "user").c_str(), 1);
        std::ofstream(root / "data" / "game.lua") << "function Message( text ) ShowMessage( text ) end\n";
        storage.SetAppFolder(root.string());
        storage.SetUserDataFolder((root / "user").string());
        Kelb::Service::Environment::Instance()->SetService("ValueStorage", &storage);
        SetGameHost(&host);
        session = std::make_unique<GameSession>();
        level().session = session.get();
        gametest::MakeEmpty(level(), 40, 40);
        level().fileName = "fixture"; // a savegame names its level
        for (i32 c = 0; c < 40; ++c) level().mainLayer.SetTile(c, kFloorRow, 1);
        LookAt(160, 240);
    }
    void TearDown() override
    {
        session.reset();
        SetGameHost(nullptr);
        Kelb::Service::Environment::Instance()->RemoveService("ValueStorage");
        if (hadXdg) {
            ::setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::filesystem::remove_all(root);
    }

    Level& level() { return session->level; }
    // The camera over pixel (x, y), so units around it stay active.
    void LookAt(i32 x, i32 y) { level().camera.SetPosition(vector3(3.0f * x, 3.0f * y, 9.0f)); }

    // A unit of the type made by the factory at (x, y), in the session's level.
    template <class T = Unit>
    T* Spawn(i32 type, i32 x, i32 y, i32 script = -1)
    {
        Unit* unit = CreateUnit(u32(type));
        EXPECT_NE(unit, nullptr) << type;
        if (!unit) return nullptr;
        unit->SetPos(x, y);
        unit->startPos = unit->pos;
        unit->session = session.get();
        unit->scriptId = script;
        level().AddUnit(unit);
        T* typed = dynamic_cast<T*>(unit);
        EXPECT_NE(typed, nullptr) << type;
        return typed;
    }
    // The player standing on the floor with its left edge at x.
    Player* AddPlayer(i32 x, i32 y = kFloorY - 12)
    {
        Player* p = Spawn<Player>(1, x, y);
        session->player = p;
        return p;
    }
    // One play frame: the level update, then the control step with the keys.
    void Frame(f32 dt = 0.02f)
    {
        level().Update(dt);
        if (session->player) StepPlayerControl(*session, *session->player, dt, jumpLatch, actionLatch);
        host.input.NextFrame();
    }
    void Run(f32 seconds, f32 dt = 0.02f)
    {
        for (f32 t = 0.0f; t < seconds - 1e-4f; t += dt) Frame(dt);
    }
    // The frame loop while noting the highest point (smallest y) of a unit.
    i32 RunNotingTop(Unit* unit, f32 seconds)
    {
        i32 top = unit->pos.y;
        for (f32 t = 0.0f; t < seconds - 1e-4f; t += 0.02f) {
            Frame();
            if (session->player != unit && !unit) break;
            top = std::min(top, unit->pos.y);
        }
        return top;
    }
    void Script(i32 id, const char* code) { level().scripts[id] = code; }
    i32 Var(const char* name) { return session->variables.GetInt(name); }

    std::filesystem::path root;
    bool hadXdg = false;
    std::string oldXdg;
    Kelb::Gamebase::ValueStorage storage;
    Host host;
    std::unique_ptr<GameSession> session;
    u8 jumpLatch = 1;
    u8 actionLatch = 0;
};

} // namespace unittest
