// How the GUI reaches the assets of the service "AssetLoader" and the large background
// images. The asset loader and the large texture live above the GUI; their owners install
// these hooks at start-up. Without a hook the asset counts as missing.
#pragma once
#include "backends/XFont.h"
#include "backends/XTextureSection.h"
#include "foundation/Service.h"
#include "gui/Events/EventProducer.h"

class XRenderer;

namespace Kelb::Gamebase {
struct tXFrameEvent;
}

namespace GUI {

using FrameEventProducer = IEventProducer<Kelb::Gamebase::tXFrameEvent>;

// A full-window image cut into parts (the GUI background).
class IBackgroundImage {
public:
    virtual ~IBackgroundImage() = default;
    virtual bool HasParts() const = 0;
    virtual bool HasRenderer() const = 0;
    virtual void SetRenderer(XRenderer* renderer, FrameEventProducer* producer) = 0;
    virtual Kelb::String FileName() const = 0;
    virtual void ReleaseTextures() = 0;
    virtual bool Load(const Kelb::String& fileName, i32 partWidth, i32 partHeight) = 0;
    virtual void Display(XRenderer* renderer, i32 x, i32 y, u32 colour) = 0;
};

struct AssetHooks {
    // The font asset of that name (type 5), or null.
    XFont* (*font)(Kelb::IService* loader, const char* name) = nullptr;
    // The image-section asset of that name (type 2); false when there is none.
    bool (*section)(Kelb::IService* loader, const char* name, XTextureSection* out) = nullptr;
    // The file name of the image asset of that name (type 1); false when there is none.
    bool (*imageFile)(Kelb::IService* loader, const char* name, Kelb::String* out) = nullptr;
    // A new empty background image, owned by the caller.
    IBackgroundImage* (*makeBackground)() = nullptr;
};

// The process-wide hooks.
AssetHooks& Assets();

// Lookups through the hooks; false or null when the hook or the asset is missing.
XFont* FindFontAsset(Kelb::IService* loader, const Kelb::String& name);
bool FindSectionAsset(Kelb::IService* loader, const Kelb::String& name, XTextureSection* out);
bool FindImageFile(Kelb::IService* loader, const Kelb::String& name, Kelb::String* out);
IBackgroundImage* MakeBackgroundImage();

} // namespace GUI
