// A caption shown as text, optionally scaled, that reports double clicks.
#pragma once
#include "gui/GUIComponent.h"

// Output event of the label: a double click.
inline constexpr u32 kOutLabelDoubleClick = 0x8100;
inline constexpr u32 kLabelScaled = 0x1;

template <class Base>
class AbstractLabel : public Base {
public:
    AbstractLabel(i32 x, i32 y, i32 width, i32 height, const Kelb::String& caption, u32 textAlignment, u32 id);

    using Base::ProcessEvent;
    bool ProcessEvent(const GUI::ComponentEvent& event) override;

    void SetTextInset(const tRect& inset) { textInset = inset; }
    tRect GetTextInset() const { return textInset; }
    void SetTextScale(f32 scale) { textScale = scale; }
    f32 GetTextScale() const { return textScale; }

protected:
    tRect textInset;
    f32 textScale = 1.0f;
    u8 released = 0;
    u64 lastPressTime = 0;
    // No press has been seen yet, so the next one cannot end a double click.
    u8 noPressYet = 1;
};

class GUILabel : public AbstractLabel<GUIComponent> {
public:
    GUILabel(i32 x = 0, i32 y = 0, i32 width = 0, i32 height = 0, const Kelb::String& caption = Kelb::String(),
             u32 id = 0);
    GUILabel(i32 x, i32 y, i32 width, i32 height, u32 textAlignment, const Kelb::String& caption, u32 id);

    ICloneAble* Clone() const override;
    void DisplayWidget(GUIComponentDisplayer* displayer) override;
};

extern template class AbstractLabel<GUIComponent>;
