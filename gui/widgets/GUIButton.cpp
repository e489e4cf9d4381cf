/*
 * Turns mouse and key events into a pressed state and output events, and draws the button from
 * that state. ProcessEvent keeps the state in the style bits: kButtonPushed while the button looks
 * pressed, kButtonHeld while a mouse press goes on even though the pointer may have left. A press
 * posts kOutButtonPushed and ends in kOutButtonReleased or in Activate, which sends kActivate back
 * through ProcessEvent. DisplayWidget reads the same bits.
 */
#include "gui/widgets/GUIButton.h"

#include "gui/GUIComponentDisplayer.h"
#include "gui/widgets/WidgetSupport.h"

using namespace GUI;

template <class Base>
AbstractButton<Base>::AbstractButton(i32 x, i32 y, i32 width, i32 height, const Kelb::String& caption, u32 id,
                                     u32 style)
    : Base(x, y, width, height, caption, id)
{
    this->className = "Button";
    this->flags |= kTabStop;
    this->style = style;
    this->textAlignment = 0xF;
    if (style & kButtonNoFrame) {
        this->SetEdge(0, 7);
    }
    this->RecalcClientRect();
    this->SetColor(1, GUIComponent::DefaultColor(15), false);
}

template <class Base>
AbstractButton<Base>::AbstractButton(i32 x, i32 y, i32 width, i32 height, u32 id, u32 style)
    : AbstractButton(x, y, width, height, Kelb::String(), id, style)
{
}

template <class Base>
void AbstractButton<Base>::Activate()
{
    // Goes through the virtual ProcessEvent instead of posting the click here, so an override in a
    // derived class sees activations by mouse, space and Enter in one place.
    ComponentEvent activate;
    activate.type = kActivate;
    ProcessEvent(activate);
}

template <class Base>
void AbstractButton<Base>::OnCaptureLost()
{
    // A press by the space key sets no kButtonHeld, so losing the capture leaves it alone. A
    // normal mouse release has cleared the bit before it gives the capture back.
    if (!(this->style & kButtonHeld)) {
        return;
    }
    // Read before the bits go: if the pointer had already left, kOutButtonReleased was posted then
    // and must not come twice.
    const bool pushed = IsPushed();
    this->style &= ~(kButtonPushed | kButtonHeld);
    if (pushed && !IsGoing(this)) {
        this->PostEvent(kOutButtonReleased, value, 0, 0, 0);
    }
}

template <class Base>
bool AbstractButton<Base>::ProcessEvent(const ComponentEvent& e)
{
    const DeliveryScope delivery;
    u32& style = this->style;
    const bool usable = this->IsUsable();
    switch (e.type) {
    case kMouseEnter:
        if (e.buttons & 1) {
            style &= ~kButtonEnteredUp;
        } else {
            style |= kButtonEnteredUp;
        }
        // Coming back with the mouse still held presses the button again: press, leave, return and
        // release over it post Pushed, Released, Pushed and then the click.
        if ((style & kButtonHeld) && usable && !IsPushed()) {
            this->PostEvent(kOutButtonPushed, value, 0, 0, 0);
            style |= kButtonPushed | kButtonEnteredUp | kButtonHeld;
        }
        break;
    case kMouseLeave:
        if (IsPushed()) {
            this->PostEvent(kOutButtonReleased, value, 0, 0, 0);
            // kButtonHeld stays set, which lets a later kMouseEnter resume the press.
            style &= ~kButtonPushed;
        }
        break;
    case kLeftDown:
    case kEdgeLeftDown:
        if (usable && !IsPushed()) {
            this->PostEvent(kOutButtonPushed, value, 0, 0, 0);
            style |= kButtonPushed | kButtonHeld;
            Component::SetCapture();
        }
        break;
    case kLeftUp:
    case kEdgeLeftUp: {
        // The press ends before the capture goes (whatever state the button is in now, also
        // when the space key popped it up meanwhile), so that letting it go is no loss.
        const bool pushed = IsPushed();
        style &= ~(kButtonPushed | kButtonHeld);
        ReleaseCaptureOf(this);
        if (usable && pushed) {
            if (this->IsHot()) {
                Activate();
            } else {
                this->PostEvent(kOutButtonReleased, value, 0, 0, 0);
            }
        }
        break;
    }
    case kKeyDown:
        if (usable) {
            if (e.key == Keys::kSpace) {
                if (!IsPushed()) {
                    this->PostEvent(kOutButtonPushed, value, 0, 0, 0);
                    style |= kButtonPushed;
                }
            } else if (Keys::IsEnter(e.key)) {
                Activate();
            }
        }
        break;
    case kKeyUp:
        if (usable && e.key == Keys::kSpace && IsPushed()) {
            Activate();
            // Clearing kButtonHeld too ends a mouse press that was going on, so the later
            // button-up does not activate again.
            style &= ~(kButtonPushed | kButtonHeld);
        }
        break;
    case kStyleChanged:
        if (style & kButtonNoFrame) {
            this->SetEdge(0, 7);
        }
        break;
    case kActivate:
        // A default script takes the place of both kOutButtonClicked and the base class's handling
        // of the event.
        if (this->GetDefaultEventScript().Length() != 0) {
            this->FireDefaultEventScript();
            return true;
        }
        this->PostEvent(kOutButtonClicked, value, 0, 0, 0);
        break;
    default: break;
    }
    return Base::ProcessEvent(e);
}

