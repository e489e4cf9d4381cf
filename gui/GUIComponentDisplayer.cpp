/*
 * Implements GUI drawing on top of a renderer and holds the single displayer. BeginDisplay resets
 * the clip to the whole virtual screen and starts the base class's walk over the tree.
 * SetClipRect, SetOffset and primitives such as FillRect and DrawBox turn virtual units into
 * window units before calling the renderer; without a renderer the drawing calls do nothing.
 * SetClipRect also records the virtual rectangle for SaveClipAndOffset, and the viewport it sets
 * lets the tiled primitives skip pieces out of view. Text and frames are put together from the
 * simpler primitives.
 */
#include "gui/GUIComponentDisplayer.h"

#include <algorithm>

#include "foundation/DebugLog.h"
#include "gui/GUIComponent.h"
#include "gui/GUIScreen.h"
#include "gui/widgets/WidgetSupport.h"

using namespace GUI;

namespace {

// A scaled text position, truncated; cut far inside the 64-bit range.
i64 Whole(f32 v)
{
    // Only NaN differs from itself. Converting NaN or a value outside the i64 range is undefined,
    // so NaN gives 0 and large values stop at 4e18, which leaves room for later sums. 2.7 gives 2,
    // -2.7 gives -2.
    if (!(v == v)) {
        return 0;
    }
    return v >= 4e18f ? i64(4e18) : v <= -4e18f ? i64(-4e18) : i64(v);
}

} // namespace

namespace GUI {

void RegisterComponentClasses(ComponentDisplayerBase* displayer)
{
    if (!displayer) {
        return;
    }
    displayer->Register("GUI.Component", &CreateClone<GUIComponent>, true);
    displayer->Register("Screen", &CreateClone<GUIScreen>, true);
    RegisterWidgetClasses(displayer);
}

} // namespace GUI

GUIComponentDisplayer* GUIComponentDisplayer::Instance()
{
    // The lambda runs once, on first use, so the classes are registered before a caller gets the
    // pointer. Nothing it runs may call Instance, which the GUIComponent constructor does:
    // re-entering a static's initialiser is undefined.
    static GUIComponentDisplayer* instance = [] {
        static GUIComponentDisplayer displayer;
        RegisterComponentClasses(&displayer);
        return &displayer;
    }();
    return instance;
}

GUIComponentDisplayer::GUIComponentDisplayer()
{
    Kelb::Service::Environment::Instance()->SetService("GUI", this);
}

GUIComponentDisplayer::~GUIComponentDisplayer()
{
    closing = 1;
    Kelb::IEnvironment* env = Kelb::Service::Environment::Instance();
    // Another object may hold the name by now, so the entry is removed only if it is still this
    // displayer.
    if (env->Service("GUI") == this) {
        env->RemoveService("GUI");
    }
    background.reset();
}

// ---- viewport, clip and offset ----

void GUIComponentDisplayer::SetViewport(const XViewport& viewport)
{
    if (!renderer) {
        return;
    }
    i32 x = i32(viewport.X), y = i32(viewport.Y), w = i32(viewport.Width), h = i32(viewport.Height);
    VirtualToWindow(x, y, w, h);
    XViewport v = viewport;
    // Cut at 0 before the cast, because a negative value would wrap: -5 would become 4294967291.
    v.X = u32(std::max(x, 0));
    v.Y = u32(std::max(y, 0));
    v.Width = u32(std::max(w, 0));
    v.Height = u32(std::max(h, 0));
    renderer->SetViewport(&v);
}

XViewport GUIComponentDisplayer::GetViewport()
{
    XViewport v;
    if (!renderer) {
        return v;
    }
    renderer->GetViewport(&v);
    i32 x = i32(v.X), y = i32(v.Y), w = i32(v.Width), h = i32(v.Height);
    WindowToVirtual(x, y, w, h);
    v.X = u32(std::max(x, 0));
    v.Y = u32(std::max(y, 0));
    v.Width = u32(std::max(w, 0));
    v.Height = u32(std::max(h, 0));
    return v;
}

