// Component attributes from XML, the base reaction and drags.
#include <gtest/gtest.h>

#include "foundation/EventQueue.h"
#include "foundation/LogCapture.h"
#include "foundation/XmlElement.h"
#include "gui_test_util.h"

using namespace GUI;
using guitest::DisplayerTest;
using guitest::OutputRecorder;
using guitest::Probe;
using Kelb::Strings::XMLElement;

namespace {

using ComponentTest = DisplayerTest;

// Builds a "Component" element from name and value pairs, so a test can state its attributes
// inline.
XMLElement Element(std::initializer_list<std::pair<const char*, const char*>> attributes)
{
    XMLElement e("Component", "");
    for (const auto& [k, v] : attributes) e.SetAttribute(k, v);
    return e;
}

// Edge 0x4 takes 2 pixels on each side: 100 x 50 outside leaves 96 x 46 inside, with the client
// origin at (2, 2). SetClientSize goes the other way and adds the 4 pixels back, giving 104 x 54.
TEST_F(ComponentTest, BaseClientRectAndEdgeSizes)
{
    Component c(10, 20, 100, 50, 0);
    c.SetEdge(0x4, 0);
    tRect r;
    c.GetClientRect(&r);
    tPoint o;
    c.GetClientOrigin(&o);
    EXPECT_EQ(o, tPoint(2, 2));
    EXPECT_EQ(r, tRect(0, 0, 96, 46));
    c.SetClientSize(100, 50);
    EXPECT_EQ(c.GetSize(), tPoint(104, 54));
}

// Each row parses one element and checks the result. "no", "false" and "N" switch a property off,
// while "0" leaves the component enabled. The flags row combines two attributes: 128 is 0x80, and
// the disabled state adds 0x02, which gives 0x82.
TEST_F(ComponentTest, ParseXMLCases)
{
    struct Case {
        const char* what;
        XMLElement element;
        void (*check)(Probe&);
    } cases[] = {
        {"W and H win", Element({{"W", "10"}, {"H", "20"}, {"Width", "30"}, {"Height", "40"}}),
         [](Probe& c) { EXPECT_EQ(c.GetSize(), tPoint(10, 20)); }},
        {"Enabled no", Element({{"Enabled", "no"}}), [](Probe& c) { EXPECT_FALSE(c.IsEnabled()); }},
        {"Enabled 0", Element({{"Enabled", "0"}}), [](Probe& c) { EXPECT_TRUE(c.IsEnabled()); }},
        {"Visible N", Element({{"Visible", "N"}}), [](Probe& c) { EXPECT_FALSE(c.IsVisible()); }},
        {"no alignment", Element({}), [](Probe& c) { EXPECT_EQ(c.GetTextAlignment(), 0u); }},
        {"colour", Element({{"Color.Window", "FF102030"}}),
         [](Probe& c) {
             // Color.Window is read back at index 5. The digits are hexadecimal with or without a
             // leading "#" or "0x".
             EXPECT_EQ(c.GetColor(5), 0xFF102030u);
             EXPECT_TRUE(c.IsColorSet(5));
         }},
        {"colour #", Element({{"Color.Window", "#FF102030"}}), [](Probe& c) { EXPECT_EQ(c.GetColor(5), 0xFF102030u); }},
        {"colour 0x", Element({{"Color.Window", "0xFF102030"}}), [](Probe& c) { EXPECT_EQ(c.GetColor(5), 0xFF102030u); }},
        {"flags replace", Element({{"Flags", "128"}, {"Enabled", "false"}}),
         [](Probe& c) { EXPECT_EQ(c.GetFlags(), 0x82u); }},
    };
    for (auto& k : cases) {
        // A fresh component for each row, so no attribute of an earlier row can satisfy a later
        // check.
        Probe c(0);
        c.ParseXML(&k.element, nullptr);
        SCOPED_TRACE(k.what);
        k.check(c);
    }
}

// The values pass from a to b only through the written element, so an attribute that WriteXML
// dropped or ParseXML misread shows up as a difference in b.
TEST_F(ComponentTest, WriteXMLRoundTripsAndKeepsTheClass)
{
    Probe a(0);
    XMLElement in = Element({{"X", "5"}, {"Y", "-6"}, {"Width", "70"}, {"Height", "80"}, {"Caption", "Hi there"},
                             {"ID", "12"}, {"HottipID", "4"}, {"Edge", "4"}, {"Style", "3"}, {"Flags", "128"},
                             {"TextAlignment", "5"}});
    a.ParseXML(&in, nullptr);
    XMLElement out("Component", "");
    a.WriteXML(&out);
    EXPECT_EQ(std::string(out.Attribute("Class").CStr()), "Component");
    Probe b(0);
    b.ParseXML(&out, nullptr);
    EXPECT_EQ(b.GetPosition(), tPoint(5, -6));
    EXPECT_EQ(b.GetSize(), tPoint(70, 80));
    EXPECT_EQ(std::string(b.GetCaption().CStr()), "Hi there");
    EXPECT_EQ(b.ID(), 12u);
    EXPECT_EQ(b.GetHottipID(), 4u);
    EXPECT_EQ(b.GetEdge(), 4u);
    EXPECT_EQ(b.GetStyle(), 3u);
    EXPECT_EQ(b.GetFlags(), 128u);
    EXPECT_EQ(b.GetTextAlignment(), 5u);

    // An element that already names a class keeps it; "Component" is filled in only where the
    // attribute was absent.
    XMLElement button("Component", "");
    button.SetAttribute("Class", "Button");
    a.WriteXML(&button);
    EXPECT_EQ(std::string(button.Attribute("Class").CStr()), "Button");
}

// Being disabled stops input, with a false result and no output event, but does not stop the
// program from changing size, position or caption.
TEST_F(ComponentTest, DisabledComponentGetsNoInputButTreeRequests)
{
    Probe* c = Make(0, 0, 50, 50);
    c->SetEnabled(false);
    OutputRecorder rec;
    c->AddListener(&rec);
    EXPECT_FALSE(c->ProcessEvent(Mouse(kLeftDown, 5, 5, 1)));
    EXPECT_TRUE(rec.events.empty());
    c->SetSize(20, 30);
    c->SetPosition(3, 4);
    c->SetCaption("x");
    EXPECT_EQ(c->GetSize(), tPoint(20, 30));
    EXPECT_EQ(c->GetPosition(), tPoint(3, 4));
    EXPECT_EQ(std::string(c->GetCaption().CStr()), "x");
    // The component belongs to the fixture's tree and outlives the local recorder, so the recorder
    // is taken off first.
    c->RemoveListener(&rec);
}

TEST_F(ComponentTest, ClickFocusRulesAndHiddenFlagRaisesNothing)
{
    Probe* noFocus = Make(0, 0, 50, 50);
    noFocus->SetFlags(kNoFocusOnClick, 0);
    OutputRecorder rec;
    noFocus->AddListener(&rec);
    // The click is still raised as an output event; only the focus change is suppressed.
    d.ProcessEvent(Mouse(kLeftDown, 5, 5, 1));
    EXPECT_EQ(rec.Types(), std::vector<u32>{kOutLeftDown});
    EXPECT_EQ(d.GetFocus(), nullptr);
    rec.events.clear();
    // Hiding through the flags directly must raise no event, hence the cleared recorder.
    noFocus->SetFlags(kHidden, 0);
    EXPECT_TRUE(rec.events.empty());
    noFocus->RemoveListener(&rec);

    // A press over an enabled child focuses the child only.
    Probe* parent = Make(100, 0, 100, 100);
    Probe* child = Make(10, 10, 20, 20, 0, parent);
    // The child covers 110 to 129 across and 10 to 29 down in displayer coordinates, so the press
    // lands at (5, 5) inside it.
    d.ProcessEvent(Mouse(kLeftDown, 115, 15, 1));
    EXPECT_EQ(d.GetFocus(), child);
}

TEST_F(ComponentTest, MovingComponentRaisesNoMouseMoves)
{
    Probe* c = Make(0, 0, 50, 50);
    c->SetEdge(0x4, 0);
    c->SetFlags(kMovable, 0);
    OutputRecorder rec;
    c->AddListener(&rec);
    d.ProcessEvent(Mouse(kMouseMove, 0, 0, 1)); // press on the edge starts the move
    EXPECT_EQ(d.GetMoving(), c);
    rec.events.clear();
    // The component follows the mouse by its distance from the press: from (0, 0) to (10, 5) moves
    // it by the same amount.
    d.ProcessEvent(Mouse(kMouseMove, 10, 5, 1));
    EXPECT_EQ(c->GetPosition(), tPoint(10, 5));
    for (u32 t : rec.Types()) EXPECT_NE(t, u32(kOutMouseMove));
    // The same position with the button up ends the move and clears the moving flag.
    d.ProcessEvent(Mouse(kMouseMove, 10, 5, 0));
    EXPECT_EQ(d.GetMoving(), nullptr);
    EXPECT_FALSE(c->GetFlags() & kMoving);
    c->RemoveListener(&rec);
}

// Answers the request for a drag visual. The handler is static because it is registered as a plain
// function with a user pointer, which leads back to this object.
struct DragSupplier {
    Component* visual = nullptr;
    static void Supply(void* u, const OutputEvent* e)
    {
        // The parameter carries a pointer to the sender's record, so writing the visual here is
        // the answer to the request.
        auto* rec = ParamToPointer<tDragRecord>(e->param1);
        rec->visual = static_cast<DragSupplier*>(u)->visual;
    }
};

// Pressed at (10, 10), the move to (14, 13) is 4 and 3 pixels away and starts nothing. At (15, 10)
// one axis reaches 5 and the drag begins. The drop at (250, 50) lies in the target, which spans
// 200 to 299 across.
TEST_F(ComponentTest, DragStartsOutsideTheFivePixelSquareAndDrops)
{
    Probe* source = Make(0, 0, 100, 100);
    source->SetFlags(kDraggable, 0);
    Probe* target = Make(200, 0, 100, 100);
    target->SetFlags(kAcceptsDrops, 0);
    DragSupplier supplier;
    supplier.visual = new Probe(0, 0, 10, 10, 0);
    // The drop record hands this number to the target as its value.
    supplier.visual->SetUserValue(77);
    source->AddEventHandler(kOutDragVisualWanted, &supplier, &DragSupplier::Supply);
    u32 dropped = 0;
    target->AddEventHandler(kOutDropped, &dropped, [](void* u, const OutputEvent* e) {
        *static_cast<u32*>(u) = ParamToPointer<tDragRecord>(e->param1)->value;
    });
    d.ProcessEvent(Mouse(kMouseMove, 10, 10, 1)); // press at (10, 10)
    EXPECT_TRUE(source->HasFocus());
    EXPECT_FALSE(d.ProcessEvent(Mouse(kMouseMove, 14, 13, 1)));
    EXPECT_EQ(d.GetDragVisual(), nullptr);
    d.ProcessEvent(Mouse(kMouseMove, 15, 10, 1));
    EXPECT_EQ(d.GetDragVisual(), supplier.visual);
    d.ProcessEvent(Mouse(kMouseMove, 250, 50, 1));
    // Releasing the button over the target is the drop.
    d.ProcessEvent(Mouse(kMouseMove, 250, 50, 0));
    EXPECT_EQ(dropped, 77u);
    EXPECT_EQ(d.GetDragVisual(), nullptr);
    d.Update(0.0f);
    // Source and target remain; the visual is no longer a child of the displayer.
    EXPECT_EQ(d.Children().size(), 2u);
}

TEST_F(ComponentTest, DragTakingItsVisualFromAnotherParentLeavesNoReferenceIntoIt)
{
    // The source drags one of its own children, the one under the mouse.
    Probe* source = Make(0, 0, 100, 100);
    source->SetFlags(kDraggable, 0);
    DragSupplier supplier;
    supplier.visual = Make(0, 0, 40, 40, 0, source);
    // The press at (10, 10) lands on this child, which lies over the source. It takes no focus, so
    // the test gives the focus to the source by hand.
    supplier.visual->SetFlags(kNoFocusOnClick, 0);
    source->AddEventHandler(kOutDragVisualWanted, &supplier, &DragSupplier::Supply);
    d.ProcessEvent(Mouse(kMouseMove, 10, 10, 1));
    source->TakeFocus();
    // Without the visual as the hot child at this point, the later checks for a cleared reference
    // would prove nothing.
    ASSERT_EQ(source->GetHot(), supplier.visual);
    d.ProcessEvent(Mouse(kMouseMove, 30, 30, 1));
    ASSERT_EQ(d.GetDragVisual(), supplier.visual);
    EXPECT_EQ(source->GetHot(), nullptr);
    // Starting the drag took the visual out of its old parent's child list.
    EXPECT_TRUE(source->Children().empty());
    d.ProcessEvent(Mouse(kMouseMove, 30, 30, 0)); // dropped: the visual goes
    d.Update(0.0f);
    EXPECT_FALSE(Component::IsLive(supplier.visual));
    // The visual is deleted by now. If the source still held it as its hot child, these moves
    // would reach freed memory.
    d.ProcessEvent(Mouse(kMouseMove, 50, 50));
    d.ProcessEvent(Mouse(kMouseMove, 300, 300));
    EXPECT_EQ(source->GetHot(), nullptr);
}

TEST_F(ComponentTest, DragWithoutVisualDoesNotStart)
{
    Probe* source = Make(0, 0, 100, 100);
    source->SetFlags(kDraggable, 0);
    d.ProcessEvent(Mouse(kMouseMove, 10, 10, 1));
    // No handler supplies a visual, so the move of 20 pixels is reported as handled but no drag
    // begins.
    EXPECT_TRUE(source->ProcessEvent(Mouse(kMouseMove, 30, 30, 1)));
    EXPECT_EQ(d.GetDragVisual(), nullptr);
}

// The first word of a script is the event name and the rest, after the space, becomes the text. A
// script with only a name gives an empty text.
TEST_F(ComponentTest, DefaultEventScriptQueuesNameAndText)
{
    struct Catcher : IGlobalEventListener {
        std::vector<std::pair<u32, std::string>> got;
        void OnEvent(const tGlobalEvent& e) override { got.emplace_back(e.id, e.text.CStr()); }
    };
    EventQueue* q = EventQueue::Instance();
    q->RegisterEvent("App.ChangeState");
    q->RegisterEvent("App.ShutDown");
    Probe c(0);
    c.SetDefaultEventScript("App.ChangeState GSGame( Load=1 )");
    c.FireDefaultEventScript();
    c.SetDefaultEventScript("App.ShutDown");
    c.FireDefaultEventScript();
    Catcher catcher;
    // Joins after both scripts have fired and still gets both events, because they wait in the
    // queue until ProcessQueue.
    q->AddListener(&catcher);
    q->ProcessQueue();
    // The queue is a shared instance that outlives this local listener.
    q->RemoveListener(&catcher);
    ASSERT_EQ(catcher.got.size(), 2u);
    EXPECT_EQ(catcher.got[0].second, "GSGame( Load=1 )");
    EXPECT_EQ(catcher.got[1].second, "");
}

// Sizes near the ends of the 32-bit range (a page's "2147483649" reads as -2147483647): the
// client area follows the size without wrapping round.
TEST_F(ComponentTest, ClientAreaOfExtremeSizes)
{
    struct Case {
        const char* width;
        u32 edge;
        bool positive;
    };
    const Case cases[] = {
        {"2147483649", 0x4, false}, {"2147483648", 0x1, false}, {"2147483647", 0x4, true}, {"2147483647", 0x0, true},
    };
    // With "2147483649" the size is -2147483647. Taking off 4 for the edges in 32 bits would wrap
    // to 2147483645, a large positive client area, so these rows expect the sign to stay as it
    // was.
    for (const Case& c : cases) {
        Probe probe(0);
        XMLElement e = Element({{"Width", c.width}, {"Height", c.width}});
        probe.ParseXML(&e, nullptr);
        probe.SetEdge(c.edge, 0xFFFFFFFFu);
        Component plain(0);
        plain.ParseXML(&e, nullptr);
        plain.SetEdge(c.edge, 0xFFFFFFFFu);
        // The cast gives both list entries one pointer type. Probe and plain Component must agree.
        for (Component* k : {static_cast<Component*>(&probe), &plain}) {
            EXPECT_EQ(k->ClientWidth() > 0, c.positive) << c.width << " edge " << c.edge;
            EXPECT_EQ(k->ClientHeight() > 0, c.positive) << c.width << " edge " << c.edge;
        }
    }
    Probe grown(0);
    grown.SetEdge(0x4, 0);
    // Adding the 4 edge pixels must not overflow: the width stays at the maximum, while the height
    // has room and grows by 4.
    grown.SetClientSize(INT32_MAX, INT32_MIN);
    EXPECT_EQ(grown.GetSize(), tPoint(INT32_MAX, INT32_MIN + 4));
}

} // namespace
