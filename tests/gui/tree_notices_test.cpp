// The tree's notices (attached, detached, child added and removed, focus, capture, visibility,
// closing) with handlers that change the tree from inside them; the update walk under siblings
// that move; a fuzz-style run of tree operations from inside delivered events.
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "foundation/Random.h"
#include "gui_test_util.h"

using namespace GUI;
using guitest::Probe;

namespace {

// A component whose notices run what the test gives them.
class Hooked : public Probe {
public:
    using Probe::Probe;
    std::function<void(Hooked*)> onUpdate;
    std::map<u32, std::function<void(Hooked*)>> onNotice;
    // Counts the updates where the test reads them, also after the component is gone.
    int* updates = nullptr;

    void Update(f32 s) override
    {
        Probe::Update(s);
        if (updates) ++*updates;
        if (onUpdate) onUpdate(this);
    }
    void Hook(u32 type, std::function<void(Hooked*)> work)
    {
        if (onNotice.count(type) == 0) AddEventHandler(type, this, &Hooked::Run);
        onNotice[type] = std::move(work);
    }

private:
    static void Run(void* user, const OutputEvent* e)
    {
        auto* self = static_cast<Hooked*>(user);
        auto it = self->onNotice.find(e->type);
        if (it != self->onNotice.end()) {
            auto work = it->second; // the handler may replace itself
            work(self);
        }
    }
};

class TreeNoticesTest : public guitest::DisplayerTest {
protected:
    Hooked* Make(i32 x, i32 y, u32 id, ComponentContainer* parent)
    {
        auto* c = new Hooked(x, y, 50, 50, id);
        if (parent) parent->Add(c);
        return c;
    }
};

// An attach handler that rebuilds the menu the widget is being put into: the new parent is
// deleted with the grandparent's DetachAll, and Add tells it nothing after that.
TEST_F(TreeNoticesTest, AnAttachHandlerThatEmptiesTheGrandparentLeavesNoFreedParent)
{
    Hooked* menu = Make(0, 0, 1, &d);
    Hooked* page = Make(0, 0, 2, menu);
    Hooked* item = Make(0, 0, 3, nullptr);
    item->Hook(kOutAttached, [menu](Hooked*) { menu->DetachAll(); });
    EXPECT_FALSE(page->Add(item));
    EXPECT_FALSE(Component::IsLive(page));
    EXPECT_FALSE(Component::IsLive(item));
    EXPECT_TRUE(menu->Children().empty());
}

// A dialog whose edit took the focus, deleted without being shown: the edit is told nothing
// while the dialog is half destroyed, and nothing holds the focus afterwards.
TEST_F(TreeNoticesTest, DeletingADetachedPanelWhoseChildHoldsTheFocus)
{
    for (const bool captured : {false, true}) {
        SCOPED_TRACE(captured ? "with the capture too" : "focus only");
        Hooked* dialog = Make(0, 0, 1, nullptr);
        Hooked* edit = Make(5, 5, 2, dialog);
        Hooked* other = Make(60, 5, 3, dialog);
        ASSERT_TRUE(dialog->GetRoot() == dialog);
        dialog->SetFocus(edit);
        if (captured) other->SetCapture();
        int told = 0;
        for (Hooked* c : {edit, other})
            for (u32 type : {kOutFocusLost, kOutCaptureLost, kOutClosing, kOutDetached}) c->Hook(type, [&told](Hooked*) { ++told; });
        delete dialog;
        EXPECT_FALSE(Component::IsLive(edit));
        EXPECT_EQ(told, 0);
    }
}

// The displayer's DetachAll leaves its children as Detach does: without a parent, free to be
// added elsewhere; one removed before still goes.
TEST_F(TreeNoticesTest, TheDisplayersDetachAllLeavesItsChildrenFreeToGoElsewhere)
{
    Hooked* a = Make(0, 0, 1, &d);
    Hooked* b = Make(0, 0, 2, &d);
    Hooked* gone = Make(0, 0, 3, &d);
    Hooked* inner = Make(0, 0, 4, a);
    d.SetFocus(inner);
    d.Remove(gone);
    d.DetachAll();
    EXPECT_TRUE(d.Children().empty());
    EXPECT_EQ(d.GetFocus(), nullptr);
    for (Hooked* c : {a, b}) {
        EXPECT_EQ(c->GetParent(), nullptr);
        EXPECT_EQ(c->GetParentComponent(), nullptr);
    }
    d.Update(0.0f);
    EXPECT_FALSE(Component::IsLive(gone));
    Hooked* other = Make(0, 0, 5, &d);
    other->Add(a);
    EXPECT_EQ(a->GetParent(), other);
    d.Add(b);
    EXPECT_EQ(b->GetParent(), &d);
    EXPECT_EQ(inner->GetRoot(), &d);
}

// Every live component is updated once a walk, whatever its siblings' updates do to the list.
TEST_F(TreeNoticesTest, EveryComponentIsUpdatedOnceAWalkWhateverItsSiblingsDo)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<Hooked*>&, ComponentContainer*)> arrange;
        std::vector<int> updates; // of the four siblings after one walk
    };
    const Case cases[] = {
        {"the second detaches the third",
         [](std::vector<Hooked*>& s, ComponentContainer* p) { s[1]->onUpdate = [&s, p](Hooked*) { p->Detach(s[2]); }; },
         {1, 1, 0, 1}},
        {"the second brings itself to the front",
         [](std::vector<Hooked*>& s, ComponentContainer* p) {
             s[1]->onUpdate = [p](Hooked* self) {
                 p->Detach(self);
                 p->Add(self);
             };
         },
         {1, 1, 1, 1}},
        {"the third detaches the first two",
         [](std::vector<Hooked*>& s, ComponentContainer* p) {
             s[2]->onUpdate = [&s, p](Hooked*) {
                 p->Detach(s[0]);
                 p->Detach(s[1]);
             };
         },
         {1, 1, 1, 1}},
        {"the first moves the fourth to the front and the third behind it",
         [](std::vector<Hooked*>& s, ComponentContainer* p) {
             s[0]->onUpdate = [&s, p](Hooked*) {
                 p->Detach(s[3]);
                 p->Add(s[3]);
                 p->Detach(s[2]);
                 p->Add(s[2]);
             };
         },
         {1, 1, 1, 1}},
        {"the second removes itself", [](std::vector<Hooked*>& s, ComponentContainer* p) {
             s[1]->onUpdate = [p](Hooked* self) { p->Remove(self); };
         }, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        for (const bool inPanel : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (inPanel ? " in a panel" : " on the displayer"));
            ComponentContainer* parent = &d;
            Hooked* panel = nullptr;
            if (inPanel) parent = panel = Make(0, 0, 9, &d);
            std::vector<Hooked*> s;
            std::vector<int> updates(4, 0);
            for (u32 i = 0; i < 4; ++i) {
                s.push_back(Make(i32(i) * 10, 0, 10 + i, parent));
                s.back()->updates = &updates[i];
            }
            c.arrange(s, parent);
            d.Update(0.0f);
            EXPECT_EQ(updates, c.updates);
            for (Hooked* h : s)
                if (Component::IsLive(h)) h->onUpdate = nullptr, h->updates = nullptr;
            for (Hooked* h : s)
                if (Component::IsLive(h) && !h->GetParent()) delete h;
            if (panel) d.Remove(panel);
            d.RemoveAll(false);
            d.Update(0.0f);
        }
    }
}

