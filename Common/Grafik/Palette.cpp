/*
 * Holds a colour table as three bytes per entry in red, green, blue order, and looks colours up in
 * it. Storage comes from one allocation helper, and the pointer and the count change together, so
 * a palette without storage has a count of 0. Construction, copying and Create all pass through
 * Clear, which frees the old table first. Lookups tolerate a missing table or a bad index by
 * returning 0. The grey ramp is a single shared object, refilled on each request.
 */
#include "Common/Grafik/Palette.h"

#include "Common/Grafik/GrafikLog.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace Kelb::Graphic {

namespace {

// Entries beyond this are refused: a palette is a small table.
constexpr u32 kMaxEntries = 1u << 16;

// Returns zeroed storage that the caller owns and frees with delete[], or null for 0 or more than
// 65536 entries.
u8* AllocEntries(u32 count)
{
    if (count == 0 || count > kMaxEntries)
        return nullptr;
    return new u8[static_cast<size_t>(count) * 3]();
}

} // namespace

Palette::Palette() : Palette(256) {}

Palette::Palette(u32 count)
{
    Create(count);
}

// The in-class defaults have already set a null pointer and a count of 0, so the Clear inside the
// assignment has nothing to free.
Palette::Palette(const Palette& other)
{
    *this = other;
}

Palette& Palette::operator=(const Palette& other)
{
    // Without this test, Clear would free the very entries about to be copied.
    if (this == &other)
        return *this;
    Clear();
    if (other.m_rgb && other.m_count) {
        m_rgb = AllocEntries(other.m_count);
        if (m_rgb) {
            m_count = other.m_count;
            std::memcpy(m_rgb, other.m_rgb, static_cast<size_t>(m_count) * 3);
        }
    }
    return *this;
}

Palette::~Palette()
{
    Clear();
}

bool Palette::Clear()
{
    delete[] m_rgb;
    m_rgb = nullptr;
    m_count = 0;
    return true;
}

bool Palette::Create(u32 count)
{
    Clear();
    m_rgb = AllocEntries(count);
    // The count is set only once storage exists, so a refused size leaves an empty palette;
    // Entries() tells the two cases apart.
    if (m_rgb)
        m_count = count;
    return true;
}

u8 Palette::Red(u32 index) const
{
    if (!m_rgb) {
        Log("Fehler: Palette.GetRed Keine Palette da.");
        return 0;
    }
    if (index >= m_count) {
        Log("Palette::Red Index out of bounds (%d > %d)", static_cast<int>(index), static_cast<int>(m_count));
        return 0;
    }
    return m_rgb[index * 3];
}

u8 Palette::Green(u32 index) const
{
    if (!m_rgb) {
        Log("Fehler: Palette.GetGreen Keine Palette da.");
        return 0;
    }
    if (index >= m_count) {
        Log("Palette::Green Index out of bounds (%d > %d)", static_cast<int>(index), static_cast<int>(m_count));
        return 0;
    }
    return m_rgb[index * 3 + 1];
}

u8 Palette::Blue(u32 index) const
{
    if (!m_rgb) {
        Log("Fehler: Palette.GetBlue Keine Palette da.");
        return 0;
    }
    if (index >= m_count) {
        Log("Palette::Blue Index out of bounds (%d > %d)", static_cast<int>(index), static_cast<int>(m_count));
        return 0;
    }
    return m_rgb[index * 3 + 2];
}

u32 Palette::Colour(u32 index) const
{
    if (!m_rgb || index >= m_count)
        return 0;
    const u8* e = m_rgb + index * 3;
    return (u32(e[0]) << 16) | (u32(e[1]) << 8) | e[2];
}

bool Palette::SetColor(u32 index, u8 red, u8 green, u8 blue)
{
    if (!m_rgb) {
        Log("Fehler: Palette.SetColor Keine Palette da.");
        return false;
    }
    if (index >= m_count) {
        Log("Palette::SetColor Index out of bounds (%d>%d)\n", static_cast<int>(index), static_cast<int>(m_count));
        return false;
    }
    u8* e = m_rgb + index * 3;
    e[0] = red;
    e[1] = green;
    e[2] = blue;
    return true;
}

u32 Palette::NearestIndex(u32 colour) const
{
    if (!m_rgb)
        return 0;
    const int r = (colour >> 16) & 0xFF, g = (colour >> 8) & 0xFF, b = colour & 0xFF;
    for (u32 k = 0; k < m_count; ++k) {
        const u8* e = m_rgb + k * 3;
        if (e[0] == r && e[1] == g && e[2] == b)
            return k;
    }
    // Nearest by channel-sum distance, however far: the first of equal distances wins.
    u32 result = 0;
    // The largest possible distance is 3 * 765 = 2295, so the first entry is sure to replace this
    // start value. For 0x101010, entries 0x000000 and 0x202020 both score 144 and the lower index
    // wins.
    int best = std::numeric_limits<int>::max();
    for (u32 k = 0; k < m_count; ++k) {
        const u8* e = m_rgb + k * 3;
        const int d = 3 * (std::abs(e[0] - r) + std::abs(e[1] - g) + std::abs(e[2] - b));
        if (d < best) {
            result = k;
            best = d;
            if (d == 0)
                return k;
        }
    }
    return result;
}

bool Palette::operator==(const Palette& other) const
{
    if (m_count != other.m_count)
        return false;
    // Two empty palettes are equal; returning here keeps null pointers away from memcmp.
    if (m_count == 0)
        return true;
    return std::memcmp(m_rgb, other.m_rgb, static_cast<size_t>(m_count) * 3) == 0;
}

// The reference stays valid, but its contents change with the next call, so callers who need to
// keep a ramp must copy it.
Palette& GreyPalette(u32 levels)
{
    static Palette grey(256);
    grey.Create(levels);
    for (u32 j = 0; j < grey.Entries(); ++j) {
        // Spreads 0 to 255 evenly, both ends included: with 16 levels the step is 17 and entry 5
        // is 85. A single level becomes black, which avoids dividing by zero.
        const u8 v = levels > 1 ? static_cast<u8>(u64(j) * 255 / (levels - 1)) : 0;
        grey.SetColor(j, v, v, v);
    }
    return grey;
}

} // namespace Kelb::Graphic
