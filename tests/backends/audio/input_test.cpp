#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <linux/input-event-codes.h>

#include <map>

#include "BackendLoader.h"
#include "backends/XInput.h"
#if ZIZ_HAVE_X11
#include "tests/app/window/XServer.h"
#endif

namespace {

using Morvane::tInputEvent;

class Recorder : public EventListener<tInputEvent> {
public:
    bool ProcessEvent(const tInputEvent& event) override
    {
        events.push_back(event);
        return true;
    }
    std::vector<tInputEvent> events;
};

class InputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        input = LoadBackend<XInput>("Mivvet");
        ASSERT_NE(input, nullptr);
        ASSERT_TRUE(input->Initialize(nullptr));
        input->AddListener(&recorder);
    }
    void TearDown() override
    {
        if (input) {
            input->RemoveListener(&recorder);
            input->Release();
        }
    }

    // Ends the frame the way the main loop does: the window layer drains SDL's queue,
    // then the input takes in what arrived.
    void Frame()
    {
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        input->Update(0.016f);
    }

    static void Key(SDL_Scancode code, bool down, Uint16 mod = KMOD_NONE, Uint8 repeat = 0)
    {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = code;
        event.key.keysym.sym = SDL_GetKeyFromScancode(code);
        event.key.keysym.mod = mod;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    static void Text(const char* utf8)
    {
        SDL_Event event{};
        event.type = SDL_TEXTINPUT;
        std::strncpy(event.text.text, utf8, sizeof event.text.text - 1);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    static void Motion(int x, int y, Uint32 state)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        event.motion.state = state;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    static void Button(Uint8 button, bool down, int x, int y)
    {
        SDL_Event event{};
        event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
        event.button.button = button;
        event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.button.x = x;
        event.button.y = y;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    static void Wheel(int steps)
    {
        SDL_Event event{};
        event.type = SDL_MOUSEWHEEL;
        event.wheel.y = steps;
        event.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }

    std::vector<tInputEvent> Take()
    {
        std::vector<tInputEvent> taken;
        taken.swap(recorder.events);
        return taken;
    }

    XInput* input = nullptr;
    Recorder recorder;
};

constexpr u32 kA = 0x1E;

TEST_F(InputTest, KeyEdgesLastOneFrame)
{
    struct Step {
        const char* what;
        int press;    // 1 press, -1 release, 2 press and release, 0 nothing
        bool down;
        bool pressed;
        bool released;
    };
    const Step steps[] = {
        {"press", 1, true, true, false},
        {"held", 0, true, false, false},
        {"release", -1, false, false, true},
        {"idle", 0, false, false, false},
        {"tap within one frame", 2, false, true, true},
        {"after the tap", 0, false, false, false},
    };
    u32 key = input->KeyFromScanCode(kA);
    ASSERT_EQ(key, kA);
    for (const Step& step : steps) {
        if (step.press == 1 || step.press == 2) {
            Key(SDL_SCANCODE_A, true);
        }
        if (step.press == -1 || step.press == 2) {
            Key(SDL_SCANCODE_A, false);
        }
        Frame();
        EXPECT_EQ(input->KeyDown(kA), step.down) << step.what;
        EXPECT_EQ(input->KeyPressed(kA), step.pressed) << step.what;
        EXPECT_EQ(input->BoundKeyDown(key), step.down) << step.what;
        EXPECT_EQ(input->BoundKeyPressed(key), step.pressed) << step.what;
        EXPECT_EQ(input->BoundKeyReleased(key), step.released) << step.what;
    }
}

TEST_F(InputTest, TheWindowLayerKeepsEveryEvent)
{
    Key(SDL_SCANCODE_A, true);
    Motion(7, 8, 0);
    std::vector<Uint32> seen;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        seen.push_back(event.type);
    }
    EXPECT_NE(std::find(seen.begin(), seen.end(), SDL_KEYDOWN), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), SDL_MOUSEMOTION), seen.end());
    input->Update(0.016f);
    EXPECT_TRUE(input->KeyPressed(kA));
    EXPECT_EQ(input->MouseX(), 7);
}

