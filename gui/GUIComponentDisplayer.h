// The one concrete displayer: the drawing primitives on the renderer back end, with the
// conversion from the GUI's virtual coordinates to window pixels, and the GUI background.
#pragma once
#include <memory>

#include "backends/XRenderer.h"
#include "gui/AssetAccess.h"
#include "gui/ComponentDisplayerBase.h"

class GUIComponent;

class GUIComponentDisplayer : public GUI::ComponentDisplayerBase {
public:
    // The process's displayer, built on first use; registers the built-in classes.
    static GUIComponentDisplayer* Instance();

    GUIComponentDisplayer();
    ~GUIComponentDisplayer() override;

    void SetRenderer(XRenderer* renderer) { this->renderer = renderer; }
    XRenderer* Renderer() const { return renderer; }
    void SetFrameEventProducer(GUI::FrameEventProducer* producer) { frameProducer = producer; }
    GUI::FrameEventProducer* FrameEventProducer() const { return frameProducer; }

    void SetViewport(const XViewport& viewport);
    XViewport GetViewport();

    void SetClipRect(i32 x, i32 y, i32 w, i32 h) override;
    void SetOffset(i32 x, i32 y) override;
    void GetOffset(tPoint* offset) override;
    void SaveClipAndOffset() override;
    tRect ClipRect() const { return clipRect; }

    void FillRect(i32 x, i32 y, i32 w, i32 h, u32 c1, u32 c2, u32 c3, u32 c4) override;
    void DrawBox(const tPoint& position, const tPoint& size, u32 colour) override;
    void DrawBox(i32 x, i32 y, i32 w, i32 h, u32 colour) override;
    void DrawSection(i32 x, i32 y, const XTextureSection* section, u32 colour, i32 w, i32 h, i32 extra) override;
    void DrawSectionTiledH(i32 x, i32 y, i32 width, const XTextureSection* section, u32 colour) override;
    void DrawSectionTiledV(i32 x, i32 y, i32 height, const XTextureSection* section, u32 colour) override;
    void DrawSectionTiled(i32 x, i32 y, i32 w, i32 h, const XTextureSection* section, u32 colour) override;
    void DrawText(XFont* font, i32 x, i32 y, const Kelb::String& text, u32 flags, u32 colour,
                  const tRect* rect) override;
    void DrawTextAt(XFont* font, const Kelb::String& text, const tRect* rect, u32 flags, u32 colour) override;
    void DrawFrame(u32 edge, const tRect& rect, const std::vector<GUI::tSectionEntry>& sections) override;
    void DrawEdge(u32 edge, const tRect& rect) override;
    void DrawLine(const tPoint& from, const tPoint& to, u32 colour, u32 colour2) override;

    void DrawTextScaled(XFont* font, i32 x, i32 y, const Kelb::String& text, u32 flags, u32 colour,
                        const tRect* rect, f32 scale);
    void DrawFocusRect(GUIComponent* component, const tRect& rect);
    // The dotted-line rectangle in one colour (no component needed).
    void DrawFocusRect(const tRect& rect, u32 colour);
    void FillTiled(i32 x, i32 y, const tRect& area, XTextureSection section, u32 colour);
    void DisplayBackground();
    void BeginDisplay();

    // Font helpers; 0 for a null font.
    static i32 LineHeight(XFont* font);
    static i32 TextWidth(XFont* font, const Kelb::String& text);
    static i32 TextHeight(XFont* font, const Kelb::String& text);
    static i32 LetterSpacing(XFont* font);

private:
    // The steps [first, end) of a tiled run of length pieces from start that meet the viewport.
    struct Tiles {
        i64 first = 0;
        i64 end = 0;
    };
    Tiles VisibleTiles(i64 start, i64 length, i64 step, bool horizontal);

    void DrawString(XFont* font, i32 px, i32 py, const Kelb::String& text, u32 colour);
    void Draw3DEdge(bool raised, const tRect& rect);
    void DrawThin(const tRect& rect);

    XRenderer* renderer = nullptr;
    tRect clipRect;
    std::unique_ptr<GUI::IBackgroundImage> background;
    GUI::FrameEventProducer* frameProducer = nullptr;
};

namespace GUI {
// Registers the toolkit's component classes on the displayer's factory (idempotent).
void RegisterComponentClasses(ComponentDisplayerBase* displayer);
} // namespace GUI
