#include "backends/Mivvet/MivvetInput.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/DebugLog.h"
#include "winapi.h"

namespace Mivvet {

namespace {

// Events kept between two frames at most; more (a frame that never comes) are dropped.
constexpr std::size_t kMaxPending = 8192;
// Stick deflection that counts as a direction held.
constexpr int kStickThreshold = 16000;
// Wheel steps taken from one event at most.
constexpr int kMaxWheelSteps = 16;

bool Wanted(Uint32 type)
{
    switch (type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
    case SDL_TEXTINPUT:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP:
    case SDL_CONTROLLERAXISMOTION:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
        return true;
    default:
        return false;
    }
}

u32 ButtonsFromSdl(Uint32 state)
{
    return ((state & SDL_BUTTON_LMASK) ? 0x1u : 0u) | ((state & SDL_BUTTON_RMASK) ? 0x2u : 0u);
}

u32 ButtonBit(Uint8 button)
{
    return button == SDL_BUTTON_LEFT ? 0x1u : button == SDL_BUTTON_RIGHT ? 0x2u : 0u;
}

i16 ToI16(i32 value)
{
    return static_cast<i16>(std::clamp<i32>(value, INT16_MIN, INT16_MAX));
}

} // namespace

// The X server's keyboard, asked which keys are down: only where the window layer's video is
// on an X server, whose library it has loaded.
class XKeymap {
public:
    bool Open()
    {
        const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
        if (display || !driver || std::strcmp(driver, "x11") != 0) {
            return display != nullptr;
        }
        static void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!x11) {
            return false;
        }
        open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        close = reinterpret_cast<CloseDisplay>(dlsym(x11, "XCloseDisplay"));
        query = reinterpret_cast<QueryKeymap>(dlsym(x11, "XQueryKeymap"));
        display = open && close && query ? open(nullptr) : nullptr;
        return display != nullptr;
    }
    void Close()
    {
        if (display) {
            close(display);
        }
        display = nullptr;
    }
    // Whether the key (a scan code) is down now.
    bool Holds(u32 code)
    {
        std::array<bool, kKeyCount> down{};
        Down(down);
        return code < kKeyCount && down[code];
    }
    // The keys down now, as scan codes.
    void Down(std::array<bool, kKeyCount>& down)
    {
        down.fill(false);
        char keys[32] = {};
        if (!display) {
            return;
        }
        query(display, keys);
        for (u32 keycode = 8; keycode < 256; ++keycode) {
            if (keys[keycode / 8] & (1 << (keycode % 8))) {
                if (const u32 code = ScanCodeFromEvdev(keycode - 8)) {
                    down[code] = true;
                }
            }
        }
    }

private:
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*)(void*);
    using QueryKeymap = int (*)(void*, char[32]);
    OpenDisplay open = nullptr;
    CloseDisplay close = nullptr;
    QueryKeymap query = nullptr;
    void* display = nullptr;
};

Input::~Input()
{
    Release();
}

bool Input::Initialize(Kelb::IEnvironment* /*environment*/)
{
    if (initialized) {
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
        DebugLog("Mivvet::Initialize no event system (%s)", SDL_GetError());
        return false;
    }
    ClearState();
    AskHeldKeys(true);
    SDL_AddEventWatch(&Input::Watch, this);
    initialized = true;
    controllerSystem = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (controllerSystem) {
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            AddController(i);
        }
    } else {
        DebugLog("Mivvet::Initialize no game controllers (%s)", SDL_GetError());
    }
    return true;
}

void Input::Release()
{
    if (!initialized) {
        return;
    }
    // No watch call runs once this returns.
    SDL_DelEventWatch(&Input::Watch, this);
    initialized = false;
    CloseControllers();
    if (controllerSystem) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
        controllerSystem = false;
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
    ClearState();
}

void Input::ClearState()
{
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        pending.clear();
    }
    keyboard.fill(false);
    windowsEnter.fill(false);
    notSeenUp.fill(false);
    waitingKeys = false;
    if (keymap) {
        keymap->Close();
    }
    down.fill(false);
    pressed.fill(false);
    released.fill(false);
    buttons = 0;
    lastKey = 0;
    lastKeyReleased = false;
    // Asking starts anew after Initialize.
    lastPoll = 0;
}