TEST_F(InputTest, KeysAreDirectInputScanCodes)
{
    struct Case {
        SDL_Scancode sdl;
        u32 scanCode;
    };
    const Case cases[] = {
        {SDL_SCANCODE_ESCAPE, 1},     {SDL_SCANCODE_RETURN, 28},   {SDL_SCANCODE_KP_ENTER, 156},
        {SDL_SCANCODE_SPACE, 57},     {SDL_SCANCODE_F3, 61},       {SDL_SCANCODE_F11, 87},
        {SDL_SCANCODE_UP, 200},       {SDL_SCANCODE_DOWN, 208},    {SDL_SCANCODE_LEFT, 203},
        {SDL_SCANCODE_RIGHT, 205},    {SDL_SCANCODE_LCTRL, 29},    {SDL_SCANCODE_RCTRL, 157},
        {SDL_SCANCODE_LSHIFT, 42},    {SDL_SCANCODE_RALT, 184},    {SDL_SCANCODE_DELETE, 211},
        {SDL_SCANCODE_KP_PERIOD, 83}, {SDL_SCANCODE_Q, 16},        {SDL_SCANCODE_W, 17},
        {SDL_SCANCODE_KP_DIVIDE, 181}, {SDL_SCANCODE_BACKSPACE, 14}, {SDL_SCANCODE_V, 47},
    };
    for (const Case& c : cases) {
        Key(c.sdl, true);
        Frame();
        EXPECT_TRUE(input->KeyPressed(c.scanCode)) << SDL_GetScancodeName(c.sdl);
        EXPECT_EQ(input->KeyFromScanCode(c.scanCode), c.scanCode) << SDL_GetScancodeName(c.sdl);
        Key(c.sdl, false);
        Frame();
        EXPECT_FALSE(input->KeyDown(c.scanCode));
    }
    for (u32 code : {0u, 221u + 40u, 256u, 100000u}) {
        EXPECT_FALSE(input->KeyDown(code));
        EXPECT_FALSE(input->KeyPressed(code));
        EXPECT_FALSE(input->BoundKeyReleased(code));
        EXPECT_EQ(input->KeyFromScanCode(code), 0u);
        input->ClearKey(code);
    }
}

TEST_F(InputTest, KeyEventsCarryScanCodeAndCtrlAndShift)
{
    Key(SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
    Key(SDL_SCANCODE_A, true, KMOD_LSHIFT);
    Key(SDL_SCANCODE_A, true, KMOD_LSHIFT, 1);
    Key(SDL_SCANCODE_LSHIFT, false);
    Key(SDL_SCANCODE_LCTRL, true, KMOD_LCTRL);
    Key(SDL_SCANCODE_V, true, KMOD_LCTRL);
    Key(SDL_SCANCODE_V, false, KMOD_LCTRL);
    Frame();
    struct Expected {
        u32 type;
        u32 scanCode;
        u32 data;
    };
    const Expected expected[] = {
        {7, 42, 2}, {7, 30, 2}, {7, 30, 2}, {8, 42, 0}, {7, 29, 1}, {7, 47, 1}, {8, 47, 1},
    };
    std::vector<tInputEvent> events = Take();
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, expected[i].type) << i;
        EXPECT_EQ(events[i].ScanCode(), expected[i].scanCode) << i;
        EXPECT_EQ(events[i].value, expected[i].data) << i;
    }
    // The repeat is an event for the GUI, not a second edge.
    Key(SDL_SCANCODE_A, true, KMOD_NONE, 1);
    Frame();
    EXPECT_TRUE(input->KeyDown(kA));
    EXPECT_FALSE(input->KeyPressed(kA));
}

TEST_F(InputTest, AltEnterIsTheWindowsAndNoKeyOfTheGame)
{
    constexpr u32 kReturn = 0x1C, kPadEnter = 0x9C, kLeftAlt = 0x38;
    Key(SDL_SCANCODE_LALT, true, KMOD_LALT);
    Key(SDL_SCANCODE_RETURN, true, KMOD_LALT);
    Key(SDL_SCANCODE_RETURN, true, KMOD_LALT, 1);
    Key(SDL_SCANCODE_KP_ENTER, true, KMOD_LALT);
    Frame();
    EXPECT_TRUE(input->KeyPressed(kLeftAlt));
    EXPECT_FALSE(input->KeyPressed(kReturn));
    EXPECT_FALSE(input->KeyDown(kReturn));
    EXPECT_FALSE(input->KeyDown(kPadEnter));
    // Alt let go first, Enter after: still no release of a key that never went down.
    Key(SDL_SCANCODE_LALT, false);
    Key(SDL_SCANCODE_RETURN, false);
    Key(SDL_SCANCODE_KP_ENTER, false);
    Frame();
    EXPECT_FALSE(input->BoundKeyReleased(kReturn));
    for (const tInputEvent& e : Take())
        EXPECT_TRUE(e.ScanCode() == kLeftAlt) << e.type << " " << e.ScanCode();
    // Enter alone is a key again, and Alt pressed while Enter is held does not take it back.
    Key(SDL_SCANCODE_RETURN, true);
    Key(SDL_SCANCODE_LALT, true, KMOD_LALT);
    Key(SDL_SCANCODE_RETURN, true, KMOD_LALT, 1);
    Frame();
    EXPECT_TRUE(input->KeyPressed(kReturn));
    EXPECT_TRUE(input->KeyDown(kReturn));
    Key(SDL_SCANCODE_RETURN, false, KMOD_LALT);
    Frame();
    EXPECT_TRUE(input->BoundKeyReleased(kReturn));
}

