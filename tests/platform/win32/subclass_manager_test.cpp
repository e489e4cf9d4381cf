/*
 * Checks the order in which SubclassManager runs its handlers, what a dispatch returns and when a
 * removal takes effect. Tests register scripted probes through the fixture and send messages with
 * no window. The probes append to one shared trace and may call back into the manager while they
 * run, to pass the message on, dispatch another or remove themselves. The trace, the returned
 * value and the names left in the chain are then compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/LogCapture.h"
#include "platform/win32/SubclassManager.h"

namespace {

// A handler that records its calls and does what its script says.
struct Probe {
    SubclassManager* manager = nullptr;
    std::vector<std::string>* trace = nullptr;
    std::string name;
    LRESULT answer = 0;
    int callNext = 0;           // how many times to pass the message on
    bool removeSelf = false;    // removes its own handler while running
    bool nest = false;          // dispatches a second message from inside

    static LRESULT Callback(void* user, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* p = static_cast<Probe*>(user);
        p->trace->push_back(p->name + ":" + std::to_string(message));
        if (p->removeSelf)
            p->manager->RemoveHandler(p->name.c_str());
        // Only message 1 nests, so the inner dispatch of message 2 cannot nest again and the
        // recursion ends after one level.
        if (p->nest && message == 1)
            p->manager->Dispatch(hwnd, 2, wParam, lParam);
        // The probe's own answer stands only when callNext is 0; otherwise the result of the last
        // CallNext replaces it.
        LRESULT result = p->answer;
        for (int i = 0; i < p->callNext; ++i)
            result = p->manager->CallNext(hwnd, message, wParam, lParam);
        return result;
    }
};

class SubclassTest : public ::testing::Test {
protected:
    Probe& Add(const std::string& name, LRESULT answer = 0, int callNext = 0)
    {
        // The manager is given the probe's raw address, so each probe has its own heap block that
        // stays put when the vector grows.
        probes.push_back(std::make_unique<Probe>(Probe{&manager, &trace, name, answer, callNext}));
        manager.AddHandler(name.c_str(), probes.back().get(), &Probe::Callback);
        return *probes.back();
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& h : manager.Handlers())
            names.emplace_back(h.name.CStr());
        return names;
    }

    SubclassManager manager;
    std::vector<std::string> trace;
    std::vector<std::unique_ptr<Probe>> probes;
};

} // namespace

TEST_F(SubclassTest, EmptyChainAndLastHandlerEndInDefaultProcedure)
{
    EXPECT_TRUE(manager.IsEmpty());
    // No window: the default procedure answers 0 and nothing is called.
    EXPECT_EQ(manager.Dispatch(nullptr, 1, 0, 0), 0);
    Add("A", 7, 1);
    EXPECT_FALSE(manager.IsEmpty());
    Kelb::LogCapture log;
    EXPECT_EQ(manager.Dispatch(nullptr, 1, 0, 0), 0); // A passed it on to DefWindowProcA
    EXPECT_EQ(trace, std::vector<std::string>{"A:1"});
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(SubclassTest, NewestFirstAndPassingOn)
{
    Add("A", 11);
    Add("B", 22, 1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(manager.Dispatch(nullptr, 5, 0, 0), 11);
    EXPECT_EQ(trace, (std::vector<std::string>{"B:5", "A:5"}));
}

TEST_F(SubclassTest, ReaddingReplacesInPlace)
{
    Add("A", 1);
    Add("B", 2);
    Probe& again = Add("A", 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"B", "A"}));
    // probes[1] is B; letting it pass on brings the message to the new A, whose 3 is returned
    // instead of the first A's 1.
    probes[1]->callNext = 1;
    EXPECT_EQ(manager.Dispatch(nullptr, 4, 0, 0), 3);
    EXPECT_EQ(trace.back(), again.name + ":4");
    EXPECT_EQ(manager.Handlers().back().user, &again);
}

TEST_F(SubclassTest, CallNextTwiceWalksOnBecauseTheRunningNameWasReplaced)
{
    Add("A", 1);
    Add("B", 2);
    Add("C", 3, 2);
    // C's first CallNext runs B, which gives 2, and its second runs A, which gives 1; the last
    // result is kept.
    EXPECT_EQ(manager.Dispatch(nullptr, 9, 0, 0), 1);
    EXPECT_EQ(trace, (std::vector<std::string>{"C:9", "B:9", "A:9"}));
}

TEST_F(SubclassTest, RemovalInsideAHandlerWaitsForTheOutermostCall)
{
    Add("A", 1);
    Probe& b = Add("B", 2, 1);
    b.removeSelf = true;
    b.nest = true;
    // B asks for its removal before it nests and passes on, so both steps run with the removal
    // pending.
    EXPECT_EQ(manager.Dispatch(nullptr, 1, 0, 0), 1);
    // B still ran for the nested message, A answered both.
    EXPECT_EQ(trace, (std::vector<std::string>{"B:1", "B:2", "A:2", "A:1"}));
    EXPECT_EQ(Names(), std::vector<std::string>{"A"});
    manager.RemoveHandler("missing");
    EXPECT_EQ(Names(), std::vector<std::string>{"A"});
    manager.RemoveHandler("A");
    EXPECT_TRUE(manager.IsEmpty());
}

TEST_F(SubclassTest, CallNextOutsideAHandlerIsLogged)
{
    Kelb::LogCapture log;
    EXPECT_EQ(manager.CallNext(nullptr, 1, 0, 0), 0);
    EXPECT_TRUE(log.Contains("[Error]SubclassManager: Callnext - List is empty! This should never happen!"));
    Add("A", 1);
    // A is registered but not running, so there is no current position to go on from: the call
    // answers 0 and A stays out of the trace.
    EXPECT_EQ(manager.CallNext(nullptr, 1, 0, 0), 0);
    EXPECT_TRUE(log.Contains("SubclassManager: Ran out of current handlers! This should never happen!"));
    EXPECT_TRUE(trace.empty());
}
