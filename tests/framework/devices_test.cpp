/*
 * Drives the framework's loading of sound, music and input libraries and checks which object
 * stands behind each service pointer afterwards. Two records supply the evidence: the fakes report
 * their calls to FakeLog through the environment, and the event counter keeps the frame events a
 * load sends. A fixture test sets library names or calls a Load...Plugin method, then compares
 * pointers, counts and log text. The environment and the silent objects are reached through
 * Instance(), so their state outlives one framework and has to be released or put back. The last
 * two tests build a framework without the fixture and check settings, service registration and
 * quitting.
 */
#include <gtest/gtest.h>

#include "TestFramework.h"
#include "fakes/FakeBackEnds.h"
#include "foundation/LogCapture.h"
#include "framework/NullDevices.h"

using Kelb::Gamebase::tXFrameEvent;
using testing_fw::FakeLog;
using testing_fw::FrameEventCounter;
using testing_fw::TestFramework;

namespace {

// Looks in the shared environment rather than in the framework, so a service left registered after
// a release shows up here.
Kelb::IService* ServiceNamed(const char* name)
{
    return Kelb::Service::Environment::Instance()->Service(name);
}

// A framework whose application folder holds the fake back ends.
struct DevicesTest : ::testing::Test {
    DevicesTest()
    {
        // Must come before the first load: the tests give bare file names, which are looked up in
        // this folder.
        framework.Storage().SetAppFolder(ZIZ_FAKES_DIR);
        framework.AddListener(&events);
    }
    ~DevicesTest() override
    {
        // Releasing here, in the destructor body, lets the back ends report to a log and a
        // listener that still exist.
        framework.ReleaseDevices();
        // Members are destroyed in reverse order, events before framework, so the listener is
        // taken out while both are alive.
        framework.RemoveListener(&events);
    }

    // Silent sound and music, no input, no library kept, no service; frame event 2 once
    // (from the fallback), no 3, no 9.
    void ExpectNoBackEndLoaded()
    {
        EXPECT_EQ(framework.SoundService(), XNullSound::Instance());
        EXPECT_EQ(framework.MusicService(), XNullMusic::Instance());
        EXPECT_EQ(framework.InputService(), nullptr);
        EXPECT_EQ(framework.soundLibrary, nullptr);
        EXPECT_EQ(framework.musicLibrary, nullptr);
        EXPECT_EQ(framework.inputLibrary, nullptr);
        EXPECT_EQ(ServiceNamed("Sound"), nullptr);
        EXPECT_EQ(ServiceNamed("Music"), nullptr);
        EXPECT_EQ(ServiceNamed("Input"), nullptr);
        // Compares the whole list, so an extra event fails too; callers that run several rounds
        // must clear events.types first.
        EXPECT_EQ(events.types, (std::vector<u32> {tXFrameEvent::kSoundLoaded}));
    }

