/*
 * Drives the sound backend through its interface and compares the results with what SDL_mixer
 * reports about its channels. Sounds are loaded from memory or a file into handles, where 0 means
 * failure, and are played by handle until they are freed or the backend is released. The last test
 * adds the music backend to check that both count their use of one audio device.
 */
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include "AudioData.h"
#include "BackendLoader.h"
#include "backends/XMusic.h"
#include "backends/XSound.h"

namespace {

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        sound = LoadBackend<XSound>("Tembrel");
        ASSERT_NE(sound, nullptr);
    }
    void TearDown() override
    {
        // The volume is kept apart from the device and can be set after Release; resetting it
        // keeps one test's setting out of the next.
        if (sound) {
            sound->Release();
            sound->SetVolume(100, XSound::kEffects);
        }
    }

    // A tenth of a second of a tone.
    std::vector<unsigned char> wav = MakeWav(22050, 1, 2205);
    XSound* sound = nullptr;
};

// Polls about every 10 ms and looks once more when the time is up. It takes a plain function
// pointer, so a lambda passed here cannot capture anything.
bool WaitUntil(bool (*done)(), int milliseconds)
{
    for (int waited = 0; waited < milliseconds; waited += 10) {
        if (done()) {
            return true;
        }
        SDL_Delay(10);
    }
    return done();
}

TEST_F(SoundTest, EveryOperationIsHarmlessBeforeInitializeAndAfterRelease)
{
    for (int round = 0; round < 2; ++round) {
        // The data is a valid WAV, so the 0 comes from the missing device and not from the
        // content.
        EXPECT_EQ(sound->LoadSoundFromMemory(wav.data(), static_cast<u32>(wav.size())), 0u);
        EXPECT_EQ(sound->LoadSound("missing.wav"), 0u);
        EXPECT_FALSE(sound->Play(1, 100, 0, 0, 0));
        sound->FreeSound(1);
        EXPECT_TRUE(sound->Release());
        ASSERT_TRUE(sound->Initialize(nullptr, 16));
        EXPECT_TRUE(sound->Release());
    }
}

TEST_F(SoundTest, VolumesAreClampedToAHundred)
{
    struct Case {
        i32 set;
        i32 expected;
    };
    // No Initialize is needed for this. The last case leaves the volume at 0, which TearDown
    // undoes.
    for (Case c : {Case{150, 100}, Case{-5, 0}, Case{55, 55}, Case{100, 100}, Case{0, 0}}) {
        EXPECT_TRUE(sound->SetVolume(c.set, XSound::kEffects));
        EXPECT_EQ(sound->GetVolume(XSound::kEffects), c.expected) << c.set;
    }
    // A sound type that the backend does not know is refused, and its volume reads as 0.
    EXPECT_FALSE(sound->SetVolume(50, 7));
    EXPECT_EQ(sound->GetVolume(7), 0);
}

TEST_F(SoundTest, PlaysALoadedSoundOnceAtTheEffectVolumeTimesItsOwn)
{
    ASSERT_TRUE(sound->Initialize(nullptr, 16));
    XSound::Handle handle = sound->LoadSoundFromMemory(wav.data(), static_cast<u32>(wav.size()));
    ASSERT_NE(handle, 0u);
    EXPECT_FALSE(sound->Play(0, 100, 0, 0, 0));
    EXPECT_FALSE(sound->Play(handle + 1000, 100, 0, 0, 0));
    // The refused plays must not have taken a channel; the checks of channel 0 below rely on that.
    EXPECT_EQ(Mix_Playing(-1), 0);

    sound->SetVolume(50, XSound::kEffects);
    ASSERT_TRUE(sound->Play(handle, 50, 0, 0, 0));
    EXPECT_EQ(Mix_Playing(-1), 1);
    // Half of a half: 128 * 50 % * 50 % = 32. Nothing else is playing, so the sound is on channel
    // 0.
    EXPECT_EQ(Mix_Volume(0, -1), MIX_MAX_VOLUME / 4);
    // Once, not looping.
    EXPECT_TRUE(WaitUntil([] { return Mix_Playing(-1) == 0; }, 3000));

    // A volume of 250 counts as 100, which leaves only the effect volume: 128 * 50 % = 64. The
    // wait above freed channel 0 for this sound.
    ASSERT_TRUE(sound->Play(handle, 250, 0, 0, 0));
    EXPECT_EQ(Mix_Volume(0, -1), MIX_MAX_VOLUME / 2);
}