// Each notice the tree sends while it changes, with a handler that empties the whole tree
// around the component told: the operation that sent it uses nothing that went.
TEST_F(TreeNoticesTest, AHandlerOfEveryNoticeMayEmptyTheTree)
{
    struct Case {
        const char* notice;
        u32 type;
        std::function<void(Hooked* top, Hooked* a, Hooked* b)> cause;
    };
    const Case cases[] = {
        {"attached", kOutAttached, [](Hooked*, Hooked* a, Hooked* b) { a->Add(b); }},
        {"detached", kOutDetached, [](Hooked*, Hooked* a, Hooked* b) { a->GetParent()->ComponentContainer::Detach(b); }},
        {"child added", kOutChildAdded, [](Hooked*, Hooked* a, Hooked* b) { a->GetParent()->Add(b); }},
        {"child removed", kOutChildRemoved, [](Hooked*, Hooked* a, Hooked* b) { a->GetParent()->ComponentContainer::Detach(b); }},
        {"focus lost", kOutFocusLost, [](Hooked*, Hooked* a, Hooked*) { a->TakeFocus(); }},
        {"focus gained", kOutFocusGained, [](Hooked*, Hooked*, Hooked* b) { b->TakeFocus(); }},
        {"capture lost", kOutCaptureLost, [](Hooked*, Hooked* a, Hooked*) { a->SetCapture(); }},
        {"capture gained", kOutCaptureGained, [](Hooked*, Hooked*, Hooked* b) { b->SetCapture(); }},
        {"hidden with the focus", kOutFocusLost, [](Hooked*, Hooked*, Hooked* b) { b->SetVisible(false); }},
        {"closing", kOutClosing, [](Hooked*, Hooked*, Hooked* b) { b->GetParent()->Remove(b); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notice);
        Hooked* top = Make(0, 0, 1, &d);
        Hooked* panel = Make(0, 0, 2, top);
        Hooked* a = Make(0, 0, 3, panel);
        Hooked* b = Make(60, 0, 4, panel);
        b->SetFlags(kTabStop, 0);
        a->SetFlags(kTabStop, 0);
        if (c.type == kOutFocusLost) b->TakeFocus();
        if (c.type == kOutCaptureLost) b->SetCapture();
        // b comes from outside for the attach and child-added notices.
        if (c.type == kOutAttached || c.type == kOutChildAdded) panel->Detach(b);
        int told = 0;
        for (Hooked* h : {top, panel, a, b})
            h->Hook(c.type, [&told, top](Hooked*) {
                ++told;
                top->DetachAll();
            });
        c.cause(top, a, b);
        EXPECT_GT(told, 0);
        EXPECT_TRUE(top->Children().empty());
        EXPECT_FALSE(Component::IsLive(panel));
        EXPECT_FALSE(Component::IsLive(a));
        for (Component* held : {d.GetFocus(), d.GetCapture()}) EXPECT_TRUE(!held || held->GetRoot() == &d);
        d.Update(0.0f);
        if (Component::IsLive(b) && !b->GetParent()) delete b;
        d.Remove(top);
        d.Update(0.0f);
        EXPECT_EQ(d.GetFocus(), nullptr);
        EXPECT_EQ(d.GetCapture(), nullptr);
    }
}

// Tree operations drawn at random, run from inside the notices, updates and clicks they cause;
// under the sanitizers no freed or destroyed component is ever touched, and the tree stays
// whole: every child's parent is the container that lists it once.
TEST_F(TreeNoticesTest, TreeOperationsFromInsideDeliveredEventsKeepTheTreeWhole)
{
    Kelb::SRand(73);
    std::vector<Hooked*> pool; // every component made, live or not
    std::vector<Hooked*> loose; // detached ones the test still owns
    auto live = [&] {
        std::vector<Hooked*> out;
        for (Hooked* h : pool)
            if (Component::IsLive(h) && !h->IsRemoved()) out.push_back(h);
        return out;
    };
    auto pick = [&]() -> Hooked* {
        auto all = live();
        return all.empty() ? nullptr : all[size_t(Kelb::Rand()) % all.size()];
    };
    int depth = 0;
    std::function<void()> operate = [&] {
        if (depth > 3) return;
        ++depth;
        Hooked* x = pick();
        Hooked* y = pick();
        switch (Kelb::Rand() % 12) {
        case 0: {
            auto* c = new Hooked(Kelb::Rand() % 300, Kelb::Rand() % 300, 40, 40, 0);
            c->SetFlags(kTabStop, 0);
            pool.push_back(c);
            (y ? static_cast<ComponentContainer*>(y) : &d)->Add(c);
            if (Component::IsLive(c) && !c->GetParent()) loose.push_back(c);
            break;
        }
        case 1:
            if (x && x->GetParent()) {
                x->GetParent()->Detach(x);
                if (Component::IsLive(x) && !x->GetParent()) loose.push_back(x);
            }
            break;
        case 2:
            // Moved: out of its parent and into another (the displayer when y went meanwhile).
            if (x && x->GetParent()) x->GetParent()->Detach(x);
            if (x && Component::IsLive(x) && !x->GetParent()) {
                (y && Component::IsLive(y) ? static_cast<ComponentContainer*>(y) : &d)->Add(x);
                if (Component::IsLive(x) && !x->GetParent()) loose.push_back(x);
            }
            break;
        case 3: if (x && x->GetParent()) x->GetParent()->Remove(x); break;
        case 4: if (x) x->DetachAll(); break;
        case 5: if (x) x->TakeFocus(); break;
        case 6: if (x) x->SetCapture(); break;
        case 7: d.ReleaseCapture(); break;
        case 8: if (x) x->SetVisible(!x->IsVisible()); break;
        case 9: if (x) x->SetEnabled(Kelb::Rand() % 2 != 0); break;
        case 10: if (x) x->RemoveAll(Kelb::Rand() % 2 != 0); break;
        default: if (x) x->ToggleChildrenVisible(); break;
        }
        --depth;
    };
    const u32 notices[] = {kOutAttached, kOutDetached, kOutChildAdded, kOutChildRemoved, kOutFocusLost,
                           kOutFocusGained, kOutCaptureLost, kOutCaptureGained, kOutClosing, kOutLeftDown};
    auto hookAll = [&] {
        for (Hooked* h : live()) {
            if (!h->onNotice.empty()) continue;
            for (u32 type : notices)
                h->Hook(type, [&](Hooked*) {
                    if (Kelb::Rand() % 3 == 0) operate();
                });
            h->onUpdate = [&](Hooked*) {
                if (Kelb::Rand() % 4 == 0) operate();
            };
        }
    };
    std::function<void(const ComponentContainer*)> checkWhole = [&](const ComponentContainer* node) {
        for (const Component* c : node->Children()) {
            ASSERT_TRUE(Component::IsLive(c));
            ASSERT_EQ(c->GetParent(), node);
            ASSERT_EQ(std::count(node->Children().begin(), node->Children().end(), c), 1);
            checkWhole(c);
        }
    };
    for (int round = 0; round < 400; ++round) {
        hookAll();
        for (int k = 0; k < 3; ++k) operate();
        const i32 px = Kelb::Rand() % 400, py = Kelb::Rand() % 400;
        d.ProcessEvent(Mouse(kMouseMove, px, py, 1));
        d.ProcessEvent(Mouse(kMouseMove, px, py, 0));
        d.Update(0.02f);
        checkWhole(&d);
        for (Component* held : {d.GetFocus(), d.GetCapture(), d.GetModal()})
            if (held) {
                ASSERT_EQ(held->GetRoot(), &d);
            }
        if (HasFatalFailure()) break;
    }
    for (Hooked* h : pool) {
        if (!Component::IsLive(h)) continue;
        h->onNotice.clear();
        h->onUpdate = nullptr;
    }
    // The loose ones that are still loose (and their subtrees) are the test's to delete.
    for (Hooked* h : loose)
        if (Component::IsLive(h) && !h->GetParent()) delete h;
    d.RemoveAll(false);
    d.Update(0.0f);
}

} // namespace