TEST_F(InputTest, ModifierIsShift)
{
    struct Case {
        SDL_Scancode key;
        bool modifier;
    };
    for (Case c : {Case{SDL_SCANCODE_LSHIFT, true}, Case{SDL_SCANCODE_RSHIFT, true}, Case{SDL_SCANCODE_LCTRL, false},
                   Case{SDL_SCANCODE_LALT, false}}) {
        Key(c.key, true);
        Frame();
        EXPECT_EQ(input->ModifierDown(), c.modifier) << SDL_GetScancodeName(c.key);
        Key(c.key, false);
        Frame();
        EXPECT_FALSE(input->ModifierDown());
    }
}

TEST_F(InputTest, CharactersArriveInCodePage1252)
{
    Text("a\xC3\xA9\xE2\x82\xAC");      // a, e acute, euro sign
    Text("\xE6\x97\xA5!");              // a character outside the code page, then '!'
    Key(SDL_SCANCODE_LEFT, true);
    Key(SDL_SCANCODE_LEFT, false);
    Frame();
    std::vector<u32> characters;
    for (const tInputEvent& event : Take()) {
        if (event.type == 2) {
            characters.push_back(event.value);
        }
    }
    EXPECT_EQ(characters, (std::vector<u32>{'a', 0xE9, 0x80, '!'}));
}

TEST_F(InputTest, MouseMovesButtonsAndWheel)
{
    Motion(100, 50, 0);
    Button(SDL_BUTTON_LEFT, true, 110, 60);
    Button(SDL_BUTTON_RIGHT, true, 110, 60);
    Button(SDL_BUTTON_LEFT, false, 111, 61);
    Wheel(2);
    Wheel(-1);
    Frame();
    struct Expected {
        u32 type;
        i16 x;
        i16 y;
        u32 value;
    };
    const Expected expected[] = {
        {1, 100, 50, 0}, {1, 110, 60, 1}, {1, 110, 60, 3}, {1, 111, 61, 2},
        {3, 111, 61, 0}, {3, 111, 61, 0}, {4, 111, 61, 0},
    };
    std::vector<tInputEvent> events = Take();
    ASSERT_EQ(events.size(), std::size(expected));
    for (std::size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].type, expected[i].type) << i;
        EXPECT_EQ(events[i].x, expected[i].x) << i;
        EXPECT_EQ(events[i].y, expected[i].y) << i;
        if (events[i].type == 1) {
            EXPECT_EQ(events[i].value, expected[i].value) << i;
        }
    }
    EXPECT_EQ(input->MouseX(), 111);
    EXPECT_EQ(input->MouseY(), 61);
    EXPECT_EQ(input->MouseButtons(), 0x2u);
    tPoint point;
    EXPECT_EQ(input->MousePosition(&point), &point);
    EXPECT_EQ(point, tPoint(111, 61));
    EXPECT_EQ(input->MousePosition(nullptr), nullptr);

    Motion(5, 6, SDL_BUTTON_LMASK | SDL_BUTTON_MMASK);
    Frame();
    EXPECT_EQ(input->MouseButtons(), 0x1u);
}

// The options screen's capture: the confirm key that starts it is not taken; the next key
// is taken in the frame it is let go, and ClearKey ends it.
TEST_F(InputTest, LastKeyCapturesTheKeyPressedAfterTheCaptureStarted)
{
    Key(SDL_SCANCODE_RETURN, true);
    Frame();
    ASSERT_TRUE(input->KeyPressed(28));  // the screen starts capturing; it does not ask yet

    Frame();
    EXPECT_EQ(input->LastKey(), 0u);
    Key(SDL_SCANCODE_RETURN, false);
    Frame();
    EXPECT_EQ(input->LastKey(), 0u);

    Key(SDL_SCANCODE_X, true);
    Frame();
    EXPECT_EQ(input->LastKey(), 0x2Du);
    EXPECT_FALSE(input->BoundKeyReleased(0x2D));
    Frame();
    EXPECT_EQ(input->LastKey(), 0x2Du);
    Key(SDL_SCANCODE_X, false);
    Frame();
    u32 key = input->LastKey();
    ASSERT_EQ(key, 0x2Du);
    ASSERT_TRUE(input->BoundKeyReleased(key));
    input->ClearKey(key);
    EXPECT_EQ(input->LastKey(), 0u);
    EXPECT_FALSE(input->BoundKeyReleased(key));
    Frame();
    EXPECT_EQ(input->LastKey(), 0u);
}

