/*
 * Checks how a render frame delivers events to its handlers when these add, remove or send during
 * a delivery. Probes write their name and the event's width to one shared log and then run an
 * optional action, which is where a test changes the handler list. Removal stops further calls at
 * once, while the list itself settles when the outermost send or queue run ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "framework/RenderFrame.h"

namespace {

using Kelb::RenderFrame;
using Kelb::tRenderFrameEvent;

// A handler that logs its name and then runs an optional action.
struct Probe {
    std::string name;
    std::vector<std::string>* log;
    std::function<void()> action;

    // A plain function pointer can't hold an object, so the probe travels as the user pointer. Its
    // entry is written before the action, so entries of nested sends come after it.
    static void Callback(void* user, const tRenderFrameEvent& event)
    {
        auto* probe = static_cast<Probe*>(user);
        probe->log->push_back(probe->name + ":" + std::to_string(event.width));
        if (probe->action) {
            probe->action();
        }
    }
    // The probe's address is half of the registered pair, so a probe must stay in place while
    // registered.
    void AddTo(RenderFrame& frame) { frame.AddHandler(this, &Probe::Callback); }
    void RemoveFrom(RenderFrame& frame) { frame.RemoveHandler(this, &Probe::Callback); }
};

// Tests vary only the width, which serves as the event's number in the log.
tRenderFrameEvent Event(i32 width)
{
    return tRenderFrameEvent {tRenderFrameEvent::kRendererSet, width, 480, 0};
}

struct RenderFrameTest : ::testing::Test {
    RenderFrame frame;
    std::vector<std::string> log;
    Probe a {"a", &log, {}};
    Probe b {"b", &log, {}};
    Probe c {"c", &log, {}};
};

TEST_F(RenderFrameTest, AddsEachPairOnceAndSendReturnsFalse)
{
    a.AddTo(frame);
    a.AddTo(frame);
    b.AddTo(frame);
    // A null callback is refused and a repeated pair is not added again, so the count stays 2.
    frame.AddHandler(&a, nullptr);
    EXPECT_EQ(frame.Handlers().size(), 2u);
    EXPECT_FALSE(frame.SendEvent(Event(640)));
    EXPECT_EQ(log, (std::vector<std::string> {"a:640", "b:640"}));
    c.RemoveFrom(frame); // not registered: nothing
    a.RemoveFrom(frame);
    EXPECT_EQ(frame.Handlers().size(), 1u);
}

TEST_F(RenderFrameTest, SelfRemovalWaitsForTheEndOfTheSend)
{
    a.action = [&] { a.RemoveFrom(frame); };
    a.AddTo(frame);
    b.AddTo(frame);
    frame.SendEvent(Event(1));
    EXPECT_EQ(log, (std::vector<std::string> {"a:1", "b:1"}));
    ASSERT_EQ(frame.Handlers().size(), 1u);
    frame.SendEvent(Event(2));
    EXPECT_EQ(log.back(), "b:2");
    EXPECT_EQ(log.size(), 3u);
}

TEST_F(RenderFrameTest, RemovingAnotherDuringSendSkipsIt)
{
    a.action = [&] { b.RemoveFrom(frame); };
    a.AddTo(frame);
    b.AddTo(frame);
    c.AddTo(frame);
    frame.SendEvent(Event(1));
    // c is still reached: removing b doesn't shift the handlers behind it out of the pass.
    EXPECT_EQ(log, (std::vector<std::string> {"a:1", "c:1"}));
    EXPECT_EQ(frame.Handlers().size(), 2u);
}

TEST_F(RenderFrameTest, RemoveAllDuringSendStopsTheDelivery)
{
    a.action = [&] {
        frame.RemoveAllHandlers();
        c.AddTo(frame); // added during the send: stays
    };
    a.AddTo(frame);
    b.AddTo(frame);
    frame.SendEvent(Event(1));
    EXPECT_EQ(log, (std::vector<std::string> {"a:1"}));
    ASSERT_EQ(frame.Handlers().size(), 1u);
    EXPECT_EQ(frame.Handlers()[0].user, &c);
}

TEST_F(RenderFrameTest, AddedDuringSendGetsOnlyTheNextEvent)
{
    // Runs on both sends; the second add finds b already registered, so "b:2" appears once.
    a.action = [&] { b.AddTo(frame); };
    a.AddTo(frame);
    frame.SendEvent(Event(1));
    EXPECT_EQ(log, (std::vector<std::string> {"a:1"}));
    frame.SendEvent(Event(2));
    EXPECT_EQ(log, (std::vector<std::string> {"a:1", "a:2", "b:2"}));
}

TEST_F(RenderFrameTest, NestedSendsApplyChangesWhenTheOutermostEnds)
{
    bool nested = false;
    a.action = [&] {
        // Without the flag, a would answer its own nested event with another send, endlessly.
        if (!nested) {
            nested = true;
            frame.SendEvent(Event(2)); // b removes itself in here
        }
    };
    b.action = [&] { b.RemoveFrom(frame); };
    a.AddTo(frame);
    b.AddTo(frame);
    c.AddTo(frame);
    frame.SendEvent(Event(1));
    // b is removed during the inner send; the outer one no longer calls it.
    EXPECT_EQ(log, (std::vector<std::string> {"a:1", "a:2", "b:2", "c:2", "c:1"}));
    EXPECT_EQ(frame.Handlers().size(), 2u);
}

TEST_F(RenderFrameTest, QueuedEventsGoToEveryHandlerAndChangesApplyAfterwards)
{
    a.action = [&] {
        a.RemoveFrom(frame);
        c.AddTo(frame);
        // True only in a's first call, so event 3 is queued once.
        if (log.size() == 1) {
            frame.QueueEvent(Event(3)); // queued during the run: delivered in it
        }
    };
    a.AddTo(frame);
    b.AddTo(frame);
    frame.QueueEvent(Event(1));
    frame.QueueEvent(Event(2));
    EXPECT_EQ(frame.QueuedCount(), 2u);
    frame.ProcessQueuedEvents();
    // a is skipped after removing itself. c was added during the run and gets none of the three
    // events, not even the one queued later.
    EXPECT_EQ(log, (std::vector<std::string> {"a:1", "b:1", "b:2", "b:3"}));
    EXPECT_EQ(frame.QueuedCount(), 0u);
    ASSERT_EQ(frame.Handlers().size(), 2u);
    EXPECT_EQ(frame.Handlers()[0].user, &b);
    EXPECT_EQ(frame.Handlers()[1].user, &c);
}

} // namespace
