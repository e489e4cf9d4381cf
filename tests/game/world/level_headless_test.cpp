// A level made with the level writer, loaded through the session, run for three seconds
// of game time and drawn by the headless software renderer (the one inside Quenby); the
// picture is compared with a stored one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "Common/Grafik/ImageData.h"
#include "backends/softrender/SoftRenderer.h"
#include "foundation/Random.h"
#include "foundation/Service.h"
#include "framework/ValueStorage.h"
#include "game/GameHost.h"
#include "game/GameSession.h"
#include "game/ParticleEffects.h"

namespace {

constexpr i32 W = 320, H = 240;

// Tiles as plain colours with a darker rim, from textures of the software renderer.
class PictureHost : public IGameHost {
public:
    const XTextureSection* TileSection(i32 code) const override
    {
        return code >= 0 && code < kTileCount ? &tiles[code] : nullptr;
    }
    XTextureSection Section(const Kelb::String& name) const override
    {
        if (name == Kelb::String("Sky")) return sky;
        return name == Kelb::String(ParticleEffects::kSmokeSection) ? smoke : XTextureSection();
    }
    bool TileOpaque(i32 code) const override
    {
        return tellsOpaque && code >= 0 && code < kTileCount && opaque[code];
    }
    XTextureSection tiles[kTileCount];
    XTextureSection smoke, sky;
    bool opaque[kTileCount] = {};
    bool tellsOpaque = false;
};

XTexture* SolidTexture(XRenderer& r, u32 colour, i32 size = 16)
{
    Kelb::Graphic::ImageData img;
    img.CreateData(size, size, Kelb::Graphic::IF_A8R8G8B8, 0);
    for (i32 y = 0; y < size; ++y)
        for (i32 x = 0; x < size; ++x) {
            const bool rim = x == 0 || y == 0 || x == size - 1 || y == size - 1;
            const u32 c = rim ? ((colour >> 1) & 0x7F7F7F) | (colour & 0xFF000000) : colour;
            u8* p = img.Data() + size_t(y) * img.Pitch() + size_t(x) * 4;
            p[0] = u8(c);
            p[1] = u8(c >> 8);
            p[2] = u8(c >> 16);
            p[3] = u8(c >> 24);
        }
    return r.CreateTextureFromImage(&img, 0, 0);
}

bool ReadPpm(const std::string& path, std::vector<u32>& out)
{
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    in.get();
    if (!in || magic != "P6" || w != W || h != H || max != 255) return false;
    out.assign(size_t(W) * H, 0);
    for (u32& px : out) {
        unsigned char rgb[3];
        if (!in.read(reinterpret_cast<char*>(rgb), 3)) return false;
        px = u32(rgb[0]) << 16 | u32(rgb[1]) << 8 | rgb[2];
    }
    return true;
}

void WritePpm(const std::string& path, const std::vector<u32>& pixels)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << W << " " << H << "\n255\n";
    for (u32 px : pixels) {
        const char rgb[3] = {char(px >> 16), char(px >> 8), char(px)};
        out.write(rgb, 3);
    }
}

// Units whose behaviour and look stay the base's whatever classes the factory gets: the
// floating numbers vanish after half a second.
class PlainUnit : public Unit {
public:
    explicit PlainUnit(i32 t)
    {
        type = t;
        if (t == 9) {
            floating = 1;
            lifeTime = 0.5f;
        }
    }
};

Unit* MakePlain(u32 type)
{
    return type >= 1 && type <= 71 ? new PlainUnit(i32(type)) : nullptr;
}

class Headless : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = std::filesystem::temp_directory_path() / ("ziz_world_headless_" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root / "data");
        storage.SetAppFolder(root.string());
        storage.SetUserDataFolder(root.string());
        Kelb::Service::Environment::Instance()->SetService("ValueStorage", &storage);
        ASSERT_TRUE(r.Initialize(W, H, 32, nullptr, nullptr));
        const u32 colours[] = {0, 0xFF8090A0, 0xFF406080, 0xFF20A040, 0xFFC08020};
        for (i32 code = 1; code <= 4; ++code) host.tiles[code] = {SolidTexture(r, colours[code]), 16, 16, 0, 0, 0};
        host.tiles[34] = host.tiles[3];
        host.tiles[50] = {SolidTexture(r, 0xFF2040FF), 16, 16, 0, 0, 0};
        host.smoke = {SolidTexture(r, 0xFFFFFFFF, 4), 4, 4, 0, 0, 0};
        SetGameHost(&host);
        SetUnitCreatorOverride(MakePlain);
        Kelb::SRand(1);
    }
    void TearDown() override
    {
        SetUnitCreatorOverride(nullptr);
        SetGameHost(nullptr);
        Kelb::Service::Environment::Instance()->RemoveService("ValueStorage");
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root;
    Kelb::Gamebase::ValueStorage storage;
    SoftRender::SoftRenderer r{SoftRender::MakeMemoryOutput()};
    PictureHost host;
};

} // namespace