// The rule does not depend on the frame in which the caller starts asking: the key that
// made it ask is never taken, neither while held nor by its release, even when the first
// call comes in the frame of its press; a key that went down before and is let go while
// asking is not taken either.
TEST_F(InputTest, LastKeyNeverReportsTheKeyKnownWhenAskingStarts)
{
    struct Case {
        const char* name;
        int framesBeforeAsking;  // frames between the press and the first call
    };
    for (Case c : {Case{"asked in the frame of the press", 0}, Case{"asked a frame later", 1},
                   Case{"asked three frames later", 3}}) {
        SCOPED_TRACE(c.name);
        Key(SDL_SCANCODE_RETURN, true);
        Frame();
        for (int i = 0; i < c.framesBeforeAsking; ++i) {
            Frame();
        }
        EXPECT_EQ(input->LastKey(), 0u);
        Frame();
        EXPECT_EQ(input->LastKey(), 0u);
        Key(SDL_SCANCODE_RETURN, false);
        Frame();
        EXPECT_EQ(input->LastKey(), 0u);
        EXPECT_TRUE(input->BoundKeyReleased(28));
        Frame();
        EXPECT_EQ(input->LastKey(), 0u);

        // A key held down while asking starts and let go later is not taken.
        Key(SDL_SCANCODE_X, true);
        Frame();
        Frame();  // a frame without asking
        EXPECT_EQ(input->LastKey(), 0u);
        Key(SDL_SCANCODE_X, false);
        Frame();
        EXPECT_EQ(input->LastKey(), 0u);
        // The next press while asking is the one.
        Key(SDL_SCANCODE_Y, true);
        Frame();
        EXPECT_EQ(input->LastKey(), 0x15u);
        Key(SDL_SCANCODE_Y, false);
        Frame();
        ASSERT_EQ(input->LastKey(), 0x15u);
        EXPECT_TRUE(input->BoundKeyReleased(0x15));
        input->ClearKey(0x15);
        Frame();
        Frame();  // asking ends
    }
}

TEST_F(InputTest, LastKeyForgetsAKeyTheFrameAfterItsRelease)
{
    Frame();
    EXPECT_EQ(input->LastKey(), 0u);
    Key(SDL_SCANCODE_A, true);
    Key(SDL_SCANCODE_B, true);
    Frame();
    EXPECT_EQ(input->LastKey(), 0x30u);
    Key(SDL_SCANCODE_A, false);
    Frame();
    EXPECT_EQ(input->LastKey(), 0x30u);
    Key(SDL_SCANCODE_B, false);
    Frame();
    EXPECT_EQ(input->LastKey(), 0x30u);
    Frame();
    EXPECT_EQ(input->LastKey(), 0u);
}

TEST_F(InputTest, ReleaseAndInitializeForgetEveryKey)
{
    Key(SDL_SCANCODE_A, true);
    Motion(10, 10, SDL_BUTTON_LMASK);
    Frame();
    ASSERT_TRUE(input->KeyDown(kA));

    input->Release();
    Frame();
    EXPECT_FALSE(input->KeyDown(kA));
    EXPECT_FALSE(input->KeyPressed(kA));
    EXPECT_EQ(input->LastKey(), 0u);
    EXPECT_EQ(input->MouseButtons(), 0u);
    EXPECT_FALSE(input->ModifierDown());
    input->ClearKey(kA);
    input->Release();

    ASSERT_TRUE(input->Initialize(nullptr));
    Frame();
    EXPECT_FALSE(input->KeyDown(kA));
    EXPECT_FALSE(input->BoundKeyReleased(kA));
    EXPECT_EQ(input->LastKey(), 0u);
    // The key held all along repeats and is let go: neither is an edge.
    Key(SDL_SCANCODE_A, true, KMOD_NONE, 1);
    Frame();
    EXPECT_FALSE(input->KeyPressed(kA));
    EXPECT_FALSE(input->KeyDown(kA));
    EXPECT_EQ(input->LastKey(), 0u);
    Key(SDL_SCANCODE_A, false);
    Key(SDL_SCANCODE_B, true);
    Frame();
    EXPECT_FALSE(input->BoundKeyReleased(kA));
    EXPECT_TRUE(input->KeyPressed(0x30));
    EXPECT_EQ(input->LastKey(), 0x30u);
}

