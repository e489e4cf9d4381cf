/*
 * Translates key numbers from SDL, from the Linux input system and from game controller buttons
 * into the one set of scan codes that Input keeps its state by, and gives each known code a
 * display name. Two constant lists hold the rows; on the first lookup they are spread into arrays
 * indexed by the incoming number, so every later lookup is a bounds check and one read. A result
 * of 0, or a null name, means that the key is unknown, and the callers in Input rely on that.
 */
#include "backends/Mivvet/ScanCodes.h"

#include <SDL.h>
#include <linux/input-event-codes.h>

#include <array>

namespace Mivvet {

namespace {

// A key as SDL's events name it, as the Linux input (and so the X server, 8 higher) numbers it,
// and as the game knows it: one row for every way a key reaches the game, so that a key held
// at the start (asked of the X server) is the key the events bring.
struct KeyEntry {
    SDL_Scancode sdl;
    u32 evdev;
    // Both the value the lookups return and the index into the names, so it has to be unique among
    // the rows. The right-hand Enter shows the 0x80 rule: 0x1C for the main Enter plus 0x80 gives
    // 0x9C.
    u32 scanCode;
    const char* name;
};

// Extended keys carry 0x80 on their base code, as DirectInput numbers them.
constexpr KeyEntry kKeys[] = {
    {SDL_SCANCODE_ESCAPE, KEY_ESC, 0x01, "Esc"},
    {SDL_SCANCODE_1, KEY_1, 0x02, "1"},
    {SDL_SCANCODE_2, KEY_2, 0x03, "2"},
    {SDL_SCANCODE_3, KEY_3, 0x04, "3"},
    {SDL_SCANCODE_4, KEY_4, 0x05, "4"},
    {SDL_SCANCODE_5, KEY_5, 0x06, "5"},
    {SDL_SCANCODE_6, KEY_6, 0x07, "6"},
    {SDL_SCANCODE_7, KEY_7, 0x08, "7"},
    {SDL_SCANCODE_8, KEY_8, 0x09, "8"},
    {SDL_SCANCODE_9, KEY_9, 0x0A, "9"},
    {SDL_SCANCODE_0, KEY_0, 0x0B, "0"},
    {SDL_SCANCODE_MINUS, KEY_MINUS, 0x0C, "-"},
    {SDL_SCANCODE_EQUALS, KEY_EQUAL, 0x0D, "="},
    {SDL_SCANCODE_BACKSPACE, KEY_BACKSPACE, 0x0E, "Backspace"},
    {SDL_SCANCODE_TAB, KEY_TAB, 0x0F, "Tab"},
    {SDL_SCANCODE_Q, KEY_Q, 0x10, "Q"},
    {SDL_SCANCODE_W, KEY_W, 0x11, "W"},
    {SDL_SCANCODE_E, KEY_E, 0x12, "E"},
    {SDL_SCANCODE_R, KEY_R, 0x13, "R"},
    {SDL_SCANCODE_T, KEY_T, 0x14, "T"},
    {SDL_SCANCODE_Y, KEY_Y, 0x15, "Y"},
    {SDL_SCANCODE_U, KEY_U, 0x16, "U"},
    {SDL_SCANCODE_I, KEY_I, 0x17, "I"},
    {SDL_SCANCODE_O, KEY_O, 0x18, "O"},
    {SDL_SCANCODE_P, KEY_P, 0x19, "P"},
    {SDL_SCANCODE_LEFTBRACKET, KEY_LEFTBRACE, 0x1A, "["},
    {SDL_SCANCODE_RIGHTBRACKET, KEY_RIGHTBRACE, 0x1B, "]"},
    {SDL_SCANCODE_RETURN, KEY_ENTER, 0x1C, "Enter"},
    {SDL_SCANCODE_LCTRL, KEY_LEFTCTRL, 0x1D, "Ctrl"},
    {SDL_SCANCODE_A, KEY_A, 0x1E, "A"},
    {SDL_SCANCODE_S, KEY_S, 0x1F, "S"},
    {SDL_SCANCODE_D, KEY_D, 0x20, "D"},
    {SDL_SCANCODE_F, KEY_F, 0x21, "F"},
    {SDL_SCANCODE_G, KEY_G, 0x22, "G"},
    {SDL_SCANCODE_H, KEY_H, 0x23, "H"},
    {SDL_SCANCODE_J, KEY_J, 0x24, "J"},
    {SDL_SCANCODE_K, KEY_K, 0x25, "K"},
    {SDL_SCANCODE_L, KEY_L, 0x26, "L"},
    {SDL_SCANCODE_SEMICOLON, KEY_SEMICOLON, 0x27, ";"},
    {SDL_SCANCODE_APOSTROPHE, KEY_APOSTROPHE, 0x28, "'"},
    {SDL_SCANCODE_GRAVE, KEY_GRAVE, 0x29, "`"},
    {SDL_SCANCODE_LSHIFT, KEY_LEFTSHIFT, 0x2A, "Shift"},
    {SDL_SCANCODE_BACKSLASH, KEY_BACKSLASH, 0x2B, "\\"},
    {SDL_SCANCODE_Z, KEY_Z, 0x2C, "Z"},
    {SDL_SCANCODE_X, KEY_X, 0x2D, "X"},
    {SDL_SCANCODE_C, KEY_C, 0x2E, "C"},
    {SDL_SCANCODE_V, KEY_V, 0x2F, "V"},
    {SDL_SCANCODE_B, KEY_B, 0x30, "B"},
    {SDL_SCANCODE_N, KEY_N, 0x31, "N"},
    {SDL_SCANCODE_M, KEY_M, 0x32, "M"},
    {SDL_SCANCODE_COMMA, KEY_COMMA, 0x33, ","},
    {SDL_SCANCODE_PERIOD, KEY_DOT, 0x34, "."},
    {SDL_SCANCODE_SLASH, KEY_SLASH, 0x35, "/"},
    {SDL_SCANCODE_RSHIFT, KEY_RIGHTSHIFT, 0x36, "Right Shift"},
    {SDL_SCANCODE_KP_MULTIPLY, KEY_KPASTERISK, 0x37, "Num *"},
    {SDL_SCANCODE_LALT, KEY_LEFTALT, 0x38, "Alt"},
    {SDL_SCANCODE_SPACE, KEY_SPACE, 0x39, "Space"},
    {SDL_SCANCODE_CAPSLOCK, KEY_CAPSLOCK, 0x3A, "Caps Lock"},
    {SDL_SCANCODE_F1, KEY_F1, 0x3B, "F1"},
    {SDL_SCANCODE_F2, KEY_F2, 0x3C, "F2"},
    {SDL_SCANCODE_F3, KEY_F3, 0x3D, "F3"},
    {SDL_SCANCODE_F4, KEY_F4, 0x3E, "F4"},
    {SDL_SCANCODE_F5, KEY_F5, 0x3F, "F5"},
    {SDL_SCANCODE_F6, KEY_F6, 0x40, "F6"},
    {SDL_SCANCODE_F7, KEY_F7, 0x41, "F7"},
    {SDL_SCANCODE_F8, KEY_F8, 0x42, "F8"},
    {SDL_SCANCODE_F9, KEY_F9, 0x43, "F9"},
    {SDL_SCANCODE_F10, KEY_F10, 0x44, "F10"},
    {SDL_SCANCODE_NUMLOCKCLEAR, KEY_NUMLOCK, 0x45, "Num Lock"},
    {SDL_SCANCODE_SCROLLLOCK, KEY_SCROLLLOCK, 0x46, "Scroll Lock"},
    {SDL_SCANCODE_KP_7, KEY_KP7, 0x47, "Num 7"},
    {SDL_SCANCODE_KP_8, KEY_KP8, 0x48, "Num 8"},
    {SDL_SCANCODE_KP_9, KEY_KP9, 0x49, "Num 9"},
    {SDL_SCANCODE_KP_MINUS, KEY_KPMINUS, 0x4A, "Num -"},
    {SDL_SCANCODE_KP_4, KEY_KP4, 0x4B, "Num 4"},
    {SDL_SCANCODE_KP_5, KEY_KP5, 0x4C, "Num 5"},
    {SDL_SCANCODE_KP_6, KEY_KP6, 0x4D, "Num 6"},
    {SDL_SCANCODE_KP_PLUS, KEY_KPPLUS, 0x4E, "Num +"},
    {SDL_SCANCODE_KP_1, KEY_KP1, 0x4F, "Num 1"},
    {SDL_SCANCODE_KP_2, KEY_KP2, 0x50, "Num 2"},
    {SDL_SCANCODE_KP_3, KEY_KP3, 0x51, "Num 3"},
    {SDL_SCANCODE_KP_0, KEY_KP0, 0x52, "Num 0"},
    {SDL_SCANCODE_KP_PERIOD, KEY_KPDOT, 0x53, "Num Del"},
    {SDL_SCANCODE_NONUSBACKSLASH, KEY_102ND, 0x56, "<"},
    {SDL_SCANCODE_F11, KEY_F11, 0x57, "F11"},
    {SDL_SCANCODE_F12, KEY_F12, 0x58, "F12"},
    {SDL_SCANCODE_F13, KEY_F13, 0x64, "F13"},
    {SDL_SCANCODE_F14, KEY_F14, 0x65, "F14"},
    {SDL_SCANCODE_F15, KEY_F15, 0x66, "F15"},
    {SDL_SCANCODE_INTERNATIONAL2, KEY_KATAKANAHIRAGANA, 0x70, "Kana"},
    {SDL_SCANCODE_INTERNATIONAL1, KEY_RO, 0x73, "Ro"},
    {SDL_SCANCODE_INTERNATIONAL4, KEY_HENKAN, 0x79, "Convert"},
    {SDL_SCANCODE_INTERNATIONAL5, KEY_MUHENKAN, 0x7B, "No Convert"},
    {SDL_SCANCODE_INTERNATIONAL3, KEY_YEN, 0x7D, "Yen"},
    {SDL_SCANCODE_KP_EQUALS, KEY_KPEQUAL, 0x8D, "Num ="},
    {SDL_SCANCODE_AUDIOPREV, KEY_PREVIOUSSONG, 0x90, "Previous Track"},
    {SDL_SCANCODE_AUDIONEXT, KEY_NEXTSONG, 0x99, "Next Track"},
    {SDL_SCANCODE_KP_ENTER, KEY_KPENTER, 0x9C, "Num Enter"},
    {SDL_SCANCODE_RCTRL, KEY_RIGHTCTRL, 0x9D, "Right Ctrl"},
    {SDL_SCANCODE_MUTE, KEY_MUTE, 0xA0, "Mute"},
    {SDL_SCANCODE_AUDIOPLAY, KEY_PLAYPAUSE, 0xA2, "Play/Pause"},
    {SDL_SCANCODE_AUDIOSTOP, KEY_STOPCD, 0xA4, "Stop"},
    {SDL_SCANCODE_VOLUMEDOWN, KEY_VOLUMEDOWN, 0xAE, "Volume Down"},
    {SDL_SCANCODE_VOLUMEUP, KEY_VOLUMEUP, 0xB0, "Volume Up"},
    {SDL_SCANCODE_KP_COMMA, KEY_KPCOMMA, 0xB3, "Num ,"},
    {SDL_SCANCODE_KP_DIVIDE, KEY_KPSLASH, 0xB5, "Num /"},
    {SDL_SCANCODE_PRINTSCREEN, KEY_SYSRQ, 0xB7, "Print"},
    {SDL_SCANCODE_RALT, KEY_RIGHTALT, 0xB8, "Right Alt"},
    {SDL_SCANCODE_PAUSE, KEY_PAUSE, 0xC5, "Pause"},
    {SDL_SCANCODE_HOME, KEY_HOME, 0xC7, "Home"},
    {SDL_SCANCODE_UP, KEY_UP, 0xC8, "Up"},
    {SDL_SCANCODE_PAGEUP, KEY_PAGEUP, 0xC9, "Page Up"},
    {SDL_SCANCODE_LEFT, KEY_LEFT, 0xCB, "Left"},
    {SDL_SCANCODE_RIGHT, KEY_RIGHT, 0xCD, "Right"},
    {SDL_SCANCODE_END, KEY_END, 0xCF, "End"},
    {SDL_SCANCODE_DOWN, KEY_DOWN, 0xD0, "Down"},
    {SDL_SCANCODE_PAGEDOWN, KEY_PAGEDOWN, 0xD1, "Page Down"},
    {SDL_SCANCODE_INSERT, KEY_INSERT, 0xD2, "Insert"},
    {SDL_SCANCODE_DELETE, KEY_DELETE, 0xD3, "Delete"},
    {SDL_SCANCODE_LGUI, KEY_LEFTMETA, 0xDB, "Left Windows"},
    {SDL_SCANCODE_RGUI, KEY_RIGHTMETA, 0xDC, "Right Windows"},
};

// A controller button and the scan code it acts as. There is no Linux input code here, because the
// held-key check at the start asks the keyboard only.
struct PadEntry {
    SDL_GameControllerButton button;
    u32 scanCode;
    const char* name;
};

// Pad codes live in the same number range as the keyboard's, so a new row needs a code below
// kKeyCount that no keyboard row uses. Input::HandleAxis sets the same four direction codes for
// the left stick, which makes the stick and the directional pad one key to the game.
constexpr PadEntry kPad[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, kPadUp, "Pad Up"},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, kPadDown, "Pad Down"},
    {SDL_CONTROLLER_BUTTON_A, kPadButton1, "Pad Button 1"},
    {SDL_CONTROLLER_BUTTON_B, kPadButton2, "Pad Button 2"},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, kPadLeft, "Pad Left"},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, kPadRight, "Pad Right"},
    {SDL_CONTROLLER_BUTTON_X, kPadButton3, "Pad Button 3"},
    {SDL_CONTROLLER_BUTTON_Y, kPadButton4, "Pad Button 4"},
    {SDL_CONTROLLER_BUTTON_START, kPadStart, "Pad Start"},
    {SDL_CONTROLLER_BUTTON_BACK, kPadBack, "Pad Back"},
};

