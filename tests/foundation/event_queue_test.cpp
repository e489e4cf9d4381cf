/*
 * Checks EventQueue, which gives event names their ids and delivers events to listeners.
 * RaiseEvent and QueueEvent hold an event back until ProcessQueue runs a pass, in which one
 * listener gets its events before the next listener's turn; SendEvent delivers at once, even
 * inside a pass. Many tests change the listeners from within a callback: a removal works
 * immediately, an added listener joins after the pass, and events raised meanwhile wait for the
 * next one. The recorders share one journal, so its entries show the order across listeners.
 */
#include "foundation/EventQueue.h"
#include "foundation/LogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Journal = std::vector<std::string>;

// Notes "tag:id" for every event and runs an optional action afterwards.
class Recorder : public IGlobalEventListener {
public:
    Recorder(std::string tag, Journal& journal) : tag(std::move(tag)), journal(journal) {}
    void OnEvent(const tGlobalEvent& event) override
    {
        // Written before the action runs, so events sent from the action appear after this one.
        journal.push_back(tag + ":" + std::to_string(event.id));
        // Keeps a copy for tests that look at the event after delivery.
        last = event;
        // Has to stay the last step, because an action may delete this recorder.
        if (action) {
            action(event);
        }
    }
    std::string tag;
    Journal& journal;
    tGlobalEvent last;
    std::function<void(const tGlobalEvent&)> action;
};

class EventQueueTest : public ::testing::Test {
protected:
    // The queue is new for each test and has used ids 1 and 2 for its own events, so these get 3,
    // 4 and 5.
    void SetUp() override
    {
        e1 = queue.RegisterEvent("Test.E1");
        e2 = queue.RegisterEvent("Test.E2");
        e3 = queue.RegisterEvent("Test.E3");
    }
    // Queues the event for the next pass, whereas Event below builds one for SendEvent.
    void Raise(u32 id)
    {
        tGlobalEvent event;
        event.id = id;
        queue.QueueEvent(event);
    }
    static tGlobalEvent Event(u32 id)
    {
        tGlobalEvent event;
        event.id = id;
        return event;
    }
    std::string Id(u32 id) { return std::to_string(id); }

    EventQueue queue;
    Journal journal;
    // Declared after the journal, to which the recorders hold references.
    Recorder l1{"L1", journal}, l2{"L2", journal}, l3{"L3", journal};
    u32 e1 = 0, e2 = 0, e3 = 0;
};

} // namespace

TEST(EventQueueNames, IdsAreHandedOutOnceInOrder)
{
    EventQueue queue;
    // The queue registers its own two events first, so callers' ids start at 3.
    EXPECT_EQ(queue.EventId("Queue.AddListener"), 1);
    EXPECT_EQ(queue.EventId("Queue.RemoveListener"), 2);
    EXPECT_EQ(queue.RegisterEvent("A"), 3u);
    EXPECT_EQ(queue.RegisterEvent("B"), 4u);
    // Registering a known name returns its id again instead of a new one.
    EXPECT_EQ(queue.RegisterEvent("A"), 3u);
    EXPECT_EQ(queue.EventId("B"), 4);
    // Names are case-sensitive, and an unknown name gives -1.
    EXPECT_EQ(queue.EventId("a"), -1);
    EXPECT_EQ(queue.EventId("never"), -1);
    queue.UnregisterEvent(4);
    queue.UnregisterEvent(99);
    EXPECT_EQ(queue.EventId("B"), -1);
    // Id 4 is free again but is not reused, so an old id cannot come to mean another event; B,
    // too, gets a new one below.
    EXPECT_EQ(queue.RegisterEvent("C"), 5u);
    EXPECT_EQ(queue.RegisterEvent("B"), 6u);
    // Takes the names back, as leftover ones would be logged when the queue is destroyed.
    queue.UnregisterEvent(3);
    queue.UnregisterEvent(5);
    queue.UnregisterEvent(6);
}

TEST(EventQueueNames, LeftoverNamesAreLoggedAtDestruction)
{
    Kelb::LogCapture log;
    {
        // The inner block destroys the queue while the capture is still listening. The names come
        // out in alphabetical order, not in order of registration, and the queue's own two are not
        // counted.
        EventQueue queue;
        queue.RegisterEvent("Left.Over");
        queue.RegisterEvent("Also.Left");
    }
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"EventQueue 2 Events not unregistered!\n",
                                                     "Event Also.Left\n", "Event Left.Over\n"}));
    log.Clear();
    {
        EventQueue tidy;
    }
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(EventQueueTest, PassDeliversListenerByListener)
{
    queue.AddListener(&l1);
    queue.AddListener(&l2);
    Raise(e1);
    Raise(e2);
    queue.ProcessQueue();
    // The order is by listener first and then by event: L1 gets both events before L2 gets the
    // first.
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1), "L1:" + Id(e2), "L2:" + Id(e1), "L2:" + Id(e2)}));
    journal.clear();
    queue.ProcessQueue();
    EXPECT_TRUE(journal.empty());
}