// Keeps the rectangle in virtual units, then cuts its window version to the renderer's size and
// makes that the viewport. If nothing is left, clipEmpty is set and the old viewport stays, so
// drawing code has to look at IsClipEmpty.
void GUIComponentDisplayer::SetClipRect(i32 x, i32 y, i32 w, i32 h)
{
    if (!renderer) {
        return;
    }
    clipRect = RectAt(x, y, w, h);
    // Read first so that viewport fields not set below keep the renderer's values.
    XViewport v;
    renderer->GetViewport(&v);
    VirtualToWindow(x, y, w, h);
    const i32 width = renderer->Width(), height = renderer->Height();
    // The part left of the target comes off the width: x = -10, w = 50 becomes x = 0, w = 40.
    if (x < 0) {
        w = ClampI32(i64(w) + x);
        x = 0;
    }
    if (y < 0) {
        h = ClampI32(i64(h) + y);
        y = 0;
    }
    if (x > width) {
        x = width;
        w = 0;
    }
    if (y > height) {
        y = height;
        h = 0;
    }
    // With a target 800 wide, x = 700 and w = 200 leave w = 100. The sum is 64-bit because x + w
    // could overflow.
    if (i64(x) + w > width) {
        w = width - x;
    }
    if (i64(y) + h >= height) {
        h = height - y;
    }
    w = std::max(w, 0);
    h = std::max(h, 0);
    if (w == 0 || h == 0) {
        clipEmpty = 1;
        return;
    }
    clipEmpty = 0;
    v.X = u32(x);
    v.Y = u32(y);
    v.Width = u32(w);
    v.Height = u32(h);
    renderer->SetViewport(&v);
}

void GUIComponentDisplayer::SetOffset(i32 x, i32 y)
{
    if (!renderer) {
        return;
    }
    const tPoint p = VirtualToWindow(tPoint(x, y));
    renderer->SetOffset(&p);
}

// Gives window units, although SetOffset takes virtual ones. Without a renderer the point is left
// untouched.
void GUIComponentDisplayer::GetOffset(tPoint* offset)
{
    if (renderer && offset) {
        renderer->GetOffset(offset);
    }
}

// Pushes the clip rectangle and offset now in force. clipRect is already virtual, but the offset
// comes back in window units and has to be converted.
void GUIComponentDisplayer::SaveClipAndOffset()
{
    tPoint o;
    GetOffset(&o);
    o = WindowToVirtual(o);
    PushClipRect(clipRect.left, clipRect.top, clipRect.Width(), clipRect.Height(), o.x, o.y);
}

// Gives the run of pieces worth drawing as distances from start. first is rounded down to a whole
// step, which keeps a piece cut by the near edge of the view; end is exclusive. With start 10,
// length 100, step 16 and a view from 50 to 90, first is 32 and end is 80, so pieces begin at 32,
// 48 and 64. The renderer must exist and step must be positive, since it is a divisor.
GUIComponentDisplayer::Tiles GUIComponentDisplayer::VisibleTiles(i64 start, i64 length, i64 step, bool horizontal)
{
    // The viewport in the renderer's coordinates, less its offset: the span a piece must meet.
    XViewport v;
    renderer->GetViewport(&v);
    tPoint o;
    renderer->GetOffset(&o);
    const i64 lo = horizontal ? i64(v.X) - o.x : i64(v.Y) - o.y;
    const i64 hi = lo + (horizontal ? v.Width : v.Height);
    Tiles t;
    t.first = lo > start ? (lo - start) / step * step : 0;
    t.end = std::min(length, hi - start);
    return t;
}

// ---- primitives ----

void GUIComponentDisplayer::FillRect(i32 x, i32 y, i32 w, i32 h, u32 c1, u32 c2, u32 c3, u32 c4)
{
    if (!renderer) {
        return;
    }
    VirtualToWindow(x, y, w, h);
    renderer->SetTexture(0, nullptr);
    renderer->RenderRect(x, y, w, h, c1, c2, c3, c4, 0);
}

void GUIComponentDisplayer::DrawBox(const tPoint& position, const tPoint& size, u32 colour)
{
    if (!renderer) {
        return;
    }
    renderer->SetTexture(0, nullptr);
    const tPoint p0 = VirtualToWindow(position);
    // The far corner is converted and the extent taken between the corners, instead of scaling the
    // size alone, so boxes that share a virtual edge also share a window edge.
    const tPoint p1 = VirtualToWindow(tPoint(ClampI32(i64(position.x) + size.x), ClampI32(i64(position.y) + size.y)));
    const tPoint extent(tRect::Span(p0.x, p1.x), tRect::Span(p0.y, p1.y));
    renderer->RenderBox(&p0, &extent, colour, 0);
}

