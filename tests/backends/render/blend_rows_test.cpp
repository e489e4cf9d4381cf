// The AVX2 and AVX-512 rows of blends, fills and translucent blits give the pixels of the
// portable rows, bit for bit: every alpha over every channel value, texels scaled by grey
// levels and by the colour's alpha, rows of every length up to a few vectors (the last pixels
// through masks, nothing written past the row), alpha 0 leaving a pixel as it was.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "backends/softrender/BlendRows.h"
#include "backends/softrender/Kernels.h"

namespace {

// The raster's blend of one pixel (mode 1 stores, the others blend by alpha).
u32 Reference(u32 d, u32 src, u32 mode)
{
    if (mode == 1) return src | 0xFF000000u;
    const u32 a = src >> 24;
    if (a == 0) return d;
    u32 out = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) {
        const u32 t = ((src >> s) & 255) * a + ((d >> s) & 255) * (255 - a) + 128;
        out |= ((t + (t >> 8)) >> 8) << s;
    }
    return out;
}

// The hand-written rows of each set the processor runs (none where it has only the portable
// rows: these tests then have nothing to compare).
struct RowSet {
    const char* name;
    const SoftRender::BlendRowSet* rows;
};

std::vector<RowSet> RowSets()
{
    using SoftRender::RasterKernels;
    std::vector<RowSet> sets;
    for (const RowSet& set : {RowSet{"AVX2", SoftRender::BlendRowsOf(RasterKernels::Avx2)},
                              RowSet{"AVX-512", SoftRender::BlendRowsOf(RasterKernels::Avx512)}})
        if (set.rows) sets.push_back(set);
    return sets;
}

// Rows of n pixels with a guard on each side that must stay as it was.
constexpr size_t kGuard = 9;
constexpr u32 kGuardColour = 0x5A5A5A5Au;

void ExpectGuards(const std::vector<u32>& row, size_t n, const char* what)
{
    for (size_t i = 0; i < kGuard; ++i) {
        ASSERT_EQ(row[i], kGuardColour) << what << ": written before the row of " << n;
        ASSERT_EQ(row[kGuard + n + i], kGuardColour) << what << ": written past the row of " << n;
    }
}

TEST(BlendRows, EveryAlphaOverEveryChannelIsThePortableBlend)
{
    if (RowSets().empty()) GTEST_SKIP() << "no hand-written rows on this processor";
    // Each alpha 1 to 254 of one colour over all 256 values of each channel, and each alpha
    // 0 to 255 of per-pixel colours.
    std::vector<u32> under(256), row(256), colours(256), want(256);
    for (u32 i = 0; i < 256; ++i) under[i] = 0xFF000000u | i << 16 | (255 - i) << 8 | ((i * 37) & 255);
    for (const RowSet& set : RowSets()) {
        SCOPED_TRACE(set.name);
        for (u32 a = 1; a < 255; ++a) {
            const u32 src = a << 24 | (0x00C08040u ^ ((a * 0x010203u) & 0xFFFFFF));
            row = under;
            set.rows->blendSpan(row.data(), 256, src);
            for (u32 i = 0; i < 256; ++i)
                ASSERT_EQ(row[i], Reference(under[i], src, 2)) << "span alpha " << a << " pixel " << i;
        }
        for (u32 c = 0; c < 256; ++c) {
            for (u32 a = 0; a < 256; ++a) colours[a] = a << 24 | c << 16 | (255 - c) << 8 | ((c * 91) & 255);
            for (u32 mode : {1u, 2u, 3u, 4u}) {
                row = under;
                set.rows->blendColours(row.data(), colours.data(), 256, mode);
                for (u32 a = 0; a < 256; ++a)
                    ASSERT_EQ(row[a], Reference(under[a], colours[a], mode))
                        << "colour " << c << " alpha " << a << " mode " << mode;
            }
        }
    }
}

