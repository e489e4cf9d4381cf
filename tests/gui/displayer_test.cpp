// Input routing of the displayer: scaling, button changes, Tab and arrow focus, keys, update.
#include <gtest/gtest.h>

#include "gui_test_util.h"

using namespace GUI;
using guitest::DisplayerTest;
using guitest::Probe;

namespace {

// Drives the displayer with raw input events and checks which component events, focus moves and
// updates come out. InputTest builds the raw events, the displayer d turns them into component
// events, and Recorder notes the types and positions of those that arrive before handing them to
// its base class. State carries over within a test: held buttons, focus and pending removals from
// one step decide what the next step gives. Tests that remove components therefore run an update
// before they check what is left.
class Recorder : public Probe {
public:
    using Probe::Probe;
    std::vector<u32> types;
    std::vector<tPoint> points;
    bool ProcessEvent(const ComponentEvent& e) override
    {
        // Later types are still passed on but not recorded. Both lists grow by one entry per
        // recorded event; a test that clears types alone leaves points longer, so the indices no
        // longer match.
        if (e.type <= kCharacter) {
            types.push_back(e.type);
            points.emplace_back(e.x, e.y);
        }
        return Probe::ProcessEvent(e);
    }
};

class InputTest : public DisplayerTest {
protected:
    Morvane::tInputEvent Move(i16 x, i16 y, u32 buttons)
    {
        Morvane::tInputEvent e;
        e.type = Morvane::kInputMouseMoved;
        e.x = x;
        e.y = y;
        // value holds the whole set of held buttons, not the change. The displayer has to compare
        // it with the previous event to find which button went down or up.
        e.value = buttons;
        return e;
    }
    Morvane::tInputEvent Key(u32 type, u16 code)
    {
        Morvane::tInputEvent e;
        e.type = type;
        // Key events carry their code in y, whereas Char puts it in value. Char also sends its
        // event at once, while Move and Key only return one.
        e.y = i16(code);
        return e;
    }
    void Char(u16 code)
    {
        Morvane::tInputEvent e;
        e.type = Morvane::kInputCharacter;
        e.value = code;
        d.ProcessEvent(e);
    }
};

TEST_F(InputTest, MouseIsScaledToTheVirtualSize)
{
    d.SetSize(tPoint(640, 480), tPoint(320, 240));
    auto* c = new Recorder(0, 0, 320, 240, 0);
    d.Add(c);
    // The window is twice the virtual size, so (100, 50) becomes (50, 25). The component covers
    // the whole virtual area and is sure to be hit.
    d.ProcessEvent(Move(100, 50, 0));
    ASSERT_FALSE(c->points.empty());
    EXPECT_EQ(c->points.back(), tPoint(50, 25));
}

TEST_F(InputTest, ScalingChecksAllFourSizes)
{
    // Each pair is window size, then virtual size, with one of the four numbers zero. A single
    // zero must switch scaling off in both directions, leaving points as they are.
    const tPoint sizes[][2] = {{{640, 480}, {320, 0}}, {{640, 0}, {320, 240}}, {{0, 480}, {320, 240}},
                               {{640, 480}, {0, 240}}};
    for (const auto& s : sizes) {
        d.SetSize(s[0], s[1]);
        EXPECT_EQ(d.WindowToVirtual(tPoint(100, 50)), tPoint(100, 50));
        EXPECT_EQ(d.VirtualToWindow(tPoint(100, 50)), tPoint(100, 50));
        d.OnWindowSize(800, 600); // no division by zero
    }
    // Valid sizes must work again after the zero ones, and the client area is then the virtual
    // size, not the window's.
    d.SetSize(tPoint(640, 480), tPoint(320, 240));
    d.OnWindowSize(640, 480);
    tRect r;
    d.GetClientRect(&r);
    EXPECT_EQ(r, tRect(0, 0, 320, 240));
}

TEST_F(InputTest, ButtonChangesComeBeforeTheMove)
{
    auto* c = new Recorder(0, 0, 100, 100, 0);
    d.Add(c);
    // The cases depend on their order, since each starts from the buttons the one before left
    // held. Bit 1 is left and bit 2 right: going from 2 to 1 presses left and releases right, and
    // left is reported first even so.
    struct Case {
        u32 buttons;
        std::vector<u32> want;
    } cases[] = {
        {1, {kLeftDown, kMouseMove}},
        {3, {kRightDown, kMouseMove}},
        {0, {kLeftUp, kRightUp, kMouseMove}},
        {2, {kRightDown, kMouseMove}},
        {1, {kLeftDown, kRightUp, kMouseMove}},
    };
    for (const Case& k : cases) {
        c->types.clear();
        d.ProcessEvent(Move(10, 10, k.buttons));
        // kMouseEnter is left out because it depends on where the pointer was before, not on the
        // buttons.
        std::vector<u32> got;
        for (u32 t : c->types)
            if (t != kMouseEnter) got.push_back(t);
        EXPECT_EQ(got, k.want) << "buttons " << k.buttons;
    }
}

TEST_F(InputTest, TabMovesFocusAndKeysReachTheFocus)
{
    Probe* screen = Make(0, 0, 640, 480);
    auto* a = new Recorder(0, 0, 10, 10, 1);
    auto* b = new Recorder(20, 0, 10, 10, 2);
    screen->Add(a);
    screen->Add(b);
    // The first argument sets flags and the second clears them; b loses its tab stop below through
    // the second.
    a->SetFlags(kTabStop, 0);
    b->SetFlags(kTabStop, 0);
    a->TakeFocus();
    d.ProcessEvent(Key(Morvane::kInputKeyPressed, 15));
    EXPECT_EQ(d.GetFocus(), b);
    // b is the last stop, so the search wraps round to a.
    d.ProcessEvent(Key(Morvane::kInputKeyPressed, 15));
    EXPECT_EQ(d.GetFocus(), a);
    // Without a second tab stop the key goes to the focus.
    b->SetFlags(0, kTabStop);
    a->types.clear();
    d.ProcessEvent(Key(Morvane::kInputKeyPressed, 15));
    EXPECT_EQ(d.GetFocus(), a);
    EXPECT_EQ(a->types, std::vector<u32>{kKeyDown});
    d.ProcessEvent(Key(Morvane::kInputKeyReleased, 30));
    EXPECT_EQ(a->types.back(), u32(kKeyUp));
    // No focus: key events are not handled.
    d.SetFocus(nullptr);
    // This is a component event, not raw input, so the call goes to the overload whose result
    // tells whether the event was handled.
    ComponentEvent key;
    key.type = kKeyDown;
    key.key = 30;
    EXPECT_FALSE(d.ProcessEvent(key));
}

TEST_F(InputTest, ArrowCharactersPickTheNearestStopInTheirSector)
{
    Probe* screen = Make(0, 0, 640, 480);
    // The focus sits low in the window: near is 40 above it, far 80, away 430, and right is 40 to
    // the side.
    Probe* focus = Make(300, 450, 10, 10, 1, screen);
    Probe* near = Make(300, 410, 10, 10, 2, screen);
    Probe* far = Make(300, 370, 10, 10, 3, screen);
    Probe* right = Make(340, 450, 10, 10, 4, screen);
    Probe* away = Make(300, 20, 10, 10, 5, screen);
    for (Probe* p : {focus, near, far, right, away}) p->SetFlags(kTabStop, 0);
    focus->TakeFocus();
    // Code 200 searches upwards. near wins over far by distance, and right, although just as close
    // as near, lies in another sector.
    Char(200);
    EXPECT_EQ(d.GetFocus(), near);
    focus->TakeFocus();
    Char(205);
    EXPECT_EQ(d.GetFocus(), right);
    // 400 pixels away is never reached.
    screen->Remove(near);
    screen->Remove(far);
    // Lets the displayer finish the two removals before the next search; do not use near or far
    // after it.
    d.Update(0.0f);
    focus->TakeFocus();
    Char(200);
    EXPECT_EQ(d.GetFocus(), focus);
}

TEST_F(InputTest, UpdateReachesAddedChildrenAndDeletesRemovedOnes)
{
    std::vector<std::string> log;
    struct Adder : Probe {
        using Probe::Probe;
        bool added = false;
        void Update(f32 s) override
        {
            // Runs before the child is added, so the parent's line comes first in the log.
            Probe::Update(s);
            if (!added) {
                added = true;
                auto* child = new Probe(0, 0, 5, 5, 0);
                // log is the pointer inherited from Probe, not the test's vector of the same name,
                // so the child writes to the same list as its parent.
                child->log = log;
                child->name = "child";
                Add(child);
            }
        }
    };
    auto* a = new Adder(0, 0, 10, 10, 0);
    a->log = &log;
    a->name = "a";
    d.Add(a);
    struct SelfRemover : Probe {
        using Probe::Probe;
        // Changes the parent's child list while the displayer is walking it, which the walk has to
        // survive.
        void Update(f32) override { GetParent()->Remove(this); }
    };
    // Hides the fixture's renderer, also named r, for the rest of this test.
    auto* r = new SelfRemover(0, 0, 10, 10, 0);
    d.Add(r);
    d.Update(0.1f);
    EXPECT_EQ(log, (std::vector<std::string>{"update a", "update child"}));
    EXPECT_EQ(d.Children().size(), 1u);
    EXPECT_FLOAT_EQ(d.Elapsed(), 0.1f);
}

TEST_F(InputTest, CloseComponentMovesFocusOnAndDeletes)
{
    Probe* screen = Make(0, 0, 640, 480);
    Probe* a = Make(0, 0, 10, 10, 1, screen);
    Probe* b = Make(20, 0, 10, 10, 2, screen);
    a->SetFlags(kTabStop, 0);
    b->SetFlags(kTabStop, 0);
    a->TakeFocus();
    EXPECT_EQ(d.CloseComponentByID(1), a);
    EXPECT_EQ(d.GetFocus(), b);
    // Focus has already moved on; the update completes the removal, leaving b as the one child.
    d.Update(0.0f);
    EXPECT_EQ(screen->Children().size(), 1u);
}

TEST_F(InputTest, WindowSizeReachesEveryComponent)
{
    struct Sizer : Probe {
        using Probe::Probe;
        tPoint seen;
        bool ProcessEvent(const ComponentEvent& e) override
        {
            if (e.type == kWindowSize) seen = tPoint(e.x, e.y);
            return Probe::ProcessEvent(e);
        }
    };
    auto* top = new Sizer(0, 0, 10, 10, 0);
    auto* inner = new Sizer(0, 0, 5, 5, 0);
    d.Add(top);
    top->Add(inner);
    d.SetSize(tPoint(640, 480), tPoint(320, 240));
    Kelb::tRenderFrameEvent frame;
    frame.type = 1;
    frame.width = 800;
    frame.height = 600;
    ComponentDisplayerBase::OnRenderFrame(&d, frame);
    // The size arrives unscaled, 800 x 600 rather than 400 x 300, and nested components get it
    // too.
    EXPECT_EQ(top->seen, tPoint(800, 600));
    EXPECT_EQ(inner->seen, tPoint(800, 600));
    frame.height = 0;
    // Reset first, so that a value left from the earlier frame cannot hide that the zero-height
    // frame was ignored.
    top->seen = tPoint();
    ComponentDisplayerBase::OnRenderFrame(&d, frame);
    EXPECT_EQ(top->seen, tPoint());
}

} // namespace
