/*
 * Keeps a value and a thumb position in step along a track and draws the thumb. SetValue goes from
 * value to pixels, SetThumbPosition from pixels to value, and both post kOutSliderValue only when
 * the value changes. Dragging uses the pixel path; wheel and page clicks use the value path
 * through ScrollBy. The full length may be negative, in which case the value runs from 0
 * downwards. Captured drags are marked by the kSliderDragging style bit, which decides whether a
 * move or a release belongs to a drag.
 */
#include "gui/widgets/GUISlider.h"

#include <algorithm>

#include "foundation/Convert.h"
#include "foundation/Formatter.h"
#include "foundation/XmlElement.h"
#include "gui/GUIComponentDisplayer.h"
#include "gui/widgets/WidgetSupport.h"

using namespace GUI;

template <class Base>
AbstractSlider<Base>::AbstractSlider(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id)
    : Base(x, y, std::max(width, 0), std::max(height, 0), id)
{
    this->style = style;
    this->className = "Slider";
    this->flags |= kTabStop;
    const i32 h = this->height;
    fullLength = h;
    thumbLength = h != 0 ? h : 20;
    // A page is a tenth of the track at construction, at least 1: 200 gives 20, and 5 gives 0 and
    // so 1. SetRange does not change it.
    pageStep = ((style & kSliderHorizontal) ? this->width : h) / 10;
    if (pageStep == 0) {
        pageStep = 1;
    }
    this->RecalcClientRect();
}

template <class Base>
i32 AbstractSlider<Base>::Travel() const
{
    // A track of 160 with a thumb of 26 leaves 134 pixels of travel. The result is negative when
    // the thumb is longer than the track.
    return ClampI32(i64(IsHorizontal() ? this->width : this->height) - thumbLength);
}

template <class Base>
void AbstractSlider<Base>::SetValue(i32 v)
{
    // Ordering the bounds lets a negative full length work: -40 allows -40 to 0.
    const i32 lo = std::min(0, fullLength), hi = std::max(0, fullLength);
    v = std::clamp(v, lo, hi);
    const bool changed = v != value;
    value = v;
    // With travel 134 and full length 100, value 50 puts the thumb at 67. An empty range has no
    // share to compute and would divide by 0.
    thumbPosition = fullLength == 0 ? 0 : i32(i64(Travel()) * value / fullLength);
    // The event comes after both fields are stored, so a handler that asks the slider sees the new
    // state.
    if (changed) {
        this->PostEvent(kOutSliderValue, value, 0, 0, 0);
    }
}

template <class Base>
void AbstractSlider<Base>::SetThumbPosition(i32 p)
{
    const i32 travel = Travel();
    // Both orientations stay within [0, travel]; a thumb longer than the track sits at 0.
    i32 c = std::max(p, 0);
    if (c > travel) {
        c = travel < 0 ? 0 : travel;
    }
    // The inverse of SetValue: pixel 67 of 134 with full length 100 gives 50. Several pixels can
    // share a value; the thumb then still follows the pixel, but no event is posted.
    const i32 v = travel == 0 ? 0 : i32(i64(c) * fullLength / travel);
    thumbPosition = c;
    if (v != value) {
        value = v;
        this->PostEvent(kOutSliderValue, value, 0, 0, 0);
    }
}

// A thumb length of 0 asks for a default: 20 pixels, or 0 if the range is empty too. An empty
// range also brings the value back to 0.
template <class Base>
void AbstractSlider<Base>::SetRange(i32 full, i32 length)
{
    fullLength = full;
    if (length != 0) {
        thumbLength = length;
    } else if (full == 0) {
        thumbLength = 0;
        SetThumbPosition(0);
        return;
    } else {
        thumbLength = 20;
    }
    if (full == 0) {
        SetThumbPosition(0);
    } else {
        // Going through the pixel position also fits the old value to the new range. Value 80 with
        // a new length of 40 and travel 100 gives pixel 200, which is cut to 100 and read back as
        // 40.
        SetThumbPosition(i32(i64(Travel()) * value / full));
    }
}

