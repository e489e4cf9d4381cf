/*
 * Runs the producer and listener templates with an event that carries text, and reads the outcome
 * from one shared journal. Probes write "tag:value" to it when called, so comparing the whole
 * journal checks who was called and in what order. Tests subscribe probes, send or queue notes,
 * and use a probe's action to change the subscriptions while the producer is still walking its
 * listeners. During such a walk a removed listener is skipped at once, but the list itself changes
 * only when the outermost walk has ended.
 */
#include "gui/Events/EventProducer.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/String.h"

namespace {

// A record that carries text, as the framework and input events do.
struct Note {
    int value = 0;
    Kelb::String text;
};

using Journal = std::vector<std::string>;

// Writes its entry, runs the optional action, then reports the note as handled if its value equals
// handles.
class Probe : public EventListener<Note> {
public:
    Probe(std::string tag, Journal& journal) : tag(std::move(tag)), journal(journal) {}
    bool ProcessEvent(const Note& note) override
    {
        // Written before the action runs, so a send nested in the action appears after the entry
        // of the note that caused it.
        journal.push_back(tag + ":" + std::to_string(note.value));
        if (action) {
            action(note);
        }
        return note.value == handles;
    }
    // Makes the length of the inherited queue visible to the tests.
    size_t Queued() const { return queue.size(); }

    std::string tag;
    // Only a reference: the journal must outlive the probe.
    Journal& journal;
    std::function<void(const Note&)> action;
    // -1 matches no value the tests send, so a probe handles nothing until a test sets this.
    int handles = -1;
};

// Exposes the nesting count of running walks: 0 when idle, 1 again once a nested send has returned
// to the outer one.
class Producer : public EventProducer<Note> {
public:
    unsigned Depth() const { return depth; }
};

Note N(int value)
{
    return Note{value, Kelb::String("text of the note")};
}

class EventTemplates : public ::testing::Test {
protected:
    // Searches by address. A listener whose removal waits for the end of a walk still counts as
    // subscribed.
    bool Subscribed(Probe& probe) const
    {
        const auto& list = producer.Listeners();
        return std::find(list.begin(), list.end(), &probe) != list.end();
    }

    Producer producer;
    // Declared before the probes because they bind a reference to it; it is also destroyed after
    // them.
    Journal journal;
    Probe a{"A", journal}, b{"B", journal}, c{"C", journal};
};

} // namespace

// Adding A twice and adding null leave one entry each for A and B, as the journal shows. A handles
// note 1, yet B still receives it, so a handled event does not stop the send. Removing C, which
// was never added, changes nothing.
TEST_F(EventTemplates, SendReportsWhetherAnyListenerHandledIt)
{
    EXPECT_FALSE(producer.SendEvent(N(1)));
    producer.AddListener(&a);
    producer.AddListener(&b);
    producer.AddListener(&a);
    producer.AddListener(nullptr);
    a.handles = 1;
    EXPECT_TRUE(producer.SendEvent(N(1)));
    EXPECT_FALSE(producer.SendEvent(N(2)));
    EXPECT_EQ(journal, (Journal{"A:1", "B:1", "A:2", "B:2"}));
    producer.RemoveListener(&c);
    producer.RemoveListener(&a);
    EXPECT_EQ(producer.Listeners(), (std::vector<IEventListener<Note>*>{&b}));
}

TEST_F(EventTemplates, ListenerRemovingItselfDuringASend)
{
    producer.AddListener(&a);
    producer.AddListener(&b);
    // A leaves during its own call. The walk must still reach B for note 1, and note 2 then goes
    // to B alone.
    a.action = [&](const Note&) { producer.RemoveListener(&a); };
    producer.SendEvent(N(1));
    EXPECT_FALSE(Subscribed(a));
    producer.SendEvent(N(2));
    EXPECT_EQ(journal, (Journal{"A:1", "B:1", "B:2"}));
}

TEST_F(EventTemplates, RemovedListenerIsNotCalledByTheRestOfTheWalk)
{
    auto doomed = std::make_unique<Probe>("D", journal);
    producer.AddListener(&a);
    producer.AddListener(doomed.get());
    producer.AddListener(&b);
    // A deletes a later listener in the middle of the walk. The producer has to pass over that
    // entry without calling through the pointer, which is dangling by then.
    a.action = [&](const Note&) {
        producer.RemoveListener(doomed.get());
        doomed.reset();
    };
    producer.SendEvent(N(1));
    EXPECT_EQ(journal, (Journal{"A:1", "B:1"}));
    EXPECT_EQ(producer.Listeners().size(), 2u);
}

TEST_F(EventTemplates, ListenerAddedDuringASendJoinsAfterIt)
{
    producer.AddListener(&a);
    producer.AddListener(&b);
    // C is accepted during the walk but hears nothing of note 1; from the next send on it comes
    // last.
    a.action = [&](const Note&) { producer.AddListener(&c); };
    producer.SendEvent(N(1));
    EXPECT_EQ(journal, (Journal{"A:1", "B:1"}));
    a.action = nullptr;
    journal.clear();
    producer.SendEvent(N(2));
    EXPECT_EQ(journal, (Journal{"A:2", "B:2", "C:2"}));
}

