// The page component: a plain skinnable component that may show a full-window image.
#pragma once
#include <memory>

#include "gui/AssetAccess.h"
#include "gui/GUIComponent.h"

class GUIScreen : public GUIComponent {
public:
    GUIScreen(i32 x = 0, i32 y = 0, i32 width = 0, i32 height = 0, u32 id = 0);
    // The copy builds its own background on its next display.
    GUIScreen(const GUIScreen& other);
    ~GUIScreen() override;

    ICloneAble* Clone() const override;
    void ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment) override;
    void DisplayOnPage(GUIComponentDisplayer* displayer) override;

    const Kelb::String& ImageName() const { return imageName; }
    void SetImageName(const Kelb::String& name) { imageName = name; }

private:
    Kelb::String imageName;
    std::unique_ptr<GUI::IBackgroundImage> background;
};

// Shared by the page and the displayer: builds the background from the image asset when it
// holds no parts, then draws it at the window's top-left corner.
void ShowBackgroundImage(GUIComponentDisplayer* displayer, std::unique_ptr<GUI::IBackgroundImage>& background,
                         const Kelb::String& imageName, const char* who);
