// The mix of the sound and music libraries as the device plays it, recorded by SDL's disk audio
// driver: loud effects on top of each other, with the music and without, clip at no volume that
// the options offer (0 to 100 in tens), and what does not reach the limit passes unchanged.
#include <SDL.h>
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AudioData.h"
#include "BackendLoader.h"
#include "backends/XMusic.h"
#include "backends/XSound.h"

namespace {

void Put16(std::vector<unsigned char>& out, std::uint16_t v)
{
    out.push_back(static_cast<unsigned char>(v & 0xFF));
    out.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}

// A WAV file of 44100 frames a second, mono or stereo, of the samples (the same on each side);
// in stereo the mixer takes it as it is, without converting it.
std::vector<unsigned char> Wav(const std::vector<std::int16_t>& samples, int channels)
{
    const auto data = static_cast<std::uint32_t>(samples.size() * 2 * size_t(channels));
    std::vector<unsigned char> out = {'R', 'I', 'F', 'F'};
    Put32(out, 36 + data);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(out, 16);
    Put16(out, 1);
    Put16(out, static_cast<std::uint16_t>(channels));
    Put32(out, 44100);
    Put32(out, static_cast<std::uint32_t>(44100 * channels * 2));
    Put16(out, static_cast<std::uint16_t>(channels * 2));
    Put16(out, 16);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put32(out, data);
    for (std::int16_t s : samples)
        for (int c = 0; c < channels; ++c) Put16(out, static_cast<std::uint16_t>(s));
    return out;
}

// A buzz as loud as the game's effects are made (their peaks at 80 % of full scale): a square
// wave of 220 Hz, frames long.
std::vector<std::int16_t> Buzz(int frames, int peak = 26214)
{
    std::vector<std::int16_t> s(static_cast<size_t>(frames));
    for (int f = 0; f < frames; ++f) s[size_t(f)] = static_cast<std::int16_t>((f / 100) % 2 ? peak : -peak);
    return s;
}

bool IsClipped(std::int16_t s) { return s >= 32767 || s <= -32767; }

class Mix : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"SDL_AUDIODRIVER", "SDL_DISKAUDIOFILE", "SDL_DISKAUDIODELAY"}) {
            const char* old = std::getenv(name);
            saved.push_back({name, old ? old : "", old != nullptr});
        }
        output = TempPath("mix.raw");
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
        // A few milliseconds for each buffer of 46: the recording runs faster than it plays.
        ::setenv("SDL_DISKAUDIODELAY", "4", 1);
        sound = LoadBackend<XSound>("Tembrel");
        music = LoadBackend<XMusic>("Dorrin");
        ASSERT_NE(sound, nullptr);
        ASSERT_NE(music, nullptr);
    }
    void TearDown() override
    {
        if (music) music->Release();
        if (sound) {
            sound->Release();
            sound->SetVolume(100, XSound::kEffects);
        }
        for (const auto& [name, value, had] : saved) had ? ::setenv(name, value.c_str(), 1) : ::unsetenv(name);
        std::remove(output.c_str());
        std::remove(track.c_str());
    }

    // The device's samples (16-bit, both sides) while the effects play at the effect volume, the
    // music (a loud stereo tone) at musicVolume when it is not negative.
    std::vector<std::int16_t> Record(const std::vector<unsigned char>& effect, int copies, int volume, int musicVolume)
    {
        std::vector<std::int16_t> out;
        EXPECT_TRUE(sound->Initialize(nullptr, 16));
        if (musicVolume >= 0) {
            EXPECT_TRUE(music->Initialize(nullptr));
            track = TempPath("mix_music.wav");
            EXPECT_TRUE(WriteFile(track, Wav(Buzz(44100, 29491), 2)));
            EXPECT_TRUE(music->Load(track.c_str()));
            music->SetVolume(musicVolume);
            EXPECT_TRUE(music->Play(1));
        }
        const XSound::Handle handle = sound->LoadSoundFromMemory(effect.data(), static_cast<u32>(effect.size()));
        EXPECT_NE(handle, 0u);
        sound->SetVolume(volume, XSound::kEffects);
        for (int i = 0; i < copies; ++i) EXPECT_TRUE(sound->Play(handle, 100, 0, 0, 0));
        for (int waited = 0; waited < 5000 && Mix_Playing(-1) != 0; waited += 5) SDL_Delay(5);
        EXPECT_EQ(Mix_Playing(-1), 0);
        music->Release();
        sound->Release(); // the device closes: the recording is whole
        std::ifstream in(output, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out.resize(bytes.size() / 2);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::int16_t>(std::uint16_t(std::uint8_t(bytes[2 * i])) |
                                               std::uint16_t(std::uint8_t(bytes[2 * i + 1])) << 8);
        return out;
    }

    struct Saved {
        const char* name;
        std::string value;
        bool had;
    };
    std::vector<Saved> saved;
    std::string output, track;
    XSound* sound = nullptr;
    XMusic* music = nullptr;
};

TEST_F(Mix, LoudEffectsTogetherClipAtNoVolumeWithTheMusicOrWithout)
{
    const std::vector<unsigned char> effect = Wav(Buzz(8820), 2);
    for (const int musicVolume : {-1, 100}) {
        for (int volume = 10; volume <= 100; volume += 10) {
            SCOPED_TRACE("sound volume " + std::to_string(volume) + (musicVolume < 0 ? ", no music" : ", music 100"));
            const std::vector<std::int16_t> mix = Record(effect, 4, volume, musicVolume);
            ASSERT_FALSE(mix.empty()) << "nothing recorded";
            int clipped = 0, loud = 0;
            for (std::int16_t s : mix) clipped += IsClipped(s), loud += s > 26214 || s < -26214;
            EXPECT_EQ(clipped, 0);
            // Four effects at the full volume reach far past the limit: there is a loud mix to test.
            if (volume == 100) {
                EXPECT_GT(loud, 1000);
            }
        }
    }
}

// An effect that stays under the limit reaches the device as the mixer adds it, at the default
// volume and at half of it: the default mix is as loud as it was.
TEST_F(Mix, WhatStaysUnderTheLimitPassesUnchanged)
{
    const std::vector<std::int16_t> buzz = Buzz(8820);
    for (const auto& [volume, scale] : {std::pair {100, 128}, std::pair {50, 64}}) {
        SCOPED_TRACE("at " + std::to_string(volume));
        const std::vector<std::int16_t> mix = Record(Wav(buzz, 2), 1, volume, -1);
        size_t first = 0;
        while (first < mix.size() && mix[first] == 0) ++first;
        ASSERT_GE(mix.size(), first + 2 * buzz.size());
        // The mixer scales each channel by its volume (of 128) and adds the channels.
        for (size_t f = 0; f < buzz.size(); ++f) {
            const int expected = buzz[f] * scale / 128;
            ASSERT_EQ(mix[first + 2 * f], expected) << f;
            ASSERT_EQ(mix[first + 2 * f + 1], expected) << f;
        }
    }
}

} // namespace
