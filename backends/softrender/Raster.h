// The pixel pipeline: spans, axis-aligned blits, triangles and lines into a 32-bit frame.
#pragma once
#include <vector>

#include "backends/softrender/Kernels.h"
#include "foundation/String.h"

namespace SoftRender {

struct Frame {
    u32* pixels = nullptr; // 0xFFRRGGBB
    i32 width = 0;
    i32 height = 0;
    // Clip rectangle, right and bottom outside.
    i32 clipL = 0, clipT = 0, clipR = 0, clipB = 0;
};

struct TexelSource {
    const u32* argb = nullptr; // null: untextured
    i32 width = 0;
    i32 height = 0;
    // The texels with their colour scaled by a grey level k below 255 (ScaleGreyTexels, alpha
    // kept), kept by the texture's owner; null (or no function): not at hand.
    const u32* (*scaled)(const void* owner, u32 k) = nullptr;
    const void* owner = nullptr;
    // Whether every texel of columns u0 to u1 and rows v0 to v1 (inside the texture) is
    // opaque, as the texture's owner knows; no function: not known.
    bool (*opaque)(const void* owner, i32 u0, i32 v0, i32 u1, i32 v1) = nullptr;
};

// out[i] = in[i] with its red, green and blue each times k / 255, rounded as the raster
// shades texels with a grey colour, its alpha kept.
void ScaleGreyTexels(const u32* in, size_t n, u32 k, u32* out);

// How a source pixel reaches the frame.
struct Shading {
    u32 blend = 1;     // blend mode
    bool flat = false; // vertex colour over texel alpha
};

// A vertex in frame coordinates (pixel centres at +0.5) with perspective terms.
struct RasterVertex {
    double x = 0, y = 0;
    double invW = 1; // 1 / w
    double u = 0, v = 0; // texture coordinates (not divided)
    u32 colour = 0xFFFFFFFF;
};

// A row of a triangle that the wide pass leaves to the scalar one, with the number of its
// first pixels already drawn.
struct PendingRow {
    i32 y, drawn;
};

// The run [x0, x1) of a triangle's row y that the wide pass found (x0 > x1: a row it leaves to
// the scalar pass to find).
struct RowRun {
    i32 y, x0, x1;
};

// A letter as a font draws it through the 2-D textured quad: its rectangle [x0, x1) x [y0, y1)
// and the texel coordinates and colours of its corners (top-left, top-right, bottom-left,
// bottom-right).
struct LetterQuad {
    TexelSource tex;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    double u[4] = {}, v[4] = {};
    u32 colour[4] = {};
};

// Letters drawn once: the pixels they cover and the colour each blends there (its texel
// through the shading), in runs of a row that are stored as they are or blended.
struct TextPicture {
    struct Run {
        i32 y, x, n;
        u32 at;    // the first colour in colours
        bool copy; // stored as it is, else blended
    };
    std::vector<Run> runs; // row by row
    std::vector<u32> colours;
    // The letters' rectangles in the order they are drawn (right and bottom outside).
    struct Rect {
        i32 l, t, r, b;
    };
    std::vector<Rect> letters;
    Shading shade;
};

// The row kernels of one instruction set (RasterRows.h).
struct SpanKernels;
// A triangle made ready for the wide pass (RasterTriangle.h).
struct WideJob;

// What TriangleWork does with a triangle.
enum class TriangleMode {
    Draw,    // the whole triangle
    Prepare, // nothing drawn: true when the wide pass can take it, set up in the job
    Pending, // only the job's pending rows
};

class Raster {
public:
    Raster();
    void Clear(Frame& frame, u32 colour);
    // Filled rectangle [x0, x1) x [y0, y1) with corner colours tl, tr, bl, br.
    void FillRect(Frame& frame, const Shading& shade, double x0, double y0, double x1, double y1, const u32 c[4]);
    // Quad with corners tl, tr, bl, br. Axis-aligned quads with an affine texture map go
    // through the blit path; everything else becomes two triangles.
    void Quad(Frame& frame, const Shading& shade, const TexelSource& tex, const RasterVertex q[4]);
    void Triangle(Frame& frame, const Shading& shade, const TexelSource& tex, const RasterVertex& a,
                  const RasterVertex& b, const RasterVertex& c);
    void Line(Frame& frame, const Shading& shade, double x0, double y0, double x1, double y1, u32 c0, u32 c1);
    // The picture of letters at whole pixels (within 2^22 of 0) that Quad draws one by one with
    // the shading; false when it cannot stand for them (letters that overlap, are no screen
    // rectangles of one colour, or whose texels depend on the clip).
    static bool MakeTextPicture(const Shading& shade, const std::vector<LetterQuad>& letters, TextPicture& out);
    // The picture moved by (dx, dy) pixels (each within 2^22 of 0): the same pixels as Quad of
    // each of its letters so moved, with the shading it was made for.
    void DrawTextPicture(Frame& frame, const TextPicture& picture, i32 dx, i32 dy);
    // A picture moved by (dx, dy) pixels, one of the layers of a composite.
    struct TextLayer {
        const TextPicture* picture;
        i32 dx, dy;
    };
    // The picture that DrawTextPicture draws as the layers one after the other, each at its
    // place, in its turn (each pixel where a layer stores its colour is worked out once and
    // stored; the others take the blends of the layers in order); false when it cannot (the
    // layers differ in shading or lie too far apart).
    static bool ComposeTextPictures(const std::vector<TextLayer>& layers, TextPicture& out);
    // Only the general per-pixel paths (no span kernels or shortcuts): the reference that
    // the fast paths must match pixel for pixel.
    void SetGeneralOnly(bool general) { m_general = general; }
    // Clear then only notes its fill; drawing that covers all of it opaque (a backdrop blit)
    // takes its place, anything else writes it first. Finish writes a fill still noted; the
    // frame's pixels are the drawn picture only after it. Forget drops it unwritten (the
    // frame's pixels are gone).
    void DeferClears(bool defer) { m_deferClears = defer; }
    void Finish();
    void Forget() { m_clear.pixels = nullptr; }
    // The row kernels of the given instruction set, or of the best one below it that the
    // processor has. The default: the best it has.
    void SetKernels(RasterKernels kernels);
    RasterKernels Kernels() const { return m_kernels; }

private:
    // The set-up of a triangle and its scalar rows (RasterTriangle.h), built for each kernel
    // set's processors (SpanKernels::triangleWork).
    bool TriangleWork(Frame& frame, const Shading& shade, const TexelSource& tex, const RasterVertex& a,
                      const RasterVertex& b, const RasterVertex& c, TriangleMode mode, WideJob* job);
    bool TriangleWorkBody(Frame& frame, const Shading& shade, const TexelSource& tex, const RasterVertex& a,
                          const RasterVertex& b, const RasterVertex& c, TriangleMode mode, WideJob* job);
    friend struct TriangleSetup;
    bool TryBlit(Frame& frame, const Shading& shade, const TexelSource& tex, const RasterVertex q[4]);
    // A noted clear of frame lies inside the pixels [xl, xr) x [yt, yb).
    bool ClearWithin(const Frame& frame, i32 xl, i32 yt, i32 xr, i32 yb) const;
    // Drops a noted clear that the opaque drawing of those pixels covers, else writes it.
    void BeforeDrawing(const Frame& frame, bool opaque, i32 xl, i32 yt, i32 xr, i32 yb);

    std::vector<i32> m_colTable;
    std::vector<i32> m_rowTable;
    std::vector<i32> m_texelIndex;
    std::vector<u32> m_rowColour;
    std::vector<u32> m_rowUnsure;
    std::vector<PendingRow> m_pending, m_pending2; // rows the wide pass leaves to the scalar one
    std::vector<RowRun> m_runs;                    // the rows of an untextured triangle
    bool m_general = false;
    RasterKernels m_kernels = RasterKernels::Portable;
    const SpanKernels* m_spans = nullptr; // the row kernels of m_kernels
    bool m_deferClears = false;
    struct {
        u32* pixels = nullptr; // null: none noted
        i32 width = 0, l = 0, t = 0, r = 0, b = 0;
        u32 colour = 0;
    } m_clear;
};

} // namespace SoftRender