// A key held on the keyboard as the input starts (still down from the terminal, or stuck)
// is no press while the keyboard repeats it, nor when it is let go: only once it has been
// up. The keyboard is the test display's X server, on which the test holds keys.
TEST_F(InputTest, AKeyHeldAtTheStartCountsOnlyOnceItWasUp)
{
    const char* display = std::getenv("ZIZ_TEST_DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no test display (ZIZ_TEST_DISPLAY)";
    // X's own functions, from the libraries (the test does not link them).
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) GTEST_SKIP() << "no X or X test extension library";
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    using Sync = int (*)(void*, int);
    using Fake = int (*)(void*, unsigned, int, unsigned long);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    auto sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
    auto fake = reinterpret_cast<Fake>(dlsym(xtst, "XTestFakeKeyEvent"));
    ASSERT_TRUE(open && close && sync && fake);
    void* keyboard = open(display);
    ASSERT_NE(keyboard, nullptr);
    // X key codes of Escape and Return (the key code less 8 is the scan code).
    constexpr unsigned kXEscape = 9, kXReturn = 36;
    constexpr u32 kEscape = 1, kReturn = 28;
    auto hold = [&](unsigned keycode, bool down) {
        fake(keyboard, keycode, down, 0);
        sync(keyboard, 0);
    };
    // The input on a window layer whose video is on the X server, as in the game.
    const std::string wasDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", display, 1);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (video) {
        hold(kXEscape, true);
        hold(kXReturn, true);
        input->Release();
        ASSERT_TRUE(input->Initialize(nullptr));
        // The keyboard repeats both (SDL has not seen them down): no press, not held.
        Key(SDL_SCANCODE_ESCAPE, true);
        Key(SDL_SCANCODE_RETURN, true);
        Frame();
        EXPECT_FALSE(input->KeyPressed(kEscape));
        EXPECT_FALSE(input->KeyDown(kEscape));
        EXPECT_FALSE(input->KeyPressed(kReturn));
        EXPECT_EQ(input->LastKey(), 0u);
        // Escape let go as an event, Return where no event tells it (SDL never saw it down).
        Key(SDL_SCANCODE_ESCAPE, false);
        hold(kXEscape, false);
        hold(kXReturn, false);
        Frame();
        EXPECT_FALSE(input->BoundKeyReleased(kEscape));
        Frame();
        // Pressed again, both count.
        Key(SDL_SCANCODE_ESCAPE, true);
        Key(SDL_SCANCODE_RETURN, true);
        Frame();
        EXPECT_TRUE(input->KeyPressed(kEscape));
        EXPECT_TRUE(input->KeyPressed(kReturn));
        EXPECT_TRUE(input->KeyDown(kReturn));
        Key(SDL_SCANCODE_ESCAPE, false);
        Key(SDL_SCANCODE_RETURN, false);
        Frame();
        // A key pressed after the start counts at once.
        Key(SDL_SCANCODE_A, true);
        Frame();
        EXPECT_TRUE(input->KeyPressed(kA));
        Key(SDL_SCANCODE_A, false);
        Frame();
    }
    hold(kXEscape, false);
    hold(kXReturn, false);
    close(keyboard);
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (wasDisplay.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", wasDisplay.c_str(), 1);
    if (!video) GTEST_SKIP() << "no X video: " << SDL_GetError();
}

// Every key the input knows is the same key held at the start as in play: SDL's events bring it
// by SDL's number, the X server's keyboard (asked at the start) by the Linux input code 8 higher,
// and held at the start it is no press until it has been up, whichever way it is asked. Each X
// key code is held in turn on an X server of the test's own, and the keys of SDL's events that
// wait for it are the one key it is.
TEST_F(InputTest, EveryKeyHeldAtTheStartIsTheKeyItIsInPlay)
{
    // The keys of SDL's events, by the scan code each gives.
    std::map<u32, SDL_Scancode> sdlOf;
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        Key(SDL_Scancode(s), true);
        Frame();
        for (const tInputEvent& e : Take()) {
            if (e.type == 7) {
                EXPECT_TRUE(sdlOf.emplace(e.ScanCode(), SDL_Scancode(s)).second) << e.ScanCode();
            }
        }
        Key(SDL_Scancode(s), false);
        Frame();
        Take();
    }
    // Every key the input names (the controller's codes start at 221) comes from SDL's events.
    for (u32 code = 1; code < 221; ++code) {
        Kelb::String name;
        input->KeyName(code, &name);
        const bool named = std::string(name.CStr()) != "Key " + std::to_string(code);
        EXPECT_EQ(named, sdlOf.count(code) == 1) << code << " " << name.CStr();
    }
    ASSERT_GT(sdlOf.size(), 100u);

#if !ZIZ_HAVE_X11
    GTEST_SKIP() << "no X library";
