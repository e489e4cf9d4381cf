/*
 * Joins two arrow buttons and a slider into one scroll bar. The slider holds the moving state: it
 * keeps an offset from the minimum, and the bar adds the minimum to report a position. Arrow
 * clicks, the wheel and the keys end in the slider, whose value event comes back to the bar as its
 * listener and goes out as kOutScrollPosition. A maximum below the minimum reverses the bar and
 * gives the slider a negative range. After a size change the parts are laid out first and the
 * thumb fitted second, because the thumb length is computed from the track.
 */
#include "gui/widgets/GUIScrollBar.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "foundation/Convert.h"
#include "foundation/Formatter.h"
#include "foundation/XmlElement.h"
#include "gui/widgets/WidgetSupport.h"

using namespace GUI;

template <class Base, class Button, class Slider>
AbstractScrollbar<Base, Button, Slider>::AbstractScrollbar(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id)
    : Base(x, y, width, height, id)
{
    // The style must be stored before MakeParts runs, since IsHorizontal reads the direction from
    // it.
    this->style = style;
    this->className = "Scrollbar";
    this->flags |= kTabStop;
    this->RecalcClientRect();
    MakeParts();
}

template <class Base, class Button, class Slider>
AbstractScrollbar<Base, Button, Slider>::AbstractScrollbar(const AbstractScrollbar& other)
    : Base(other), minimum(other.minimum), maximum(other.maximum), wheelStep(other.wheelStep),
      visibleArea(other.visibleArea)
{
    MakeParts();
    // The range goes in before the value because SetValue clamps to the full length. If the source
    // has lost its slider, the copy keeps the one MakeParts just built, at value 0.
    if (Slider* from = other.slider) {
        slider->SetRange(from->GetFullLength(), from->GetThumbLength());
        slider->SetValue(from->GetValue());
    }
}

template <class Base, class Button, class Slider>
void AbstractScrollbar<Base, Button, Slider>::MakeParts()
{
    const i32 w = this->width, h = this->height;
    // The arrows take at most 20 and shrink with a small bar: a vertical bar of 16 by 200 gets e =
    // 16, which leaves a track of 200 - 32 = 168.
    const i32 e = std::min({20, w, h});
    // Sizes far below 0 are laid out in 64 bits and cut to the 32-bit range.
    Button *up, *down;
    Slider* track;
    if (IsHorizontal()) {
        up = new Button(0, 0, e, h, kScrollUpButtonID, 0);
        down = new Button(ClampI32(i64(w) - e), 0, e, h, kScrollDownButtonID, 0);
        track = new Slider(e, 0, ClampI32(i64(w) - 2 * i64(e)), h, kSliderHorizontal, kScrollSliderID);
    } else {
        up = new Button(0, 0, w, e, kScrollUpButtonID, 0);
        down = new Button(0, ClampI32(i64(h) - e), w, e, kScrollDownButtonID, 0);
        track = new Slider(0, e, w, ClampI32(i64(h) - 2 * i64(e)), 0, kScrollSliderID);
    }
    for (GUIComponent* part : {static_cast<GUIComponent*>(up), static_cast<GUIComponent*>(down),
                               static_cast<GUIComponent*>(track)}) {
        // The constructor builds the parts anew, so they are not saved with the bar. The bar
        // itself is the tab stop and handles the keys.
        part->SetFlags(kNotSaved, kTabStop);
    }
    track->SetEdge(8, 0);
    this->Add(up);
    this->Add(down);
    this->Add(track);
    upButton.Set(this, up);
    downButton.Set(this, down);
    slider.Set(this, track);
    // The listeners close the loop: without them arrow clicks would not reach the slider, and its
    // value events would not become scroll positions.
    up->AddListener(this);
    down->AddListener(this);
    track->AddListener(this);
    // A length of 0 gives the thumb the slider's default of 20 until ApplyRangeToSlider computes a
    // real one.
    track->SetRange(ClampI32(i64(maximum) - minimum), 0);
}

template <class Base, class Button, class Slider>
i32 AbstractScrollbar<Base, Button, Slider>::Track() const
{
    Slider* s = slider;
    if (!s) {
        return 0;
    }
    return IsHorizontal() ? s->GetWidth() : s->GetHeight();
}

// SetRange, SetVisibleArea and SetSize share this: the slider runs over the range itself
// (maximum - minimum), and the thumb shows the visible area's share of range plus area.
template <class Base, class Button, class Slider>
void AbstractScrollbar<Base, Button, Slider>::ApplyRangeToSlider()
{
    Slider* s = slider;
    if (!s) {
        return;
    }
    // Ranges wider than a 32-bit slider can hold are cut to what it holds.
    const i64 range = ClampI32(i64(maximum) - minimum);
    // The sum is 0 when area and range are both 0, or when a negative area cancels the range. That
    // case is split off so the division below cannot hit it.
    const i64 total = visibleArea + std::llabs(range);
    if (total == 0) {
        s->SetRange(0, 0);
    } else if (s->IsProportional()) {
        const i64 track = std::max(Track(), 0);
        // With range 100, area 20 and a track of 160 the thumb is 20 * 160 / 120 = 26. A negative
        // area ends as 0, which the slider turns into its default length.
        const i32 thumb = total > 0 ? i32(std::clamp<i64>(i64(visibleArea) * track / total, 0, track)) : 0;
        s->SetRange(i32(range), thumb);
    } else {
        // A thumb with a fixed size keeps its length, and only the range changes.
        s->SetRange(i32(range), s->GetThumbLength());
    }
}