    // Declared first so that it is destroyed last and outlives the framework whose back ends write
    // to it.
    FakeLog fakeLog;
    TestFramework framework;
    FrameEventCounter events;
};

TEST_F(DevicesTest, LoadsAllThreeFromTheApplicationFolder)
{
    framework.soundLibraryName = "FakeSound.dll";
    framework.inputLibraryName = "FakeInput.dll";
    framework.musicLibraryName = "FakeMusic.dll";
    framework.SetInt("Music.Volume", 250); // out of range: the back end gets 100
    // The framework keeps the raw 250; clamping happens only when the value is handed to a back
    // end.
    EXPECT_EQ(framework.musicVolume, 250);
    EXPECT_TRUE(framework.InitDevices());

    XSound* sound = framework.SoundService();
    XMusic* music = framework.MusicService();
    XInput* input = framework.InputService();
    ASSERT_NE(sound, nullptr);
    EXPECT_NE(sound, XNullSound::Instance());
    ASSERT_NE(music, nullptr);
    EXPECT_NE(music, XNullMusic::Instance());
    ASSERT_NE(input, nullptr);
    EXPECT_NE(framework.soundLibrary, nullptr);

    // The casts name the route to IService through Service::Service, so the address compared is
    // that of this base and not of the whole object.
    EXPECT_EQ(ServiceNamed("Sound"), static_cast<Kelb::IService*>(static_cast<Kelb::Service::Service*>(sound)));
    EXPECT_EQ(ServiceNamed("Music"), music);
    EXPECT_EQ(ServiceNamed("Input"), static_cast<Kelb::IService*>(static_cast<Kelb::Service::Service*>(input)));

    // The fake uses this name only for 16 channels, so the count checks the argument as well as
    // the call.
    EXPECT_EQ(fakeLog.Count("Sound.Initialize16"), 1);
    EXPECT_EQ(fakeLog.Count("Music.InitializeRegistered"), 1); // registered before Initialize
    EXPECT_EQ(fakeLog.Count("Input.Initialize"), 1);
    EXPECT_EQ(fakeLog.Count("Sound.SetVolume"), 1);
    EXPECT_EQ(fakeLog.Count("Music.SetVolume"), 1);
    // Reads a field of an object made inside the library, which works only while test and library
    // are built from the same FakeBackEnds.h.
    EXPECT_EQ(static_cast<fakes::Music*>(music)->volume, 100);
    EXPECT_EQ(static_cast<fakes::Sound*>(sound)->volume, 100);

    // The order counts as well: sound, then input, then music.
    EXPECT_EQ(events.types, (std::vector<u32> {tXFrameEvent::kSoundLoaded, tXFrameEvent::kInputLoaded,
                                               tXFrameEvent::kMusicLoaded}));

    // Registry changes reach the loaded back ends, clamped.
    framework.SetInt("FX.Volume", -5);
    EXPECT_EQ(static_cast<fakes::Sound*>(sound)->volume, 0);
    framework.SetInt("Music.Volume", 40);
    EXPECT_EQ(static_cast<fakes::Music*>(music)->volume, 40);
    // The volume fields show just the last value set; these counts also catch an unclamped value
    // that was corrected afterwards.
    EXPECT_EQ(fakeLog.Count("Sound.SetVolumeOutOfRange") + fakeLog.Count("Music.SetVolumeOutOfRange"), 0);

    // Key map through the input back end (the fake holds key 0x1E).
    framework.BindAction(3, 0x1E);
    // Action 4 is bound to a key the fake does not hold, while action 5 gets no binding at all;
    // both must read as up.
    framework.BindAction(4, 0x20);
    EXPECT_TRUE(framework.ActionDown(3));
    EXPECT_TRUE(framework.ActionPressed(3));
    EXPECT_FALSE(framework.ActionDown(4));
    EXPECT_FALSE(framework.ActionDown(5));

    framework.ReleaseDevices();
    EXPECT_EQ(fakeLog.Count("Sound.Release"), 1);
    EXPECT_EQ(fakeLog.Count("Music.Release"), 1);
    EXPECT_EQ(fakeLog.Count("Input.Release"), 1);
    // After a release the getters give null, not the silent objects; those stand in only after a
    // load that failed or was given null.
    EXPECT_EQ(framework.SoundService(), nullptr);
    EXPECT_EQ(framework.MusicService(), nullptr);
    EXPECT_EQ(framework.InputService(), nullptr);
    EXPECT_EQ(framework.soundLibrary, nullptr);
    EXPECT_EQ(ServiceNamed("Sound"), nullptr);
    EXPECT_EQ(ServiceNamed("Music"), nullptr);
    EXPECT_EQ(ServiceNamed("Input"), nullptr);

    // A second release does nothing.
    framework.ReleaseDevices();
    EXPECT_EQ(fakeLog.Count("Sound.Release"), 1);
}

// Filled by position in the order sound, input, music; both table tests rely on that order.
struct FallbackCase {
    const char* sound;
    const char* input;
    const char* music;
};

TEST_F(DevicesTest, UnusableLibrariesLeaveSilentSoundAndMusicAndNoInput)
{
    const FallbackCase cases[] = {
        {"Missing.dll", "Missing.dll", "Missing.dll"},
        {"FakeSoundNoExport.dll", "FakeInputNoExport.dll", "FakeMusicNoExport.dll"},
        {"FakeSoundRefuse.dll", "FakeInputRefuse.dll", "FakeMusicRefuse.dll"},
        {"FakeSoundNull.dll", "Missing.dll", "FakeMusicNoExport.dll"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sound);
        // One framework and one log serve all rounds, so leftovers from the previous round would
        // spoil the exact comparisons.
        events.types.clear();
        fakeLog.lines.clear();
        framework.soundLibraryName = c.sound;
        framework.inputLibraryName = c.input;
        framework.musicLibraryName = c.music;
        // InitDevices reports success even though no back end could be used.
        EXPECT_TRUE(framework.InitDevices());
        ExpectNoBackEndLoaded();
        // A refusing back end is released before its library goes.
        EXPECT_EQ(fakeLog.Count("Sound.Release"), fakeLog.Count("Sound.Initialize16"));
        EXPECT_EQ(fakeLog.Count("Music.Release"), fakeLog.Count("Music.InitializeRegistered"));
        EXPECT_EQ(fakeLog.Count("Input.Release"), fakeLog.Count("Input.Initialize"));

        // The silent objects take calls.
        EXPECT_TRUE(framework.SoundService()->Play(1, 50, 0, 0, 0));
        EXPECT_FALSE(framework.MusicService()->Load("x.ogg"));
        framework.SetInt("Music.Volume", 30);
        framework.ReleaseDevices();
    }
}

// A library of another kind or interface version, or one that does not say what it is, is
// refused like one that does not start, before any of its objects is made or called: the
// silent sound and music take their places, input stays missing, and a log line names the
// library with what it is.
TEST_F(DevicesTest, LibrariesOfAnotherKindOrVersionAreRefusedBeforeTheirObjectIsUsed)
{
    // The first two rows put each of the three good libraries into both wrong places, six pairings
    // in all. The third row has the right kinds at version 2, and a library without a kind.
    // Entries in told follow the order of names: sound, input, music.
    const struct {
        FallbackCase names;
        const char* told[3];
    } cases[] = {
        {{"FakeInput.dll", "FakeMusic.dll", "FakeSound.dll"},
         {"FakeInput.dll is an input library, not a sound library",
          "FakeMusic.dll is a music library, not an input library",
          "FakeSound.dll is a sound library, not a music library"}},
        {{"FakeMusic.dll", "FakeSound.dll", "FakeInput.dll"},
         {"FakeMusic.dll is a music library, not a sound library",
          "FakeSound.dll is a sound library, not an input library",
          "FakeInput.dll is an input library, not a music library"}},
        {{"FakeSoundOtherVersion.dll", "FakeInputOtherVersion.dll", "FakeMusicNoKind.dll"},
         {"FakeSoundOtherVersion.dll is a sound library of interface version 2, not 1",
          "FakeInputOtherVersion.dll is an input library of interface version 2, not 1",
          "FakeMusicNoKind.dll does not say what kind of back end it is; it is not used as a music library"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.names.sound);
        // A new capture each round, so a message from an earlier round cannot satisfy the checks
        // below.
        Kelb::LogCapture log;
        events.types.clear();
        fakeLog.lines.clear();
        framework.soundLibraryName = c.names.sound;
        framework.inputLibraryName = c.names.input;
        framework.musicLibraryName = c.names.music;
        EXPECT_TRUE(framework.InitDevices());
        ExpectNoBackEndLoaded();
        // No object of any of the libraries was asked anything.
        EXPECT_TRUE(fakeLog.lines.empty()) << fakeLog.lines.front();
        for (const char* told : c.told) {
            EXPECT_TRUE(log.Contains(told)) << told;
        }
        framework.ReleaseDevices();
    }
    // The same libraries in their own places load.
    framework.soundLibraryName = "FakeSound.dll";
    framework.inputLibraryName = "FakeInput.dll";
    framework.musicLibraryName = "FakeMusic.dll";
    // Uses the framework that has just refused nine libraries, so a refusal must leave nothing
    // behind that blocks a later load.
    EXPECT_TRUE(framework.InitDevices());
    EXPECT_NE(framework.SoundService(), XNullSound::Instance());
    EXPECT_NE(framework.MusicService(), XNullMusic::Instance());
    EXPECT_NE(framework.InputService(), nullptr);
}

// The silent objects keep the volumes they are given (clamped to 0..100), so a run without
// a sound device neither shows nor stores a volume of 0.
TEST_F(DevicesTest, SilentSoundAndMusicKeepTheirVolumes)
{
    XSound* sound = XNullSound::Instance();
    XMusic* music = XNullMusic::Instance();
    const struct {
        i32 given, kept;
    } cases[] = {{100, 100}, {37, 37}, {0, 0}, {150, 100}, {-5, 0}, {90, 90}};
    // The last row leaves 90 in both objects, which the check of the other group below depends on.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_TRUE(sound->SetVolume(c.given, XSound::kEffects));
        EXPECT_EQ(sound->GetVolume(XSound::kEffects), c.kept);
        EXPECT_TRUE(music->SetVolume(c.given));
        EXPECT_EQ(music->GetVolume(), c.kept);
    }
    // Another group has no volume of its own and leaves the effects' alone.
    sound->SetVolume(10, 2);
    EXPECT_EQ(sound->GetVolume(XSound::kEffects), 90);
    EXPECT_EQ(sound->GetVolume(2), 0);

    // The framework's fallback hands its configured volumes to the silent objects.
    framework.soundLibraryName = "Missing.dll";
    framework.musicLibraryName = "Missing.dll";
    framework.inputLibraryName = "Missing.dll";
    // Set before InitDevices, so 40 and 30 must be remembered by the framework and then replace
    // the 90 still held by the silent objects.
    framework.SetInt("FX.Volume", 40);
    framework.SetInt("Music.Volume", 30);
    framework.InitDevices();
    EXPECT_EQ(framework.SoundService()->GetVolume(XSound::kEffects), 40);
    EXPECT_EQ(framework.MusicService()->GetVolume(), 30);
    framework.ReleaseDevices();
    // These objects are shared by the whole test program; without this, later tests would find
    // them at 40 and 30.
    sound->SetVolume(100, XSound::kEffects);
    music->SetVolume(100);
}

TEST_F(DevicesTest, EmptyNamesTakeTheDefaultsAndSwitchesPickTheMode)
{
    // No library names are set, so InitDevices writes the defaults into the fields. With both
    // switches given, /w decides and FullScreen is 0; with -f alone, below, it becomes 1.
    framework.arguments = TestFramework::SplitCommandLine("game.exe -f /w");
    EXPECT_TRUE(framework.InitDevices());
    EXPECT_EQ(framework.soundLibraryName, Kelb::String("Tembrel.dll"));
    EXPECT_EQ(framework.inputLibraryName, Kelb::String("Mivvet.dll"));
    EXPECT_EQ(framework.musicLibraryName, Kelb::String("Dorrin.dll"));
    EXPECT_EQ(framework.displayMode.FullScreen, 0);
    framework.ReleaseDevices();

    framework.arguments = TestFramework::SplitCommandLine("game.exe -f");
    framework.InitDevices();
    EXPECT_EQ(framework.displayMode.FullScreen, 1);
}

TEST_F(DevicesTest, LibraryNamesWithFoldersAreRefused)
{
    Kelb::LogCapture capture;
    // Points at a library that loads by its bare name in other tests, so it is the folder part
    // that gets it refused.
    const std::string outside = std::string(ZIZ_FAKES_DIR) + "/FakeSound.dll";
    EXPECT_EQ(framework.LoadSoundPlugin(outside.c_str()), nullptr);
    EXPECT_EQ(framework.LoadSoundPlugin("..\\fakes\\FakeSound.dll"), nullptr);
    // The load returned null, yet the service pointer is still usable because the silent sound
    // took the place.
    EXPECT_EQ(framework.SoundService(), XNullSound::Instance());
    EXPECT_TRUE(capture.Contains("not a plain library file name"));
}

TEST_F(DevicesTest, LoadingAgainSwitchesAndNullUnloads)
{
    ASSERT_NE(framework.LoadSoundPlugin("FakeSound.dll"), nullptr);
    ASSERT_NE(framework.LoadInputPlugin("FakeInput.dll"), nullptr);
    ASSERT_NE(framework.LoadMusicPlugin("FakeMusic.dll"), nullptr);
    // Drops the events of the three first loads, so the counts below cover only the reload and the
    // unloads.
    events.types.clear();

    // Loading the same library again releases the old object first.
    ASSERT_NE(framework.LoadSoundPlugin("FakeSound.dll"), nullptr);
    EXPECT_EQ(fakeLog.Count("Sound.Release"), 1);
    EXPECT_EQ(events.Count(tXFrameEvent::kSoundLoaded), 1);

    EXPECT_EQ(framework.LoadInputPlugin(nullptr), nullptr);
    EXPECT_EQ(framework.LoadSoundPlugin(nullptr), nullptr);
    EXPECT_EQ(framework.LoadMusicPlugin(nullptr), nullptr);
    EXPECT_EQ(framework.InputService(), nullptr);
    EXPECT_EQ(framework.SoundService(), XNullSound::Instance());
    EXPECT_EQ(framework.MusicService(), XNullMusic::Instance());
    EXPECT_EQ(fakeLog.Count("Input.Release"), 1);
    EXPECT_EQ(fakeLog.Count("Music.Release"), 1);
    // One event from the reload and one from the unload, where silent sound takes over. Unloading
    // input or music sends none.
    EXPECT_EQ(events.Count(tXFrameEvent::kSoundLoaded), 2);
    EXPECT_EQ(events.Count(tXFrameEvent::kInputLoaded), 0);
    EXPECT_EQ(events.Count(tXFrameEvent::kMusicLoaded), 0);
}

TEST(Framework, RegistryKeysUpdateTheVolumesBeforeAnyBackEnd)
{
    TestFramework framework;
    framework.SetInt("Music.Volume", 50);
    framework.SetInt("FX.Volume", 70);
    // A key that belongs to no setting checked here must leave the volumes alone.
    framework.SetString("Other.Key", "1");
    framework.SetInt("GUI.Language", 7);
    EXPECT_EQ(framework.TableDatabase().Language(), 7u);
    EXPECT_EQ(framework.musicVolume, 50);
    EXPECT_EQ(framework.fxVolume, 70);
    // Before InitDevices there is no sound object at all, not even the silent one.
    EXPECT_EQ(framework.SoundService(), nullptr);
    framework.ResetSettings();
    // Back to the defaults of 80 and 100, away from the 50 and 70 set above.
    EXPECT_EQ(framework.musicVolume, 80);
    EXPECT_EQ(framework.fxVolume, 100);
}

// The inner block ends the framework's life, so the lookups after it show that its destructor took
// the three services out of the environment.
TEST(Framework, ServicesRunAndQuit)
{
    auto* environment = Kelb::Service::Environment::Instance();
    {
        Kelb::LogCapture capture;
        TestFramework framework;
        auto* application = dynamic_cast<LocalRegistry*>(environment->Service("Application"));
        ASSERT_NE(application, nullptr);
        EXPECT_EQ(Kelb::Gamebase::Framework::FromRegistry(application), &framework);
        EXPECT_EQ(environment->Service("ValueStorage"), &framework.Storage());
        EXPECT_NE(environment->Service("FileLocator"), nullptr);

        // The base Run only logs a hint and returns -1; it does not request a quit, as the check
        // below confirms.
        EXPECT_EQ(framework.Run(), -1);
        EXPECT_TRUE(capture.Contains("Override Framework::Run!"));
        EXPECT_FALSE(framework.QuitRequested());
        framework.Quit(7);
        EXPECT_TRUE(framework.QuitRequested());
        EXPECT_EQ(framework.ExitCode(), 7);
    }
    EXPECT_EQ(environment->Service("Application"), nullptr);
    EXPECT_EQ(environment->Service("ValueStorage"), nullptr);
    EXPECT_EQ(environment->Service("FileLocator"), nullptr);
}

} // namespace