TEST_F(EventQueueTest, EventsRaisedDuringAPassWaitForTheNext)
{
    queue.AddListener(&l1);
    queue.AddListener(&l2);
    // Reacts to e1 alone, so the second pass does not raise e3 again.
    l1.action = [&](const tGlobalEvent& event) {
        if (event.id == e1) {
            queue.RaiseEvent("Test.E3");
        }
    };
    Raise(e1);
    queue.ProcessQueue();
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1), "L2:" + Id(e1)}));
    journal.clear();
    queue.ProcessQueue();
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e3), "L2:" + Id(e3)}));
}

TEST_F(EventQueueTest, ListenerRemovedByAnotherDuringAPass)
{
    queue.AddListener(&l1);
    queue.AddListener(&l2);
    queue.AddListener(&l3);
    l1.action = [&](const tGlobalEvent& event) {
        if (event.id == e1) {
            // Marks l2 as removed at once, so both the rest of this pass and the nested send skip
            // it.
            queue.RemoveListener(&l2);
            EXPECT_EQ(l2.removed, 1);
            queue.SendEvent(Event(e3));
        }
    };
    Raise(e1);
    Raise(e2);
    queue.ProcessQueue();
    // L1 sends e3 while handling e1, so e3 reaches L1 and L3 before L1 gets e2 and before L3 gets
    // the older e1.
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1), "L1:" + Id(e3), "L3:" + Id(e3), "L1:" + Id(e2), "L3:" + Id(e1),
                                "L3:" + Id(e2)}));
    journal.clear();
    l1.action = nullptr;
    queue.SendEvent(Event(e1));
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1), "L3:" + Id(e1)}));
}

TEST_F(EventQueueTest, ListenerRemovingItselfMissesTheRestOfThePass)
{
    queue.AddListener(&l1);
    queue.AddListener(&l2);
    // Runs on the first event, after which l1 misses e2 and e3, though both were queued before the
    // pass; l2 still gets all three.
    l1.action = [&](const tGlobalEvent&) { queue.RemoveListener(&l1); };
    Raise(e1);
    Raise(e2);
    Raise(e3);
    queue.ProcessQueue();
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1), "L2:" + Id(e1), "L2:" + Id(e2), "L2:" + Id(e3)}));
}

TEST_F(EventQueueTest, ListenerAddedDuringAPassStartsWithTheNext)
{
    queue.AddListener(&l1);
    l1.action = [&](const tGlobalEvent& event) {
        if (event.id == e1) {
            // Two requests in one pass must still lead to a single subscription.
            queue.AddListener(&l3);
            queue.AddListener(&l3);
            // Gives the next pass an event by which l3 can be seen.
            queue.RaiseEvent("Test.E2");
        }
    };
    Raise(e1);
    queue.ProcessQueue();
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1)}));
    journal.clear();
    queue.ProcessQueue();
    // Added once, after the listeners that were there before.
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e2), "L3:" + Id(e2)}));
}

TEST_F(EventQueueTest, RemovedDuringAPassAndAddedLaterReceivesAgain)
{
    queue.AddListener(&l1);
    queue.AddListener(&l2);
    l1.action = [&](const tGlobalEvent&) { queue.RemoveListener(&l2); };
    Raise(e1);
    queue.ProcessQueue();
    l1.action = nullptr;
    queue.AddListener(&l2);
    // Adding must clear the mark left by the removal, or l2 would go on being skipped.
    EXPECT_EQ(l2.removed, 0);
    journal.clear();
    queue.SendEvent(Event(e2));
    Raise(e3);
    queue.ProcessQueue();
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e2), "L2:" + Id(e2), "L1:" + Id(e3), "L2:" + Id(e3)}));
}

TEST_F(EventQueueTest, AddDuringAPassCancelsAPendingRemoval)
{
    queue.AddListener(&l1);
    queue.AddListener(&l2);
    l1.action = [&](const tGlobalEvent& event) {
        if (event.id == e1) {
            // Removing and adding again within one callback leaves l2 as it was: it keeps its
            // place and still gets both events of this pass.
            queue.RemoveListener(&l2);
            queue.AddListener(&l2);
            // Added and removed during the pass: not subscribed afterwards.
            queue.AddListener(&l3);
            queue.RemoveListener(&l3);
        }
    };
    Raise(e1);
    Raise(e2);
    queue.ProcessQueue();
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1), "L1:" + Id(e2), "L2:" + Id(e1), "L2:" + Id(e2)}));
    l1.action = nullptr;
    journal.clear();
    queue.SendEvent(Event(e3));
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e3), "L2:" + Id(e3)}));
}

