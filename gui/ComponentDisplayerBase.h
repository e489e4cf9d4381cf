// The root of the GUI tree: turns input into component events in the GUI's virtual
// resolution, runs the per-frame update, walks the tree for drawing with a stack of clip
// rectangles and offsets, keeps the skin defaults and creates components by class name.
#pragma once
#include <map>
#include <vector>

#include "backends/InputEvent.h"
#include "foundation/CloneFactory.h"
#include "foundation/Service.h"
#include "gui/Component.h"
#include "framework/RenderFrame.h"

class XInput;

namespace Kelb::Strings {
class XMLElement;
}

namespace GUI {

inline constexpr u32 kFrameSectionCount = 17;

// Called for every component that ComponentFromXML creates.
using CreationObserver = void (*)(void* object, const Kelb::Strings::XMLElement* element, Component* component);

class ComponentDisplayerBase : public ComponentContainer,
                               public EventListener<Morvane::tInputEvent>,
                               public Kelb::Service::Service,
                               public CloneFactory {
public:
    ComponentDisplayerBase();
    ~ComponentDisplayerBase() override;

    using ComponentContainer::ProcessEvent;
    bool ProcessEvent(const ComponentEvent& event) override;
    // Input from the input back end; always true.
    bool ProcessEvent(const Morvane::tInputEvent& event) override;

    // Service part.
    bool OnNotify(const char* message, Kelb::IService* sender) override;
    void OnServiceAdded(const char* name, Kelb::IService* service) override;
    void OnServiceRemoved(const char* name, Kelb::IService* service) override;
    void Init() override;
    void Exit() override;

    // Drawing state, applied by the subclass.
    virtual void SetClipRect(i32 x, i32 y, i32 width, i32 height) = 0;
    virtual void SetOffset(i32 x, i32 y) = 0;
    virtual void GetOffset(tPoint* offset) = 0;
    virtual void SaveClipAndOffset() = 0;
    virtual void PushClipRect(i32 x, i32 y, i32 width, i32 height, i32 offsetX, i32 offsetY);
    virtual void PopClipRect();
    virtual void GetClipAndOffset(i32* x, i32* y, i32* width, i32* height, i32* offsetX, i32* offsetY);
    virtual Component* CloseComponentByID(u32 id);
    virtual void CloseComponent(Component* component);
    virtual void DisplayComponentContent(Component* component);
    virtual void DisplayComponentIn(Component* component, const tPoint* offset, const tRect* clip);
    virtual void DisplayChildren(ComponentContainer* container);
    virtual void EndDisplay();

    // Drawing primitives (virtual coordinates).
    virtual void FillRect(i32 x, i32 y, i32 w, i32 h, u32 c1, u32 c2, u32 c3, u32 c4) = 0;
    virtual void DrawBox(const tPoint& position, const tPoint& size, u32 colour) = 0;
    virtual void DrawBox(i32 x, i32 y, i32 w, i32 h, u32 colour) = 0;
    virtual void DrawSection(i32 x, i32 y, const XTextureSection* section, u32 colour, i32 w, i32 h, i32 extra) = 0;
    virtual void DrawSectionTiledH(i32 x, i32 y, i32 width, const XTextureSection* section, u32 colour) = 0;
    virtual void DrawSectionTiledV(i32 x, i32 y, i32 height, const XTextureSection* section, u32 colour) = 0;
    virtual void DrawSectionTiled(i32 x, i32 y, i32 w, i32 h, const XTextureSection* section, u32 colour) = 0;
    virtual void DrawText(XFont* font, i32 x, i32 y, const Kelb::String& text, u32 flags, u32 colour,
                          const tRect* rect) = 0;
    virtual void DrawTextAt(XFont* font, const Kelb::String& text, const tRect* rect, u32 flags, u32 colour) = 0;
    virtual void DrawFrame(u32 edge, const tRect& rect, const std::vector<tSectionEntry>& sections) = 0;
    virtual void DrawEdge(u32 edge, const tRect& rect) = 0;
    virtual void DrawLine(const tPoint& from, const tPoint& to, u32 colour, u32 colour2) = 0;

    void DisplayComponent(Component* component);
    void DisplayAll();
    // The name the framework uses for DisplayComponentIn.
    void DisplayComponentClipped(Component* c, const tPoint* offset, const tRect* clip)
    {
        DisplayComponentIn(c, offset, clip);
    }

    // Sizes and scaling.
    void SetSize(const tPoint& windowSize, const tPoint& virtualSize);
    tPoint GetVirtualSize() const { return virtualSize; }
    tPoint GetWindowSize() const { return windowSize; }
    void OnWindowSize(i32 width, i32 height);
    // The framework's per-frame call with the window size; the same as OnWindowSize.
    void SetMousePosition(i32 x, i32 y) { OnWindowSize(x, y); }
    // True when all four sizes are non-zero, so that both directions can be scaled.
    bool IsScaling() const;
    tPoint WindowToVirtual(const tPoint& point) const;
    tPoint VirtualToWindow(const tPoint& point) const;
    // (x, y, w, h) rectangles scaled by their edges.
    void WindowToVirtual(i32& x, i32& y, i32& w, i32& h) const;
    void VirtualToWindow(i32& x, i32& y, i32& w, i32& h) const;
    tRect VirtualToWindow(const tRect& bounds) const;

    // Skin defaults.
    u32 GetColor(u32 i) const { return i < kColorCount ? colours[i] : 0; }
    void SetColor(u32 i, u32 colour)
    {
        if (i < kColorCount) colours[i] = colour;
    }
    void SetFrameSection(u32 i, const XTextureSection& section, u32 colour);
    const std::vector<tSectionEntry>& FrameSections() const { return frameSections; }
    void SetCustomSection(u32 id, const XTextureSection& section, u32 colour);
    const std::map<u32, tSectionEntry>& CustomSections() const { return customSections; }
    void SetDefaultFont(XFont* font) { defaultFont = font; }
    XFont* GetDefaultFont() const { return defaultFont; }
    void LoadDefaultFont(Kelb::IService* assetLoader);

    // Class registry and XML trees.
    Component* ComponentFromXML(const Kelb::Strings::XMLElement* element);
    Kelb::Strings::XMLElement* ComponentToXML(Component* component);
    void AddCreationObserver(void* object, CreationObserver callback);
    void RemoveCreationObserver(void* object, CreationObserver callback);

    // Per-frame update.
    void Update(f32 elapsed);
    f32 Elapsed() const { return elapsed; }

    Component* CurrentComponent() const { return currentComponent; }
    size_t ClipStackSize() const { return clipStack.size(); }
    bool IsClipEmpty() const { return clipEmpty != 0; }
    XInput* Input() const { return input; }

    // Text layout.
    static void SplitLines(Interface::IFont* font, const Kelb::String& text, tRect* block,
                           std::vector<Kelb::String>* lines, bool measure);
    static void WrapLines(Interface::IFont* font, const Kelb::String& text, tRect* block,
                          std::vector<Kelb::String>* lines, bool measure);
    static tPoint TextOrigin(Interface::IFont* font, const Kelb::String& text, u32 alignment, const tRect& rect);

    // The arrow-key search from this container.
    Component* FindArrowTarget(ComponentContainer* container, Component* current, u32 key);

    static void OnRenderFrame(void* user, const Kelb::tRenderFrameEvent& event);

protected:
    void HookWindowFrame(Kelb::IService* service);
    void UnhookWindowFrame(Kelb::IService* service);
    void HookInput(Kelb::IService* service);
    void UnhookInput(Kelb::IService* service);
    void UpdateComponent(Component* component, f32 seconds);
    void UpdateChildren(ComponentContainer* node, f32 seconds);
    void SendWindowSize(Component* component, i32 width, i32 height);
    // Steps 2 to 5 of drawing a top-level component; false when it was not visible.
    void DisplayTopLevel(Component* component, i32 ox, i32 oy);

    std::map<u32, tSectionEntry> customSections;
    std::vector<tSectionEntry> frameSections;
    std::vector<std::pair<void*, CreationObserver>> creationObservers;
    Component* currentComponent = nullptr;
    std::vector<tRect> clipStack;
    std::vector<tPoint> offsetStack;
    f32 elapsed = 0.0f;
    // The number of the update walk under way or last made.
    u32 walkNumber = 0;
    XFont* defaultFont = nullptr;
    XInput* input = nullptr;
    u8 clipEmpty = 0;
    u32 colours[kColorCount] = {};
    tPoint windowSize;
    tPoint virtualSize;
    Kelb::IService* windowFrame = nullptr;
};

// Colour i of the most recently constructed displayer.
u32 GetSysColor(u32 i);
// A Windows system colour as 0xFFRRGGBB.
u32 SystemColour(int index);
// Monotonic milliseconds.
u64 Milliseconds();
u32 DoubleClickTime();

} // namespace GUI
