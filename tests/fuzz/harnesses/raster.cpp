// The software renderer's rasteriser: the input is a frame, a clip, a texture and a list of
// clears, rectangles, lines, triangles and quads with any coordinates (not numbers and
// infinities included), and sections of the texture shown whole by whole factors at whole
// pixels (any 32-bit position), mirrored or turned, as the level draws its tiles. Each raster
// draws them: the general per-pixel paths and the fast paths of every kernel set the
// processor has. Every pixel must be the same.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "backends/softrender/Raster.h"
#include "FuzzInput.h"

namespace {

using namespace SoftRender;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool More() const { return m_at < m_size; }
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    uint32_t Bytes(int n)
    {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i) v |= uint32_t(Byte()) << (8 * i);
        return v;
    }
    // A number: half pixels near the frame (one byte), 1/256 steps (three), any float (five)
    // or any double (nine), not numbers and infinities among them.
    double Number()
    {
        const uint8_t tag = Byte();
        if (tag < 0x80) return (int(tag) - 16) * 0.5;
        if (tag < 0xC0) return int16_t(Bytes(2)) / 256.0;
        if (tag < 0xE0) {
            const uint32_t bits = Bytes(4);
            float f;
            std::memcpy(&f, &bits, sizeof f);
            return f;
        }
        const uint64_t bits = uint64_t(Bytes(4)) | uint64_t(Bytes(4)) << 32;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

struct Primitive {
    uint8_t kind;
    Shading shade;
    bool textured;
    RasterVertex v[4];
    u32 colours[4];
    double x0, y0, x1, y1;

    void Draw(Raster& r, Frame& f, const TexelSource& tex) const
    {
        const TexelSource none{};
        const TexelSource& t = textured ? tex : none;
        switch (kind % 5) {
        case 0: r.Clear(f, colours[0]); break;
        case 1: r.FillRect(f, shade, x0, y0, x1, y1, colours); break;
        case 2: r.Line(f, shade, x0, y0, x1, y1, colours[0], colours[1]); break;
        case 3: r.Triangle(f, shade, t, v[0], v[1], v[2]); break;
        default: r.Quad(f, shade, t, v); break;
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    // Frame, clip inside it, texture.
    const i32 w = 1 + in.Byte() % 96, h = 1 + in.Byte() % 96;
    const i32 l = in.Byte() % (w + 1), t = in.Byte() % (h + 1);
    const i32 r = l + in.Byte() % (w - l + 1), b = t + in.Byte() % (h - t + 1);
    const i32 tw = 1 + in.Byte() % 64, th = 1 + in.Byte() % 64;
    std::vector<u32> texels(size_t(tw) * size_t(th));
    u32 seed = in.Bytes(4) | 1u;
    // Mostly opaque texels (whole rows of them, as in tiles), or any.
    const bool opaque = (seed & 2) != 0;
    for (u32& texel : texels) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        // Clear, opaque and in between.
        u32 kind = seed >> 30;
        if (opaque) kind = kind == 0 && (seed >> 24 & 15) == 0 ? 0 : 3;
        texel = (kind == 0 ? 0u : kind == 1 ? (seed >> 8) & 0xFF000000u : 0xFF000000u) | (seed & 0xFFFFFF);
    }
    const TexelSource tex{texels.data(), tw, th};
    std::vector<u32> start(size_t(w) * size_t(h));
    for (u32& p : start) {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        p = seed;
    }

    std::vector<Primitive> list;
    while (in.More() && list.size() < 16) {
        Primitive p{};
        p.kind = in.Byte();
        const uint8_t shading = in.Byte();
        p.shade = Shading{u32(shading & 7), (shading & 8) != 0};
        p.textured = (shading & 16) == 0;
        for (u32& c : p.colours) c = in.Bytes(4);
        // Colours alike at every vertex, or each its own.
        if (shading & 32) p.colours[1] = p.colours[2] = p.colours[3] = p.colours[0];
        if (p.kind % 5 == 1 || p.kind % 5 == 2) {
            p.x0 = in.Number(), p.y0 = in.Number(), p.x1 = in.Number(), p.y1 = in.Number();
        } else if (p.kind % 5 == 4 && (shading & 128)) {
            // A section from texel (sx, sy), sw x sh texels, at pixel (x, y), kx and ky pixels a texel.
            const uint8_t place = in.Byte();
            const double x = (place & 1) ? double(int32_t(in.Bytes(4))) : double(int8_t(in.Byte()));
            const double y = (place & 2) ? double(int32_t(in.Bytes(4))) : double(int8_t(in.Byte()));
            const i32 sx = in.Byte() % tw, sy = in.Byte() % th;
            const i32 sw = 1 + in.Byte() % (tw - sx), sh = 1 + in.Byte() % (th - sy);
            const i32 kx = 1 + (place >> 2 & 3), ky = 1 + (place >> 4 & 3);
            for (int c = 0; c < 4; ++c) {
                RasterVertex& v = p.v[c];
                v.x = x + ((c & 1) ? double(sw * kx) : 0.0);
                v.y = y + ((c & 2) ? double(sh * ky) : 0.0);
                v.u = double(sx + ((c & 1) ? sw : 0)) / tw;
                v.v = double(sy + ((c & 2) ? sh : 0)) / th;
                v.colour = p.colours[c];
            }
            // Mirrored across, mirrored up and down, or turned a quarter.
            const double us[4] = {p.v[0].u, p.v[1].u, p.v[2].u, p.v[3].u}, vs[4] = {p.v[0].v, p.v[1].v, p.v[2].v, p.v[3].v};
            const int turn = place >> 6;
            for (int c = 0; c < 4; ++c) {
                const int from = turn == 1 ? c ^ 1 : turn == 2 ? c ^ 2 : turn == 3 ? (c == 0 ? 2 : c == 1 ? 0 : c == 2 ? 3 : 1) : c;
                p.v[c].u = us[from];
                p.v[c].v = vs[from];
            }
        } else if (p.kind % 5 >= 3) {
            const bool perspective = (shading & 64) != 0;
            const double invW = perspective ? 1.0 : in.Number();
            for (int c = 0; c < 4; ++c) {
                RasterVertex& v = p.v[c];
                v.x = in.Number();
                v.y = in.Number();
                v.u = in.Number() / 16;
                v.v = in.Number() / 16;
                v.invW = perspective ? in.Number() : invW;
                v.colour = p.colours[c];
            }
        }
        list.push_back(p);
    }

    static std::vector<Raster> rasters = [] {
        std::vector<Raster> all(1);
        all[0].SetGeneralOnly(true);
        for (RasterKernels k : {RasterKernels::Portable, RasterKernels::Avx2, RasterKernels::Avx512}) {
            if (k > BestKernels()) continue;
            all.emplace_back().SetKernels(k);
        }
        // Clears noted until drawing covers them or the frame ends.
        all.emplace_back().DeferClears(true);
        return all;
    }();
    std::vector<u32> reference;
    for (size_t k = 0; k < rasters.size(); ++k) {
        std::vector<u32> pixels = start;
        Frame frame{pixels.data(), w, h, l, t, r, b};
        for (const Primitive& p : list) p.Draw(rasters[k], frame, tex);
        rasters[k].Finish();
        if (k == 0) {
            reference = std::move(pixels);
            continue;
        }
        for (size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] == reference[i]) continue;
            std::fprintf(stderr, "kernel set %d differs from the general path at %zu,%zu (general %08x, fast %08x)\n",
                         int(rasters[k].Kernels()), i % size_t(w), i / size_t(w), reference[i], pixels[i]);
            std::abort();
        }
    }
    return 0;
}
