#include "gui/GUIComponentDisplayer.h"

#include <algorithm>

#include "foundation/DebugLog.h"
#include "gui/GUIComponent.h"
#include "gui/GUIScreen.h"
#include "gui/widgets/WidgetSupport.h"

using namespace GUI;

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

void GUIComponentDisplayer::SetClipRect(i32 x, i32 y, i32 w, i32 h)
{
    if (!renderer) {
        return;
    }
    clipRect = tRect(x, y, x + w, y + h);
    XViewport v;
    renderer->GetViewport(&v);
    VirtualToWindow(x, y, w, h);
    const i32 width = renderer->Width(), height = renderer->Height();
    if (x < 0) {
        w += x;
        x = 0;
    }
    if (y < 0) {
        h += y;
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
    if (x + w > width) {
        w = width - x;
    }
    if (y + h >= height) {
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

void GUIComponentDisplayer::GetOffset(tPoint* offset)
{
    if (renderer && offset) {
        renderer->GetOffset(offset);
    }
}

void GUIComponentDisplayer::SaveClipAndOffset()
{
    tPoint o;
    GetOffset(&o);
    o = WindowToVirtual(o);
    PushClipRect(clipRect.left, clipRect.top, clipRect.Width(), clipRect.Height(), o.x, o.y);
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
    const tPoint p1 = VirtualToWindow(tPoint(position.x + size.x, position.y + size.y));
    const tPoint extent(p1.x - p0.x, p1.y - p0.y);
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
    const tPoint p1 = VirtualToWindow(tPoint(x + (w == -1 ? section->Width : w), y + (h == -1 ? section->Height : h)));
    renderer->RenderSection(p0.x, p0.y, section, colour, p1.x - p0.x, p1.y - p0.y, extra, 0);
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
    while (width > 0) {
        if (width < W) {
            XTextureSection piece = *section;
            (piece.Flags & 1 ? piece.Height : piece.Width) = width;
            renderer->RenderSection(x, y, &piece, colour, -1, -1, -1, 0);
            break;
        }
        renderer->RenderSection(x, y, section, colour, -1, -1, -1, 0);
        x += W;
        width -= W;
    }
}

void GUIComponentDisplayer::DrawSectionTiledV(i32 x, i32 y, i32 height, const XTextureSection* section, u32 colour)
{
    if (!renderer || !section) {
        return;
    }
    const i32 H = section->EffectiveHeight();
    if (H <= 0) {
        return;
    }
    while (height > 0) {
        if (height < H) {
            XTextureSection piece = *section;
            (piece.Flags & 1 ? piece.Width : piece.Height) = height;
            renderer->RenderSection(x, y, &piece, colour, -1, -1, -1, 0);
            break;
        }
        renderer->RenderSection(x, y, section, colour, -1, -1, -1, 0);
        y += H;
        height -= H;
    }
}

void GUIComponentDisplayer::DrawSectionTiled(i32 x, i32 y, i32 w, i32 h, const XTextureSection* section, u32 colour)
{
    if (!renderer || !section || w <= 0 || h <= 0 || section->Width <= 0 || section->Height <= 0) {
        return;
    }
    const i32 W = section->EffectiveWidth(), H = section->EffectiveHeight();
    const bool turned = (section->Flags & 1) != 0;
    for (i32 py = 0; py < h; py += H) {
        const i32 rowHeight = std::min(h - py, H);
        for (i32 px = 0; px < w; px += W) {
            const i32 pieceWidth = std::min(w - px, W);
            XTextureSection piece = *section;
            piece.Width = turned ? rowHeight : pieceWidth;
            piece.Height = turned ? pieceWidth : rowHeight;
            renderer->RenderSection(x + px, y + py, &piece, colour, -1, -1, -1, 0);
        }
    }
}

void GUIComponentDisplayer::FillTiled(i32 x, i32 y, const tRect& area, XTextureSection section, u32 colour)
{
    if (!renderer || section.Width <= 0 || section.Height <= 0) {
        return;
    }
    for (i32 row = 0; row < area.Height(); row += section.Height) {
        for (i32 col = 0; col < area.Width(); col += section.Width) {
            XTextureSection tile = section;
            tile.Width = std::min(section.Width, area.Width() - col);
            tile.Height = std::min(section.Height, area.Height() - row);
            renderer->RenderSection(x + area.left + col, y + area.top + row, &tile, colour, -1, -1, -1, 0);
        }
    }
}

// ---- text ----

i32 GUIComponentDisplayer::LineHeight(XFont* font) { return font ? font->TextHeight(nullptr) : 0; }
i32 GUIComponentDisplayer::TextWidth(XFont* font, const Kelb::String& text) { return font ? font->StringLength(text) : 0; }
i32 GUIComponentDisplayer::TextHeight(XFont* font, const Kelb::String& text) { return font ? font->StringHeight(text) : 0; }
i32 GUIComponentDisplayer::LetterSpacing(XFont* font) { return font ? font->LetterSpacing() : 0; }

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
    auto draw = [&](i32 px, i32 py, const Kelb::String& s) {
        if (flags & 0x40) {
            DrawString(font, px + 1, py + 1, s, 0xFF000000u);
        }
        DrawString(font, px, py, s, colour);
    };
    if (flags & 0x10) {
        std::vector<Kelb::String> lines;
        tRect block = layout;
        if (flags & 0x20) {
            WrapLines(font, text, &block, &lines, false);
        } else {
            SplitLines(font, text, &block, &lines, false);
        }
        const i32 total = 20 * i32(lines.size());
        i32 top = layout.top;
        if ((flags & 0xC) == 0xC) {
            top += (layout.bottom - total - layout.top) / 2;
        } else if (flags & 0x8) {
            top = layout.bottom - total;
        }
        // Lines advance in virtual units; DrawString converts once.
        const i32 advance = LineHeight(font);
        for (const Kelb::String& line : lines) {
            const i32 w = font->StringLength(line);
            i32 lx = layout.left;
            if ((flags & 0x3) == 0x3) {
                lx += (layout.right - w - layout.left) / 2;
            } else if (flags & 0x2) {
                lx = layout.right - w;
            }
            draw(x + lx, y + top, line);
            top += advance;
        }
        return;
    }
    const tPoint o = TextOrigin(font, text, flags, layout);
    draw(x + o.x, y + o.y, text);
}

void GUIComponentDisplayer::DrawTextAt(XFont* font, const Kelb::String& text, const tRect* rect, u32 flags, u32 colour)
{
    DrawText(font, 0, 0, text, flags, colour, rect);
}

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
        const i32 total = 20 * i32(lines.size());
        i32 top = layout.top;
        if ((flags & 0xC) == 0xC) {
            top += i32(f32((layout.bottom - total - layout.top) / 2) * scale);
        } else if (flags & 0x8) {
            top = i32(f32(layout.bottom) - f32(total) * scale);
        }
        for (const Kelb::String& line : lines) {
            const i32 w = font->StringLength(line);
            i32 lx = layout.left;
            if ((flags & 0x3) == 0x3) {
                lx += i32(f32((layout.right - w - layout.left) / 2) * scale);
            } else if (flags & 0x2) {
                lx = i32(f32(layout.right) - f32(w) * scale);
            }
            renderer->RenderTextScaled(font, x + lx, y + top, line, scale, scale, colour, 0, 0, 0, 0);
            top += i32(f32(LineHeight(font)) * scale);
        }
        return;
    }
    const tPoint o = TextOrigin(font, text, flags, layout);
    renderer->RenderTextScaled(font, x + o.x, y + o.y, text, scale, scale, colour, 0, 0, 0, 0);
}

