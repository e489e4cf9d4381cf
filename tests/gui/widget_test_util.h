// A displayer fixture for the widget tests: input injected through the displayer's input
// listener, output events recorded at the root, and a clock the test moves by hand.
#pragma once
#include <algorithm>

#include "backends/InputEvent.h"
#include "gui/widgets/WidgetSupport.h"
#include "gui_test_util.h"

namespace guitest {

inline u64 g_now = 1000000;
inline u64 TestClock() { return g_now; }

class WidgetTest : public DisplayerTest {
protected:
    void SetUp() override
    {
        DisplayerTest::SetUp();
        g_now = 1000000;
        GUI::SetWidgetClock(&TestClock);
        d.AddListener(&out);
    }
    void TearDown() override
    {
        d.RemoveListener(&out);
        GUI::SetWidgetClock(nullptr);
    }
    template <class T>
    T* Put(T* widget, GUI::ComponentContainer* parent = nullptr)
    {
        (parent ? parent : &d)->Add(widget);
        return widget;
    }
    // The input back end's events, in window pixels.
    void MouseAt(i32 x, i32 y, u32 buttons = 0)
    {
        Morvane::tInputEvent e;
        e.type = Morvane::kInputMouseMoved;
        e.x = i16(x);
        e.y = i16(y);
        e.value = buttons;
        d.ProcessEvent(e);
    }
    void Click(i32 x, i32 y)
    {
        MouseAt(x, y, 0);
        MouseAt(x, y, 1);
        MouseAt(x, y, 0);
    }
    void Wheel(i32 x, i32 y, bool down)
    {
        Morvane::tInputEvent e;
        e.type = down ? Morvane::kInputWheelDown : Morvane::kInputWheelUp;
        e.x = i16(x);
        e.y = i16(y);
        d.ProcessEvent(e);
    }
    void KeyDown(u16 scan, u32 data = 0)
    {
        Morvane::tInputEvent e;
        e.type = Morvane::kInputKeyPressed;
        e.y = i16(scan);
        e.value = data;
        d.ProcessEvent(e);
    }
    void KeyUp(u16 scan, u32 data = 0)
    {
        Morvane::tInputEvent e;
        e.type = Morvane::kInputKeyReleased;
        e.y = i16(scan);
        e.value = data;
        d.ProcessEvent(e);
    }
    void Key(u16 scan, u32 data = 0)
    {
        KeyDown(scan, data);
        KeyUp(scan, data);
    }
    void Type(const char* text)
    {
        for (; *text; ++text) {
            Morvane::tInputEvent e;
            e.type = Morvane::kInputCharacter;
            e.value = static_cast<unsigned char>(*text);
            d.ProcessEvent(e);
        }
    }
    // The types of the recorded output events that are in wanted, in order; then forgets all.
    std::vector<u32> Take(std::initializer_list<u32> wanted)
    {
        std::vector<u32> got;
        for (const auto& e : out.events)
            if (std::find(wanted.begin(), wanted.end(), e.type) != wanted.end()) got.push_back(e.type);
        out.events.clear();
        return got;
    }
    // The first parameters of the recorded events of one type; then forgets all.
    std::vector<intptr_t> Params(u32 type)
    {
        std::vector<intptr_t> got;
        for (const auto& e : out.events)
            if (e.type == type) got.push_back(e.param1);
        out.events.clear();
        return got;
    }
    OutputRecorder out;
};

} // namespace guitest
