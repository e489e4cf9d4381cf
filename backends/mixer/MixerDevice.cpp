#include "backends/mixer/MixerDevice.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include "foundation/DebugLog.h"

namespace ZizMixer {

namespace {
constexpr int kFrequency = 44100;
constexpr int kChannels = 2;
constexpr int kChunkSize = 2048;
} // namespace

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