TEST_F(EventTemplates, RemoveAllDuringASendEndsTheWalk)
{
    producer.AddListener(&a);
    producer.AddListener(&b);
    // B is not reached, because the removal ends the walk. C was added before the removal in the
    // same call and yet is the one listener left.
    a.action = [&](const Note&) {
        producer.AddListener(&c);
        producer.RemoveAllListeners();
    };
    producer.SendEvent(N(1));
    EXPECT_EQ(journal, (Journal{"A:1"}));
    EXPECT_EQ(producer.Listeners(), (std::vector<IEventListener<Note>*>{&c}));
    producer.RemoveAllListeners();
    EXPECT_TRUE(producer.Listeners().empty());
    // On an empty list the call does nothing.
    producer.RemoveAllListeners();
}

TEST_F(EventTemplates, LastRequestDuringAWalkWins)
{
    producer.AddListener(&a);
    producer.AddListener(&b);
    a.action = [&](const Note& note) {
        if (note.value != 1) {
            return;
        }
        // Subscribed, removed, added again: stays.
        producer.RemoveListener(&b);
        producer.AddListener(&b);
        // Not subscribed, added, removed: stays out.
        producer.AddListener(&c);
        producer.RemoveListener(&c);
        // Removed, added and removed again: goes.
        producer.RemoveListener(&a);
        producer.AddListener(&a);
        producer.RemoveListener(&a);
    };
    // Only the last request for each probe counts: B stays and is still called in this walk, C
    // stays out, A goes.
    producer.SendEvent(N(1));
    EXPECT_EQ(journal, (Journal{"A:1", "B:1"}));
    EXPECT_EQ(producer.Listeners(), (std::vector<IEventListener<Note>*>{&b}));
}

TEST_F(EventTemplates, ChangesWaitForTheOutermostWalk)
{
    producer.AddListener(&a);
    producer.AddListener(&b);
    producer.AddListener(&c);
    a.action = [&](const Note& note) {
        if (note.value == 1) {
            producer.SendEvent(N(2));
            // The inner walk is over, the outer one still runs.
            EXPECT_EQ(producer.Depth(), 1u);
            EXPECT_TRUE(Subscribed(b));
        }
    };
    // B drops itself and C in the inner walk for note 2. Neither is called again, not even by the
    // outer walk for note 1, though both stay listed until that one ends.
    b.action = [&](const Note& note) {
        if (note.value == 2) {
            producer.RemoveListener(&b);
            producer.RemoveListener(&c);
        }
    };
    producer.SendEvent(N(1));
    EXPECT_EQ(journal, (Journal{"A:1", "A:2", "B:2"}));
    EXPECT_EQ(producer.Depth(), 0u);
    EXPECT_EQ(producer.Listeners(), (std::vector<IEventListener<Note>*>{&a}));
}

TEST_F(EventTemplates, QueuedEventsAreWorkedOffUpToTheHandledOne)
{
    a.QueueEvent(N(1));
    a.QueueEvent(N(2));
    a.QueueEvent(N(3));
    // The first call stops after note 2, the handled one, and leaves note 3 queued. The second
    // call delivers it, and the third finds an empty queue.
    a.handles = 2;
    a.ProcessQueuedEvents();
    EXPECT_EQ(journal, (Journal{"A:1", "A:2"}));
    EXPECT_EQ(a.Queued(), 1u);
    a.ProcessQueuedEvents();
    EXPECT_EQ(a.Queued(), 0u);
    a.ProcessQueuedEvents();
    EXPECT_EQ(journal, (Journal{"A:1", "A:2", "A:3"}));
}

TEST_F(EventTemplates, EventsQueuedByTheHandlerAreReachedInTheSameCall)
{
    a.action = [&](const Note& note) {
        // The bound ends the chain: note 1 queues 2, note 2 queues 3, and note 3 queues nothing.
        if (note.value < 3) {
            a.QueueEvent(N(note.value + 1));
        }
    };
    a.QueueEvent(N(1));
    a.ProcessQueuedEvents();
    EXPECT_EQ(journal, (Journal{"A:1", "A:2", "A:3"}));
    EXPECT_EQ(a.Queued(), 0u);
}

TEST_F(EventTemplates, QueueToAllThenProcessQueued)
{
    producer.AddListener(&a);
    producer.AddListener(&b);
    // Fills the listeners' own queues without calling anyone; ProcessQueued delivers the notes,
    // and a second run finds nothing left.
    producer.QueueToAll(N(7));
    EXPECT_TRUE(journal.empty());
    producer.ProcessQueued();
    EXPECT_EQ(journal, (Journal{"A:7", "B:7"}));
    producer.ProcessQueued();
    EXPECT_EQ(journal.size(), 2u);
}

TEST_F(EventTemplates, ListenersMayLeaveWhileTheirQueuesAreWorkedOff)
{
    producer.AddListener(&a);
    producer.AddListener(&b);
    producer.AddListener(&c);
    a.action = [&](const Note&) {
        producer.RemoveListener(&a);
        producer.RemoveListener(&b);
    };
    producer.QueueToAll(N(1));
    producer.ProcessQueued();
    EXPECT_EQ(journal, (Journal{"A:1", "C:1"}));
    EXPECT_EQ(producer.Listeners(), (std::vector<IEventListener<Note>*>{&c}));
    // B was removed before its turn, so its note stays in its own queue undelivered.
    EXPECT_EQ(b.Queued(), 1u);
}

TEST_F(EventTemplates, CopyKeepsTheListeners)
{
    producer.AddListener(&a);
    // The copy has its own list with the same listener pointers: it calls A, while adding B to it
    // leaves the original with one entry.
    Producer copy = producer;
    copy.AddListener(&b);
    copy.SendEvent(N(1));
    EXPECT_EQ(journal, (Journal{"A:1", "B:1"}));
    EXPECT_EQ(producer.Listeners().size(), 1u);
}
