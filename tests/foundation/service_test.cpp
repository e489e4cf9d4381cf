/*
 * Checks a service registry by recording the callbacks that registering, removing and notifying
 * services set off, and the order they come in. The probes of a test append their calls to one
 * shared journal, so calls to several services can be compared as a single list, while Observer
 * records what listeners hear. Tests mostly clear the journal after their setup, so that the
 * expected list holds just the calls of the step under test. The last tests cover the single
 * instance and a reference-counted base class.
 */
#include "foundation/LogCapture.h"
#include "foundation/RefCountObject.h"
#include "foundation/Service.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Kelb::EnvironmentListener;
using Kelb::IEnvironment;
using Kelb::IService;
using Kelb::Service::Environment;

namespace {

// Writes every call it receives into a shared journal.
class Probe : public Kelb::Service::Service {
public:
    Probe(std::string tag, std::vector<std::string>& journal) : tag(std::move(tag)), journal(journal) {}

    bool OnNotify(const char* message, IService* sender) override
    {
        // The message arrives with the sender's registered name already in front, so the journal
        // shows the joined text.
        journal.push_back(tag + ".OnNotify(" + message + ")");
        lastSender = sender;
        return notifyResult;
    }
    void OnServiceAdded(const char* name, IService* service) override
    {
        journal.push_back(tag + ".Added(" + name + ")");
        lastService = service;
    }
    void OnServiceRemoved(const char* name, IService* service) override
    {
        journal.push_back(tag + ".Removed(" + name + ")");
        lastService = service;
    }
    void Init() override { journal.push_back(tag + ".Init"); }
    void Exit() override { journal.push_back(tag + ".Exit"); }
    // Logs first, then hands the pointer to the base class. Without that call GetEnvironment would
    // not follow registration and removal, and NotifyService on the probe would have no
    // environment to go through.
    void SetEnvironment(IEnvironment* env) override
    {
        journal.push_back(tag + (env ? ".SetEnvironment" : ".SetEnvironment(null)"));
        Service::SetEnvironment(env);
    }

    std::string tag;
    // A reference, so the entries of several probes interleave in call order. The vector must
    // outlive the probes.
    std::vector<std::string>& journal;
    IService* lastSender = nullptr;
    IService* lastService = nullptr;
    // The answer OnNotify gives; set to false to see that NotifyService passes it back.
    bool notifyResult = true;
};

// One call to a listener. Name and text are copied into strings, so the record stays valid after
// the callback returns; neither pointer may be null, since std::string cannot be built from null.
struct Heard {
    i32 code;
    std::string name;
    std::string text;
    IService* service;
};

struct Observer {
    std::vector<Heard> heard;
    void OnEnvironment(i32 code, const char* name, const char* text, IService* service)
    {
        heard.push_back({code, name, text, service});
    }
    // Two listeners built from the same observer compare as the same one. Adding twice and
    // removing by a newly built listener both rely on this.
    EnvironmentListener Listener() { return EnvironmentListener::Of<&Observer::OnEnvironment>(this); }
};

class ServiceEnvironment : public ::testing::Test {
protected:
    Environment env;
    std::vector<std::string> journal;
    Observer observer;
};

} // namespace

TEST_F(ServiceEnvironment, RegistrationTellsTheOthersAndTheListeners)
{
    env.AddListener(observer.Listener());
    Probe a("A", journal), b("B", journal);
    env.SetService("A", &a);
    env.SetService("B", &b);
    // A new service gets its environment before Init, and the others hear of it only after Init. B
    // is not told of A, which was there before it.
    EXPECT_EQ(journal, (std::vector<std::string>{"A.SetEnvironment", "A.Init", "B.SetEnvironment", "B.Init",
                                                 "A.Added(B)"}));
    EXPECT_EQ(a.lastService, &b);
    EXPECT_EQ(a.GetEnvironment(), &env);
    ASSERT_EQ(observer.heard.size(), 2u);
    EXPECT_EQ(observer.heard[0].code, Kelb::kServiceAdded);
    EXPECT_EQ(observer.heard[0].name, "A");
    EXPECT_EQ(observer.heard[0].text, "");
    EXPECT_EQ(observer.heard[0].service, &a);
    EXPECT_EQ(observer.heard[1].name, "B");
    EXPECT_EQ(observer.heard[1].service, &b);
    EXPECT_EQ(env.Service("A"), &a);
    // Names are matched with their case.
    EXPECT_EQ(env.Service("a"), nullptr);
    EXPECT_EQ(env.Service("C"), nullptr);
}

