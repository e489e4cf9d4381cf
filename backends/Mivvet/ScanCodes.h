// DirectInput scan codes of SDL's keys, the controller's own codes and display names.
#pragma once
#include "foundation/String.h"

namespace Mivvet {

// Number of key codes; every scan code and key code is below it.
inline constexpr u32 kKeyCount = 256;

// Scan codes of the keys the input library tests itself.
inline constexpr u32 kLeftShift = 0x2A;
inline constexpr u32 kRightShift = 0x36;
inline constexpr u32 kLeftCtrl = 0x1D;
inline constexpr u32 kRightCtrl = 0x9D;
inline constexpr u32 kLeftAlt = 0x38;
inline constexpr u32 kRightAlt = 0xB8;
inline constexpr u32 kReturn = 0x1C;
inline constexpr u32 kPadEnter = 0x9C;

// The game controller's keys.
inline constexpr u32 kPadUp = 221;
inline constexpr u32 kPadDown = 222;
inline constexpr u32 kPadButton1 = 223;
inline constexpr u32 kPadButton2 = 224;
inline constexpr u32 kPadLeft = 225;
inline constexpr u32 kPadRight = 226;
inline constexpr u32 kPadButton3 = 227;
inline constexpr u32 kPadButton4 = 228;
inline constexpr u32 kPadStart = 229;
inline constexpr u32 kPadBack = 230;

// The scan code of an SDL scancode; 0 for a key without one.
u32 ScanCodeFromSdl(int sdlScancode);
// The scan code of a Linux input key code (an X key code less 8); 0 for a key without one.
u32 ScanCodeFromEvdev(u32 code);
// The scan code of an SDL controller button; 0 for a button without one.
u32 ScanCodeFromPadButton(int sdlButton);
// The display name of a key; null for a code that names no key.
const char* KeyDisplayName(u32 key);

} // namespace Mivvet
