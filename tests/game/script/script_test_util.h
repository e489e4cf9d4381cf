// Fixture of the session and script tests: a private application folder (levels under
// "data\") and user folder (the savegame), a game host that records music and names
// the rotate keys, and small units standing in for the player and the bats.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "foundation/LogCapture.h"
#include "foundation/Service.h"
#include "framework/ValueStorage.h"
#include "game/GameHost.h"
#include "game/GameSession.h"
#include "game/Level.h"
#include "game/ScriptBindings.h"
#include "game/Unit.h"

namespace scripttest {

class TestHost : public IGameHost {
public:
    void RequestMusic(const Kelb::String& name) override { music.emplace_back(name.CStr()); }
    Kelb::String CurrentMusic() const override { return current; }
    Kelb::String BoundKeyName(GameKey key) const override
    {
        return key == kKeyRotateLeft ? "Q" : key == kKeyRotateRight ? "E" : "";
    }
    void ShowNotice(const Kelb::String& text) override { notices.emplace_back(text.CStr()); }
    std::vector<std::string> music;
    std::vector<std::string> notices;
    Kelb::String current;
};

// Stands in for the player: it floats (no fall), takes scripted walks and enters and
// leaves the level's triggers as the player does (checking that the one it stands in
// still exists).
class TestPlayer : public Unit, public IScriptedWalker {
public:
    TestPlayer()
    {
        type = 1;
        health = 10;
        maxHealth = 10;
        floating = 1;
    }
    void SetRelativeMove(f32 dx, f32 dy) override
    {
        moveX = dx;
        moveY = dy;
    }
    void Update(Level* level, f32 elapsed) override
    {
        Unit::Update(level, elapsed);
        // A trigger that a script removed, or that went with the level, is forgotten.
        bool live = false;
        for (TriggerArea& area : level->triggers) {
            live = live || &area == trigger;
        }
        if (!live) {
            trigger = nullptr;
        }
        TriggerArea* now = level->FindTrigger(this);
        if (now != trigger) {
            if (now) {
                level->EnterTrigger(now);
            }
            if (trigger) {
                level->LeaveTrigger(trigger);
            }
            trigger = now;
        }
    }
    f32 moveX = 0;
    f32 moveY = 0;
    TriggerArea* trigger = nullptr;
};

// Stands in for a bat: keeps what "AddBat" gives it.
class TestBat : public Unit, public IScriptedFlight {
public:
    explicit TestBat(i32 t)
    {
        type = t;
        floating = 1;
    }
    void SetFlight(const tPoint& start, f32 speed, f32 delay) override
    {
        segmentStart = start;
        flySpeed = speed;
        startDelay = delay;
    }
    void AddPathPoint(const tPoint& point) override { path.push_back(point); }
    tPoint segmentStart {0, 0};
    f32 flySpeed = 0;
    f32 startDelay = 0;
    std::vector<tPoint> path;
};

inline Unit* CreateTestUnit(u32 type)
{
    if (type == 1) {
        return new TestPlayer();
    }
    if (type >= 60 && type <= 63) {
        return new TestBat(static_cast<i32>(type));
    }
    return nullptr;
}

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string unique = std::to_string(::getpid()) + "_" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name();
        root = std::filesystem::temp_directory_path() / ("ziz_script_test_" + unique);
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "app" / "data");
        std::filesystem::create_directories(root / "user");
        const char* old = std::getenv("XDG_DATA_HOME");
        hadXdg = old != nullptr;
        oldXdg = old ? old : "";
        ::setenv("XDG_DATA_HOME", (root / "user").c_str(), 1);
        storage.SetAppFolder((root / "app").string());
        storage.SetUserDataFolder((root / "user").string());
        Kelb::Service::Environment::Instance()->SetService("ValueStorage", &storage);
        SetGameHost(&host);
        SetUnitCreatorOverride(CreateTestUnit);
    }

    void TearDown() override
    {
        SetUnitCreatorOverride(nullptr);
        SetGameHost(nullptr);
        Kelb::Service::Environment::Instance()->RemoveService("ValueStorage");
        if (hadXdg) {
            ::setenv("XDG_DATA_HOME", oldXdg.c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
        std::filesystem::remove_all(root);
    }

    // Writes a level file "data\name": w x h empty tiles, the units that fill adds and
    // the scripts by id.
    void WriteLevel(const char* name, const std::map<i32, std::string>& scripts,
                    const std::function<void(Level&)>& fill = nullptr, i32 w = 20, i32 h = 20)
    {
        Level level;
        level.mainLayer.Init(w, h);
        level.backLayer.Init(w, h);
        level.frontLayer.Init(w, h);
        for (const auto& [id, code] : scripts) {
            level.scripts[id] = code.c_str();
        }
        if (fill) {
            fill(level);
        }
        ASSERT_TRUE(level.Save(GameSession::LevelPath(name)));
    }

    // Adds a unit of the type (through the factory) at (x, y) to a level being written.
    static Unit* AddUnit(Level& level, u32 type, i32 x, i32 y)
    {
        Unit* unit = CreateUnit(type);
        EXPECT_NE(unit, nullptr);
        if (unit) {
            unit->SetPos(x, y);
            unit->startPos = unit->pos;
            level.AddUnit(unit);
        }
        return unit;
    }

    // Runs code as a thread of the session's host.
    void Run(GameSession& session, const std::string& code) { session.scripting.StartThread(code.c_str()); }

    // Frames enough to refill the time that the scripts of a frame may spend.
    static void Rest(GameSession& session)
    {
        for (u64 frame = 0; frame * ScriptLimits::kFrameRefillMs <= ScriptLimits::kFrameTimeMs; ++frame) {
            session.scripting.Update(0.0f);
        }
    }

    // The number of log lines that contain part.
    i32 Count(const std::string& part) const
    {
        i32 n = 0;
        for (const std::string& line : log.Lines()) {
            n += line.find(part) != std::string::npos ? 1 : 0;
        }
        return n;
    }

    std::filesystem::path root;
    Kelb::Gamebase::ValueStorage storage;
    TestHost host;
    Kelb::LogCapture log;
    bool hadXdg = false;
    std::string oldXdg;
};

} // namespace scripttest
