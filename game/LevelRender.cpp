// Drawing the level: backdrop, back and main layers (with the water wave), units,
// particles, front layer, translucent water and the dark fade along the map's borders.
#include <algorithm>
#include <cmath>

#include "backends/XRenderer.h"
#include "game/GameHost.h"
#include "game/Level.h"
#include "game/ParticleEffects.h"
#include "math/render/ParticleSystem.h"

namespace {

constexpr u32 kWhite = 0xFFFFFFFF;
constexpr u32 kBlack = 0xFF000000;
constexpr u32 kClear = 0x00000000;
constexpr u32 kDarkened = 0xFFB0B0B0;
// Past an edge that leads on, the main tiles are darkened as the back tiles are inside, and
// the back tiles twice as much.
constexpr u32 kOutsideBack = 0xFF797979;
constexpr u32 kWaterColour = 0x80FFFFFF;

bool WaterCode(i32 w)
{
    return w == 50 || w == 51;
}

i32 TruncCell(f32 v)
{
    if (!std::isfinite(v)) return 0;
    if (v > 1.0e8f) return 100000000;
    if (v < -1.0e8f) return -100000000;
    return i32(v);
}

void Quad(XRenderer& r, f32 x0, f32 y0, f32 x1, f32 y1, u32 tl, u32 tr, u32 bl, u32 br)
{
    const vector3 a(x0 - 0.5f, y0 - 0.5f, 0.0f), b(x1 - 0.5f, y0 - 0.5f, 0.0f), c(x0 - 0.5f, y1 - 0.5f, 0.0f),
        d(x1 - 0.5f, y1 - 0.5f, 0.0f);
    r.RenderQuad3D(&a, &b, &c, &d, tl, tr, bl, br);
}

// The cells around the eye that are drawn: 10 each way.
constexpr i32 kReach = 10;
constexpr i32 kSpan = 2 * kReach + 1;
// How far a rippling corner moves: 3.2 across, 1.6 up or down.
constexpr f32 kRipple = 3.2f;

// The cells whose drawing must cover the view for the backdrop to be hidden: those around
// the world rectangle that holds every pixel centre of the viewport, widened by however far
// the outer corners ripple with a world unit to spare (cell c spans x from 48 c - 0.5 to
// 48 (c + 1) - 0.5). False unless the transform is affine (x, y) -> (X, Y) with w = 1, as
// the orthographic camera gives (the corners of the view, X, Y = +-1, then go back to the
// world), and the cells lie inside those drawn around (cx, cy).
bool ViewCells(const matrix4& m, i32 cx, i32 cy, i32& c0, i32& c1, i32& r0, i32& r1)
{
    if (m.m[0][3] != 0.0f || m.m[1][3] != 0.0f || m.m[3][3] != 1.0f) return false;
    const f64 a = m.m[0][0], b = m.m[1][0], c = m.m[0][1], d = m.m[1][1];
    const f64 det = a * d - b * c;
    if (!std::isfinite(det) || std::fabs(det) < 1e-12) return false;
    f64 minX = 1e30, minY = 1e30, maxX = -1e30, maxY = -1e30;
    for (int k = 0; k < 4; ++k) {
        const f64 X = (k & 1 ? 1.0 : -1.0) - m.m[3][0], Y = (k & 2 ? 1.0 : -1.0) - m.m[3][1];
        const f64 x = (d * X - b * Y) / det, y = (a * Y - c * X) / det;
        minX = std::min(minX, x), maxX = std::max(maxX, x);
        minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
    if (!(maxX - minX < 1e6 && maxY - minY < 1e6)) return false;
    const f64 margin = kRipple + 1.0;
    auto cell = [](f64 v) { return i32(std::floor((v + 0.5) / Level::kWorldTile)); };
    c0 = cell(minX - margin), c1 = cell(maxX + margin);
    r0 = cell(minY - margin), r1 = cell(maxY + margin);
    return c0 >= cx - kReach && c1 <= cx + kReach && r0 >= cy - kReach && r1 <= cy + kReach;
}

} // namespace

bool Level::IsWaterCell(i32 c, i32 r) const
{
    return WaterCode(frontLayer.Tile(c, r));
}

void Level::DrawCell(XRenderer& renderer, i32 c, i32 r, i32 code, u32 colour, bool wave)
{
    // The table has entries 0 to 91; entry 0 is the black cell outside the back layer.
    if (code < 0 || code >= IGameHost::kTileCount) return;
    const XTextureSection* section = GameHost().TileSection(code);
    if (!section) return;
    if (code != 0 && !section->Texture) return;
    const f32 x0 = f32(c) * kWorldTile - 0.5f, y0 = f32(r) * kWorldTile - 0.5f;
    const f32 x1 = x0 + kWorldTile, y1 = y0 + kWorldTile;
    vector3 tl(x0, y0, 0.0f), tr(x1, y0, 0.0f), bl(x0, y1, 0.0f), br(x1, y1, 0.0f);
    if (wave && IsWaterCell(c, r)) {
        auto ripple = [this](vector3& corner, i32 kx, i32 ky) {
            const f32 p = f32(kx) + f32(ky) + 2.0f * time;
            corner.x += std::sin(p) * kRipple;
            corner.y += std::cos(p) * (kRipple / 2.0f);
        };
        if (IsWaterCell(c - 1, r - 1) && IsWaterCell(c, r - 1) && IsWaterCell(c - 1, r)) ripple(tl, c, r);
        if (IsWaterCell(c, r - 1) && IsWaterCell(c + 1, r - 1) && IsWaterCell(c + 1, r)) ripple(tr, c + 1, r);
        if (IsWaterCell(c - 1, r) && IsWaterCell(c - 1, r + 1) && IsWaterCell(c, r + 1)) ripple(bl, c, r + 1);
        if (IsWaterCell(c + 1, r) && IsWaterCell(c, r + 1) && IsWaterCell(c + 1, r + 1)) ripple(br, c + 1, r + 1);
    }
    renderer.RenderSection3D(&tl, &tr, &bl, &br, section, colour, 0, 0, 0, -1);
}

bool Level::GoesOn(i32& c, i32& r) const
{
    const i32 w = mainLayer.Width(), h = mainLayer.Height();
    if (w <= 0 || h <= 0) return false;
    i32 ec = c, er = r;
    if (ec < 0 && exitLeft.Length() != 0) ec = 0;
    if (ec >= w && exitRight.Length() != 0) ec = w - 1;
    if (er < 0 && exitUp.Length() != 0) er = 0;
    if (er >= h && exitDown.Length() != 0) er = h - 1;
    if (ec < 0 || ec >= w || er < 0 || er >= h || OutsideBack(ec, er)) return false;
    c = ec, r = er;
    return true;
}

// A water cell ripples its back and main tiles alike, by corners it shares with water cells
// only, so the cells still meet without a gap; its black cell outside the back layer keeps
// still, so no tile hides that one, nor does it cover the cell. Past an edge that leads on,
// the edge's back and main tiles are drawn in the back pass, flat.
u8 Level::CellCover(i32 c, i32 r) const
{
    const IGameHost& host = GameHost();
    if (i32 ec = c, er = r; OutsideBack(c, r) && GoesOn(ec, er)) {
        const i32 t = mainLayer.Tile(ec, er), b = backLayer.Tile(ec, er);
        return (t != 0 && host.TileOpaque(t)) || (b != 0 && host.TileOpaque(b)) ? kCovered : 0;
    }
    const i32 w = frontLayer.Tile(c, r);
    if (w != 0 && !WaterCode(w) && host.TileOpaque(w)) return kBackHidden | kMainHidden | kCovered;
    const bool black = OutsideBack(c, r);
    const bool still = !black || !IsWaterCell(c, r);
    const i32 t = mainLayer.Tile(c, r);
    if (t != 0 && host.TileOpaque(t)) return still ? kBackHidden | kCovered : kCovered;
    const i32 code = black ? 0 : backLayer.Tile(c, r);
    return (black || code != 0) && still && host.TileOpaque(code) ? kCovered : 0;
}

bool Level::OutsideBack(i32 c, i32 r) const
{
    i32 ac = c, ar = r;
    backLayer.AdjustCoordinates(ac, ar);
    return ((ac < 0 || ac >= backLayer.Width()) && !backLayer.wrapX) ||
           ((ar < 0 || ar >= backLayer.Height()) && !backLayer.wrapY);
}

void Level::Render(XRenderer& renderer)
{
    renderer.SetState(2, 1, 0);
    renderer.SetState(22, 25, 0);
    renderer.SetState(23, 25, 0);
    renderer.SetState(24, 25, 0);

    const matrix4 identity;
    renderer.SetTransform(XRenderer::kWorld, &identity);
    const f32 W = f32(renderer.Width()), H = f32(renderer.Height());
    matrix4 projection(W > 0.0f ? 2.0f / W : 0.0f, 0.0f, 0.0f, 0.0f,    //
                       0.0f, H > 0.0f ? 2.0f / H : 0.0f, 0.0f, 0.0f,    //
                       0.0f, 0.0f, 1.0f / 99.0f, 0.0f,                 //
                       0.0f, 0.0f, -1.0f / 99.0f, 1.0f);
    renderer.SetTransform(XRenderer::kProjection, &projection);
    const matrix4 view = camera.GetViewMatrix();
    renderer.SetTransform(XRenderer::kView, &view);

    const vector3 eye = camera.GetPosition();
    const i32 cx = TruncCell(eye.x / kWorldTile), cy = TruncCell(eye.y / kWorldTile);
    // A tile under an opaque tile drawn later at the same place is left out, and so is the
    // backdrop when the cells hide it all: the picture is the same.
    u8 cover[kSpan][kSpan];
    for (i32 i = 0; i < kSpan; ++i) {
        for (i32 j = 0; j < kSpan; ++j) cover[i][j] = CellCover(cx - kReach + i, cy - kReach + j);
    }

    auto backdropHidden = [&] {
        i32 c0, c1, r0, r1;
        if (!ViewCells(view * projection, cx, cy, c0, c1, r0, r1)) return false;
        for (i32 c = c0; c <= c1; ++c) {
            for (i32 r = r0; r <= r1; ++r) {
                if (!(cover[c - cx + kReach][r - cy + kReach] & kCovered)) return false;
            }
        }
        return true;
    };

    if (backdrop.Length() != 0 && !backdropHidden()) {
        renderer.SetBlendMode(XRenderer::kBlendOpaque);
        if (!backdropCached || backdropCacheName != backdrop) {
            backdropCache = GameHost().Section(backdrop);
            backdropCacheName = backdrop;
            backdropCached = 1;
        }
        if (backdropCache.Texture) {
            const vector3 t = camera.GetTarget();
            const vector3 a(t.x - 400.0f, t.y - 400.0f, 0.0f), b(t.x + 400.0f, t.y - 400.0f, 0.0f),
                c(t.x - 400.0f, t.y + 400.0f, 0.0f), d(t.x + 400.0f, t.y + 400.0f, 0.0f);
            renderer.RenderSection3D(&a, &b, &c, &d, &backdropCache, kWhite, 0, 0, 0, -1);
        }
    }

    renderer.SetBlendMode(XRenderer::kBlendTextureAlpha);

    // Back layer; cells outside a layer that does not wrap are black, but past an edge that
    // leads to a neighbour, where the edge's tiles go on, darkened.
    for (i32 c = cx - kReach; c <= cx + kReach; ++c) {
        for (i32 r = cy - kReach; r <= cy + kReach; ++r) {
            if (cover[c - cx + kReach][r - cy + kReach] & kBackHidden) continue;
            if (OutsideBack(c, r)) {
                i32 ec = c, er = r;
                if (!GoesOn(ec, er)) {
                    DrawCell(renderer, c, r, 0, kBlack, false);
                    continue;
                }
                const i32 t = mainLayer.Tile(ec, er), b = backLayer.Tile(ec, er);
                if (b != 0 && !(t != 0 && GameHost().TileOpaque(t))) DrawCell(renderer, c, r, b, kOutsideBack, false);
                if (t != 0) DrawCell(renderer, c, r, t, kDarkened, false);
                continue;
            }
            const i32 t = backLayer.Tile(c, r);
            if (t != 0) DrawCell(renderer, c, r, t, kDarkened, true);
        }
    }
    // Main layer.
    for (i32 c = cx - kReach; c <= cx + kReach; ++c) {
        for (i32 r = cy - kReach; r <= cy + kReach; ++r) {
            if (cover[c - cx + kReach][r - cy + kReach] & kMainHidden) continue;
            const i32 t = mainLayer.Tile(c, r);
            if (t != 0) DrawCell(renderer, c, r, t, kWhite, true);
        }
    }

    // Units, then particles.
    renderer.SetBlendMode(XRenderer::kBlendTextureAlpha);
    for (Unit* unit : units) {
        matrix4 world;
        unit->GetWorldMatrix(world);
        renderer.SetTransform(XRenderer::kWorld, &world);
        unit->Render(this, &renderer);
    }
    if (particles) {
        // The effects draw with this renderer, and forget it afterwards.
        if (smoke) smoke->SetRenderer(&renderer);
        if (water) water->SetRenderer(&renderer);
        particles->Display(tPoint(0, 0));
        if (smoke) smoke->SetRenderer(nullptr);
        if (water) water->SetRenderer(nullptr);
    }

    // Front layer: solid tiles, then translucent water.
    renderer.SetBlendMode(XRenderer::kBlendTextureAlpha);
    for (i32 c = cx - kReach; c <= cx + kReach; ++c) {
        for (i32 r = cy - kReach; r <= cy + kReach; ++r) {
            const i32 w = frontLayer.Tile(c, r);
            if (w != 0 && !WaterCode(w)) DrawCell(renderer, c, r, w, kWhite, false);
        }
    }
    renderer.SetBlendMode(XRenderer::kBlendTranslucent);
    for (i32 c = cx - kReach; c <= cx + kReach; ++c) {
        for (i32 r = cy - kReach; r <= cy + kReach; ++r) {
            const i32 w = frontLayer.Tile(c, r);
            if (WaterCode(w)) DrawCell(renderer, c, r, w, kWaterColour, false);
        }
    }

    renderer.SetTransform(XRenderer::kWorld, &identity);
    renderer.SetBlendMode(XRenderer::kBlendTranslucent);
    renderer.SetTexture(0, nullptr);

    // Dark fade along the borders.
    const f32 Wm = f32(mainLayer.Width()) * kWorldTile, Hm = f32(mainLayer.Height()) * kWorldTile;
    Quad(renderer, 0.0f, 0.0f, kWorldTile, Hm, kBlack, kClear, kBlack, kClear);
    Quad(renderer, 0.0f, 0.0f, Wm, kWorldTile, kBlack, kBlack, kClear, kClear);
    Quad(renderer, Wm - kWorldTile, 0.0f, Wm, Hm, kClear, kBlack, kClear, kBlack);
    Quad(renderer, 0.0f, Hm - kWorldTile, Wm, Hm, kClear, kClear, kBlack, kBlack);
}
