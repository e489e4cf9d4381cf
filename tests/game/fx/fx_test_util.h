// Fakes for the particle-effect tests: a renderer that records transforms and 3-D
// sections, and a game host that hands out sections by name.
#pragma once
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/GameHost.h"
#include "tests/gui/gui_test_util.h"

namespace fxtest {

class FakeTexture : public XTexture {
public:
    FakeTexture(i32 w, i32 h)
    {
        m_width = w;
        m_height = h;
    }
    ~FakeTexture() override = default;
};

struct Quad {
    vector3 corner[4]; // top-left, top-right, bottom-left, bottom-right
    XTextureSection section;
    u32 colour[4];
    i32 flags;
    matrix4 world; // the world transform in force
};

// Keeps the transforms it is given and answers GetTransform with them; logs "world",
// "view", "projection" and "quad" besides the base's lines.
class EffectRenderer : public guitest::RecordingRenderer {
public:
    void SetTransform(u32 type, const matrix4* m) override
    {
        if (type > 2) return;
        transforms[type] = *m;
        static const char* names[] = {"world", "projection", "view"};
        Log("%s", names[type]);
        if (type == 0) worlds.push_back(*m);
    }
    matrix4* GetTransform(matrix4* m, u32 type) override
    {
        if (type <= 2) *m = transforms[type];
        return m;
    }
    void RenderSection3D(const vector3* tl, const vector3* tr, const vector3* bl, const vector3* br,
                         const XTextureSection* s, u32 c1, u32 c2, u32 c3, u32 c4, i32 flags) override
    {
        Quad q{{*tl, *tr, *bl, *br}, s ? *s : XTextureSection {}, {c1, c2, c3, c4}, flags, transforms[0]};
        quads.push_back(q);
        Log("quad");
    }

    matrix4 transforms[3];
    std::vector<matrix4> worlds;
    std::vector<Quad> quads;
};

// Sections by name: "FX.Dust" 8 wide, "Particle.Smoke" 16 wide, others empty.
class SectionHost : public IGameHost {
public:
    XTextureSection Section(const Kelb::String& name) const override
    {
        requested.emplace_back(name.CStr());
        if (name == Kelb::String("FX.Dust")) return dust;
        if (name == Kelb::String("Particle.Smoke")) return smoke;
        return {};
    }
    FakeTexture texture{64, 64};
    XTextureSection dust{&texture, 8, 8, 0, 0, 0};
    XTextureSection smoke{&texture, 16, 16, 8, 0, 0};
    mutable std::vector<std::string> requested;
};

// Installs the host for the test's lifetime.
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override { SetGameHost(&host); }
    void TearDown() override { SetGameHost(nullptr); }
    SectionHost host;
};

} // namespace fxtest