TEST_F(EventQueueTest, SendOutsideAPassSurvivesRemovals)
{
    queue.AddListener(&l1);
    queue.AddListener(&l2);
    queue.AddListener(&l3);
    // In this one send l1 removes itself after receiving the event and l2 removes l3 before its
    // turn. Delivery has to go on past the first gap and stop short of the second, so l3 gets
    // nothing.
    l1.action = [&](const tGlobalEvent&) { queue.RemoveListener(&l1); };
    l2.action = [&](const tGlobalEvent&) { queue.RemoveListener(&l3); };
    queue.SendEvent(Event(e1));
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1), "L2:" + Id(e1)}));
    journal.clear();
    l2.action = nullptr;
    queue.SendEvent(Event(e2));
    EXPECT_EQ(journal, (Journal{"L2:" + Id(e2)}));
}

TEST_F(EventQueueTest, RemovedListenersMayBeDeletedAtOnce)
{
    queue.AddListener(&l1);
    auto doomed = std::make_unique<Recorder>("D", journal);
    auto selfDeleting = std::make_unique<Recorder>("S", journal);
    queue.AddListener(doomed.get());
    queue.AddListener(selfDeleting.get());
    queue.AddListener(&l2);
    l1.action = [&](const tGlobalEvent&) {
        // The action runs for e1 and again for e2, when the listener is already gone.
        if (doomed) {
            queue.RemoveListener(doomed.get());
            // Deleted before its turn in the pass, so the queue must not touch a listener once
            // RemoveListener has returned.
            doomed.reset();
        }
    };
    // Deletes the listener inside its own OnEvent. The queue must not use it after the call
    // returns, nor hand it e2.
    selfDeleting->action = [&](const tGlobalEvent&) {
        queue.RemoveListener(selfDeleting.get());
        selfDeleting.reset();
    };
    Raise(e1);
    Raise(e2);
    queue.ProcessQueue();
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1), "L1:" + Id(e2), "S:" + Id(e1), "L2:" + Id(e1), "L2:" + Id(e2)}));

    // The same during a send.
    auto other = std::make_unique<Recorder>("O", journal);
    queue.AddListener(other.get());
    // The victim was added last, so it is deleted before its turn and gets nothing.
    l2.action = [&](const tGlobalEvent&) {
        if (other) {
            queue.RemoveListener(other.get());
            other.reset();
        }
    };
    journal.clear();
    queue.SendEvent(Event(e3));
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e3), "L2:" + Id(e3)}));
}

TEST_F(EventQueueTest, AddAndRemoveOutsideAPass)
{
    queue.AddListener(&l1);
    // A second add is ignored, so e1 arrives once. Removing a listener that is not subscribed and
    // passing null do nothing.
    queue.AddListener(&l1);
    queue.RemoveListener(&l2);
    queue.RemoveListener(nullptr);
    queue.AddListener(nullptr);
    queue.SendEvent(Event(e1));
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1)}));
    queue.RemoveListener(&l1);
    queue.SendEvent(Event(e1));
    // Still the one entry from the first send.
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(EventQueueTest, ListenersJoinThroughEvents)
{
    queue.AddListener(&l1);
    Raise(e1);
    // The parameter carries a bare address without a type, so the cast first makes it the address
    // of the interface, which is what the queue works with.
    queue.RaiseEvent("Queue.AddListener", EventParamFromPointer(static_cast<IGlobalEventListener*>(&l2)));
    Raise(e2);
    queue.ProcessQueue();
    // l2 is added during the pass and so receives none of its events.
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1), "L1:1", "L1:" + Id(e2)}));
    journal.clear();
    queue.RaiseEvent("Queue.RemoveListener", EventParamFromPointer(static_cast<IGlobalEventListener*>(&l1)));
    Raise(e3);
    queue.ProcessQueue();
    // The queue, the first listener, handles the removal before l1's turn.
    EXPECT_EQ(journal, (Journal{"L2:2", "L2:" + Id(e3)}));
}

