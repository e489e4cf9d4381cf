// The record the input library hands to its listeners.
#pragma once
#include "foundation/String.h"

namespace Morvane {

enum InputEventType : u32 {
    kInputMouseMoved = 1,   // x, y window pixels; value = buttons held (bit 0 left, bit 1 right)
    kInputCharacter = 2,    // low 16 bits of value = character (code page 1252)
    kInputWheelUp = 3,      // one wheel step; x, y = mouse position
    kInputWheelDown = 4,
    kInputKeyPressed = 7,   // first 16-bit field = DirectInput scan code; value = key data
    kInputKeyReleased = 8,
};

// Key data bits of key events.
enum InputKeyData : u32 {
    kKeyDataCtrl = 0x1,
    kKeyDataShift = 0x2,
};

struct tInputEvent {
    u32 type = 0;
    i16 y = 0;  // the scan code of key events
    i16 x = 0;
    u32 value = 0;
    Kelb::String text;

    u32 ScanCode() const { return static_cast<u16>(y); }
};

} // namespace Morvane