template class AbstractButton<GUIComponent>;

// ---- GUIButton ----

GUIButton::GUIButton(i32 x, i32 y, i32 width, i32 height, const Kelb::String& caption, u32 id, u32 style)
    : AbstractButton<GUIComponent>(x, y, width, height, caption, id, style)
{
    Init();
}

GUIButton::GUIButton(i32 x, i32 y, i32 width, i32 height, u32 id, u32 style)
    : AbstractButton<GUIComponent>(x, y, width, height, id, style)
{
    Init();
}

void GUIButton::Init()
{
    pushedOffset = tPoint(1, 1);
    if (!(style & kButtonNoFrame)) {
        SetEdge(4, 0);
    }
    SetColor(14, GetColor(8), true);
}

ICloneAble* GUIButton::Clone() const
{
    auto* copy = new GUIButton(*this);
    copy->className = "Button";
    return copy;
}

void GUIButton::DisplayWidget(GUIComponentDisplayer* d)
{
    const tRect area(0, 0, ClientWidth(), ClientHeight());
    const bool pushed = IsPushed();
    // Drawing keeps the edge in step with the pushed state: bit 0x1 while pushed, 0x4 otherwise.
    // The inner tests skip SetEdge when the bits are already right.
    if (!(style & kButtonNoFrame) && !(edge & 0x2)) {
        if (pushed) {
            if ((edge & 0x5) != 0x1) SetEdge(1, 4);
        } else if ((edge & 0x5) != 0x4) {
            SetEdge(4, 1);
        }
    }
    const XTextureSection normal = GetCustomSection(10), over = GetCustomSection(11), down = GetCustomSection(12),
                          disabled = GetCustomSection(16);
    const XTextureSection* face = nullptr;
    // Without a texture in section 16 a disabled button falls back to the other faces. Sections 11
    // and 12 count as a pair: if one is missing, section 10 also serves for hot and pushed.
    if (!IsEnabled() && disabled.Texture) {
        face = &disabled;
    } else if (normal.Texture) {
        face = &normal;
        if (over.Texture && down.Texture) {
            face = pushed ? &down : IsHot() ? &over : &normal;
        }
    }
    if (face) {
        d->DrawSection(0, 0, face, 0xFFFFFFFFu, -1, -1, -1);
    }
    if (font) {
        tRect text = area;
        if (pushed) {
            // The far sides get negated insets, so the text area moves without shrinking: with
            // offset (1, 1), 0..100 becomes 1..101. Widening to i64 first keeps the negation from
            // overflowing.
            text = Inset(area, pushedOffset.x, pushedOffset.y, -i64(pushedOffset.x), -i64(pushedOffset.y));
        }
        u32 colour = GetColor(18);
        if (IsHot() || HasFocus()) {
            colour = GetColor(20);
        }
        if (!IsEnabled()) {
            colour = GetColor(17);
        }
        d->DrawText(font, 0, 0, caption, textAlignment | 0xF, colour, &text);
    }
    const XTextureSection overlay = GetCustomSection(10000);
    if (overlay.Texture) {
        const i32 p = pushed ? 1 : 0;
        d->DrawSection(p, p, &overlay, 0xFFFFFFFFu, -1, -1, -1);
    }
    // Drawn as for a fresh component (no Edge bits), so the button's own Edge bits are not asked.
    if (HasFocus()) {
        d->DrawFocusRect(Inset(area, 1, 1, 1, 1), d->GetColor(1));
    }
}