int Input::Watch(void* self, SDL_Event* event)
{
    if (event && Wanted(event->type)) {
        Input* input = static_cast<Input*>(self);
        std::lock_guard<std::mutex> guard(input->pendingLock);
        if (input->pending.size() < kMaxPending) {
            Arrived arrived{*event};
            // Asked now, while SDL takes the event in: by the next frame the key may be up.
            const u32 code = event->type == SDL_KEYUP ? ScanCodeFromSdl(event->key.keysym.scancode) : 0;
            // (Not kept open: the X server may go before the input does.)
            if (code == kReturn || code == kPadEnter) {
                XKeymap keymap;
                arrived.held = keymap.Open() && keymap.Holds(code);
                keymap.Close();
            }
            input->pending.push_back(arrived);
        }
    }
    return 0;
}

void Input::Update(f32 /*elapsed*/)
{
    if (!initialized) {
        return;
    }
    ++frame;
    pressed.fill(false);
    released.fill(false);
    if (waitingKeys) {
        AskHeldKeys(false);
    }
    if (lastKey != 0 && lastKeyReleased && lastKeyReleaseFrame < frame) {
        lastKey = 0;
        lastKeyReleased = false;
    }
    {
        std::lock_guard<std::mutex> guard(pendingLock);
        working.swap(pending);
    }
    for (const Arrived& arrived : working) {
        // A listener may release the input while it handles an event.
        if (!initialized) {
            break;
        }
        Handle(arrived);
    }
    working.clear();
}

void Input::Handle(const Arrived& arrived)
{
    const SDL_Event& event = arrived.event;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        HandleKey(event.key, arrived.held);
        break;
    case SDL_TEXTINPUT:
        HandleText(event.text.text);
        break;
    case SDL_MOUSEMOTION:
        mouseX = event.motion.x;
        mouseY = event.motion.y;
        buttons = ButtonsFromSdl(event.motion.state);
        Send(Morvane::kInputMouseMoved, ToI16(mouseY), ToI16(mouseX), buttons);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        u32 bit = ButtonBit(event.button.button);
        if (bit == 0) {
            break;
        }
        mouseX = event.button.x;
        mouseY = event.button.y;
        buttons = event.type == SDL_MOUSEBUTTONDOWN ? (buttons | bit) : (buttons & ~bit);
        // The GUI reads button changes from mouse moves.
        Send(Morvane::kInputMouseMoved, ToI16(mouseY), ToI16(mouseX), buttons);
        break;
    }
    case SDL_MOUSEWHEEL: {
        int steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        u32 type = steps > 0 ? Morvane::kInputWheelUp : Morvane::kInputWheelDown;
        int count = std::min(steps < 0 ? -steps : steps, kMaxWheelSteps);
        for (int i = 0; i < count && initialized; ++i) {
            Send(type, ToI16(mouseY), ToI16(mouseX), 0);
        }
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN:
    case SDL_CONTROLLERBUTTONUP: {
        u32 key = ScanCodeFromPadButton(event.cbutton.button);
        Controller* controller = FindController(event.cbutton.which);
        if (key != 0 && controller) {
            controller->buttons[key] = event.type == SDL_CONTROLLERBUTTONDOWN;
            Refresh(key, 0);
        }
        break;
    }
    case SDL_CONTROLLERAXISMOTION:
        HandleAxis(event.caxis);
        break;
    case SDL_CONTROLLERDEVICEADDED:
        AddController(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        RemoveController(event.cdevice.which);
        break;
    default:
        break;
    }
}

