#include "backends/mixer/MixerDevice.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>

#include "foundation/DebugLog.h"

namespace ZizMixer {

namespace {
constexpr int kFrequency = 44100;
constexpr int kChannels = 2;
constexpr int kChunkSize = 2048;

// The wide sum of the summed channels of the mix under way; a mix of more samples than it holds
// leaves the rest to the mixer's own clamped adding.
constexpr int kSumSamples = 8 * kChunkSize * kChannels;
i32 sum[kSumSamples];
std::atomic<bool> summing {false};

void SDLCALL AddToSum(int channel, void* stream, int len, void*)
{
    Mix_Chunk* chunk = Mix_GetChunk(channel);
    if (!summing || !chunk || len <= 0) return;
    // The volume the mixer would add the channel with.
    const i32 volume = i32(Mix_MasterVolume(-1)) * (i32(Mix_Volume(channel, -1)) * i32(chunk->volume)) /
                       (MIX_MAX_VOLUME * MIX_MAX_VOLUME);
    Sint16* samples = static_cast<Sint16*>(stream);
    const int n = std::min(len / 2, kSumSamples);
    for (int i = 0; i < n; ++i) {
        sum[i] += i32(samples[i]) * volume / MIX_MAX_VOLUME;
        samples[i] = 0;
    }
}

void SDLCALL LimitTheMix(void*, Uint8* stream, int len)
{
    Sint16* samples = reinterpret_cast<Sint16*>(stream);
    const int n = std::min(len / 2, kSumSamples);
    // Most samples stay under the limit: they are added in blocks, and only a block holding a
    // louder one is bent sample by sample.
    constexpr int kBlock = 16;
    int i = 0;
    for (; i + kBlock <= n; i += kBlock) {
        i32 v[kBlock];
        bool under = true;
        for (int k = 0; k < kBlock; ++k) {
            v[k] = i32(samples[i + k]) + sum[i + k];
            under &= v[k] <= kLimitFrom && v[k] >= -kLimitFrom;
            sum[i + k] = 0;
        }
        if (under)
            for (int k = 0; k < kBlock; ++k) samples[i + k] = Sint16(v[k]);
        else
            for (int k = 0; k < kBlock; ++k) samples[i + k] = Limit(v[k]);
    }
    for (; i < n; ++i) {
        samples[i] = Limit(i32(samples[i]) + sum[i]);
        sum[i] = 0;
    }
}
} // namespace

i16 Limit(i32 v)
{
    const i32 magnitude = v < 0 ? -v : v;
    if (magnitude <= kLimitFrom) return i16(v);
    const f64 room = f64(kLimitMost + 1 - kLimitFrom);
    i32 bent = kLimitFrom + i32(room * std::tanh(f64(magnitude - kLimitFrom) / room));
    if (bent > kLimitMost) bent = kLimitMost;
    return i16(v < 0 ? -bent : bent);
}

bool StartSumming()
{
    int frequency = 0, channels = 0;
    Uint16 format = 0;
    if (Mix_QuerySpec(&frequency, &format, &channels) == 0 || format != AUDIO_S16SYS) return false;
    std::fill(sum, sum + kSumSamples, 0);
    summing = true;
    // The mixer sets its hook under its own lock: from here on every mix ends with the limit.
    Mix_SetPostMix(LimitTheMix, nullptr);
    return true;
}

void StopSumming()
{
    if (!summing) return;
    // Channels mixed from here on add with the mixer's own clamp again.
    summing = false;
    Mix_SetPostMix(nullptr, nullptr);
    for (int channel = 0, n = Mix_AllocateChannels(-1); channel < n; ++channel) Mix_UnregisterEffect(channel, AddToSum);
}

void SumChannel(int channel)
{
    if (summing) Mix_RegisterEffect(channel, AddToSum, nullptr, nullptr);
}

bool AcquireDevice(const char* who)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        DebugLog("%s: no audio (%s)", who, SDL_GetError());
        return false;
    }
    int frequency = 0;
    Uint16 format = 0;
    int channels = 0;
    int opened;
    if (Mix_QuerySpec(&frequency, &format, &channels) != 0) {
        // Asking with the open device's own format only counts one more user.
        opened = Mix_OpenAudio(frequency, format, channels, kChunkSize);
    } else {
        opened = Mix_OpenAudio(kFrequency, MIX_DEFAULT_FORMAT, kChannels, kChunkSize);
    }
    if (opened != 0) {
        DebugLog("%s: cannot open the audio device (%s)", who, Mix_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void ReleaseDevice()
{
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

i32 ClampPercent(i32 volume)
{
    return volume < 0 ? 0 : volume > 100 ? 100 : volume;
}

int ToMixVolume(i32 percent)
{
    return ClampPercent(percent) * MIX_MAX_VOLUME / 100;
}

} // namespace ZizMixer
