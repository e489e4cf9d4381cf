// Fakes for the game-world tests: a game host with a tile table and named sounds, a
// sound back end that records what it plays, a renderer that records the level's
// quads, and small units.
#pragma once
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "backends/XSound.h"
#include "game/GameHost.h"
#include "game/Level.h"
#include "game/Unit.h"
#include "tests/gui/gui_test_util.h"

namespace gametest {

class FakeTexture : public XTexture {
public:
    FakeTexture(i32 w, i32 h)
    {
        m_width = w;
        m_height = h;
    }
};

// Records every sound it plays.
class RecordingSound : public XSound {
public:
    struct Play_ {
        Handle sound;
        i32 volume;
    };
    bool Initialize(Kelb::IEnvironment*, u32) override { return true; }
    bool Release() override { return true; }
    bool SetVolume(i32, u32) override { return true; }
    i32 GetVolume(u32) override { return 100; }
    bool Play(Handle sound, i32 volume, i32, i32, i32) override
    {
        plays.push_back({sound, volume});
        return true;
    }
    std::vector<Play_> plays;
};

// A tile table whose entry n is a 16 x 16 section at x = n of one fake texture (entry 0
// stays all zero); sounds get handles in the order they are first asked for.
class TestHost : public IGameHost {
public:
    TestHost()
    {
        for (i32 i = 1; i < kTileCount; ++i) tiles[i] = {&texture, 16, 16, i, 0, 0};
    }
    const XTextureSection* TileSection(i32 code) const override
    {
        return code >= 0 && code < kTileCount ? &tiles[code] : nullptr;
    }
    XSound* Sound() const override { return const_cast<RecordingSound*>(&sound); }
    SoundHandle SoundByName(const Kelb::String& name) const override
    {
        auto it = soundHandles.find(name.CStr());
        if (it != soundHandles.end()) return it->second;
        SoundHandle h = soundHandles.size() + 1;
        soundHandles[name.CStr()] = h;
        return h;
    }
    // The name of a played handle.
    std::string SoundName(SoundHandle h) const
    {
        for (auto& [name, handle] : soundHandles)
            if (handle == h) return name;
        return "?";
    }
    XTextureSection Section(const Kelb::String& name) const override
    {
        auto it = sections.find(name.CStr());
        return it == sections.end() ? XTextureSection() : it->second;
    }
    void RequestMusic(const Kelb::String& name) override { music.emplace_back(name.CStr()); }
    void ShowNotice(const Kelb::String& text) override { notices.emplace_back(text.CStr()); }

    FakeTexture texture{2048, 16};
    XTextureSection tiles[kTileCount];
    RecordingSound sound;
    mutable std::map<std::string, SoundHandle> soundHandles;
    std::map<std::string, XTextureSection> sections;
    std::vector<std::string> music;
    std::vector<std::string> notices;
};

// Installs a host for its lifetime.
class HostScope {
public:
    explicit HostScope(IGameHost* host) { SetGameHost(host); }
    ~HostScope() { SetGameHost(nullptr); }
};

// Logs the level's drawing: "tile <x of the section> <colour>" for textured quads with a
// texture, "black" for the black cells, "quad <4 colours>" for untextured quads, "world"
// for world transforms, besides the base's state, blend and texture lines.
class WorldRenderer : public guitest::RecordingRenderer {
public:
    struct Quad {
        vector3 corner[4];
        XTextureSection section;
        u32 colour;
    };
    void SetTransform(u32 type, const matrix4* m) override
    {
        static const char* names[] = {"world", "projection", "view"};
        if (type <= 2) {
            transforms[type] = *m;
            Log("%s", names[type]);
        }
    }
    void RenderSection3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br,
                         const XTextureSection* s, u32 c1, u32, u32, u32, i32) override
    {
        quads.push_back({{*tl, *tr, *bl, *br}, *s, c1});
        if (s->Texture) Log("tile %d %08x", s->X, c1);
        else Log("black %08x", c1);
    }
    void RenderQuad3D(const vector3* tl, const vector3*, const vector3*, const vector3* br, u32 c1, u32 c2, u32 c3,
                      u32 c4) override
    {
        Log("quad %.1f %.1f %.1f %.1f %08x %08x %08x %08x", tl->x, tl->y, br->x, br->y, c1, c2, c3, c4);
    }
    matrix4 transforms[3];
    std::vector<Quad> quads;
};

// A unit that counts its updates and steps and keeps the events it gets (before the base
// handles them); a journal, when set, outlives it and also notes its deletion.
class ProbeUnit : public Unit {
public:
    explicit ProbeUnit(i32 t = 48)
    {
        type = t;
        floating = 1;
        onGround = 0;
    }
    ~ProbeUnit() override
    {
        if (journal) journal->push_back(std::to_string(type) + " deleted");
    }
    void Update(Level* level, f32 elapsed) override
    {
        ++updates;
        if (onUpdate) onUpdate(*this, level);
        Unit::Update(level, elapsed);
    }
    void Step(Level*) override { ++steps; }
    void HandleEvent(const tUnitEvent& e, Level* level) override
    {
        events.push_back(e.type);
        if (journal) journal->push_back(std::to_string(type) + " event " + std::to_string(e.type));
        Unit::HandleEvent(e, level);
    }
    int Count(i32 type) const
    {
        int n = 0;
        for (i32 e : events) n += e == type;
        return n;
    }
    int steps = 0;
    int updates = 0;
    std::vector<i32> events;
    std::vector<std::string>* journal = nullptr;
    std::function<void(ProbeUnit&, Level*)> onUpdate;
};

// A Level with the main, back and front layers of one size, all empty.
inline void MakeEmpty(Level& level, i32 w, i32 h)
{
    level.mainLayer.Init(w, h);
    level.backLayer.Init(w, h);
    level.frontLayer.Init(w, h);
}

// A unit at pixel (x, y) of the given type, hit box w x h.
template <class T = ProbeUnit>
T* Place(Level& level, i32 x, i32 y, i32 type, i32 w = 12, i32 h = 12)
{
    T* u = new T(type);
    u->SetPos(x, y);
    u->startPos = u->pos;
    u->hitWidth = w;
    u->hitHeight = h;
    level.AddUnit(u);
    return u;
}

} // namespace gametest
