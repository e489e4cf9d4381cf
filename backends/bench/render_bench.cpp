// A typical play frame at 640 x 480 on the software renderer: three layers of 40 x 30
// tiles of 16 pixels under the level's orthographic camera (the middle one half
// transparent), 60 sprites and 30 lines of text, then Present.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Common/Grafik/ImageData.h"
#include "backends/softrender/SoftRenderer.h"

namespace {

constexpr i32 W = 640, H = 480;

XTexture* Atlas(XRenderer& r)
{
    Kelb::Graphic::ImageData img;
    img.CreateData(256, 256, Kelb::Graphic::IF_A8R8G8B8, 0);
    for (i32 y = 0; y < 256; ++y)
        for (i32 x = 0; x < 256; ++x) {
            // Tiles with a transparent corner, like most level tiles.
            const bool hole = (x % 16) < 4 && (y % 16) < 4;
            // Opaque pixels get a gradient: x = 5, y = 2 gives 0xFF050B07. Near the far corner the
            // sum passes 24 bits (0x102FDFE at 255, 255), but the carry lands in alpha bits that
            // are already set.
            const u32 c = hole ? 0u : 0xFF000000u | u32(x * 0x010101 + y * 0x000301);
            std::memcpy(img.Data() + size_t(y) * img.Pitch() + size_t(x) * 4, &c, 4);
        }
    return r.CreateTextureFromImage(&img, 0, 0);
}

// The renderer at 640 x 480; false (the benchmark skipped) when it does not start.
bool Start(benchmark::State& state, SoftRender::SoftRenderer& r)
{
    if (r.Initialize(W, H, 32, nullptr, nullptr)) return true;
    // SkipWithError does not leave the function, so the caller has to return on false before it
    // uses the renderer.
    state.SkipWithError("no renderer");
    return false;
}

// The level's orthographic projection of the screen.
matrix4 Projection()
{
    matrix4 proj;
    // One unit is one pixel: x runs from -320 to 320 and y from -240 to 240. Depth 1 to 100 takes
    // in the distance 10 that the views add to a scene at z = 0.
    proj.OrthoOffCenterLH(-W / 2.0f, W / 2.0f, -H / 2.0f, H / 2.0f, 1, 100);
    return proj;
}

void PlayFrame(benchmark::State& state)
{
    SoftRender::SoftRenderer r(SoftRender::MakeMemoryOutput());
    if (!Start(state, r)) return;
    XTexture* atlas = Atlas(r);
    const matrix4 world, proj = Projection();
    // Built once outside the timed loop, as this camera stands still. Point (0, 0) goes to (-320,
    // -240) and, with y turned over, to (-320, 240), the top left of the projection.
    const matrix4 view = matrix4::Translation(-W / 2.0f, -H / 2.0f, 10) * matrix4::Scaling(1, -1, 1);
    const char* line = "Press Enter to save and heal - 0123456789";
    for (auto _ : state) {
        r.BeginScene();
        r.Clear(1, 1);
        r.SetTransform(0, &world);
        r.SetTransform(1, &proj);
        r.SetTransform(2, &view);
        for (int layer = 0; layer < 3; ++layer) {
            r.SetBlendMode(layer == 1 ? 4 : 3);
            const u32 colour = layer == 0 ? 0xFFB0B0B0 : layer == 1 ? 0x80FFFFFF : 0xFFFFFFFF;
            for (int c = 0; c < 40; ++c)
                for (int row = 0; row < 30; ++row) {
                    // Spreads the picks over the atlas so that neighbours differ: column 39, row
                    // 29 of layer 2 gives 362, wrapped to 106, which is cut out at (160, 96).
                    const int tile = (c * 7 + row * 3 + layer) % 256;
                    XTextureSection s{atlas, 16, 16, (tile % 16) * 16, (tile / 16) * 16, 0};
                    // Edges fall on half units: column 1 spans 15.5 to 31.5, so the whole
                    // coordinates 16 to 31 lie inside it and none on a border.
                    const f32 x = c * 16 - 0.5f, y = row * 16 - 0.5f;
                    const vector3 tl(x, y, 0), tr(x + 16, y, 0), bl(x, y + 16, 0), br(x + 16, y + 16, 0);
                    r.RenderSection3D(&tl, &tr, &bl, &br, &s, colour, 0, 0, 0, -1);
                }
        }
        r.SetBlendMode(3);
        for (int i = 0; i < 60; ++i) {
            XTextureSection s{atlas, 32, 32, (i % 8) * 32, (i / 8 % 8) * 32, u32(i % 16)};
            // The remainders scatter the sprites yet keep each 32-pixel square inside the frame.
            // The places depend on i alone, so the work does not vary between iterations.
            r.RenderSection((i * 97) % (W - 32), (i * 53) % (H - 32), &s, 0xFFFFFFFF);
        }
        for (int i = 0; i < 30; ++i) r.RenderText(nullptr, 8, 8 + i * 15, line, 0xFFFFFFFF, 0);
        r.EndScene();
        r.Present(nullptr, nullptr);
        // Counts as a read and write of all memory, so the compiler cannot drop stores as unused.
        benchmark::ClobberMemory();
    }
}

BENCHMARK(PlayFrame)->Unit(benchmark::kMillisecond);

// The title's kind of frame: two layers of 48-pixel tiles (16 texels each) under a camera
// turned by a few degrees, a translucent veil over all of it and outlined text.
void TurnedFrame(benchmark::State& state)
{
    SoftRender::SoftRenderer r(SoftRender::MakeMemoryOutput());
    if (!Start(state, r)) return;
    XTexture* atlas = Atlas(r);
    const matrix4 world, proj = Projection();
    const char* line = "Start New Game";
    f32 angle = 3.0f;
    for (auto _ : state) {
        // Climbs in steps of 0.01 to just past 3.5, then jumps back to 2.5, so a long run averages
        // over many slopes.
        angle = angle > 3.5f ? 2.5f : angle + 0.01f;
        const matrix4 view =
            matrix4::Translation(-W / 2.0f, -H / 2.0f, 10) * matrix4::RotationAxis(vector3(0, 0, 1), angle) * matrix4::Scaling(1, -1, 1);
        r.BeginScene();
        r.Clear(1, 1);
        r.SetTransform(0, &world);
        r.SetTransform(1, &proj);
        r.SetTransform(2, &view);
        for (int layer = 0; layer < 2; ++layer) {
            r.SetBlendMode(3);
            const u32 colour = layer == 0 ? 0xFFB0B0B0 : 0xFFFFFFFF;
            // 18 by 15 tiles reach from (-96, -96) to (768, 624), past the frame on each side,
            // which leaves a margin for what the turn brings in.
            for (int c = -2; c < 16; ++c)
                for (int row = -2; row < 13; ++row) {
                    // The mask is for negative sums, whose remainder stays negative: column -2,
                    // row -2 of layer 0 gives -20, and & 255 makes it 236, a tile of the atlas.
                    const int tile = (c * 7 + row * 3 + layer) % 256 & 255;
                    XTextureSection s{atlas, 16, 16, (tile % 16) * 16, (tile / 16) * 16, 0};
                    const f32 x = c * 48.0f, y = row * 48.0f;
                    const vector3 tl(x, y, 0), tr(x + 48, y, 0), bl(x, y + 48, 0), br(x + 48, y + 48, 0);
                    r.RenderSection3D(&tl, &tr, &bl, &br, &s, colour, 0, 0, 0, -1);
                }
        }
        r.SetBlendMode(4);
        r.SetTexture(0, nullptr);
        r.RenderRect(0, 0, W, H, 0xA0000000u);
        r.SetBlendMode(3);
        // The comparisons count as 0 or 1: pass 0 draws grey in place, passes 1 to 4 black one
        // pixel right, left, down and up.
        for (int i = 0; i < 8; ++i)
            for (int d = 0; d < 5; ++d)
                r.RenderText(nullptr, 200 + (d == 1) - (d == 2), 100 + i * 30 + (d == 3) - (d == 4), line,
                             d ? 0xFF000000u : 0xFFC0C0C0u, 0);
        r.EndScene();
        r.Present(nullptr, nullptr);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(TurnedFrame)->Unit(benchmark::kMillisecond);

// The title's dark fades along its level's borders (quads of vertex colours from black to
// clear, long and thin, reaching past the frame) under its camera, turned through every angle.
void TurnedFades(benchmark::State& state)
{
    SoftRender::SoftRenderer r(SoftRender::MakeMemoryOutput());
    if (!Start(state, r)) return;
    const matrix4 world, proj = Projection();
    const u32 black = 0xFF000000u, clear = 0;
    const f32 mw = 26 * 48.0f, mh = 18 * 48.0f, cell = 48.0f;
    auto quad = [&](f32 x0, f32 y0, f32 x1, f32 y1, u32 tl, u32 tr, u32 bl, u32 br) {
        const vector3 a(x0 - 0.5f, y0 - 0.5f, 0), b(x1 - 0.5f, y0 - 0.5f, 0), c(x0 - 0.5f, y1 - 0.5f, 0),
            d(x1 - 0.5f, y1 - 0.5f, 0);
        r.RenderQuad3D(&a, &b, &c, &d, tl, tr, bl, br);
    };
    f32 angle = 0.0f;
    for (auto _ : state) {
        angle = angle > 6.28f ? 0.0f : angle + 0.0123f;
        const matrix4 view = matrix4::Translation(-360.0f, -288.0f, 10) * matrix4::RotationAxis(vector3(0, 0, 1), angle) *
                             matrix4::Scaling(1, -1, 1);
        r.BeginScene();
        r.Clear(1, 1);
        r.SetTransform(0, &world);
        r.SetTransform(1, &proj);
        r.SetTransform(2, &view);
        r.SetBlendMode(4);
        r.SetTexture(0, nullptr);
        // Left, top, right and bottom strips, one cell wide and black at the outer edge. They run
        // the full length, so two of them overlap in each corner square.
        quad(0, 0, cell, mh, black, clear, black, clear);
        quad(0, 0, mw, cell, black, black, clear, clear);
        quad(mw - cell, 0, mw, mh, clear, black, clear, black);
        quad(0, mh - cell, mw, mh, clear, clear, black, black);
        r.EndScene();
        r.Present(nullptr, nullptr);
        benchmark::ClobberMemory();
    }
}

BENCHMARK(TurnedFades)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
