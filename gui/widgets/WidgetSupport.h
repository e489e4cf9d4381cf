// What the widgets share: the clock of double clicks, key codes and the mouse-capture rule.
#pragma once
#include "gui/GUIComponent.h"

namespace GUI {

// Milliseconds of the monotonic clock that double clicks are measured with; tests may
// replace it (null restores the steady clock).
u64 WidgetMilliseconds();
void SetWidgetClock(u64 (*clock)());

// True for the input events: mouse (1 to 13) and keys and characters (32 to 34).
inline bool IsInputEvent(u32 type) { return (type >= 1 && type <= 13) || (type >= 32 && type <= 34); }

// True while the component holds its root's mouse capture.
bool HoldsCapture(const Component* component);
// Releases the root's capture when the component holds it; true when it did.
bool ReleaseCaptureOf(Component* component);
// True while the component or a container holding it is being removed or destroyed: it
// raises nothing more.
bool IsGoing(const Component* component);

// Input-back-end scan codes the widgets react to (numeric-pad and extended codes alike).
namespace Keys {
inline constexpr u16 kBackspace = 0x0E;
inline constexpr u16 kReturn = 0x1C;
inline constexpr u16 kPadEnter = 0x9C;
inline constexpr u16 kSpace = 0x39;
inline constexpr u16 kC = 0x2E;
inline constexpr u16 kX = 0x2D;
inline constexpr u16 kV = 0x2F;
inline bool IsHome(u16 k) { return k == 0xC7 || k == 0x47; }
inline bool IsUp(u16 k) { return k == 0xC8 || k == 0x48; }
inline bool IsPageUp(u16 k) { return k == 0xC9 || k == 0x49; }
inline bool IsLeft(u16 k) { return k == 0xCB || k == 0x4B; }
inline bool IsRight(u16 k) { return k == 0xCD || k == 0x4D; }
inline bool IsEnd(u16 k) { return k == 0xCF || k == 0x4F; }
inline bool IsDown(u16 k) { return k == 0xD0 || k == 0x50; }
inline bool IsPageDown(u16 k) { return k == 0xD1 || k == 0x51; }
inline bool IsDelete(u16 k) { return k == 0xD3 || k == 0x53; }
inline bool IsEnter(u16 k) { return k == kReturn || k == kPadEnter; }
} // namespace Keys

// Key data bits of key events (the input back end's).
inline constexpr EventParam kKeyModifier = 0x1; // Ctrl
inline constexpr EventParam kKeyExtend = 0x2;   // Shift

// Text on the clipboard of the Windows layer (CF_TEXT); false when it cannot be had.
bool CopyToClipboard(const Kelb::String& text);
bool PasteFromClipboard(Kelb::String* out);

// Registers the widget classes ("Button", "Edit", "Label", "ListControl", "Scrollbar",
// "Slider") on a class factory; the displayer calls it on its first use.
void RegisterWidgetClasses(CloneFactory* factory);

} // namespace GUI