void GUIComponentDisplayer::DrawBox(i32 x, i32 y, i32 w, i32 h, u32 colour) { DrawBox(tPoint(x, y), tPoint(w, h), colour); }

void GUIComponentDisplayer::DrawLine(const tPoint& from, const tPoint& to, u32 colour, u32 colour2)
{
    if (!renderer) {
        return;
    }
    renderer->SetTexture(0, nullptr);
    const tPoint a = VirtualToWindow(from), b = VirtualToWindow(to);
    renderer->RenderLine(&a, &b, colour, colour2, 0);
}

void GUIComponentDisplayer::DrawSection(i32 x, i32 y, const XTextureSection* section, u32 colour, i32 w, i32 h,
                                        i32 extra)
{
    if (!renderer || !section) {
        return;
    }
    if (!IsScaling()) {
        renderer->RenderSection(x, y, section, colour, w, h, extra, 0);
        return;
    }
    const tPoint p0 = VirtualToWindow(tPoint(x, y));
    // -1 stands for the section's own size, which must be resolved here so that it is scaled too.
    // At double scale x = 10 with w = 50 runs from 20 to 120, a width of 100.
    const tPoint p1 = VirtualToWindow(tPoint(ClampI32(i64(x) + (w == -1 ? section->Width : w)),
                                             ClampI32(i64(y) + (h == -1 ? section->Height : h))));
    renderer->RenderSection(p0.x, p0.y, section, colour, tRect::Span(p0.x, p1.x), tRect::Span(p0.y, p1.y), extra, 0);
}

void GUIComponentDisplayer::DrawSectionTiledH(i32 x, i32 y, i32 width, const XTextureSection* section, u32 colour)
{
    if (!renderer || !section) {
        return;
    }
    const i32 W = section->EffectiveWidth();
    if (W <= 0) {
        return;
    }
    // Only the pieces that meet the viewport are drawn.
    const Tiles run = VisibleTiles(x, width, W, true);
    for (i64 px = run.first; px < run.end; px += W) {
        const i64 left = i64(width) - px;
        // The last piece is cut, not squeezed: a width of 100 with pieces of 32 takes three whole
        // ones and one of 4. With flag 1 the section's Height is its width on screen, so that side
        // is cut. The change is made on a copy because the section belongs to the caller.
        if (left < W) {
            XTextureSection piece = *section;
            (piece.Flags & 1 ? piece.Height : piece.Width) = i32(left);
            renderer->RenderSection(ClampI32(x + px), y, &piece, colour, -1, -1, -1, 0);
            break;
        }
        renderer->RenderSection(ClampI32(x + px), y, section, colour, -1, -1, -1, 0);
    }
}

// Works like DrawSectionTiledH down the other axis, so with flag 1 the side to cut is the Width.
void GUIComponentDisplayer::DrawSectionTiledV(i32 x, i32 y, i32 height, const XTextureSection* section, u32 colour)
{
    if (!renderer || !section) {
        return;
    }
    const i32 H = section->EffectiveHeight();
    if (H <= 0) {
        return;
    }
    const Tiles run = VisibleTiles(y, height, H, false);
    for (i64 py = run.first; py < run.end; py += H) {
        const i64 left = i64(height) - py;
        if (left < H) {
            XTextureSection piece = *section;
            (piece.Flags & 1 ? piece.Width : piece.Height) = i32(left);
            renderer->RenderSection(x, ClampI32(y + py), &piece, colour, -1, -1, -1, 0);
            break;
        }
        renderer->RenderSection(x, ClampI32(y + py), section, colour, -1, -1, -1, 0);
    }
}