TEST_F(ServiceEnvironment, OneObjectUnderTwoNames)
{
    Probe app("App", journal), other("Other", journal);
    env.SetService("Other", &other);
    env.SetService("Application", &app);
    journal.clear();
    // The second name runs SetEnvironment and Init on the same object again, so both must bear
    // being called twice.
    env.SetService("GlobalRegistry", &app);
    // The entry holding the same object is skipped; the other service hears of it.
    EXPECT_EQ(journal, (std::vector<std::string>{"App.SetEnvironment", "App.Init", "Other.Added(GlobalRegistry)"}));
    // Application is both the earlier registration and the first in alphabetical order, so this
    // result does not show which of the two decides.
    EXPECT_STREQ(env.ServiceName(&app), "Application");
    EXPECT_STREQ(env.ServiceName(nullptr), "");
}

TEST_F(ServiceEnvironment, SecondRegistrationOfANameIsRefused)
{
    Kelb::LogCapture log;
    Probe first("First", journal), second("Second", journal);
    env.SetService("X", &first);
    journal.clear();
    env.SetService("X", &second);
    // The refused object is not touched at all: it gets neither an environment nor Init.
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(env.Service("X"), &first);
    EXPECT_TRUE(log.Contains("IEnvironment::SetService Service X already registered!"));
}

TEST_F(ServiceEnvironment, RemovalOrderAndNotifications)
{
    Probe a("A", journal), b("B", journal), c("C", journal);
    env.SetService("A", &a);
    env.SetService("B", &b);
    env.SetService("C", &c);
    // Added after the three registrations, so the observer hears the removal alone.
    env.AddListener(observer.Listener());
    journal.clear();
    env.RemoveService("B");
    // Exit runs while the service still has its environment, which is taken away next. The
    // remaining services hear of the removal last, and still receive the pointer to the removed
    // object.
    EXPECT_EQ(journal,
              (std::vector<std::string>{"B.Exit", "B.SetEnvironment(null)", "A.Removed(B)", "C.Removed(B)"}));
    EXPECT_EQ(a.lastService, &b);
    EXPECT_EQ(env.Service("B"), nullptr);
    EXPECT_EQ(b.GetEnvironment(), nullptr);
    ASSERT_EQ(observer.heard.size(), 1u);
    EXPECT_EQ(observer.heard[0].code, Kelb::kServiceRemoved);
    EXPECT_EQ(observer.heard[0].name, "B");
    EXPECT_EQ(observer.heard[0].service, &b);
    journal.clear();
    // Removing a name that is already gone, or was never there, does nothing.
    env.RemoveService("B");
    env.RemoveService("nothing");
    EXPECT_TRUE(journal.empty());
}

TEST_F(ServiceEnvironment, NullServicesTakeANameButHearNothing)
{
    Probe a("A", journal);
    env.SetService("Empty", nullptr);
    // Telling the others about A has to pass over the null entry, as there is no object to call.
    env.SetService("A", &a);
    EXPECT_EQ(env.Service("Empty"), nullptr);
    // The name is registered, but with no object behind it the notice fails.
    EXPECT_FALSE(a.NotifyService("Empty", "hello"));
    env.RemoveService("Empty");
    // Once removed, the name is free again; A is now registered under two names.
    env.SetService("Empty", &a);
    EXPECT_EQ(env.Service("Empty"), &a);
}

