// The text-entry widget: one or many lines with a blinking caret, selection by keyboard and
// mouse, copy, cut and paste, character filters, a per-line limit, word wrap and, with many
// lines, two scroll bars.
#pragma once
#include <vector>

#include "gui/widgets/GUIScrollBar.h"

// Output events of the edit.
inline constexpr u32 kOutEditChanged = 0x5000;
inline constexpr u32 kOutEditEnter = 0x5001;

// Edit style bits.
inline constexpr u32 kEditDecimal = 0x1;
inline constexpr u32 kEditInteger = 0x2;
inline constexpr u32 kEditUpperCase = 0x4;
inline constexpr u32 kEditLowerCase = 0x8;
inline constexpr u32 kEditNoMinus = 0x10;
inline constexpr u32 kEditEnterEvent = 0x100;
inline constexpr u32 kEditMultiLine = 0x200;
inline constexpr u32 kEditReadOnly = 0x400;
inline constexpr u32 kEditWordWrap = 0x800;
inline constexpr u32 kEditAutoScroll = 0x1000;

template <class Base, class ScrollBar, class Slider, class Button>
class AbstractEdit : public Base {
public:
    AbstractEdit(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id);
    // The copy makes scroll bars of its own.
    AbstractEdit(const AbstractEdit& other);

    using Base::ProcessEvent;
    bool ProcessEvent(const GUI::ComponentEvent& event) override;
    // Output events of the scroll bars.
    bool ProcessEvent(const GUI::OutputEvent& event) override;
    Kelb::String GetCaption() const override;
    u32 SetStyle(u32 set, u32 clear) override;
    void Update(f32 elapsed) override;
    void SetCaption(const Kelb::String& text) override;
    void SetCaption(const char* text) override;
    void ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment) override;

    virtual void SetMaxCharacters(i32 limit) { maxCharacters = limit; }
    virtual bool GetCaretRect(tRect* out);
    virtual void UpdateCaret(bool keepScroll);
    virtual Kelb::String GetSelectedText();
    virtual bool HasSelection();
    virtual void SetSelection(const tPoint* start, const tPoint* end);

    void InsertText(const tPoint& position, const Kelb::String& text);
    void ReplaceSelection(const Kelb::String& text);
    static Kelb::String FilterAllowed(const Kelb::String& text, const Kelb::String& allowed);
    void UpdateScrollBars();
    void EnsureCursorLineVisible();
    // Ordered ends of the selection (start first); false without one.
    bool GetSelection(tPoint* start, tPoint* end);

    const std::vector<Kelb::String>& Lines() const { return lines; }
    tPoint GetCursor() const { return tPoint(i32(cursorColumn), i32(cursorLine)); }
    tPoint GetAnchor() const { return tPoint(anchorColumn, anchorLine); }
    i32 GetCaretX() const { return caretX; }
    u32 GetFirstVisibleColumn() const { return firstVisibleColumn; }
    u32 GetFirstVisibleLine() const { return firstVisibleLine; }
    u32 GetVisibleLines() const { return visibleLines; }
    i32 GetMaxCharacters() const { return maxCharacters; }
    const Kelb::String& GetAllowedCharacters() const { return allowedCharacters; }
    void SetAllowedCharacters(const Kelb::String& allowed) { allowedCharacters = allowed; }
    ScrollBar* GetVerticalBar() const { return verticalBar; }
    ScrollBar* GetHorizontalBar() const { return horizontalBar; }

protected:
    // A mouse selection that lost the capture ends as on a release.
    void OnCaptureLost() override;
    bool ProcessKey(const GUI::ComponentEvent& event);
    bool ProcessCharacter(const GUI::ComponentEvent& event);
    void HitPosition(const GUI::ComponentEvent& event);
    // The selection step of the movement keys; false when the key does nothing more.
    bool ExtendSelection(bool extend);
    void ClearAnchor() { anchorColumn = anchorLine = -1; }
    // Cuts the cursor and the anchor back into the text.
    void KeepInsideText();
    // An anchor on the cursor marks no selection; keys and typing forget it, so that the
    // text they change or the cursor they move never leaves it behind as a stale end.
    void DropIdleAnchor();
    bool HasAnchor() const { return anchorColumn != -1 && anchorLine != -1; }
    void MakeBars(u32 verticalID, u32 horizontalID);
    void ForgetBars();
    Kelb::String& CurrentLine() { return lines[cursorLine]; }

    u8 mouseSelecting = 0;
    Kelb::String allowedCharacters;
    i32 caretX = 0;
    i32 anchorColumn = -1;
    i32 anchorLine = -1;
    i32 maxCharacters = -1;
    u32 firstVisibleColumn = 0;
    u32 firstVisibleLine = 0;
    u32 cursorColumn = 0;
    u32 cursorLine = 0;
    u32 visibleLines = 1;
    f32 blinkPhase = 0.0f;
    // Null when the edit has no such bar, or once it is gone (removed or taken out).
    GUI::PartRef<ScrollBar> horizontalBar;
    GUI::PartRef<ScrollBar> verticalBar;
    std::vector<Kelb::String> lines;
};

class GUIEdit : public AbstractEdit<GUIComponent, GUIScrollBar, GUISlider, GUIButton> {
public:
    GUIEdit(i32 x = 0, i32 y = 0, i32 width = 0, i32 height = 0, u32 style = 0, u32 id = 0);

    ICloneAble* Clone() const override;
    using AbstractEdit<GUIComponent, GUIScrollBar, GUISlider, GUIButton>::ProcessEvent;
    bool ProcessEvent(const GUI::ComponentEvent& event) override;
    void DisplayWidget(GUIComponentDisplayer* displayer) override;
};

extern template class AbstractEdit<GUIComponent, GUIScrollBar, GUISlider, GUIButton>;