void GUIComponentDisplayer::DrawSectionTiled(i32 x, i32 y, i32 w, i32 h, const XTextureSection* section, u32 colour)
{
    if (!renderer || !section || w <= 0 || h <= 0 || section->Width <= 0 || section->Height <= 0) {
        return;
    }
    const i32 W = section->EffectiveWidth(), H = section->EffectiveHeight();
    if (W <= 0 || H <= 0) {
        return;
    }
    const bool turned = (section->Flags & 1) != 0;
    const Tiles rows = VisibleTiles(y, h, H, false), cols = VisibleTiles(x, w, W, true);
    // Pieces in the last row and column are cut to fit: an area of 70 x 40 with 32 x 32 pieces
    // ends in a column 6 wide and a row 8 high.
    for (i64 py = rows.first; py < rows.end; py += H) {
        const i32 rowHeight = i32(std::min<i64>(h - py, H));
        for (i64 px = cols.first; px < cols.end; px += W) {
            const i32 pieceWidth = i32(std::min<i64>(w - px, W));
            XTextureSection piece = *section;
            piece.Width = turned ? rowHeight : pieceWidth;
            piece.Height = turned ? pieceWidth : rowHeight;
            renderer->RenderSection(ClampI32(x + px), ClampI32(y + py), &piece, colour, -1, -1, -1, 0);
        }
    }
}

// area is relative to (x, y). Tiles are cut at its right and bottom edges and drawn at their own
// size, so the image keeps its scale whatever the size of the area.
void GUIComponentDisplayer::FillTiled(i32 x, i32 y, const tRect& area, XTextureSection section, u32 colour)
{
    if (!renderer || section.Width <= 0 || section.Height <= 0) {
        // A size of 0 would divide by zero in VisibleTiles, and the loops would never advance.
        return;
    }
    const i64 left = i64(x) + area.left, top = i64(y) + area.top;
    const Tiles rows = VisibleTiles(top, area.Height(), section.Height, false);
    const Tiles cols = VisibleTiles(left, area.Width(), section.Width, true);
    for (i64 row = rows.first; row < rows.end; row += section.Height) {
        for (i64 col = cols.first; col < cols.end; col += section.Width) {
            XTextureSection tile = section;
            tile.Width = i32(std::min<i64>(section.Width, area.Width() - col));
            tile.Height = i32(std::min<i64>(section.Height, area.Height() - row));
            renderer->RenderSection(ClampI32(left + col), ClampI32(top + row), &tile, colour, -1, -1, -1, 0);
        }
    }
}

// ---- text ----

i32 GUIComponentDisplayer::LineHeight(XFont* font) { return font ? font->TextHeight(nullptr) : 0; }
i32 GUIComponentDisplayer::TextWidth(XFont* font, const Kelb::String& text) { return font ? font->StringLength(text) : 0; }
i32 GUIComponentDisplayer::TextHeight(XFont* font, const Kelb::String& text) { return font ? font->StringHeight(text) : 0; }
i32 GUIComponentDisplayer::LetterSpacing(XFont* font) { return font ? font->LetterSpacing() : 0; }

// Scales the glyphs as well as the position, with one factor per axis. It does not check renderer,
// so the caller must, as DrawText does.
void GUIComponentDisplayer::DrawString(XFont* font, i32 px, i32 py, const Kelb::String& text, u32 colour)
{
    const tPoint p = VirtualToWindow(tPoint(px, py));
    if (IsScaling()) {
        const f32 sx = f32(windowSize.x) / f32(virtualSize.x);
        const f32 sy = f32(windowSize.y) / f32(virtualSize.y);
        renderer->RenderTextScaled(font, p.x, p.y, text, sx, sy, colour, 0, 0, 0, 0);
    } else {
        renderer->RenderString(font, p.x, p.y, text, colour, 0);
    }
}

