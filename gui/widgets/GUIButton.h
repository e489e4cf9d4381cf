// The push button: pressed and released by mouse and keyboard, holding the mouse capture
// while held with the mouse, activated on release over it.
#pragma once
#include "gui/GUIComponent.h"

// Output events of the button.
inline constexpr u32 kOutButtonClicked = 0x3000;
inline constexpr u32 kOutButtonPushed = 0x3001;
inline constexpr u32 kOutButtonReleased = 0x3002;

// Button style bits.
inline constexpr u32 kButtonPushed = 0x1;
inline constexpr u32 kButtonEnteredUp = 0x2;
inline constexpr u32 kButtonHeld = 0x4;
inline constexpr u32 kButtonNoFrame = 0x80000000u;

template <class Base>
class AbstractButton : public Base {
public:
    AbstractButton(i32 x, i32 y, i32 width, i32 height, const Kelb::String& caption, u32 id, u32 style);
    AbstractButton(i32 x, i32 y, i32 width, i32 height, u32 id, u32 style);

    using Base::ProcessEvent;
    bool ProcessEvent(const GUI::ComponentEvent& event) override;

    virtual bool IsPushed() { return (this->style & kButtonPushed) != 0; }
    u32 GetValue() const { return value; }

protected:
    // Held with the mouse no more: pops up as on a release outside, without activation.
    void OnCaptureLost() override;
    void Activate();

    u32 value = 0;
};

class GUIButton : public AbstractButton<GUIComponent> {
public:
    GUIButton(i32 x, i32 y, i32 width, i32 height, const Kelb::String& caption, u32 id, u32 style);
    GUIButton(i32 x = 0, i32 y = 0, i32 width = 20, i32 height = 20, u32 id = 0, u32 style = 0);

    ICloneAble* Clone() const override;
    void DisplayWidget(GUIComponentDisplayer* displayer) override;

    tPoint GetPushedOffset() const { return pushedOffset; }
    void SetPushedOffset(const tPoint& p) { pushedOffset = p; }

private:
    void Init();
    tPoint pushedOffset{1, 1};
};

extern template class AbstractButton<GUIComponent>;