// A visible area of 0 stands for 20 here. The slider keeps its offset as far as the new range
// allows, so a new minimum shifts the reported position.
template <class Base, class Button, class Slider>
void AbstractScrollbar<Base, Button, Slider>::SetRange(i32 min, i32 max, i32 visible)
{
    minimum = min;
    maximum = max;
    visibleArea = visible != 0 ? visible : 20;
    ApplyRangeToSlider();
}

template <class Base, class Button, class Slider>
void AbstractScrollbar<Base, Button, Slider>::SetVisibleArea(i32 visible)
{
    visibleArea = visible;
    // Here 0 stays 0, unlike in SetRange. With an empty range the thumb fills the track, so the
    // area is only stored for later.
    if (maximum == minimum) {
        return;
    }
    ApplyRangeToSlider();
}

// Repeats the geometry of MakeParts for the parts that still exist. It leaves the thumb length
// alone, so callers refit the thumb afterwards.
template <class Base, class Button, class Slider>
void AbstractScrollbar<Base, Button, Slider>::LayoutParts()
{
    const i32 w = this->width, h = this->height;
    const i32 e = std::min({20, w, h});
    const bool across = IsHorizontal();
    if (Button* up = upButton) {
        up->SetSize(across ? e : w, across ? h : e);
    }
    if (Button* down = downButton) {
        down->SetPosition(across ? ClampI32(i64(w) - e) : 0, across ? 0 : ClampI32(i64(h) - e));
        down->SetSize(across ? e : w, across ? h : e);
    }
    if (Slider* s = slider) {
        s->SetPosition(across ? e : 0, across ? 0 : e);
        s->SetSize(across ? ClampI32(i64(w) - 2 * i64(e)) : w, across ? h : ClampI32(i64(h) - 2 * i64(e)));
    }
}

template <class Base, class Button, class Slider>
void AbstractScrollbar<Base, Button, Slider>::SetSize(i32 width, i32 height)
{
    // The base goes first because LayoutParts reads the new width and height from it.
    Base::SetSize(width, height);
    LayoutParts();
    if (maximum != minimum) {
        ApplyRangeToSlider();
    }
}

template <class Base, class Button, class Slider>
void AbstractScrollbar<Base, Button, Slider>::SetScrollPosition(i32 p)
{
    // std::clamp needs ordered bounds, and a reversed bar has them swapped. For the range 50 to
    // 10, position 30 becomes slider value 30 - 50 = -20, within -40 to 0.
    p = std::clamp(p, std::min(minimum, maximum), std::max(minimum, maximum));
    if (Slider* s = slider) {
        s->SetValue(ClampI32(i64(p) - minimum));
    }
}

template <class Base, class Button, class Slider>
i32 AbstractScrollbar<Base, Button, Slider>::GetScrollPosition()
{
    Slider* s = slider;
    // Without a slider the bar reports its minimum, the same as a slider at 0.
    return s ? ClampI32(i64(s->GetValue()) + minimum) : minimum;
}

template <class Base, class Button, class Slider>
void AbstractScrollbar<Base, Button, Slider>::ScrollSlider(i32 delta)
{
    if (Slider* s = slider) {
        s->ScrollBy(delta);
    }
}

template <class Base, class Button, class Slider>
bool AbstractScrollbar<Base, Button, Slider>::ProcessEvent(const OutputEvent& e)
{
    const DeliveryScope delivery;
    // On a reversed bar the slider value runs from 0 down to a negative length, so the sign flips
    // to keep the down button moving the thumb towards the down end.
    const i32 dir = IsReversed() ? -1 : 1;
    Slider* s = slider;
    if (e.type == kOutButtonClicked && s) {
        if (e.component == upButton) {
            s->ScrollBy(-dir);
        } else if (e.component == downButton) {
            s->ScrollBy(dir);
        }
    } else if (e.type == kOutSliderValue && s && e.component == s) {
        // The position is read from the slider at this moment rather than taken from the event, so
        // it already includes the minimum.
        this->PostEvent(kOutScrollPosition, GetScrollPosition(), 0, 0, 0);
    }
    return false;
}

