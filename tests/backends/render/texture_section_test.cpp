#include <gtest/gtest.h>

#include "backends/XTextureSection.h"

namespace {

class FakeTexture : public XTexture {
public:
    FakeTexture(i32 w, i32 h) { m_width = w; m_height = h; }
    ~FakeTexture() override = default;
};

// Corners named as in the section's own rectangle: L/R and T/B.
struct Row {
    // As the table has it, the low two bits choose the turn, 0x4 then swaps L with R and 0x8 swaps
    // T with B.
    u32 flags;
    const char* corners; // "LT RT LB RB"
};

TEST(TextureSection, TextureCoordinatesFollowTurnsAndMirrors)
{
    const Row rows[] = {
        {0x0, "LT RT LB RB"}, {0x4, "RT LT RB LB"}, {0x8, "LB RB LT RT"}, {0xC, "RB LB RT LT"},
        {0x1, "RT RB LT LB"}, {0x5, "LT LB RT RB"}, {0x9, "RB RT LB LT"}, {0xD, "LB LT RB RT"},
        {0x2, "RB LB RT LT"}, {0x6, "LB RB LT RT"}, {0xA, "RT LT RB LB"}, {0xE, "LT RT LB RB"},
        {0x3, "LB LT RB RT"}, {0x7, "RB RT LB LT"}, {0xB, "LT LB RT RB"}, {0xF, "RT RB LT LB"},
    };
    FakeTexture tex(64, 32);
    XTextureSection s{&tex, 16, 8, 8, 4, 0};
    // Edges are fractions of the texture: 8/64 = 0.125 to (8 + 16)/64 = 0.375 across, 4/32 to (4 +
    // 8)/32 down.
    const f32 L = 8.0f / 64, R = 24.0f / 64, T = 4.0f / 32, B = 12.0f / 32;
    for (const Row& row : rows) {
        s.Flags = row.flags;
        XTexCoord uv[4];
        XTextureSection::TextureCoordinates(s, uv);
        for (int i = 0; i < 4; ++i) {
            // Each corner takes three characters, so corner 2 starts at character 6.
            const char* c = row.corners + 3 * i;
            EXPECT_FLOAT_EQ(uv[i].u, c[0] == 'L' ? L : R) << "flags " << row.flags << " corner " << i;
            EXPECT_FLOAT_EQ(uv[i].v, c[1] == 'T' ? T : B) << "flags " << row.flags << " corner " << i;
        }
    }
}

// The coordinates start at 1, so the zeros must have been written.
TEST(TextureSection, NoTextureGivesZerosAndTurnsExchangeSize)
{
    XTextureSection s{nullptr, 10, 20, 1, 2, 1};
    XTexCoord uv[4] = {{1, 1}, {1, 1}, {1, 1}, {1, 1}};
    XTextureSection::TextureCoordinates(s, uv);
    for (auto& c : uv) {
        EXPECT_EQ(c.u, 0.0f);
        EXPECT_EQ(c.v, 0.0f);
    }
    EXPECT_EQ(s.EffectiveWidth(), 20);
    EXPECT_EQ(s.EffectiveHeight(), 10);
    s.Flags = 2;
    EXPECT_EQ(s.EffectiveWidth(), 10);
}

} // namespace