TEST_F(ServiceEnvironment, NoticesCarryTheSenderName)
{
    Probe loader("Loader", journal), gui("Gui", journal);
    env.SetService("AssetLoader", &loader);
    env.SetService("GUI", &gui);
    env.AddListener(observer.Listener());
    journal.clear();
    EXPECT_TRUE(loader.NotifyService("GUI", "AssetsLoaded"));
    // The prefix is the registered name AssetLoader, not the probe's tag Loader.
    EXPECT_EQ(journal, (std::vector<std::string>{"Gui.OnNotify(AssetLoader.AssetsLoaded)"}));
    EXPECT_EQ(gui.lastSender, &loader);
    ASSERT_EQ(observer.heard.size(), 1u);
    EXPECT_EQ(observer.heard[0].code, Kelb::kServiceNotified);
    // Listeners get the name and pointer of the target, not of the sender, and the text without
    // the prefix.
    EXPECT_EQ(observer.heard[0].name, "GUI");
    EXPECT_EQ(observer.heard[0].text, "AssetsLoaded");
    EXPECT_EQ(observer.heard[0].service, &gui);

    // The target's answer is passed back.
    gui.notifyResult = false;
    EXPECT_FALSE(env.NotifyService("GUI", "x", &loader));
    // An unregistered sender has an empty name.
    journal.clear();
    Probe stranger("Stranger", journal);
    // An unknown sender and a null one are both allowed. The dot stays even though the name before
    // it is empty.
    env.NotifyService("GUI", "Hi", &stranger);
    env.NotifyService("GUI", "Hi", nullptr);
    EXPECT_EQ(journal, (std::vector<std::string>{"Gui.OnNotify(.Hi)", "Gui.OnNotify(.Hi)"}));
}

TEST_F(ServiceEnvironment, NoticeFailures)
{
    Kelb::LogCapture log;
    Probe gui("Gui", journal);
    env.SetService("GUI", &gui);
    env.AddListener(observer.Listener());
    journal.clear();
    // The lower-case name misses GUI. A failed lookup is logged and ends there, so neither
    // services nor listeners hear of it.
    EXPECT_FALSE(env.NotifyService("gui", "x", nullptr));
    EXPECT_TRUE(log.Contains("IEnvironment::NotifyService Service gui unknown!"));
    EXPECT_TRUE(observer.heard.empty());
    EXPECT_TRUE(journal.empty());
    // Not registered: no environment, no notice.
    Probe loose("Loose", journal);
    // A service sends notices through its environment, so without one the call returns false.
    EXPECT_FALSE(loose.NotifyService("GUI", "x"));
    EXPECT_TRUE(journal.empty());
}

TEST_F(ServiceEnvironment, LongNoticeIsCut)
{
    Probe a("A", journal);
    env.SetService("A", &a);
    journal.clear();
    // The sender's name and the dot count towards the limit: "A." takes 2 of the 2047 characters,
    // which leaves room for 2045 of the 3000.
    env.NotifyService("A", std::string(3000, 'n').c_str(), &a);
    ASSERT_EQ(journal.size(), 1u);
    // "A.OnNotify(" + 2047 characters + ")"
    EXPECT_EQ(journal[0], "A.OnNotify(A." + std::string(2045, 'n') + ")");
}

TEST_F(ServiceEnvironment, ListenersAreKeptOnce)
{
    env.AddListener(observer.Listener());
    env.AddListener(observer.Listener());
    Observer second;
    env.AddListener(second.Listener());
    // Registering a null service is enough to call the listeners, so no probe is needed here.
    env.SetService("N", nullptr);
    EXPECT_EQ(observer.heard.size(), 1u);
    env.RemoveListener(observer.Listener());
    env.SetService("M", nullptr);
    EXPECT_EQ(observer.heard.size(), 1u);
    // Has heard N and M; removing the other listener did not disturb this one.
    EXPECT_EQ(second.heard.size(), 2u);
    // An empty pair is skipped.
    env.AddListener(EnvironmentListener{});
    env.SetService("O", nullptr);
    EXPECT_EQ(second.heard.size(), 3u);
}

