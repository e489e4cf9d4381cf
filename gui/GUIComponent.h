// The skinnable base widget: copies the displayer's skin at construction, reads skin
// attributes from XML, lays out its client area from the frame sections and draws its
// background and frame.
#pragma once
#include "gui/Component.h"

class GUIComponentDisplayer;

namespace Morvane::Asset {
class IAssetLoader;
}

class GUIComponent : public GUI::Component {
public:
    GUIComponent(i32 x, i32 y, i32 width, i32 height, const Kelb::String& caption, u32 id);
    GUIComponent(i32 x, i32 y, i32 width, i32 height, u32 id);
    explicit GUIComponent(u32 id = 0);
    GUIComponent(const GUIComponent&) = default;

    ICloneAble* Clone() const override;

    void AdjustRectForEdges(tPoint* size, bool grow) override;
    void RecalcClientRect() override;
    i32 EdgeWidth(u32 index) override;
    i32 EdgeHeight(u32 index) override;
    void ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment) override;
    void SetFont(XFont* newFont) override { font = newFont; }
    void Display(GUI::ComponentDisplayerBase* displayer) override;
    void DisplayNonClient(GUI::ComponentDisplayerBase* displayer) override;

    virtual void DisplayWidget(GUIComponentDisplayer* displayer) {}
    virtual void DisplayOnPage(GUIComponentDisplayer* displayer);
    virtual void SetColorRenderStates(GUIComponentDisplayer* displayer, u32 colour);

    // The image-section asset of the loader service; all zero (and a log line) when missing.
    static XTextureSection Section(Kelb::IService* assetLoader, const Kelb::String& name);
    static u32 DefaultColor(u32 index);

private:
    void CopySkin();
};

// The record of output event 0x1300 (owner drawing).
struct tOwnerDrawRecord {
    GUI::Component* component = nullptr;
    i32 x = 0;
    i32 y = 0;
    i32 item = -1;
    tRect rect;
    GUI::ComponentDisplayerBase* displayer = nullptr;
};