#else
    demotest::OwnXServer server("320x240x24");
    if (!server.Running()) GTEST_SKIP() << "no Xvfb";
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) GTEST_SKIP() << "no X or X test extension library";
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    using Sync = int (*)(void*, int);
    using Fake = int (*)(void*, unsigned, int, unsigned long);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    auto sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
    auto fake = reinterpret_cast<Fake>(dlsym(xtst, "XTestFakeKeyEvent"));
    ASSERT_TRUE(open && close && sync && fake);
    void* keyboard = open(server.name.c_str());
    ASSERT_NE(keyboard, nullptr);
    auto hold = [&](unsigned keycode, bool down) {
        fake(keyboard, keycode, down, 0);
        sync(keyboard, 0);
    };
    const std::string wasDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server.name.c_str(), 1);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    // The X key code each key waits for.
    std::map<u32, unsigned> heldAs;
    // Alt last: Enter after it would be the window's Alt+Enter, no key of the game.
    std::vector<std::pair<u32, SDL_Scancode>> order(sdlOf.begin(), sdlOf.end());
    std::stable_partition(order.begin(), order.end(), [](const auto& k) { return k.first != 0x38 && k.first != 0xB8; });
    for (unsigned keycode = 9; video && keycode < 256; ++keycode) {
        hold(keycode, true);
        input->Release();
        ASSERT_TRUE(input->Initialize(nullptr));
        for (const auto& [code, sdl] : order) Key(sdl, true);
        Frame();
        for (const auto& [code, sdl] : order) {
            if (!input->KeyPressed(code)) {
                EXPECT_TRUE(heldAs.emplace(code, keycode).second) << "X key codes " << heldAs[code] << " and " << keycode;
                EXPECT_FALSE(input->KeyDown(code)) << code;
            }
        }
        for (const auto& [code, sdl] : order) Key(sdl, false);
        hold(keycode, false);
        Frame();
        Frame();
        Take();
    }
    // Let go, each key counts again.
    if (video) {
        Key(SDL_SCANCODE_F13, true);
        Frame();
        EXPECT_TRUE(input->KeyPressed(0x64));
        Key(SDL_SCANCODE_F13, false);
        Frame();
    }
    close(keyboard);
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (wasDisplay.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", wasDisplay.c_str(), 1);
    if (!video) GTEST_SKIP() << "no X video: " << SDL_GetError();

    // Each key waits for the X key of its Linux input code: the main block, the keypad and F1 to
    // F12 by their own numbers, the others by the Linux names of SDL's keys.
    const std::map<SDL_Scancode, unsigned> linuxCode = {
        {SDL_SCANCODE_F13, KEY_F13}, {SDL_SCANCODE_F14, KEY_F14}, {SDL_SCANCODE_F15, KEY_F15},
        {SDL_SCANCODE_KP_EQUALS, KEY_KPEQUAL}, {SDL_SCANCODE_KP_COMMA, KEY_KPCOMMA}, {SDL_SCANCODE_MUTE, KEY_MUTE},
        {SDL_SCANCODE_VOLUMEUP, KEY_VOLUMEUP}, {SDL_SCANCODE_VOLUMEDOWN, KEY_VOLUMEDOWN},
        {SDL_SCANCODE_AUDIOPLAY, KEY_PLAYPAUSE}, {SDL_SCANCODE_AUDIOSTOP, KEY_STOPCD},
        {SDL_SCANCODE_AUDIOPREV, KEY_PREVIOUSSONG}, {SDL_SCANCODE_AUDIONEXT, KEY_NEXTSONG},
        {SDL_SCANCODE_INTERNATIONAL1, KEY_RO}, {SDL_SCANCODE_INTERNATIONAL2, KEY_KATAKANAHIRAGANA},
        {SDL_SCANCODE_INTERNATIONAL3, KEY_YEN}, {SDL_SCANCODE_INTERNATIONAL4, KEY_HENKAN},
        {SDL_SCANCODE_INTERNATIONAL5, KEY_MUHENKAN}, {SDL_SCANCODE_KP_ENTER, KEY_KPENTER},
        {SDL_SCANCODE_RCTRL, KEY_RIGHTCTRL}, {SDL_SCANCODE_KP_DIVIDE, KEY_KPSLASH}, {SDL_SCANCODE_PRINTSCREEN, KEY_SYSRQ},
        {SDL_SCANCODE_RALT, KEY_RIGHTALT}, {SDL_SCANCODE_PAUSE, KEY_PAUSE}, {SDL_SCANCODE_HOME, KEY_HOME},
        {SDL_SCANCODE_UP, KEY_UP}, {SDL_SCANCODE_PAGEUP, KEY_PAGEUP}, {SDL_SCANCODE_LEFT, KEY_LEFT},
        {SDL_SCANCODE_RIGHT, KEY_RIGHT}, {SDL_SCANCODE_END, KEY_END}, {SDL_SCANCODE_DOWN, KEY_DOWN},
        {SDL_SCANCODE_PAGEDOWN, KEY_PAGEDOWN}, {SDL_SCANCODE_INSERT, KEY_INSERT}, {SDL_SCANCODE_DELETE, KEY_DELETE},
        {SDL_SCANCODE_LGUI, KEY_LEFTMETA}, {SDL_SCANCODE_RGUI, KEY_RIGHTMETA}};
    for (const auto& [code, sdl] : sdlOf) {
        const unsigned expected = code <= 88 ? code : linuxCode.count(sdl) ? linuxCode.at(sdl) : 0;
        EXPECT_NE(expected, 0u) << SDL_GetScancodeName(sdl) << ": no Linux code known to the test";
        if (!heldAs.count(code)) {
            ADD_FAILURE() << SDL_GetScancodeName(sdl) << " (" << code << ") held at the start counts as a press";
            continue;
        }
        EXPECT_EQ(heldAs[code], expected + 8) << SDL_GetScancodeName(sdl);
    }
#endif
}