TEST_F(Headless, AWrittenLevelLoadsRunsAndDraws)
{
    // 8 x 6 tiles: a floor, walls, a one-way ledge, a pool, a darker back wall.
    {
        Level made;
        made.mainLayer.Init(8, 6);
        made.backLayer.Init(8, 6);
        made.frontLayer.Init(8, 6);
        for (i32 c = 0; c < 8; ++c) {
            made.mainLayer.SetTile(c, 5, 1);
            made.backLayer.SetTile(c, 0, 2);
            made.backLayer.SetTile(c, 1, 2);
        }
        for (i32 y = 0; y < 5; ++y) {
            made.mainLayer.SetTile(0, y, 1);
            made.mainLayer.SetTile(7, y, 4);
        }
        made.mainLayer.SetTile(2, 3, 34);
        made.mainLayer.SetTile(3, 3, 34);
        made.frontLayer.SetTile(5, 4, 50);
        made.frontLayer.SetTile(6, 4, 50);
        made.frontLayer.SetTile(5, 3, 50);
        made.frontLayer.SetTile(6, 3, 50);
        for (i32 c = 5; c <= 6; ++c)
            for (i32 y = 3; y <= 4; ++y) made.backLayer.SetTile(c, y, 3); // rippling under the water
        made.scripts[0] = "SetVar(\"started\", 1)";
        struct U {
            u32 type;
            i32 x, y;
        } units[] = {{1, 40, 20}, {5, 40, 60}, {7, 70, 60}, {48, 36, 30}, {11, 90, 66}};
        for (const U& u : units) {
            Unit* unit = CreateUnit(u.type);
            unit->SetPos(u.x, u.y);
            made.AddUnit(unit);
        }
        ASSERT_TRUE(made.Save(GameSession::LevelPath("golden")));
    }

    GameSession session;
    session.LoadLevel("golden");
    Level& level = session.level;
    ASSERT_EQ(level.mainLayer.Width(), 8);
    ASSERT_NE(session.player, nullptr);
    EXPECT_EQ(session.variables.GetInt("started"), 1);
    level.camera.LookAt(vector3(192, 144, 9), vector3(192, 144, 0), vector3(0, -1, 0));
    level.ActivateSectorsAroundCamera();
    ASSERT_EQ(level.units.size(), 5u);
    // The star flies at the ninja; the others fall.
    Unit* star = level.FindUnitOfType(5);
    star->floating = 1;
    star->velocity = {60.0f, 0.0f};
    star->health = 3;
    Unit* ninja = level.FindUnitOfType(7);
    ninja->health = 5;
    ninja->floating = 1;
    // The player walks off the ledge, into the pool and over the health pickup to the wall.
    Unit* player = session.player;
    player->velocity = {30.0f, 0.0f};
    player->maxHealth = 10;
    player->health = 4;
    bool sparked = false;
    for (int frame = 0; frame < 180; ++frame) {
        level.Update(1.0f / 60.0f);
        sparked = sparked || level.smoke->ParticleCount() > 0;
    }
    EXPECT_TRUE(sparked);
    EXPECT_EQ(level.FindUnitOfType(5), nullptr);
    EXPECT_EQ(ninja->health, 2);
    EXPECT_EQ(player->pos, tPoint(100, 80 - 12)); // on the floor, against the wall
    EXPECT_TRUE(player->onGround);
    EXPECT_TRUE(player->inWater);
    EXPECT_EQ(player->health, 9);
    EXPECT_EQ(level.FindUnitOfType(11), nullptr);
    EXPECT_TRUE(session.IsRemoved("golden", 90, 66));
    EXPECT_EQ(level.FindUnitOfType(48)->pos.y, 48 - 12); // on the one-way ledge
    EXPECT_NEAR(level.time, 3.0f, 1e-3f);

    r.Clear(1, 0);
    ASSERT_TRUE(r.BeginScene());
    level.Render(r);
    r.EndScene();
    std::vector<u32> pixels(r.BackBuffer().size());
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = r.BackBuffer()[i] & 0xFFFFFF;
    ASSERT_EQ(pixels.size(), size_t(W) * H);

    const std::string golden = std::string(ZIZ_WORLD_FIXTURES) + "/level_golden.ppm";
    if (std::getenv("ZIZ_WRITE_GOLDEN")) {
        WritePpm(golden, pixels);
        GTEST_SKIP() << "wrote " << golden;
    }
    std::vector<u32> expected;
    ASSERT_TRUE(ReadPpm(golden, expected)) << golden;
    int off = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        for (int shift : {0, 8, 16}) {
            const int a = int(pixels[i] >> shift & 0xFF), b = int(expected[i] >> shift & 0xFF);
            if (std::abs(a - b) > 2) {
                ++off;
                break;
            }
        }
    }
    if (off) WritePpm(testing::TempDir() + "/level_golden_actual.ppm", pixels);
    EXPECT_LE(off, W * H / 500) << "pixels differ; the picture is in " << testing::TempDir();
}