// Linux input codes of the keys are below it.
constexpr u32 kEvdevCount = 256;

// Runs while compiling, for the static_assert below. The Tables constructor writes by these
// numbers without checking them, so a keyboard row that is out of range has to stop the build
// here.
constexpr bool EvdevCodesFit()
{
    for (const KeyEntry& key : kKeys) {
        // Zero is refused as well as too large a number: a scan code of 0 would read as "no key"
        // in every caller. The right Windows key, for example, passes with the Linux code 126 and
        // the scan code 0xDC, provided kKeyCount is above 220.
        if (key.evdev == 0 || key.evdev >= kEvdevCount || key.scanCode == 0 || key.scanCode >= kKeyCount) {
            return false;
        }
    }
    return true;
}
static_assert(EvdevCodesFit(), "every key has a Linux input code and a scan code within the tables");

// Lookup arrays made from the two lists. The empty braces matter: entries that no row fills stay 0
// or null, which is the answer for an unknown key.
struct Tables {
    std::array<u32, SDL_NUM_SCANCODES> fromSdl{};
    std::array<u32, kEvdevCount> fromEvdev{};
    std::array<u32, SDL_CONTROLLER_BUTTON_MAX> fromPad{};
    std::array<const char*, kKeyCount> names{};

    Tables()
    {
        for (const KeyEntry& key : kKeys) {
            // One row fills three arrays. For "Num Enter", SDL's 88 and Linux's 96 both lead to
            // 0x9C, and names[0x9C] gets the text. If two rows shared a number, the later one
            // would silently win.
            fromSdl[key.sdl] = key.scanCode;
            fromEvdev[key.evdev] = key.scanCode;
            names[key.scanCode] = key.name;
        }
        for (const PadEntry& pad : kPad) {
            fromPad[pad.button] = pad.scanCode;
            // Written after the keyboard's names into the same array, so a pad code equal to a
            // keyboard code would replace that key's name.
            names[pad.scanCode] = pad.name;
        }
    }
};