void Input::HandleKey(const SDL_KeyboardEvent& key, bool held)
{
    u32 code = ScanCodeFromSdl(key.keysym.scancode);
    if (code == 0) {
        return;
    }
    bool isDown = key.type == SDL_KEYDOWN;
    if (notSeenUp[code]) {
        // Still the key held at the start; its release only makes it count from now on.
        notSeenUp[code] = isDown;
        return;
    }
    // A repeat of a key not seen going down (held through Release and Initialize) is no press.
    if (isDown && key.repeat && !keyboard[code]) {
        return;
    }
    // Alt+Enter switches the window mode; the game never sees that Enter (nor its release). It
    // stays the window's until it is let go: SDL lets every key go when the window loses the
    // focus, and the keyboard's repeats of the Enter still held then come as new presses.
    const bool alt = (key.keysym.mod & KMOD_ALT) || keyboard[kLeftAlt] || keyboard[kRightAlt];
    if (code == kReturn || code == kPadEnter) {
        if (isDown && (windowsEnter[code] || (alt && !keyboard[code]))) {
            windowsEnter[code] = true;
            return;
        }
        if (!isDown && windowsEnter[code]) {
            windowsEnter[code] = held;
            return;
        }
    }
    keyboard[code] = isDown;
    bool wasDown = down[code];
    // The modifiers held after the event (the key itself included).
    u32 data = 0;
    if ((key.keysym.mod & KMOD_CTRL) || keyboard[kLeftCtrl] || keyboard[kRightCtrl]) {
        data |= Morvane::kKeyDataCtrl;
    }
    if ((key.keysym.mod & KMOD_SHIFT) || keyboard[kLeftShift] || keyboard[kRightShift]) {
        data |= Morvane::kKeyDataShift;
    }
    Refresh(code, data);
    // A held key repeats its press event for the GUI, without a new edge.
    if (isDown && wasDown && initialized) {
        Send(Morvane::kInputKeyPressed, static_cast<i16>(code), 0, data);
    }
}

void Input::HandleText(const char* utf8)
{
    WCHAR wide[64];
    int count = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 64);
    for (int i = 0; i + 1 < count && initialized; ++i) {
        char ansi = 0;
        BOOL usedDefault = FALSE;
        if (WideCharToMultiByte(1252, 0, &wide[i], 1, &ansi, 1, nullptr, &usedDefault) != 1 || usedDefault) {
            continue;
        }
        Send(Morvane::kInputCharacter, 0, 0, static_cast<u8>(ansi));
    }
}

void Input::HandleAxis(const SDL_ControllerAxisEvent& axis)
{
    Controller* controller = FindController(axis.which);
    if (!controller) {
        return;
    }
    u32 negative;
    u32 positive;
    if (axis.axis == SDL_CONTROLLER_AXIS_LEFTX) {
        negative = kPadLeft;
        positive = kPadRight;
    } else if (axis.axis == SDL_CONTROLLER_AXIS_LEFTY) {
        negative = kPadUp;
        positive = kPadDown;
    } else {
        return;
    }
    controller->stick[negative] = axis.value < -kStickThreshold;
    controller->stick[positive] = axis.value > kStickThreshold;
    Refresh(negative, 0);
    Refresh(positive, 0);
}

Input::Controller* Input::FindController(SDL_JoystickID id)
{
    for (Controller& controller : controllers) {
        if (controller.id == id) {
            return &controller;
        }
    }
    return nullptr;
}

void Input::AddController(int deviceIndex)
{
    if (!controllerSystem || !SDL_IsGameController(deviceIndex)) {
        return;
    }
    SDL_GameController* handle = SDL_GameControllerOpen(deviceIndex);
    if (!handle) {
        return;
    }
    SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handle));
    if (FindController(id)) {
        // Opening again only counted one more use.
        SDL_GameControllerClose(handle);
        return;
    }
    Controller controller;
    controller.id = id;
    controller.handle = handle;
    controllers.push_back(controller);
}

void Input::RemoveController(SDL_JoystickID id)
{
    auto found = std::find_if(controllers.begin(), controllers.end(),
                              [id](const Controller& c) { return c.id == id; });
    if (found == controllers.end()) {
        return;
    }
    SDL_GameControllerClose(found->handle);
    controllers.erase(found);
    for (u32 key = 0; key < kKeyCount; ++key) {
        Refresh(key, 0);
    }
}

void Input::CloseControllers()
{
    for (Controller& controller : controllers) {
        SDL_GameControllerClose(controller.handle);
    }
    controllers.clear();
}