// flags is a set of bits: 0x10 splits the text into lines, 0x20 with it also wraps them, 0x40 adds
// a shadow, 0x2 aligns right, 0x8 aligns to the bottom, and 0x3 and 0xC centre. Positions are
// worked out in virtual units inside the layout rectangle, and (x, y) is added on top.
void GUIComponentDisplayer::DrawText(XFont* font, i32 x, i32 y, const Kelb::String& text, u32 flags, u32 colour,
                                     const tRect* rect)
{
    if (!renderer || !font) {
        return;
    }
    tRect layout;
    if (rect) {
        layout = *rect;
    } else if (currentComponent) {
        layout = tRect(0, 0, currentComponent->ClientWidth(), currentComponent->ClientHeight());
    } else {
        // Outside a component's drawing: the displayer's own client area.
        GetClientRect(&layout);
    }
    renderer->SetBlendMode(6);
    auto draw = [&](i64 px, i64 py, const Kelb::String& s) {
        // The shadow goes first, one virtual unit right and down, so that the text covers it.
        if (flags & 0x40) {
            DrawString(font, ClampI32(px + 1), ClampI32(py + 1), s, 0xFF000000u);
        }
        DrawString(font, ClampI32(px), ClampI32(py), s, colour);
    };
    if (flags & 0x10) {
        std::vector<Kelb::String> lines;
        tRect block = layout;
        if (flags & 0x20) {
            WrapLines(font, text, &block, &lines, false);
        } else {
            SplitLines(font, text, &block, &lines, false);
        }
        const i64 total = 20 * i64(lines.size());
        i64 top = layout.top;
        if ((flags & 0xC) == 0xC) {
            top += (i64(layout.bottom) - total - layout.top) / 2;
        } else if (flags & 0x8) {
            top = layout.bottom - total;
        }
        // Lines advance in virtual units; DrawString converts once.
        const i32 advance = LineHeight(font);
        for (const Kelb::String& line : lines) {
            const i32 w = font->StringLength(line);
            i64 lx = layout.left;
            if ((flags & 0x3) == 0x3) {
                lx += (i64(layout.right) - w - layout.left) / 2;
            } else if (flags & 0x2) {
                lx = i64(layout.right) - w;
            }
            draw(x + lx, y + top, line);
            top += advance;
        }
        return;
    }
    const tPoint o = TextOrigin(font, text, flags, layout);
    draw(i64(x) + o.x, i64(y) + o.y, text);
}

void GUIComponentDisplayer::DrawTextAt(XFont* font, const Kelb::String& text, const tRect* rect, u32 flags, u32 colour)
{
    DrawText(font, 0, 0, text, flags, colour, rect);
}

// The scale comes from the caller, not from the window size. Text with bit 0x10 is always wrapped
// here, against the unscaled layout.
void GUIComponentDisplayer::DrawTextScaled(XFont* font, i32 x, i32 y, const Kelb::String& text, u32 flags, u32 colour,
                                           const tRect* rect, f32 scale)
{
    if (!renderer || !font) {
        return;
    }
    tRect layout;
    if (rect) {
        layout = *rect;
    } else {
        GetClientRect(&layout);
    }
    renderer->SetBlendMode(6);
    if (flags & 0x10) {
        std::vector<Kelb::String> lines;
        tRect block = layout;
        WrapLines(font, text, &block, &lines, false);
        const i64 total = 20 * i64(lines.size());
        i64 top = layout.top;
        if ((flags & 0xC) == 0xC) {
            top += Whole(f32((i64(layout.bottom) - total - layout.top) / 2) * scale);
        } else if (flags & 0x8) {
            top = Whole(f32(layout.bottom) - f32(total) * scale);
        }
        for (const Kelb::String& line : lines) {
            const i32 w = font->StringLength(line);
            i64 lx = layout.left;
            if ((flags & 0x3) == 0x3) {
                lx += Whole(f32((i64(layout.right) - w - layout.left) / 2) * scale);
            } else if (flags & 0x2) {
                lx = Whole(f32(layout.right) - f32(w) * scale);
            }
            renderer->RenderTextScaled(font, ClampI32(x + lx), ClampI32(y + top), line, scale, scale, colour, 0, 0,
                                       0, 0);
            top += Whole(f32(LineHeight(font)) * scale);
        }
        return;
    }
    const tPoint o = TextOrigin(font, text, flags, layout);
    renderer->RenderTextScaled(font, ClampI32(i64(x) + o.x), ClampI32(i64(y) + o.y), text, scale, scale, colour, 0,
                               0, 0, 0);
}

// ---- frames ----