TEST_F(SoundTest, LoadsASoundFile)
{
    ASSERT_TRUE(sound->Initialize(nullptr, 16));
    std::string path = TempPath("effect.wav");
    ASSERT_TRUE(WriteFile(path, wav));
    XSound::Handle handle = sound->LoadSound(path.c_str());
    // The file goes before the sound is played, so Play shows that the handle no longer depends on
    // it. The same path then serves as a missing file.
    std::remove(path.c_str());
    ASSERT_NE(handle, 0u);
    EXPECT_TRUE(sound->Play(handle, 100, 0, 0, 0));
    EXPECT_EQ(sound->LoadSound(path.c_str()), 0u);
    EXPECT_EQ(sound->LoadSound(nullptr), 0u);
}

TEST_F(SoundTest, RejectsDataThatIsNoSound)
{
    ASSERT_TRUE(sound->Initialize(nullptr, 16));
    std::vector<unsigned char> noise(300, 0x5A);
    // Twenty bytes are fewer than a WAV header needs, so the data starts out right but breaks off
    // before any samples.
    std::vector<unsigned char> cut(wav.begin(), wav.begin() + 20);
    EXPECT_EQ(sound->LoadSoundFromMemory(noise.data(), static_cast<u32>(noise.size())), 0u);
    EXPECT_EQ(sound->LoadSoundFromMemory(cut.data(), static_cast<u32>(cut.size())), 0u);
    EXPECT_EQ(sound->LoadSoundFromMemory(nullptr, 100), 0u);
    EXPECT_EQ(sound->LoadSoundFromMemory(wav.data(), 0), 0u);
}

TEST_F(SoundTest, FreedAndReleasedSoundsAreGone)
{
    ASSERT_TRUE(sound->Initialize(nullptr, 4));
    XSound::Handle first = sound->LoadSoundFromMemory(wav.data(), static_cast<u32>(wav.size()));
    XSound::Handle second = sound->LoadSoundFromMemory(wav.data(), static_cast<u32>(wav.size()));
    ASSERT_NE(first, 0u);
    // Loading the same data twice gives two separate handles, so freeing one leaves the other
    // playable.
    ASSERT_NE(second, first);
    ASSERT_TRUE(sound->Play(first, 100, 0, 0, 0));
    sound->FreeSound(first);
    // Freeing a sound also stops it where it is playing.
    EXPECT_EQ(Mix_Playing(-1), 0);
    EXPECT_FALSE(sound->Play(first, 100, 0, 0, 0));
    EXPECT_TRUE(sound->Play(second, 100, 0, 0, 0));

    sound->Release();
    ASSERT_TRUE(sound->Initialize(nullptr, 4));
    // Release drops every loaded sound, and a new Initialize does not bring the old handles back.
    EXPECT_FALSE(sound->Play(second, 100, 0, 0, 0));
    XSound::Handle third = sound->LoadSoundFromMemory(wav.data(), static_cast<u32>(wav.size()));
    EXPECT_NE(third, 0u);
    // The new handle must differ from the one given before Release, or a stale handle would play
    // the wrong sound.
    EXPECT_NE(third, second);
}

TEST(MixerDeviceTest, SoundAndMusicShareOneDevice)
{
    XSound* sound = LoadBackend<XSound>("Tembrel");
    XMusic* music = LoadBackend<XMusic>("Dorrin");
    ASSERT_NE(sound, nullptr);
    ASSERT_NE(music, nullptr);
    // Mix_QuerySpec returns how many times the device has been opened. Starting from 0 requires
    // that the tests before this one released theirs; each Initialize below then adds one, and
    // each Release takes one away.
    ASSERT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);

    ASSERT_TRUE(sound->Initialize(nullptr, 16));
    ASSERT_TRUE(music->Initialize(nullptr));
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 2);

    std::vector<unsigned char> wav = MakeWav(22050, 1, 22050);
    XSound::Handle handle = sound->LoadSoundFromMemory(wav.data(), static_cast<u32>(wav.size()));
    std::string path = TempPath("shared.wav");
    ASSERT_TRUE(WriteFile(path, wav));
    ASSERT_TRUE(music->Load(path.c_str()));
    std::remove(path.c_str());
    // Looping, so the track cannot end by itself before the check that follows the sound's
    // Release.
    ASSERT_TRUE(music->Play(1));
    EXPECT_TRUE(sound->Play(handle, 100, 0, 0, 0));

    // Letting the sound go keeps the music playing.
    sound->Release();
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(music->IsPlaying());

    music->Release();
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
}

} // namespace