TEST_F(EventQueueTest, ListenerEventsWithBadAddressesAreIgnored)
{
    Kelb::LogCapture log;
    queue.AddListener(&l1);
    int notAListener = 0;
    // Four bad requests follow: a null, the address of an int for both adding and removing, and a
    // listener that no longer lives. Each must log one line and change nothing.
    queue.RaiseEvent("Queue.AddListener", 0);
    queue.RaiseEvent("Queue.AddListener", EventParamFromPointer(&notAListener));
    queue.RaiseEvent("Queue.RemoveListener", EventParamFromPointer(&notAListener));
    {
        // Destroyed at the end of this block, before the pass handles the request, so its address
        // no longer belongs to a listener.
        Recorder gone("G", journal);
        queue.RaiseEvent("Queue.AddListener", EventParamFromPointer(static_cast<IGlobalEventListener*>(&gone)));
    }
    queue.ProcessQueue();
    EXPECT_EQ(log.Lines().size(), 4u);
    EXPECT_TRUE(log.Contains("EventQueue::OnEvent Queue.AddListener with unknown listener"));
    EXPECT_TRUE(log.Contains("EventQueue::OnEvent Queue.RemoveListener with unknown listener"));
    journal.clear();
    queue.SendEvent(Event(e1));
    EXPECT_EQ(journal, (Journal{"L1:" + Id(e1)}));
}

TEST_F(EventQueueTest, RecordsAreBuiltFromNames)
{
    Kelb::LogCapture log;
    queue.AddListener(&l1);
    int object = 0;
    const EventParam address = EventParamFromPointer(&object);
    queue.RaiseEvent("Test.E1", address, -2, 3, 4);
    queue.ProcessQueue();
    EXPECT_EQ(l1.last.id, e1);
    // The pointer must survive the way through the parameter and back unchanged.
    EXPECT_EQ(EventParamToPointer<int>(l1.last.param1), &object);
    EXPECT_EQ(l1.last.param2, -2);
    EXPECT_EQ(l1.last.param4, 4);

    queue.RaiseEvent("Test.E2", "GSGame( Load=1 )", 1, 2, 3, 4);
    queue.ProcessQueue();
    EXPECT_EQ(l1.last.id, e2);
    EXPECT_STREQ(l1.last.text.CStr(), "GSGame( Load=1 )");
    EXPECT_EQ(l1.last.param3, 3);

    tGlobalEvent withExtra;
    // Replaced by the id of the name given to RaiseEvent, as the check for e3 shows.
    withExtra.id = 999;
    withExtra.text = "t";
    withExtra.extra["Load"] = "1";
    queue.RaiseEvent("Test.E3", withExtra);
    // Changes the caller's event after it was queued. The listener still sees "1", so the queue
    // keeps a copy of its own.
    withExtra.extra["Load"] = "changed";
    queue.ProcessQueue();
    EXPECT_EQ(l1.last.id, e3);
    EXPECT_STREQ(l1.last.extra[Kelb::String("Load")].CStr(), "1");

    // Needs no ProcessQueue, as the listener has the event when the call returns.
    queue.SendEvent("Test.E1", "sent", 5, 0, 0, 0);
    EXPECT_STREQ(l1.last.text.CStr(), "sent");
    queue.SendEvent("Test.E2", withExtra);
    EXPECT_EQ(l1.last.id, e2);
    EXPECT_TRUE(log.Lines().empty());

    // Unregistered names: only the text form of RaiseEvent logs.
    journal.clear();
    queue.RaiseEvent("No.Such", 1, 2, 3, 4);
    queue.RaiseEvent("No.Such", withExtra);
    queue.SendEvent("No.Such", "x", 0, 0, 0, 0);
    queue.SendEvent("No.Such", withExtra);
    EXPECT_TRUE(log.Lines().empty());
    queue.RaiseEvent("No.Such", "x", 0, 0, 0, 0);
    // Five counts the three names from SetUp and the queue's own two.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Event No.Such not found (5 Events registered)\n"}));
    queue.ProcessQueue();
    EXPECT_TRUE(journal.empty());

    // An id that no name carries is still delivered.
    queue.SendEvent(Event(4242));
    EXPECT_EQ(journal, (Journal{"L1:4242"}));
}

TEST(EventQueueLog, UnknownNameOnAFreshQueue)
{
    Kelb::LogCapture log;
    EventQueue queue;
    queue.RaiseEvent("App.Nothing", "text", 0, 0, 0, 0);
    // A fresh queue already counts its own two events.
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Event App.Nothing not found (2 Events registered)\n"}));
}

TEST(EventQueueInstance, IsOneObject)
{
    EXPECT_NE(EventQueue::Instance(), nullptr);
    EXPECT_EQ(EventQueue::Instance(), EventQueue::Instance());
    // The shared queue numbers its own events like the local ones.
    EXPECT_EQ(EventQueue::Instance()->EventId("Queue.AddListener"), 1);
}