void GUIComponentDisplayer::Draw3DEdge(bool raised, const tRect& r)
{
    const i64 L = r.left, T = r.top, R = r.right, B = r.bottom;
    struct Piece {
        i64 x, y, w, h;
        u32 raisedColour, sunkenColour;
    };
    // Two nested rings of lines one unit thick; the last two numbers are the colour slots for
    // raised and sunken. Order counts: the inner right and bottom lines run into the outer ring,
    // and the outer ones drawn last cover the overlap. For (0, 0, 100, 20) the inner bottom line
    // spans x = 2 to 99, and the outer right line at x = 99 covers its end.
    const Piece pieces[] = {
        {L, T, (R - L) - 1, 1, 22, 21},         {L, T, 1, (B - T) - 1, 22, 21},
        {L + 1, T + 1, (R - L) - 2, 1, 20, 16}, {L + 1, T + 1, 1, (B - T) - 2, 20, 16},
        {R - 2, T + 2, 1, (B - T) - 2, 16, 22}, {L + 2, B - 2, (R - L) - 2, 1, 16, 22},
        {R - 1, T + 1, 1, (B - T) - 1, 21, 20}, {L + 1, B - 1, (R - L) - 1, 1, 21, 20},
    };
    for (const Piece& p : pieces) {
        FillRect(ClampI32(p.x), ClampI32(p.y), ClampI32(p.w), ClampI32(p.h),
                 GetColor(raised ? p.raisedColour : p.sunkenColour), 0, 0, 0);
    }
}

void GUIComponentDisplayer::DrawThin(const tRect& r)
{
    const u32 c = GetColor(21);
    // The sides leave out the top and bottom rows, so a translucent colour is not laid twice on
    // the corners. A height of 20 gives sides of 18.
    const i32 inner = ClampI32(i64(r.bottom) - r.top - 2);
    FillRect(r.left, r.top, r.Width(), 1, c, 0, 0, 0);
    FillRect(r.left, ClampI32(i64(r.top) + 1), 1, inner, c, 0, 0, 0);
    FillRect(ClampI32(i64(r.right) - 1), ClampI32(i64(r.top) + 1), 1, inner, c, 0, 0, 0);
    FillRect(r.left, ClampI32(i64(r.bottom) - 1), r.Width(), 1, c, 0, 0, 0);
}

void GUIComponentDisplayer::DrawFrame(u32 edge, const tRect& rect, const std::vector<tSectionEntry>& sections)
{
    if (!renderer) {
        return;
    }
    renderer->SetBlendMode(6);
    // When several bits are set, raised wins over sunken, and both win over the thin line.
    const bool raised = (edge & 0x4) != 0;
    const bool sunken = !raised && (edge & 0x1);
    if (!raised && !sunken) {
        if (edge & 0x2) {
            DrawThin(rect);
        }
        return;
    }
    // An index past the end of the list acts like an empty section. none is static so that the
    // returned pointer outlives the call.
    auto S = [&](u32 k) -> const XTextureSection* {
        static const XTextureSection none{};
        return k < sections.size() ? &sections[k].section : &none;
    };
    auto W = [&](u32 k) { return S(k)->EffectiveWidth(); };
    auto H = [&](u32 k) { return S(k)->EffectiveHeight(); };
    const u32 base = raised ? 0 : 8;
    // The top-left corner decides for the whole set: if it has no width, the frame is drawn as
    // lines and the other images are not used.
    if (W(base) == 0) {
        Draw3DEdge(raised, rect);
        return;
    }
    const u32 c = GetColor(30);
    // Edges in 64 bits; each place and length is cut to the 32-bit range where it is drawn.
    const i64 L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    auto at = [&](i64 x, i64 y, const XTextureSection* s, i64 w, i64 h) {
        DrawSection(ClampI32(x), ClampI32(y), s, c, w == -1 ? -1 : ClampI32(w), h == -1 ? -1 : ClampI32(h), -1);
    };
    if (raised) {
        const bool tiled = (edge & 0x20) != 0;
        at(L, T, S(0), -1, -1);
        // The edge fills what the corners leave: 100 wide with corners of 8 gives 84, starting at
        // 8.
        const i64 topWidth = (R - L) - W(2) - W(0);
        if (tiled) {
            DrawSectionTiledH(ClampI32(L + W(0)), ClampI32(T), ClampI32(topWidth), S(1), c);
        } else {
            at(L + S(0)->Width, T, S(1), topWidth, -1);
        }
        at(R - W(2), T, S(2), -1, -1);
        const i64 sideHeight = (B - T) - 2 * i64(H(1));
        if (tiled) {
            DrawSectionTiledV(ClampI32(L), ClampI32(T + H(0)), ClampI32(sideHeight), S(3), c);
            DrawSectionTiledV(ClampI32(R - W(4)), ClampI32(T + H(0)), ClampI32(sideHeight), S(4), c);
        } else {
            at(L, T + H(0), S(3), -1, sideHeight);
            at(R - W(4), T + H(0), S(4), -1, sideHeight);
        }
        at(L, B - S(5)->Height, S(5), -1, -1);
        if (tiled) {
            DrawSectionTiledH(ClampI32(L + W(0)), ClampI32(B - H(6)), ClampI32((R - L) - W(2) - W(0)), S(6), c);
        } else {
            at(L + W(0), B - H(6), S(6), (R - L) - W(5) - W(7), -1);
        }
        at(R - W(7), B - H(7), S(7), -1, -1);
        return;
    }
    // The sunken set has the order of the raised one, moved up by 8. Bit 0x20 is not read here, so
    // each edge is drawn as one piece.
    at(L, T, S(8), -1, -1);
    at(L + W(8), T, S(9), (R - L) - W(10) - W(8), -1);
    at(R - W(10), T, S(10), -1, -1);
    at(L, T + H(8), S(11), -1, (B - T) - 2 * i64(H(9)));
    at(R - W(12), T + H(8), S(12), -1, (B - T) - 2 * i64(H(9)));
    at(L, B - H(13), S(13), -1, -1);
    at(L + W(8), B - H(14), S(14), (R - L) - W(13) - W(15), -1);
    at(R - W(15), B - H(15), S(15), -1, -1);
}

