// A horizontal or vertical bar: an arrow button at each end and a slider between them,
// mapping the slider's value onto a range from a minimum to a maximum.
#pragma once
#include "gui/widgets/GUIButton.h"
#include "gui/widgets/GUISlider.h"

// Output event of the scroll bar: the position changed (param1 = the new position).
inline constexpr u32 kOutScrollPosition = 0x6000;
inline constexpr u32 kScrollHorizontal = 0x80000000u;

// IDs of the bar's parts.
inline constexpr u32 kScrollUpButtonID = u32(-16);
inline constexpr u32 kScrollSliderID = u32(-15);
inline constexpr u32 kScrollDownButtonID = u32(-14);

template <class Base, class Button, class Slider>
class AbstractScrollbar : public Base {
public:
    AbstractScrollbar(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id);
    // The copy makes parts of its own.
    AbstractScrollbar(const AbstractScrollbar& other);

    using Base::ProcessEvent;
    bool ProcessEvent(const GUI::ComponentEvent& event) override;
    // Output events of the parts.
    bool ProcessEvent(const GUI::OutputEvent& event) override;
    void SetSize(i32 width, i32 height) override;
    void ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment) override;
    void WriteXML(Kelb::Strings::XMLElement* element) override;

    virtual void SetRange(i32 minimum, i32 maximum, i32 visibleArea);
    virtual void SetScrollPosition(i32 position);
    virtual i32 GetScrollPosition();
    virtual void SetWheelStep(i32 step) { wheelStep = step; }
    virtual i32 GetWheelStep() { return wheelStep; }
    virtual void ScrollBy(i32 delta) { SetScrollPosition(ClampI32(i64(GetScrollPosition()) + delta)); }
    virtual void SetVisibleArea(i32 visible);
    virtual i32 GetVisibleArea() { return visibleArea; }

    i32 GetMinimum() const { return minimum; }
    i32 GetMaximum() const { return maximum; }
    bool IsHorizontal() const { return (this->style & kScrollHorizontal) != 0; }
    bool IsReversed() const { return maximum < minimum; }
    Button* GetUpButton() const { return upButton; }
    Button* GetDownButton() const { return downButton; }
    Slider* GetSlider() const { return slider; }

protected:
    void MakeParts();
    void LayoutParts();
    // The one mapping of range and visible area onto the slider (full length and thumb).
    void ApplyRangeToSlider();
    i32 Track() const;
    // Moves the slider by delta steps; nothing without it.
    void ScrollSlider(i32 delta);

    // Null once a part is gone (removed or taken out): the bar goes on without it.
    GUI::PartRef<Button> upButton;
    GUI::PartRef<Button> downButton;
    GUI::PartRef<Slider> slider;
    i32 minimum = 0;
    i32 maximum = 100;
    i32 wheelStep = 3;
    i32 visibleArea = 0;
};

class GUIScrollBar : public AbstractScrollbar<GUIComponent, GUIButton, GUISlider> {
public:
    GUIScrollBar(i32 x = 0, i32 y = 0, i32 width = 20, i32 height = 20, u32 style = 0, u32 id = 0);

    ICloneAble* Clone() const override;
    using AbstractScrollbar<GUIComponent, GUIButton, GUISlider>::ProcessEvent;
    bool ProcessEvent(const GUI::ComponentEvent& event) override;
    void DisplayWidget(GUIComponentDisplayer*) override {}

    // Gives the bar's arrow sections to its buttons.
    void ApplyArrowSkin();
};

extern template class AbstractScrollbar<GUIComponent, GUIButton, GUISlider>;
