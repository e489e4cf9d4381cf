// A game session with a private application folder (levels under "data\"), the test
// host installed and the player as a probe unit of type 1.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <unistd.h>

#include "foundation/Service.h"
#include "framework/ValueStorage.h"
#include "game/GameSession.h"
#include "tests/game/game_test_util.h"

namespace gametest {

class SessionFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() /
               ("ziz_world_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "data");
        storage.SetAppFolder(root.string());
        storage.SetUserDataFolder(root.string());
        Kelb::Service::Environment::Instance()->SetService("ValueStorage", &storage);
        SetGameHost(&host);
        session = std::make_unique<GameSession>();
        level().session = session.get();
        MakeEmpty(level(), 40, 40);
    }
    void TearDown() override
    {
        session.reset();
        SetGameHost(nullptr);
        Kelb::Service::Environment::Instance()->RemoveService("ValueStorage");
        std::filesystem::remove_all(root);
    }
    Level& level() { return session->level; }
    // The player: a probe unit of type 1 in the level's active list.
    ProbeUnit* AddPlayer(i32 x, i32 y)
    {
        ProbeUnit* p = Place(level(), x, y, 1);
        p->session = session.get();
        p->health = p->maxHealth = 10;
        session->player = p;
        return p;
    }

    std::filesystem::path root;
    Kelb::Gamebase::ValueStorage storage;
    TestHost host;
    std::unique_ptr<GameSession> session;
};

} // namespace gametest
