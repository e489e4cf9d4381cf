#include "gui/widgets/GUILabel.h"

#include "gui/GUIComponentDisplayer.h"
#include "gui/widgets/WidgetSupport.h"

using namespace GUI;

template <class Base>
AbstractLabel<Base>::AbstractLabel(i32 x, i32 y, i32 width, i32 height, const Kelb::String& caption,
                                   u32 textAlignment, u32 id)
    : Base(x, y, width, height, caption, id)
{
    this->textAlignment = textAlignment;
    this->className = "Label";
    lastPressTime = WidgetMilliseconds();
    this->SetEdge(0, 5);
    this->SetFlags(kNoFocusOnClick, kTabStop);
    this->RecalcClientRect();
}

template <class Base>
bool AbstractLabel<Base>::ProcessEvent(const ComponentEvent& e)
{
    const DeliveryScope delivery;
    if (IsInputEvent(e.type) && !this->IsUsable()) {
        return true;
    }
    if (e.type == kMouseMove) {
        if (!(e.buttons & 1)) {
            released = 1;
        } else if (released) {
            released = 0;
            const u64 now = WidgetMilliseconds();
            if (!noPressYet && now - lastPressTime <= u64(DoubleClickTime())) {
                this->PostEvent(kOutLabelDoubleClick, 0, 0, 0, 0);
            }
            noPressYet = 0;
            lastPressTime = now;
            return true;
        }
    }
    return Base::ProcessEvent(e);
}

template class AbstractLabel<GUIComponent>;

GUILabel::GUILabel(i32 x, i32 y, i32 width, i32 height, const Kelb::String& caption, u32 id)
    : AbstractLabel<GUIComponent>(x, y, width, height, caption, 15, id)
{
}

GUILabel::GUILabel(i32 x, i32 y, i32 width, i32 height, u32 textAlignment, const Kelb::String& caption, u32 id)
    : AbstractLabel<GUIComponent>(x, y, width, height, caption, textAlignment, id)
{
}

ICloneAble* GUILabel::Clone() const
{
    auto* copy = new GUILabel(*this);
    copy->className = "Label";
    return copy;
}

void GUILabel::DisplayWidget(GUIComponentDisplayer* d)
{
    if (XRenderer* r = d->Renderer()) {
        r->SetBlendMode(3);
    }
    if (!font) {
        return;
    }
    tRect area;
    GetClientArea(&area);
    const tRect rect = Inset(area, textInset.left, textInset.top, textInset.right, textInset.bottom);
    if (style & kLabelScaled) {
        d->DrawTextScaled(font, 0, 0, caption, textAlignment, GetColor(8), &rect, textScale);
    } else {
        d->DrawText(font, 0, 0, caption, textAlignment, GetColor(8), &rect);
    }
}