// ---- frames ----

void GUIComponentDisplayer::Draw3DEdge(bool raised, const tRect& r)
{
    const i32 L = r.left, T = r.top, R = r.right, B = r.bottom;
    struct Piece {
        i32 x, y, w, h;
        u32 raisedColour, sunkenColour;
    };
    const Piece pieces[] = {
        {L, T, (R - L) - 1, 1, 22, 21},         {L, T, 1, (B - T) - 1, 22, 21},
        {L + 1, T + 1, (R - L) - 2, 1, 20, 16}, {L + 1, T + 1, 1, (B - T) - 2, 20, 16},
        {R - 2, T + 2, 1, (B - T) - 2, 16, 22}, {L + 2, B - 2, (R - L) - 2, 1, 16, 22},
        {R - 1, T + 1, 1, (B - T) - 1, 21, 20}, {L + 1, B - 1, (R - L) - 1, 1, 21, 20},
    };
    for (const Piece& p : pieces) {
        FillRect(p.x, p.y, p.w, p.h, GetColor(raised ? p.raisedColour : p.sunkenColour), 0, 0, 0);
    }
}

void GUIComponentDisplayer::DrawThin(const tRect& r)
{
    const u32 c = GetColor(21);
    FillRect(r.left, r.top, r.Width(), 1, c, 0, 0, 0);
    FillRect(r.left, r.top + 1, 1, r.Height() - 2, c, 0, 0, 0);
    FillRect(r.right - 1, r.top + 1, 1, r.Height() - 2, c, 0, 0, 0);
    FillRect(r.left, r.bottom - 1, r.Width(), 1, c, 0, 0, 0);
}