template <class Base>
void AbstractSlider<Base>::GetThumbRect(tRect* out)
{
    if (!out) {
        return;
    }
    // With nothing to scroll the thumb covers the whole track, so no press lands beside it.
    if (fullLength == 0) {
        *out = tRect(0, 0, this->width, this->height);
    } else if (IsHorizontal()) {
        *out = tRect(thumbPosition, 0, ClampI32(i64(thumbPosition) + thumbLength), this->height);
    } else {
        *out = tRect(0, thumbPosition, this->width, ClampI32(i64(thumbPosition) + thumbLength));
    }
}

template <class Base>
void AbstractSlider<Base>::OnCaptureLost()
{
    // The release path clears this bit before it gives up the capture, so a loss reported after
    // that finds no drag to end.
    if (!(this->style & kSliderDragging)) {
        return;
    }
    // The end of the drag is not announced once IsGoing reports true for this slider.
    if (!IsGoing(this)) {
        this->RaiseEvent(kOutSliderDragEnded, 0, 0, 0, 0);
    }
    this->SetStyle(0, kSliderDragging);
}

template <class Base>
bool AbstractSlider<Base>::ProcessEvent(const ComponentEvent& e)
{
    const DeliveryScope delivery;
    if (IsInputEvent(e.type) && !this->IsUsable()) {
        return true;
    }
    const i32 along = IsHorizontal() ? e.x : e.y;
    switch (e.type) {
    case kMouseMove:
        if ((e.buttons & 1) && (this->style & kSliderDragging)) {
            // The offset keeps the grabbed point under the pointer: a press at 75 on a thumb at 67
            // stores 8, so a move to 85 puts the thumb at 77.
            SetThumbPosition(ClampI32(i64(along) - dragOffset));
        }
        break;
    case kMouseWheel:
        // The wheel counts only while the slider is hot, and moves the value, not pixels.
        if (this->IsHot()) {
            ScrollBy(ClampI32(i64(wheelStep) * ClampI32(e.param)));
        }
        break;
    case kLeftDown:
        if (this->IsHot() && !(this->style & kSliderDragging)) {
            tRect r;
            GetThumbRect(&r);
            // The right and bottom edges lie outside the thumb, so a press exactly there counts as
            // beside it.
            if (e.x >= r.left && e.x < r.right && e.y >= r.top && e.y < r.bottom) {
                // The capture lets the drag go on when the pointer leaves the slider.
                Component::SetCapture();
                this->SetStyle(kSliderDragging, 0);
                dragOffset = fullLength == 0 ? 0 : ClampI32(i64(along) - thumbPosition);
            } else {
                const i32 start = IsHorizontal() ? r.left : r.top;
                // The page step is negated in 64 bits because the lowest 32-bit number has no
                // positive counterpart.
                ScrollBy(along < start ? ClampI32(-i64(pageStep)) : pageStep);
            }
        }
        break;
    case kLeftUp:
        if (this->style & kSliderDragging) {
            // The drag ends before it is told, so that a handler that hides the slider (and
            // so takes its capture) does not end it a second time.
            this->SetStyle(0, kSliderDragging);
            this->RaiseEvent(kOutSliderDragEnded, 0, 0, 0, 0);
            ReleaseCaptureOf(this);
        }
        break;
    default: break;
    }
    // Handled events also go on to the base; only input to an unusable slider stops earlier.
    return Base::ProcessEvent(e);
}

template <class Base>
void AbstractSlider<Base>::ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment)
{
    Base::ParseXML(element, environment);
    if (!element) {
        return;
    }
    if (element->HasAttribute("FullLength")) {
        fullLength = Kelb::Convert::ToI32(element->Attribute("FullLength"));
    }
    if (element->HasAttribute("SliderLength")) {
        thumbLength = Kelb::Convert::ToI32(element->Attribute("SliderLength"));
    }
    // The attributes go straight into the fields, and this one call then applies the default
    // length and refits thumb and value. A missing attribute keeps its current number.
    SetRange(fullLength, thumbLength);
}

template <class Base>
void AbstractSlider<Base>::WriteXML(Kelb::Strings::XMLElement* element)
{
    Base::WriteXML(element);
    if (!element) {
        return;
    }
    // Only the two lengths are written here, under the names ParseXML reads; the value is not.
    element->SetAttribute("FullLength", (Kelb::Formatter("%1%") % fullLength).Result());
    element->SetAttribute("SliderLength", (Kelb::Formatter("%1%") % thumbLength).Result());
}

template class AbstractSlider<GUIComponent>;

// ---- GUISlider ----

