// The two event records of the GUI: component events travel into a component, output
// events travel out of it to its handlers and listeners.
#pragma once
#include <cstdint>

#include "foundation/String.h"

namespace GUI {

class Component;

// An integer or a pointer carried by an event (pointer-sized).
using EventParam = std::intptr_t;

template <class T>
inline EventParam ParamFromPointer(const T* object)
{
    return reinterpret_cast<EventParam>(object);
}

template <class T>
inline T* ParamToPointer(EventParam param)
{
    return reinterpret_cast<T*>(param);
}

// Component event types.
enum ComponentEventType : u32 {
    kMouseEnter = 1,
    kMouseLeave = 2,
    kMouseMove = 3,
    kMouseWheel = 4,
    kLeftDown = 5,
    kLeftUp = 6,
    kEdgeMouseMove = 7,
    kRightDown = 8,
    kRightUp = 9,
    kEdgeLeftDown = 10,
    kEdgeLeftUp = 11,
    kEdgeRightDown = 12,
    kEdgeRightUp = 13,
    kKeyDown = 32,
    kKeyUp = 33,
    kCharacter = 34,
    kFocusGained = 48,
    kFocusLost = 49,
    kSetSize = 256,
    kSetPosition = 257,
    kCloseRequest = 258,
    kAttached = 259,
    kDetached = 260,
    kEnable = 261,
    kSetClientSize = 262,
    kSetCaption = 263,
    kStyleChanged = 264,
    kFlagsChanged = 265,
    kEdgeChanged = 266,
    kCustomSectionSet = 267,
    kSetUp = 268,
    kChildAdded = 269,
    kChildRemoved = 270,
    kNewHottip = 271,
    kWindowSize = 512,
    kDragQuery = 768,
    kActivate = 0x10000,
    kCloseWithResult = 0x10200,
};

// Output event types of the base.
enum OutputEventType : u32 {
    kOutMouseEnter = 0x1000,
    kOutMouseLeave = 0x1001,
    kOutLeftUp = 0x1002,
    kOutLeftDown = 0x1003,
    kOutMouseMove = 0x1004,
    kOutRightUp = 0x1005,
    kOutRightDown = 0x1006,
    kOutMouseWheel = 0x1007,
    kOutKeyDown = 0x1100,
    kOutKeyUp = 0x1101,
    kOutCharacter = 0x1102,
    kOutOwnerDraw = 0x1300,
    kOutOwnerDrawItem = 0x1301,
    kOutFocusLost = 0x2000,
    kOutFocusGained = 0x2001,
    kOutCaptureGained = 0x2010,
    kOutCaptureLost = 0x2011,
    kOutAttached = 0x2020,
    kOutDetached = 0x2021,
    kOutChildAdded = 0x2022,
    kOutDragStarted = 0x2030,
    kOutDragEnded = 0x2031,
    kOutDropped = 0x2032,
    kOutDragVisualWanted = 0x2033,
    kOutChildRemoved = 0x2033, // shares the number of the drag-visual request
    kOutMoved = 0x9000,
    kOutClosing = 0x9100,
    kOutClosed = 0x9101,
};

struct OutputEvent {
    u32 type = 0;
    u32 id = 0;
    EventParam param1 = 0;
    EventParam param2 = 0;
    EventParam param3 = 0;
    EventParam param4 = 0;
    Component* component = nullptr;
};

struct ComponentEvent {
    u32 type = 0;
    u32 buttons = 0;
    i32 x = 0;
    i32 y = 0;
    EventParam param = 0;
    u16 key = 0;
    Component* component = nullptr;
};

// Passed by pointer in component event 768 and output events 0x2030 to 0x2033.
struct tDragRecord {
    Component* source = nullptr;
    Component* visual = nullptr;
    u32 value = 0;
    i32 x = 0;
    i32 y = 0;
};

// A per-type output-event handler: user data and the event.
using EventHandlerCallback = void (*)(void* user, const OutputEvent* event);

} // namespace GUI