void GUIComponentDisplayer::DrawFrame(u32 edge, const tRect& rect, const std::vector<tSectionEntry>& sections)
{
    if (!renderer) {
        return;
    }
    renderer->SetBlendMode(6);
    const bool raised = (edge & 0x4) != 0;
    const bool sunken = !raised && (edge & 0x1);
    if (!raised && !sunken) {
        if (edge & 0x2) {
            DrawThin(rect);
        }
        return;
    }
    auto S = [&](u32 k) -> const XTextureSection* {
        static const XTextureSection none{};
        return k < sections.size() ? &sections[k].section : &none;
    };
    auto W = [&](u32 k) { return S(k)->EffectiveWidth(); };
    auto H = [&](u32 k) { return S(k)->EffectiveHeight(); };
    const u32 base = raised ? 0 : 8;
    if (W(base) == 0) {
        Draw3DEdge(raised, rect);
        return;
    }
    const u32 c = GetColor(30);
    const i32 L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    if (raised) {
        const bool tiled = (edge & 0x20) != 0;
        DrawSection(L, T, S(0), c, -1, -1, -1);
        const i32 topWidth = (R - L) - W(2) - W(0);
        if (tiled) {
            DrawSectionTiledH(L + W(0), T, topWidth, S(1), c);
        } else {
            DrawSection(L + S(0)->Width, T, S(1), c, topWidth, -1, -1);
        }
        DrawSection(R - W(2), T, S(2), c, -1, -1, -1);
        const i32 sideHeight = (B - T) - 2 * H(1);
        if (tiled) {
            DrawSectionTiledV(L, T + H(0), sideHeight, S(3), c);
            DrawSectionTiledV(R - W(4), T + H(0), sideHeight, S(4), c);
        } else {
            DrawSection(L, T + H(0), S(3), c, -1, sideHeight, -1);
            DrawSection(R - W(4), T + H(0), S(4), c, -1, sideHeight, -1);
        }
        DrawSection(L, B - S(5)->Height, S(5), c, -1, -1, -1);
        if (tiled) {
            DrawSectionTiledH(L + W(0), B - H(6), (R - L) - W(2) - W(0), S(6), c);
        } else {
            DrawSection(L + W(0), B - H(6), S(6), c, (R - L) - W(5) - W(7), -1, -1);
        }
        DrawSection(R - W(7), B - H(7), S(7), c, -1, -1, -1);
        return;
    }
    DrawSection(L, T, S(8), c, -1, -1, -1);
    DrawSection(L + W(8), T, S(9), c, (R - L) - W(10) - W(8), -1, -1);
    DrawSection(R - W(10), T, S(10), c, -1, -1, -1);
    DrawSection(L, T + H(8), S(11), c, -1, (B - T) - 2 * H(9), -1);
    DrawSection(R - W(12), T + H(8), S(12), c, -1, (B - T) - 2 * H(9), -1);
    DrawSection(L, B - H(13), S(13), c, -1, -1, -1);
    DrawSection(L + W(8), B - H(14), S(14), c, (R - L) - W(13) - W(15), -1, -1);
    DrawSection(R - W(15), B - H(15), S(15), c, -1, -1, -1);
}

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

void GUIComponentDisplayer::DrawFocusRect(GUIComponent* component, const tRect& rect)
{
    if (!renderer || !component || (component->GetEdge() & 0x100)) {
        return;
    }
    DrawFocusRect(rect, component->GetColor(1));
}

void GUIComponentDisplayer::DrawFocusRect(const tRect& rect, u32 c)
{
    if (!renderer) {
        return;
    }
    const tRect r = VirtualToWindow(rect);
    renderer->SetTexture(0, nullptr);
    const i32 l = r.left, t = r.top, rr = r.right, b = r.bottom;
    renderer->RenderRect(l, t, 1, b - t, c, 0, 0, 0, 0);
    renderer->RenderRect(l, t, rr - l, 1, c, 0, 0, 0, 0);
    renderer->RenderRect(rr - 1, t, 1, b - t, c, 0, 0, 0, 0);
    renderer->RenderRect(l, b - 1, rr - l, 1, c, 0, 0, 0, 0);
}

// ---- background and whole-tree drawing ----

void GUIComponentDisplayer::DisplayBackground()
{
    if (!renderer || children.empty()) {
        return;
    }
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
    SetClipRect(0, 0, virtualSize.x, virtualSize.y);
    DisplayAll();
}