TEST_F(InputTest, KeyNames)
{
    struct Case {
        u32 key;
        const char* name;
    };
    for (Case c : {Case{0, "None"}, Case{1, "Esc"}, Case{30, "A"}, Case{57, "Space"}, Case{156, "Num Enter"},
                   Case{200, "Up"}, Case{203, "Left"}, Case{221, "Pad Up"}, Case{224, "Pad Button 2"},
                   Case{250, "Key 250"}}) {
        Kelb::String name("old");
        EXPECT_EQ(input->KeyName(c.key, &name), &name);
        EXPECT_STREQ(name.CStr(), c.name) << c.key;
    }
    EXPECT_EQ(input->KeyName(30, nullptr), nullptr);
}

TEST_F(InputTest, GameControllerButtonsAndStickAreKeys)
{
    int device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                           SDL_CONTROLLER_BUTTON_MAX, 0);
    if (device < 0) {
        GTEST_SKIP() << "no virtual game controller: " << SDL_GetError();
    }
    Frame();
    SDL_Joystick* joystick = SDL_JoystickOpen(device);
    ASSERT_NE(joystick, nullptr);

    struct Step {
        int button;  // -1: the stick's vertical axis instead
        int value;
        u32 key;
        bool down;
    };
    const Step steps[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, 1, 221, true},  {SDL_CONTROLLER_BUTTON_DPAD_UP, 0, 221, false},
        {SDL_CONTROLLER_BUTTON_A, 1, 223, true},        {SDL_CONTROLLER_BUTTON_A, 0, 223, false},
        {SDL_CONTROLLER_BUTTON_B, 1, 224, true},        {SDL_CONTROLLER_BUTTON_B, 0, 224, false},
        {-1, 30000, 222, true},                         {-1, 0, 222, false},
    };
    for (const Step& step : steps) {
        if (step.button >= 0) {
            SDL_JoystickSetVirtualButton(joystick, step.button, static_cast<Uint8>(step.value));
        } else {
            SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, static_cast<Sint16>(step.value));
        }
        SDL_JoystickUpdate();
        Frame();
        EXPECT_EQ(input->KeyDown(step.key), step.down) << step.key;
        EXPECT_EQ(input->KeyPressed(step.key), step.down) << step.key;
        EXPECT_EQ(input->BoundKeyReleased(step.key), !step.down) << step.key;
    }
    SDL_JoystickClose(joystick);
    SDL_JoystickDetachVirtual(device);
    Frame();
}

} // namespace

