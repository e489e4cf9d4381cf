// The one palette every drawing script paints with.
#pragma once
#include "tools/contentbuild/Content.h"

namespace contentbuild {

// Stable pseudo-random bits for a pixel: the same picture on every build.
inline unsigned Hash(int x, int y, unsigned seed)
{
    // The casts and the products use unsigned arithmetic, which wraps on overflow, so negative
    // coordinates are allowed and give the same bits on each run.
    unsigned h = static_cast<unsigned>(x) * 374761393u + static_cast<unsigned>(y) * 668265263u + seed * 2246822519u;
    // A product carries bits only upwards, so the shifts fold the high bits back into the low
    // ones; without them the low bits would depend on the low bits of x, y and seed alone. Hash(0,
    // 0, 0) stays 0.
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

namespace pal {
// Each value is alpha, red, green, blue from the top byte down, and the alpha is FF throughout, so
// these colours are opaque.
constexpr Argb Outline = 0xFF101018, White = 0xFFFFFFFF, Night = 0xFF141A3A;
constexpr Argb Dirt = 0xFF7A4C2A, DirtLight = 0xFF9A6A3E, DirtDark = 0xFF4E2E18;
constexpr Argb Grass = 0xFF3E9A3A, GrassLight = 0xFF76CC4E, GrassDark = 0xFF256A2A;
constexpr Argb Stone = 0xFF7A7A8C, StoneLight = 0xFFA4A4B4, StoneDark = 0xFF4A4A5E;
constexpr Argb Brick = 0xFFA84A34, BrickLight = 0xFFCC6E4E, BrickDark = 0xFF5E2820;
constexpr Argb Wood = 0xFF9A6A3A, WoodLight = 0xFFC4904E, WoodDark = 0xFF5E3E20, Rope = 0xFFD8C080;
constexpr Argb Metal = 0xFF8A98A8, MetalLight = 0xFFC8D4E0, MetalDark = 0xFF4A5462;
constexpr Argb Gold = 0xFFE0A830, GoldLight = 0xFFFFE070, GoldDark = 0xFF9A6A18;
constexpr Argb Ice = 0xFFA8DCF4, IceDark = 0xFF6AA8D0;
// Sand equals Rope, so a pixel's value alone cannot tell the two apart.
constexpr Argb Sand = 0xFFD8C080, SandLight = 0xFFF0DCA0, SandDark = 0xFFA89050;
constexpr Argb Water = 0xFF2A5AC0, WaterLight = 0xFF5A94E8, Foam = 0xFFD0ECFF;
constexpr Argb Blue = 0xFF3A5AB8, BlueLight = 0xFF6A8AE0, BlueDark = 0xFF1E2E6A;
constexpr Argb Purple = 0xFF6A3A9A, PurpleLight = 0xFF9A6ACC;
constexpr Argb Red = 0xFFD83A3A, RedDark = 0xFF8A1E24, Orange = 0xFFF08A2A, Pink = 0xFFF090B0;
constexpr Argb Crystal = 0xFF70E8E0, CrystalDark = 0xFF2A9AA0, Bone = 0xFFE8E0C8, Web = 0xFFC8C8D0;
constexpr Argb Skin = 0xFFE8B888, Suit = 0xFF6A78B8, Green = 0xFF4AC050, GreenDark = 0xFF2A7A30;
} // namespace pal

} // namespace contentbuild