// The tables are built on the first call. C++ makes the initialization of a local static happen
// once even with several threads, which matters because Input::Watch looks up codes on whatever
// thread SDL calls it from.
const Tables& TheTables()
{
    static const Tables tables;
    return tables;
}

} // namespace

// Input::HandleKey drops the event when this returns 0, so a key without a row in kKeys never
// reaches the game, though text it produces still arrives through SDL_TEXTINPUT.
u32 ScanCodeFromSdl(int sdlScancode)
{
    // The argument is a plain int, so negative numbers have to be refused before the cast to an
    // unsigned index.
    if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES) {
        return 0;
    }
    return TheTables().fromSdl[static_cast<std::size_t>(sdlScancode)];
}

// Buttons without a row in kPad, such as the shoulder buttons, give 0, and Input::Handle then
// ignores them.
u32 ScanCodeFromPadButton(int sdlButton)
{
    // SDL's invalid button is -1, which the first test catches.
    if (sdlButton < 0 || sdlButton >= SDL_CONTROLLER_BUTTON_MAX) {
        return 0;
    }
    return TheTables().fromPad[static_cast<std::size_t>(sdlButton)];
}

// Null also serves as the test for a known key: Input::KeyFromScanCode returns 0 for it, and
// Input::KeyName falls back to "None" for key 0 or to "Key" and the number. The text is a constant
// that the caller must not free.
const char* KeyDisplayName(u32 key)
{
    return key < kKeyCount ? TheTables().names[key] : nullptr;
}

// Expects the Linux number, not the X server's. XKeymap::Down takes off the 8 first: X keycode 36
// becomes 28, KEY_ENTER, which gives 0x1C, the same code SDL's Return event leads to. On 0
// XKeymap::Down skips the key.
u32 ScanCodeFromEvdev(u32 code)
{
    return code < kEvdevCount ? TheTables().fromEvdev[code] : 0;
}

} // namespace Mivvet
