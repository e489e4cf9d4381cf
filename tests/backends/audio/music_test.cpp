/*
 * Drives the music backend through its interface and checks the outcome both there and in
 * SDL_mixer's own state. The fixture fetches the object, and the tests write generated tracks to
 * temporary files, then go through Initialize, Load and Play in that order. Playback runs in real
 * time, so its end is found by polling.
 */
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "AudioData.h"
#include "BackendLoader.h"
#include "backends/XMusic.h"

namespace {

class MusicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        music = LoadBackend<XMusic>("Dorrin");
        ASSERT_NE(music, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest runs TearDown even when the ASSERT in SetUp failed, so the pointer may be
        // null here. The volume is put back to 100 so that no test's setting carries over to a
        // later one.
        if (music) {
            music->Release();
            music->SetVolume(100);
        }
        for (const std::string& path : files) {
            std::remove(path.c_str());
        }
    }

    std::string Track(const char* name, const std::vector<unsigned char>& bytes)
    {
        std::string path = TempPath(name);
        // Noted before the write, so that a partly written file is removed as well.
        files.push_back(path);
        EXPECT_TRUE(WriteFile(path, bytes));
        return path;
    }

    // Plays until it stops by itself or the time is up; true when it stopped.
    bool StopsWithin(int milliseconds)
    {
        for (int waited = 0; waited < milliseconds; waited += 10) {
            if (!music->IsPlaying()) {
                return true;
            }
            SDL_Delay(10);
        }
        // One last look after the final sleep; with a time of 0 it is the only one.
        return !music->IsPlaying();
    }

    XMusic* music = nullptr;
    std::vector<std::string> files;
};

TEST_F(MusicTest, EveryOperationIsHarmlessBeforeInitializeAndAfterRelease)
{
    std::string path = Track("before.wav", MakeWav(22050, 2, 2205));
    // The first round covers the state before Initialize, the second the state after Release. The
    // volume can be set without a device, while Load and Play must refuse.
    for (int round = 0; round < 2; ++round) {
        EXPECT_TRUE(music->SetVolume(30));
        EXPECT_FALSE(music->Load(path.c_str()));
        EXPECT_FALSE(music->Play(1));
        music->Stop();
        EXPECT_FALSE(music->IsPlaying());
        EXPECT_TRUE(music->Release());
        ASSERT_TRUE(music->Initialize(nullptr));
        ASSERT_TRUE(music->Load(path.c_str()));
        ASSERT_TRUE(music->Play(1));
        EXPECT_TRUE(music->Release());
    }
}

TEST_F(MusicTest, PlaysOnceOrLoopsAndStops)
{
    ASSERT_TRUE(music->Initialize(nullptr));
    EXPECT_FALSE(music->Play(1));
    ASSERT_TRUE(music->Load(Track("short.wav", MakeWav(22050, 2, 2205)).c_str()));

    ASSERT_TRUE(music->Play(0));
    EXPECT_TRUE(music->IsPlaying());
    EXPECT_TRUE(StopsWithin(3000));

    ASSERT_TRUE(music->Play(1));
    // The track lasts a tenth of a second at most, so still playing after 600 ms means that it
    // looped.
    EXPECT_FALSE(StopsWithin(600));
    music->Stop();
    EXPECT_FALSE(music->IsPlaying());
}

TEST_F(MusicTest, AFailedLoadLeavesNoTrack)
{
    ASSERT_TRUE(music->Initialize(nullptr));
    ASSERT_TRUE(music->Load(Track("first.wav", MakeWav(22050, 2, 22050)).c_str()));
    EXPECT_FALSE(music->Load(Track("broken.ogg", std::vector<unsigned char>(500, 0x33)).c_str()));
    EXPECT_FALSE(music->Load("/no/such/track.ogg"));
    EXPECT_FALSE(music->Load(nullptr));
    // The first track loaded well, so a refused Play shows that the failed loads dropped it
    // instead of keeping it.
    EXPECT_FALSE(music->Play(1));
}

TEST_F(MusicTest, VolumeIsClampedAndTakesEffectAtOnce)
{
    ASSERT_TRUE(music->Initialize(nullptr));
    ASSERT_TRUE(music->Load(Track("volume.wav", MakeWav(22050, 2, 22050)).c_str()));
    ASSERT_TRUE(music->Play(1));
    struct Case {
        i32 set;
        i32 expected;
        int mixer;
    };
    // The mixer counts to 128: 150 is cut to 100 and gives 128, 40 gives 40 * 128 / 100 = 51, and
    // -3 becomes 0. Passing -1 to Mix_VolumeMusic reads the volume without changing it.
    for (Case c : {Case{150, 100, MIX_MAX_VOLUME}, Case{40, 40, 40 * MIX_MAX_VOLUME / 100}, Case{-3, 0, 0}}) {
        EXPECT_TRUE(music->SetVolume(c.set));
        EXPECT_EQ(music->GetVolume(), c.expected);
        EXPECT_EQ(Mix_VolumeMusic(-1), c.mixer) << c.set;
    }
    EXPECT_TRUE(music->IsPlaying());
}

TEST_F(MusicTest, PlaysAnOggTrack)
{
    std::vector<unsigned char> ogg = MakeOgg(22050, 11025);
    if (ogg.empty()) {
        GTEST_SKIP() << "no Ogg Vorbis encoder was built in (libvorbis-dev and libogg-dev)";
    }
    ASSERT_TRUE(music->Initialize(nullptr));
    ASSERT_TRUE(music->Load(Track("track.ogg", ogg).c_str()));
    ASSERT_TRUE(music->Play(1));
    // With a null argument the mixer reports the type of the music now playing, so this has to
    // come after Play.
    EXPECT_EQ(Mix_GetMusicType(nullptr), MUS_OGG);
    EXPECT_FALSE(StopsWithin(800));
    music->Stop();
    EXPECT_FALSE(music->IsPlaying());
}

} // namespace
