// Keyboard, mouse and game controller, read from SDL's event stream.
#pragma once
#include <array>
#include <bitset>
#include <memory>
#include <mutex>
#include <vector>

#include <SDL.h>

#include "backends/Mivvet/ScanCodes.h"
#include "backends/XInput.h"

namespace Mivvet {

class XKeymap;

// SDL events are watched as they are queued, so the window layer's message pump keeps
// all of them; Update works off what arrived since the previous frame.
class Input final : public XInput {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input() override;

    bool Initialize(Kelb::IEnvironment* environment) override;
    void Release() override;
    void Update(f32 elapsed) override;

    u32 LastKey() override;
    bool KeyDown(u32 scanCode) override;
    bool KeyPressed(u32 scanCode) override;
    u32 KeyFromScanCode(u32 scanCode) override;
    bool BoundKeyDown(u32 key) override;
    bool BoundKeyPressed(u32 key) override;
    bool BoundKeyReleased(u32 key) override;
    void ClearKey(u32 key) override;
    bool ModifierDown() override;
    i32 MouseX() override;
    i32 MouseY() override;
    tPoint* MousePosition(tPoint* out) override;
    u32 MouseButtons() override;
    Kelb::String* KeyName(u32 key, Kelb::String* out) override;

private:
    struct Controller {
        SDL_JoystickID id = -1;
        SDL_GameController* handle = nullptr;
        std::bitset<kKeyCount> buttons;
        std::bitset<kKeyCount> stick;
    };

    // An event as it arrived. held: a key's release while the keyboard still holds the key, as
    // SDL sends for every key when the window loses the focus.
    struct Arrived {
        SDL_Event event;
        bool held = false;
    };

    static int Watch(void* self, SDL_Event* event);
    void Handle(const Arrived& arrived);
    void HandleKey(const SDL_KeyboardEvent& key, bool held);
    void HandleText(const char* utf8);
    void HandleAxis(const SDL_ControllerAxisEvent& axis);
    void AddController(int deviceIndex);
    void RemoveController(SDL_JoystickID id);
    Controller* FindController(SDL_JoystickID id);
    void CloseControllers();

    // Keys held on the keyboard when the input started count only once they have been let go:
    // a key still down from the terminal or stuck is no press.
    void AskHeldKeys(bool start);
    bool HeldBySomething(u32 key) const;
    // Brings the key's state in line with its sources, with the edges and events of a change.
    void Refresh(u32 key, u32 keyData);
    void Send(u32 type, i16 y, i16 x, u32 value);
    void ClearState();

    bool initialized = false;
    bool controllerSystem = false;

    std::mutex pendingLock;
    std::vector<Arrived> pending;  // under pendingLock
    std::vector<Arrived> working;

    std::array<bool, kKeyCount> keyboard{};
    // The Enter of the window's Alt+Enter, until it is let go.
    std::array<bool, kKeyCount> windowsEnter{};
    std::array<bool, kKeyCount> notSeenUp{};
    bool waitingKeys = false;
    std::unique_ptr<XKeymap> keymap;
    std::array<bool, kKeyCount> down{};
    std::array<bool, kKeyCount> pressed{};
    std::array<bool, kKeyCount> released{};
    std::vector<Controller> controllers;

    i32 mouseX = 0;
    i32 mouseY = 0;
    u32 buttons = 0;

    // Frames are counted by Update; LastKey remembers when it was asked.
    u64 frame = 1;
    u64 lastPoll = 0;
    u32 lastKey = 0;
    u64 lastKeyPressFrame = 0;
    u64 lastKeyReleaseFrame = 0;
    bool lastKeyReleased = false;
};

} // namespace Mivvet
