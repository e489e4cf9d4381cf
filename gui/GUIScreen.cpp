/*
 * Draws a page component and, over it, an optional picture named by the Image attribute. ParseXML
 * only stores the name; ShowBackgroundImage finds and loads the file at drawing time. It works on
 * a background pointer owned by its caller, so a loaded picture is kept from one display to the
 * next.
 */
#include "gui/GUIScreen.h"

#include "foundation/DebugLog.h"
#include "foundation/XmlElement.h"
#include "gui/GUIComponentDisplayer.h"

GUIScreen::GUIScreen(i32 x_, i32 y_, i32 width_, i32 height_, u32 id_)
    : GUIComponent(x_, y_, width_, height_, "", id_)
{
    className = "Screen";
    SetEdge(8, 0);
}

GUIScreen::GUIScreen(const GUIScreen& other) : GUIComponent(other), imageName(other.imageName) {}

GUIScreen::~GUIScreen() = default;

ICloneAble* GUIScreen::Clone() const
{
    auto* copy = new GUIScreen(*this);
    copy->className = "Screen";
    return copy;
}

void GUIScreen::ParseXML(const Kelb::Strings::XMLElement* element, Kelb::IEnvironment* environment)
{
    if (element) {
        imageName = element->Attribute("Image");
    }
    GUIComponent::ParseXML(element, environment);
}

void ShowBackgroundImage(GUIComponentDisplayer* d, std::unique_ptr<GUI::IBackgroundImage>& background,
                         const Kelb::String& imageName, const char* who)
{
    XRenderer* r = d->Renderer();
    if (!background) {
        background.reset(GUI::MakeBackgroundImage());
    }
    if (!background) {
        return;
    }
    // The asset lookup runs only while the background has no parts. Without an environment or an
    // AssetLoader service it is skipped, yet Display is still called.
    if (!background->HasParts()) {
        Kelb::IEnvironment* env = d->GetEnvironment();
        Kelb::IService* loader = env ? env->Service("AssetLoader") : nullptr;
        if (loader) {
            Kelb::String file;
            if (!GUI::FindImageFile(loader, imageName, &file)) {
                DebugLog("%s Image (%s) not found", who, imageName.CStr());
            } else {
                if (!background->HasRenderer()) {
                    background->SetRenderer(r, d->FrameEventProducer());
                }
                if (background->FileName() != file) {
                    background->ReleaseTextures();
                    background->Load(file, 256, 256);
                }
            }
        }
    }
    background->Display(r, 0, 0, 0xFFFFFFFFu);
}

void GUIScreen::DisplayOnPage(GUIComponentDisplayer* d)
{
    GUIComponent::DisplayOnPage(d);
    if (imageName.Length() == 0 || !GetParent() || !d->Renderer()) {
        return;
    }
    ComponentContainer* p = GetParent();
    // A page that is the first child of a container without a parent draws no image here; one
    // deeper in the tree, or behind a sibling, does.
    if (!p->GetParent() && p->FirstChild() == this) {
        return;
    }
    ShowBackgroundImage(d, background, imageName, "GUIScreen::DisplayOnPage");
}
