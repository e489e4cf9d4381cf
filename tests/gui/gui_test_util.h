// The displayer fixture of the GUI tests over the fakes.
#pragma once
#include <gtest/gtest.h>

#include "gui_fakes.h"

namespace guitest {

// A displayer of its own for each test, 640 x 480 without scaling.
class DisplayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        d.SetSize(tPoint(640, 480), tPoint(0, 0));
        d.SetRenderer(&r);
    }
    Probe* Make(i32 x, i32 y, i32 w, i32 h, u32 id = 0, GUI::ComponentContainer* parent = nullptr)
    {
        auto* c = new Probe(x, y, w, h, id);
        (parent ? parent : &d)->Add(c);
        return c;
    }
    GUI::ComponentEvent Mouse(u32 type, i32 x, i32 y, u32 buttons = 0)
    {
        GUI::ComponentEvent e;
        e.type = type;
        e.x = x;
        e.y = y;
        e.buttons = buttons;
        return e;
    }
    RecordingRenderer r;
    GUIComponentDisplayer d;
};

} // namespace guitest