#if ZIZ_HAVE_X11
// Alt+Enter from the X server's keyboard into a window of SDL's: its Enter is never a key of the
// game, however its key events fall into frames (all in one, each in its own, any split), also
// when the window loses the focus in the middle and gets it back while the keys are held, as a
// window manager does with a window that goes to full screen.
TEST_F(InputTest, AltEnterFromTheKeyboardIsNeverEnter)
{
    demotest::OwnXServer server("320x240x24");
    if (!server.Running()) GTEST_SKIP() << "no Xvfb";
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    if (!x11 || !xtst) GTEST_SKIP() << "no X or X test extension library";
    using Open = void* (*)(const char*);
    using Close = int (*)(void*);
    using Sync = int (*)(void*, int);
    using Fake = int (*)(void*, unsigned, int, unsigned long);
    using SetFocus = int (*)(void*, unsigned long, int, unsigned long);
    auto open = reinterpret_cast<Open>(dlsym(x11, "XOpenDisplay"));
    auto close = reinterpret_cast<Close>(dlsym(x11, "XCloseDisplay"));
    auto sync = reinterpret_cast<Sync>(dlsym(x11, "XSync"));
    auto setFocus = reinterpret_cast<SetFocus>(dlsym(x11, "XSetInputFocus"));
    auto fake = reinterpret_cast<Fake>(dlsym(xtst, "XTestFakeKeyEvent"));
    ASSERT_TRUE(open && close && sync && fake && setFocus);
    void* keyboard = open(server.name.c_str());
    ASSERT_NE(keyboard, nullptr);
    const std::string wasDisplay = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    setenv("DISPLAY", server.name.c_str(), 1);
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    SDL_Window* window = video ? SDL_CreateWindow("keys", 0, 0, 64, 64, SDL_WINDOW_SHOWN) : nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    const bool onX = window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
    const unsigned long own = onX ? info.info.x11.window : 0;
    // The focus to the window (or away from it, to no window) as a window manager gives it;
    // SDL takes a focus lost as lost only after a moment, in which it goes on being asked.
    auto focus = [&](bool in) {
        setFocus(keyboard, in ? own : 0 /* None */, 1 /* RevertToPointerRoot */, 0);
        sync(keyboard, 0);
        for (int i = 0; i < (in ? 5 : 30); ++i) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
    };
    // X key codes (the key code less 8 is the scan code).
    constexpr unsigned kXAlt = 64, kXReturn = 36, kXPadEnter = 104;
    constexpr u32 kReturn = 0x1C, kPadEnter = 0x9C;
    // enterRepeat: the keyboard repeats the Enter held (the X server's auto-repeat).
    enum Step { altDown, enterDown, enterRepeat, enterUp, altUp, focusOut, focusIn };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"plain", {altDown, enterDown, enterUp, altUp}},
        {"Alt let go first", {altDown, enterDown, altUp, enterUp}},
        {"focus away and back while both are held",
         {altDown, enterDown, focusOut, focusIn, enterUp, altUp}},
        {"focus away and back, Alt let go first", {altDown, enterDown, focusOut, focusIn, altUp, enterUp}},
        {"focus away while both are held, back after Enter", {altDown, enterDown, focusOut, enterUp, focusIn, altUp}},
        {"focus away and back, Alt let go, Enter held on", {altDown, enterDown, focusOut, focusIn, altUp, enterRepeat, enterUp}},
        {"Enter held on through the switch", {altDown, enterDown, enterRepeat, focusOut, focusIn, enterRepeat, altUp, enterRepeat, enterUp}},
    };
    for (unsigned enterKey : {kXReturn, kXPadEnter}) {
        for (const Case& c : onX ? std::vector<Case>(std::begin(cases), std::end(cases)) : std::vector<Case>{}) {
            // Ways of ending frames between the steps (bit i ends one after step i): all in one
            // frame, each in its own, and (for Enter) each one gap split or joined.
            const unsigned all = (1u << (c.steps.size() - 1)) - 1;
            std::vector<unsigned> splits = {0, all};
            for (unsigned i = 0; enterKey == kXReturn && i + 1 < c.steps.size(); ++i) {
                splits.push_back(1u << i);
                splits.push_back(all & ~(1u << i));
            }
            for (unsigned split : splits) {
                SCOPED_TRACE(std::string(c.name) + (enterKey == kXReturn ? ", Enter" : ", keypad Enter") +
                             ", frames ended after steps " + std::to_string(split));
                focus(true);
                Frame();
                Take();
                bool pressedEnter = false;
                auto frame = [&] {
                    SDL_Delay(5);
                    Frame();
                    pressedEnter = pressedEnter || input->KeyPressed(kReturn) || input->KeyPressed(kPadEnter) ||
                                   input->KeyDown(kReturn) || input->KeyDown(kPadEnter);
                };
                for (size_t i = 0; i < c.steps.size(); ++i) {
                    switch (c.steps[i]) {
                    case altDown: fake(keyboard, kXAlt, 1, 0); break;
                    case enterDown: fake(keyboard, enterKey, 1, 0); break;
                    case enterRepeat:
                        // Longer than the server waits before it repeats a key (660 ms).
                        for (int t = 0; t < 70; ++t) {
                            SDL_PumpEvents();
                            SDL_Delay(10);
                        }
                        break;
                    case enterUp: fake(keyboard, enterKey, 0, 0); break;
                    case altUp: fake(keyboard, kXAlt, 0, 0); break;
                    case focusOut: focus(false); break;
                    case focusIn: focus(true); break;
                    }
                    sync(keyboard, 0);
                    if (split & (1u << i)) frame();
                }
                frame();
                frame();
                EXPECT_FALSE(pressedEnter);
                for (const tInputEvent& e : Take()) {
                    EXPECT_TRUE(e.ScanCode() != kReturn && e.ScanCode() != kPadEnter) << e.type;
                }
            }
        }
    }
    fake(keyboard, kXAlt, 0, 0);
    fake(keyboard, kXReturn, 0, 0);
    fake(keyboard, kXPadEnter, 0, 0);
    sync(keyboard, 0);
    close(keyboard);
    if (window) SDL_DestroyWindow(window);
    if (video) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    if (wasDisplay.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", wasDisplay.c_str(), 1);
    if (!onX) GTEST_SKIP() << "no X video: " << SDL_GetError();
}
#endif