// Tiles under an opaque tile, and the backdrop under opaque cells, may be left out of the
// drawing: the picture must be the same as with every layer drawn. Seen askew and rippling
// (the water body's inner corners move), over the map's edge (black cells), through a clear
// cell (also at the view's very edge) and on a screen wider than the drawn cells.
TEST_F(Headless, LeavingOutHiddenTilesKeepsThePicture)
{
    for (i32 code = 1; code <= 4; ++code) host.opaque[code] = true;
    host.opaque[0] = true; // the black cell
    host.tiles[5] = {SolidTexture(r, 0x80FF8040), 16, 16, 0, 0, 0}; // half clear
    host.sky = {SolidTexture(r, 0xFFFF00FF, 8), 8, 8, 0, 0, 0};     // magenta shows any gap

    Level level;
    level.backdrop = "Sky";
    level.mainLayer.Init(30, 30);
    level.backLayer.Init(30, 30);
    level.frontLayer.Init(30, 30);
    for (i32 c = 0; c < 30; ++c) {
        for (i32 y = 0; y < 30; ++y) {
            level.backLayer.SetTile(c, y, 2 + (c + y) % 2);
            if ((c * 7 + y * 3) % 5 == 0) level.mainLayer.SetTile(c, y, 1);
            if ((c + y * 5) % 11 == 0) level.mainLayer.SetTile(c, y, 5);
            if ((c * 3 + y) % 13 == 0) level.frontLayer.SetTile(c, y, 4);
        }
    }
    // A water body of 5 x 4 cells, some with main tiles on them.
    for (i32 c = 10; c < 15; ++c)
        for (i32 y = 12; y < 16; ++y) level.frontLayer.SetTile(c, y, 50 + (c % 2));
    level.mainLayer.SetTile(12, 13, 1);
    level.mainLayer.SetTile(11, 14, 5);
    // A clear cell: the sky shows through it.
    level.backLayer.SetTile(25, 25, 0);
    level.mainLayer.SetTile(25, 25, 0);
    level.frontLayer.SetTile(25, 25, 0);

    auto draw = [&](XRenderer& renderer, SoftRender::SoftRenderer& soft, bool tells) {
        host.tellsOpaque = tells;
        soft.Clear(1, 0);
        EXPECT_TRUE(soft.BeginScene());
        level.Render(renderer);
        soft.EndScene();
        return soft.BackBuffer();
    };
    SoftRender::SoftRenderer wide{SoftRender::MakeMemoryOutput()};
    ASSERT_TRUE(wide.Initialize(1200, 960, 32, nullptr, nullptr));
    struct View {
        f32 x, y, degrees, time;
        bool wideScreen = false;
        bool skyShows = false; // through the clear cell or past the drawn cells
    } views[] = {
        {600, 660, 0, 0.3f},
        {600, 660, 17, 1.1f},
        {590, 650, 45, 2.7f},
        {610, 640, 133, 0.9f},
        {560, 700, 271, 4.2f},
        {60, 40, 30, 0.0f},
        {1400, 1420, 200, 1.0f},
        {1200, 1200, 10, 0.5f, false, true},
        {1199.5f + 5 - 160, 1220, 0, 0.5f, false, true}, // 5 pixels of the clear cell at the right edge
        {600, 660, 33, 1.7f, true}, // past the drawn cells, where the sky does not reach either
    };
    for (const View& v : views) {
        SCOPED_TRACE(testing::Message() << v.x << "," << v.y << " " << v.degrees << " deg t " << v.time);
        const f32 a = v.degrees * 3.14159265f / 180.0f;
        level.camera.LookAt(vector3(v.x, v.y, 9), vector3(v.x, v.y, 0), vector3(std::sin(a), -std::cos(a), 0));
        level.time = v.time;
        SoftRender::SoftRenderer& soft = v.wideScreen ? wide : r;
        const std::vector<u32> all = draw(soft, soft, false);
        const std::vector<u32> left = draw(soft, soft, true);
        ASSERT_EQ(all.size(), left.size());
        size_t differ = 0, sky = 0;
        for (size_t i = 0; i < all.size(); ++i) {
            differ += all[i] != left[i];
            sky += (all[i] & 0xFFFFFF) == 0xFF00FF;
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(sky != 0, v.skyShows) << sky;
    }
    wide.Release();
}
