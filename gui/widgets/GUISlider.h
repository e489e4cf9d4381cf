// A track with a thumb: dragged, paged by clicks beside it, moved by the wheel. The value
// runs from 0 to the full length and places the thumb proportionally along the track.
#pragma once
#include <algorithm>
#include <cstdint>

#include "gui/GUIComponent.h"

// Output events of the slider.
inline constexpr u32 kOutSliderDragEnded = 0x4001;
inline constexpr u32 kOutSliderValue = 0x4002;

inline constexpr u32 kSliderHorizontal = 0x80000000u;
inline constexpr u32 kSliderDragging = 0x1;

template <class Base>
class AbstractSlider : public Base {
public:
    AbstractSlider(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id);

    using Base::ProcessEvent;
    bool ProcessEvent(const GUI::ComponentEvent& event) override;
    void ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment) override;
    void WriteXML(Kelb::Strings::XMLElement* element) override;

    virtual void GetThumbRect(tRect* out);
    virtual void SetValue(i32 v);
    virtual void SetThumbPosition(i32 pixels);
    virtual void ScrollBy(i32 delta) { SetValue(ClampI32(i64(value) + delta)); }
    virtual i32 GetValue() { return value; }
    virtual i32 GetThumbLength() { return thumbLength; }
    virtual void SetWheelStep(i32 step) { wheelStep = step; }
    virtual i32 GetWheelStep() { return wheelStep; }
    virtual bool IsProportional() { return true; }
    virtual void SetRange(i32 fullLength, i32 thumbLength);
    virtual i32 GetFullLength() { return fullLength; }

    i32 GetThumbPosition() const { return thumbPosition; }
    i32 GetPageStep() const { return pageStep; }
    void SetPageStep(i32 step) { pageStep = step; }
    bool IsHorizontal() const { return (this->style & kSliderHorizontal) != 0; }
    // Track length minus thumb length.
    i32 Travel() const;

protected:
    // A drag that lost the capture ends as on a release.
    void OnCaptureLost() override;

    i32 thumbLength = 0;
    i32 fullLength = 0;
    i32 thumbPosition = 0;
    i32 value = 0;
    i32 dragOffset = 0;
    i32 wheelStep = 3;
    i32 pageStep = 1;
};

class GUISlider : public AbstractSlider<GUIComponent> {
public:
    GUISlider(i32 x = 0, i32 y = 0, i32 width = 20, i32 height = 20, u32 style = 0, u32 id = 0);

    ICloneAble* Clone() const override;
    using AbstractSlider<GUIComponent>::ProcessEvent;
    bool ProcessEvent(const GUI::ComponentEvent& event) override;
    bool IsProportional() override;
    void DisplayWidget(GUIComponentDisplayer* displayer) override;
};

extern template class AbstractSlider<GUIComponent>;