// Follows the same priority as DrawFrame but draws lines only, even when skin sections exist.
void GUIComponentDisplayer::DrawEdge(u32 edge, const tRect& rect)
{
    if (!renderer) {
        return;
    }
    renderer->SetBlendMode(6);
    if (edge & 0x4) {
        Draw3DEdge(true, rect);
    } else if (edge & 0x1) {
        Draw3DEdge(false, rect);
    } else if (edge & 0x2) {
        DrawThin(rect);
    }
}

// Edge bit 0x100 switches the focus rectangle off for a component.
void GUIComponentDisplayer::DrawFocusRect(GUIComponent* component, const tRect& rect)
{
    if (!renderer || !component || (component->GetEdge() & 0x100)) {
        return;
    }
    DrawFocusRect(rect, component->GetColor(1));
}

// Converts the rectangle once and draws straight on the renderer, so the lines stay one window
// unit thick at any scale; FillRect would scale the thickness too.
void GUIComponentDisplayer::DrawFocusRect(const tRect& rect, u32 c)
{
    if (!renderer) {
        return;
    }
    const tRect r = VirtualToWindow(rect);
    renderer->SetTexture(0, nullptr);
    const i32 l = r.left, t = r.top, w = r.Width(), h = r.Height();
    renderer->RenderRect(l, t, 1, h, c, 0, 0, 0, 0);
    renderer->RenderRect(l, t, w, 1, c, 0, 0, 0, 0);
    renderer->RenderRect(ClampI32(i64(r.right) - 1), t, 1, h, c, 0, 0, 0, 0);
    renderer->RenderRect(l, ClampI32(i64(r.bottom) - 1), w, 1, c, 0, 0, 0, 0);
}

// ---- background and whole-tree drawing ----

void GUIComponentDisplayer::DisplayBackground()
{
    if (!renderer || children.empty()) {
        return;
    }
    // Only the first child can supply the background. It must both carry the class name and be a
    // GUIScreen, otherwise nothing is drawn.
    Component* first = children.front();
    if (first->className != Kelb::String("Screen")) {
        return;
    }
    auto* screen = dynamic_cast<GUIScreen*>(first);
    if (!screen || screen->ImageName().Length() == 0) {
        return;
    }
    renderer->SetBlendMode(1);
    ShowBackgroundImage(this, background, screen->ImageName(), "GUIComponentDisplayer::DisplayBackground");
}

void GUIComponentDisplayer::BeginDisplay()
{
    if (!renderer) {
        return;
    }
    renderer->SetState(0, 1, 0);
    renderer->SetBlendMode(1);
    // Earlier drawing may have left a smaller clip or clipEmpty set, so the clip is reset before
    // DisplayAll walks the tree.
    SetClipRect(0, 0, virtualSize.x, virtualSize.y);
    DisplayAll();
}