namespace {

// Removes itself, or another, from the listeners while being told.
struct SelfRemover {
    Environment* env = nullptr;
    // The listener to take out, which may be this object's own or another one.
    EnvironmentListener victim;
    int calls = 0;
    void OnEnvironment(i32, const char*, const char*, IService*)
    {
        ++calls;
        // Runs while the environment is still going through its listeners, so that walk must cope
        // with the list shrinking under it.
        env->RemoveListener(victim);
    }
};

// Unregisters another service while hearing of an addition.
class Remover : public Kelb::Service::Service {
public:
    // Null until the test sets it; additions heard before then remove nothing.
    const char* target = nullptr;
    void OnServiceAdded(const char*, IService*) override
    {
        if (target) {
            // Calls back into the environment while it is still telling the services of an
            // addition.
            environment->RemoveService(target);
        }
    }
};

} // namespace

TEST_F(ServiceEnvironment, CallbacksMayChangeTheRegistry)
{
    SelfRemover first;
    first.env = &env;
    EnvironmentListener firstListener = EnvironmentListener::Of<&SelfRemover::OnEnvironment>(&first);
    first.victim = observer.Listener();
    // The order matters: this listener must be called ahead of the observer to remove it in time.
    env.AddListener(firstListener);
    env.AddListener(observer.Listener());
    env.SetService("S", nullptr);
    // The first removed the second before it was called.
    EXPECT_EQ(first.calls, 1);
    EXPECT_TRUE(observer.heard.empty());

    Remover remover;
    Probe b("B", journal), c("C", journal);
    env.SetService("A", &remover);
    env.SetService("C", &c);
    // Set only now, because C's own registration would otherwise already have removed it.
    remover.target = "C";
    journal.clear();
    // A hears of B first and removes C within that call. The removal runs to its end, including B
    // being told of it, before the outer round goes on and finds C gone. Remover itself writes
    // nothing to the journal.
    env.SetService("B", &b);
    EXPECT_EQ(env.Service("C"), nullptr);
    // C was removed before its turn and heard nothing of B.
    EXPECT_EQ(journal, (std::vector<std::string>{"B.SetEnvironment", "B.Init", "C.Exit", "C.SetEnvironment(null)",
                                                 "B.Removed(C)"}));
}

TEST(ServiceEnvironmentInstance, IsOneObject)
{
    EXPECT_NE(Environment::Instance(), nullptr);
    EXPECT_EQ(Environment::Instance(), Environment::Instance());
}

namespace {

struct Counted : Kelb::CRefCountObject {
    explicit Counted(bool& deleted) : deleted(deleted) {}
    ~Counted() override { deleted = true; }
    // Lives outside the object, so it can still be read after the object is deleted. It must
    // outlive the object and its copies.
    bool& deleted;
};

} // namespace

TEST(RefCountObject, ReleaseDeletesAtZero)
{
    bool deleted = false;
    // On the heap, because Release deletes it.
    auto* object = new Counted(deleted);
    object->AddRef();
    object->AddRef();
    // The count starts at 0, goes to 1 and 2, and DecRef returns the new value 1. AddRef then
    // makes it 2, and the first Release brings it to 1, which deletes nothing.
    EXPECT_EQ(object->DecRef(), 1);
    object->AddRef();
    object->Release();
    EXPECT_FALSE(deleted);
    // A copy starts with a count of its own at 0 instead of taking over the 1. It shares the flag,
    // but its destructor runs only after the last check.
    Counted copy(*object);
    EXPECT_EQ(copy.RefCount(), 0);
    object->Release();
    EXPECT_TRUE(deleted);

    // Releasing an unheld object deletes nothing.
    bool copyDeleted = false;
    Counted unheld(copyDeleted);
    unheld.Release();
    // The count went from 0 to -1. Deletion depends on reaching exactly zero; here it would hit an
    // object on the stack.
    EXPECT_EQ(unheld.RefCount(), -1);
    EXPECT_FALSE(copyDeleted);
}