template <class Base, class Button, class Slider>
bool AbstractScrollbar<Base, Button, Slider>::ProcessEvent(const ComponentEvent& e)
{
    const DeliveryScope delivery;
    // Input to an unusable bar is swallowed here and does not reach the base.
    if (IsInputEvent(e.type) && !this->IsUsable()) {
        return true;
    }
    const i32 dir = IsReversed() ? -1 : 1;
    if (e.type == kMouseWheel) {
        if (minimum != maximum) {
            // A step of 3 and a parameter of 2 move the slider by 6. The product is formed in 64
            // bits and then cut, so large values cannot overflow.
            ScrollSlider(ClampI32(i64(wheelStep) * ClampI32(e.param) * dir));
        }
        return true;
    }
    if (e.type == kKeyDown) {
        const u16 k = e.key;
        // Only the arrow keys along the bar's direction are taken; the other pair falls through to
        // the base.
        if ((IsHorizontal() && Keys::IsLeft(k)) || (!IsHorizontal() && Keys::IsUp(k))) {
            ScrollSlider(-dir);
            return true;
        }
        if ((IsHorizontal() && Keys::IsRight(k)) || (!IsHorizontal() && Keys::IsDown(k))) {
            ScrollSlider(dir);
            return true;
        }
        if (Keys::IsHome(k)) {
            SetScrollPosition(IsReversed() ? maximum : minimum);
            return true;
        }
        if (Keys::IsEnd(k)) {
            SetScrollPosition(IsReversed() ? minimum : maximum);
            return true;
        }
        if (Keys::IsPageUp(k)) {
            // A page is a fixed 10 steps, independent of the visible area and of the slider's own
            // page step.
            ScrollSlider(-10 * dir);
            return true;
        }
        if (Keys::IsPageDown(k)) {
            ScrollSlider(10 * dir);
            return true;
        }
    }
    return Base::ProcessEvent(e);
}

template <class Base, class Button, class Slider>
void AbstractScrollbar<Base, Button, Slider>::ParseXML(const Kelb::Strings::XMLElement* element,
                                                       Kelb::IEnvironment* environment)
{
    Base::ParseXML(element, environment);
    if (!element) {
        return;
    }
    if (IsHorizontal()) {
        // The slider got its direction at construction, so a bar that is horizontal after parsing
        // must pass it on before the thumb is placed.
        if (Slider* s = slider) {
            s->SetStyle(kSliderHorizontal, 0);
        }
    }
    LayoutParts();
    // The 0 resets the visible area to 20, so the optional attribute has to be applied after this
    // call.
    SetRange(Kelb::Convert::ToI32(element->Attribute("Min")), Kelb::Convert::ToI32(element->Attribute("Max")), 0);
    if (element->HasAttribute("VisibleArea")) {
        SetVisibleArea(Kelb::Convert::ToI32(element->Attribute("VisibleArea")));
    }
}

template <class Base, class Button, class Slider>
void AbstractScrollbar<Base, Button, Slider>::WriteXML(Kelb::Strings::XMLElement* element)
{
    Base::WriteXML(element);
    if (!element) {
        return;
    }
    // These names match those ParseXML reads. The current position is not among them.
    element->SetAttribute("Min", (Kelb::Formatter("%1%") % minimum).Result());
    element->SetAttribute("Max", (Kelb::Formatter("%1%") % maximum).Result());
    element->SetAttribute("VisibleArea", (Kelb::Formatter("%1%") % visibleArea).Result());
}

// The template bodies live in this file, so any other combination of base, button and slider needs
// its own instantiation here.
template class AbstractScrollbar<GUIComponent, GUIButton, GUISlider>;

// ---- GUIScrollBar ----

GUIScrollBar::GUIScrollBar(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id)
    : AbstractScrollbar<GUIComponent, GUIButton, GUISlider>(x, y, width, height, style, id)
{
    ApplyArrowSkin();
}

ICloneAble* GUIScrollBar::Clone() const
{
    auto* copy = new GUIScrollBar(*this);
    copy->className = "Scrollbar";
    return copy;
}

void GUIScrollBar::ApplyArrowSkin()
{
    if (!upButton || !downButton) {
        return;
    }
    // Sections 0 and 1 skin the up and down buttons of a vertical bar, 2 and 3 those of a
    // horizontal one. A section without a texture leaves its button as it was.
    const u32 first = IsHorizontal() ? 2 : 0;
    const XTextureSection up = GetCustomSection(first), down = GetCustomSection(first + 1);
    if (up.Texture) {
        upButton->SetCustomSection(10000, &up, 0xFF000000u);
    }
    if (down.Texture) {
        downButton->SetCustomSection(10000, &down, 0xFF000000u);
    }
}

bool GUIScrollBar::ProcessEvent(const ComponentEvent& e)
{
    const DeliveryScope delivery;
    if (e.type == kStyleChanged) {
        // The arrow sections are handed to the buttons again before the base handles the style
        // change.
        ApplyArrowSkin();
    }
    return AbstractScrollbar<GUIComponent, GUIButton, GUISlider>::ProcessEvent(e);
}