TEST(BlendRows, RowsOfEveryLengthStayWithinTheRow)
{
    if (RowSets().empty()) GTEST_SKIP() << "no hand-written rows on this processor";
    for (const RowSet& set : RowSets()) {
        SCOPED_TRACE(set.name);
        std::mt19937 rng(61);
        for (size_t n = 0; n <= 41; ++n) {
            std::vector<u32> under(n), colours(n);
            for (size_t i = 0; i < n; ++i) {
                under[i] = u32(rng()) | (rng() % 4 == 0 ? 0u : 0xFF000000u);
                const u32 roll = rng() % 4;
                colours[i] = (u32(rng()) & (roll == 0 ? 0x00FFFFFFu : 0xFFFFFFFFu)) | (roll == 1 ? 0xFF000000u : 0u);
            }
            std::vector<u32> row(n + 2 * kGuard, kGuardColour);
            // Fill.
            set.rows->fill(row.data() + kGuard, n, 0xFF123456u);
            ExpectGuards(row, n, "fill");
            for (size_t i = 0; i < n; ++i) ASSERT_EQ(row[kGuard + i], 0xFF123456u);
            // One colour, of an alpha over and under a half.
            for (u32 src : {0x80FF4020u, 0x3120C0FFu}) {
                std::copy(under.begin(), under.end(), row.begin() + kGuard);
                set.rows->blendSpan(row.data() + kGuard, i32(n), src);
                ExpectGuards(row, n, "span");
                for (size_t i = 0; i < n; ++i) ASSERT_EQ(row[kGuard + i], Reference(under[i], src, 2)) << n << ", " << i;
            }
            // A colour a pixel.
            for (u32 mode : {1u, 3u}) {
                std::copy(under.begin(), under.end(), row.begin() + kGuard);
                set.rows->blendColours(row.data() + kGuard, colours.data(), i32(n), mode);
                ExpectGuards(row, n, "colours");
                for (size_t i = 0; i < n; ++i)
                    ASSERT_EQ(row[kGuard + i], Reference(under[i], colours[i], mode)) << n << ", " << i << " mode " << mode;
            }
        }
    }
}

// x / 255 rounded, as the portable rows give it.
u32 Div255(u32 x)
{
    x += 128;
    return (x + (x >> 8)) >> 8;
}

// The translucent blit rows of one set against the portable rows' arithmetic.
void ExpectPortableBlits(const RowSet& set)
{
    std::mt19937 rng(63);
    constexpr i32 kPitch = 50, kRows = 3, kTexWidth = 40;
    std::vector<u32> tex(size_t(kTexWidth) * 4);
    for (u32& t : tex) {
        const u32 roll = rng() % 4;
        t = roll == 0 ? u32(rng()) & 0xFFFFFFu : roll == 1 ? u32(rng()) | 0xFF000000u : u32(rng());
    }
    const i32 rowOffsets[kRows] = {2 * kTexWidth, 0, 3 * kTexWidth};
    for (u32 k : {255u, 0u, 128u, 201u})
        for (u32 ca : {255u, 0u, 1u, 160u})
            for (u32 keep : {0u, ~0u})
                for (i32 n = 0; n <= 21; ++n) {
                    const i32 col0 = n % 5;
                    std::vector<u32> under(size_t(kPitch) * kRows + 2 * kGuard, kGuardColour);
                    for (i32 r = 0; r < kRows; ++r)
                        for (i32 i = 0; i < n; ++i) under[kGuard + size_t(r * kPitch + i)] = u32(rng()) | 0xFF000000u;
                    std::vector<u32> got = under, want = under;
                    set.rows->blockAlpha(got.data() + kGuard, kPitch, tex.data(), rowOffsets, col0, n, kRows, k, ca,
                                         keep);
                    for (i32 r = 0; r < kRows; ++r)
                        for (i32 i = 0; i < n; ++i) {
                            const u32 t = tex[size_t(rowOffsets[r] + col0 + i)];
                            u32& d = want[kGuard + size_t(r * kPitch + i)];
                            const u32 a = keep ? t >> 24 : Div255((t >> 24) * ca);
                            if (a == 0) continue;
                            u32 out = 0xFF000000u;
                            for (int s = 0; s < 24; s += 8)
                                out |= Div255(Div255(((t >> s) & 255) * k) * a + ((d >> s) & 255) * (255 - a)) << s;
                            d = out;
                        }
                    ASSERT_EQ(got, want) << set.name << " k " << k << " ca " << ca << " keep " << keep << " n " << n;
                }
}

TEST(BlendRows, TranslucentBlitsAreThePortableRows)
{
    bool any = false;
    for (const RowSet& set : RowSets())
        if (set.rows->blockAlpha) {
            any = true;
            ExpectPortableBlits(set);
        }
    if (!any) GTEST_SKIP() << "no hand-written blit rows on this processor";
}

} // namespace