void Input::AskHeldKeys(bool start)
{
    if (!keymap) {
        keymap = std::make_unique<XKeymap>();
    }
    waitingKeys = false;
    if (start && !keymap->Open()) {
        return;
    }
    std::array<bool, kKeyCount> held{};
    keymap->Down(held);
    for (u32 key = 0; key < kKeyCount; ++key) {
        // At the start every key held waits; later a key only stops waiting.
        notSeenUp[key] = held[key] && (start || notSeenUp[key]);
        waitingKeys = waitingKeys || notSeenUp[key];
    }
    // Asked every frame while a key waits, since its release may not come as an event (a key
    // never seen down is not seen going up).
    if (!waitingKeys) {
        keymap->Close();
    }
}

bool Input::HeldBySomething(u32 key) const
{
    if (keyboard[key]) {
        return true;
    }
    for (const Controller& controller : controllers) {
        if (controller.buttons[key] || controller.stick[key]) {
            return true;
        }
    }
    return false;
}

void Input::Refresh(u32 key, u32 keyData)
{
    bool now = HeldBySomething(key);
    if (now == down[key]) {
        return;
    }
    down[key] = now;
    if (now) {
        pressed[key] = true;
        lastKey = key;
        lastKeyPressFrame = frame;
        lastKeyReleased = false;
    } else {
        released[key] = true;
        if (key == lastKey) {
            lastKeyReleased = true;
            lastKeyReleaseFrame = frame;
        }
    }
    if (initialized) {
        Send(now ? Morvane::kInputKeyPressed : Morvane::kInputKeyReleased, static_cast<i16>(key), 0, keyData);
    }
}

void Input::Send(u32 type, i16 y, i16 x, u32 value)
{
    Morvane::tInputEvent event;
    event.type = type;
    event.y = y;
    event.x = x;
    event.value = value;
    SendEvent(event);
}

u32 Input::LastKey()
{
    if (!initialized) {
        return 0;
    }
    // Asking starts anew when the previous frame did not ask: the key known then (the key
    // that made the caller ask, even when it went down in this very frame) is not the one
    // it waits for. Only a press after this call is reported; a key held now stays
    // unreported when it is let go.
    if (lastPoll + 1 < frame) {
        lastKey = 0;
        lastKeyReleased = false;
    }
    lastPoll = frame;
    return lastKey;
}

bool Input::KeyDown(u32 scanCode)
{
    return initialized && scanCode < kKeyCount && down[scanCode];
}

bool Input::KeyPressed(u32 scanCode)
{
    return initialized && scanCode < kKeyCount && pressed[scanCode];
}

u32 Input::KeyFromScanCode(u32 scanCode)
{
    return KeyDisplayName(scanCode) ? scanCode : 0;
}

bool Input::BoundKeyDown(u32 key)
{
    return KeyDown(key);
}

bool Input::BoundKeyPressed(u32 key)
{
    return KeyPressed(key);
}

bool Input::BoundKeyReleased(u32 key)
{
    return initialized && key < kKeyCount && released[key];
}

void Input::ClearKey(u32 key)
{
    if (key >= kKeyCount) {
        return;
    }
    pressed[key] = false;
    released[key] = false;
    if (lastKey == key) {
        lastKey = 0;
        lastKeyReleased = false;
    }
}

bool Input::ModifierDown()
{
    return KeyDown(kLeftShift) || KeyDown(kRightShift);
}

i32 Input::MouseX()
{
    return mouseX;
}

i32 Input::MouseY()
{
    return mouseY;
}

tPoint* Input::MousePosition(tPoint* out)
{
    if (out) {
        out->x = mouseX;
        out->y = mouseY;
    }
    return out;
}

u32 Input::MouseButtons()
{
    return initialized ? buttons : 0;
}

Kelb::String* Input::KeyName(u32 key, Kelb::String* out)
{
    if (!out) {
        return out;
    }
    if (const char* name = KeyDisplayName(key)) {
        *out = name;
    } else if (key == 0) {
        *out = "None";
    } else {
        char text[32];
        std::snprintf(text, sizeof text, "Key %u", key);
        *out = text;
    }
    return out;
}

} // namespace Mivvet

ZIZ_BACKEND_KIND(kInputBackEnd, kInputInterfaceVersion)

ZIZ_BACKEND_EXPORT XInput* GetInterface()
{
    static Mivvet::Input input;
    return &input;
}
