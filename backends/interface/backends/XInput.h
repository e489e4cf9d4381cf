// The input library's interface: keyboard, mouse and game controller.
#pragma once
#include "backends/BackEndKind.h"
#include "backends/InputEvent.h"
#include "foundation/Service.h"
#include "gui/Events/EventProducer.h"
#include "math/Vector.h"

// Called once per active frame by the main loop.
class IInputUpdate {
public:
    virtual ~IInputUpdate() = default;
    // Takes in the input that arrived since the last call and starts a new frame.
    virtual void Update(f32 elapsed) = 0;
};

// Keys are named by DirectInput scan codes (1 Escape ... 0xC8 cursor up); 221 to 224 are
// the game controller's up, down and two buttons. A key code is the number a binding
// stores (KeyFromScanCode); 0 is no key. Every operation is harmless before Initialize
// and after Release; Initialize after Release starts again with no key held.
class XInput : public Kelb::Service::Service,
               public EventProducer<Morvane::tInputEvent>,
               public IInputUpdate {
public:
    // False when the devices cannot be taken.
    virtual bool Initialize(Kelb::IEnvironment* environment) = 0;
    // Lets the devices go and forgets all key state.
    virtual void Release() = 0;

    // A key that went down while the caller kept asking (in every frame since the first
    // call), kept until the frame after its release; 0 when none. A first call after a
    // frame without one forgets the key known so far, so the key that made the caller ask
    // is never reported, not even by its release.
    virtual u32 LastKey() = 0;
    // Held now.
    virtual bool KeyDown(u32 scanCode) = 0;
    // Went down this frame.
    virtual bool KeyPressed(u32 scanCode) = 0;
    // The key code to bind for a scan code; 0 for a key that cannot be bound.
    virtual u32 KeyFromScanCode(u32 scanCode) = 0;

    virtual bool BoundKeyDown(u32 key) = 0;
    virtual bool BoundKeyPressed(u32 key) = 0;
    // Went up this frame.
    virtual bool BoundKeyReleased(u32 key) = 0;
    // Forgets this frame's edges of the key (and LastKey when it is that key).
    virtual void ClearKey(u32 key) = 0;

    // Shift held.
    virtual bool ModifierDown() = 0;

    // Mouse in window pixels.
    virtual i32 MouseX() = 0;
    virtual i32 MouseY() = 0;
    // Fills out and returns it; null stays null.
    virtual tPoint* MousePosition(tPoint* out) = 0;
    // Bits 0x1 left, 0x2 right.
    virtual u32 MouseButtons() = 0;

    // Fills out with the key's display name and returns it; null stays null.
    virtual Kelb::String* KeyName(u32 key, Kelb::String* out) = 0;
};

// The library's export "GetInterface".
using XInputGetInterface = XInput* (*)();