GUISlider::GUISlider(i32 x, i32 y, i32 width, i32 height, u32 style, u32 id)
    : AbstractSlider<GUIComponent>(x, y, width, height, style, id)
{
}

ICloneAble* GUISlider::Clone() const
{
    auto* copy = new GUISlider(*this);
    copy->className = "Slider";
    return copy;
}

// Section 9 is the thumb's own image. While it has a width, the scroll bar leaves the thumb length
// alone instead of scaling it.
bool GUISlider::IsProportional() { return GetCustomSection(9).Width == 0; }

namespace {

// For these two flag settings width and height change places: a section 16 wide and 4 high counts
// as 4 wide and 16 high.
bool IsTurned(const XTextureSection& s) { return (s.Flags & 3) == 1 || (s.Flags & 3) == 3; }
i32 EffectiveWidth(const XTextureSection& s) { return IsTurned(s) ? s.Height : s.Width; }
i32 EffectiveHeight(const XTextureSection& s) { return IsTurned(s) ? s.Width : s.Height; }

} // namespace

bool GUISlider::ProcessEvent(const ComponentEvent& e)
{
    const DeliveryScope delivery;
    if (e.type == kCustomSectionSet && e.param == 9) {
        const XTextureSection s = GetCustomSection(9);
        // The thumb takes the image's size along the track. A size of 0 falls back to the default
        // in SetRange.
        SetRange(fullLength, IsHorizontal() ? s.Width : s.Height);
    }
    return AbstractSlider<GUIComponent>::ProcessEvent(e);
}

void GUISlider::DisplayWidget(GUIComponentDisplayer* d)
{
    tRect r;
    GetThumbRect(&r);
    XRenderer* renderer = d->Renderer();
    const XTextureSection thumb = GetCustomSection(9);
    // The thumb image wins over the three-piece thumb, and a plain filled rectangle is the last
    // resort.
    if (thumb.Texture) {
        const u32 format = thumb.Texture->ImageFormat();
        if (renderer && (format == 7 || format == 9)) {
            renderer->SetBlendMode(6);
        }
        d->DrawSection(r.left, r.top, &thumb, 0xFFFFFFFFu, -1, -1, -1);
        return;
    }
    if (IsHorizontal()) {
        const XTextureSection l = GetCustomSection(32), m = GetCustomSection(33), rt = GetCustomSection(34);
        // All three pieces must have textures; if one is missing, the thumb is filled with a
        // colour instead.
        if (l.Texture && m.Texture && rt.Texture) {
            if (renderer) {
                renderer->SetBlendMode(1);
            }
            d->DrawSection(r.left, r.top, &l, 0xFFFFFFFFu, -1, -1, -1);
            // The middle piece fills what the end pieces leave: a thumb of 26 with ends of 5 each
            // gets 16 of tiling.
            d->DrawSectionTiledH(ClampI32(i64(r.left) + EffectiveWidth(l)), r.top,
                                 ClampI32(i64(r.right) - EffectiveWidth(l) - r.left - EffectiveWidth(rt)), &m,
                                 0xFFFFFFFFu);
            d->DrawSection(ClampI32(i64(r.right) - EffectiveWidth(rt)), r.top, &rt, 0xFFFFFFFFu, -1, -1, -1);
            return;
        }
    } else {
        const XTextureSection t = GetCustomSection(29), m = GetCustomSection(30), b = GetCustomSection(31);
        if (t.Texture && m.Texture && b.Texture) {
            if (renderer) {
                renderer->SetBlendMode(1);
            }
            d->DrawSection(r.left, r.top, &t, 0xFFFFFFFFu, -1, -1, -1);
            // The same split along the height: the middle starts below the top piece and ends
            // where the bottom piece begins.
            d->DrawSectionTiledV(r.left, ClampI32(i64(r.top) + EffectiveHeight(t)),
                                 ClampI32(i64(r.bottom) - EffectiveHeight(t) - r.top - EffectiveHeight(b)), &m,
                                 0xFFFFFFFFu);
            d->DrawSection(r.left, ClampI32(i64(r.bottom) - EffectiveHeight(b)), &b, 0xFFFFFFFFu, -1, -1, -1);
            return;
        }
    }
    d->FillRect(r.left, r.top, r.Width(), r.Height(), GetColor(13), 0, 0, 0);
}
