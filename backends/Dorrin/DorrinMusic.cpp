/*
 * Holds one music track at a time and plays it through SDL_mixer; GetInterface hands out a single
 * static instance. Initialize takes the mixer device, Load replaces the track, Play starts it, and
 * Release frees the track and gives the device back. Load and Play return false before Initialize.
 */
#include "backends/Dorrin/DorrinMusic.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <string>

#include "backends/mixer/MixerDevice.h"
#include "foundation/DebugLog.h"

namespace Dorrin {

Music::~Music()
{
    Release();
}

bool Music::Initialize(Kelb::IEnvironment* /*environment*/)
{
    if (initialized) {
        return true;
    }
    if (!ZizMixer::AcquireDevice("Dorrin::Initialize")) {
        return false;
    }
    // A missing Ogg decoder is only logged. Initialize still succeeds, and a track the mixer
    // cannot decode makes Load return false.
    if ((Mix_Init(MIX_INIT_OGG) & MIX_INIT_OGG) == 0) {
        DebugLog("Dorrin::Initialize no Ogg decoder (%s)", Mix_GetError());
    }
    initialized = true;
    Mix_VolumeMusic(ZizMixer::ToMixVolume(volume));
    return true;
}

bool Music::Release()
{
    if (!initialized) {
        return true;
    }
    // The track is freed while the device is still held, as SDL_mixer wants its music freed before
    // the audio is closed.
    FreeTrack();
    initialized = false;
    ZizMixer::ReleaseDevice();
    return true;
}

void Music::FreeTrack()
{
    if (track) {
        Mix_HaltMusic();
        Mix_FreeMusic(track);
        track = nullptr;
    }
}

bool Music::SetVolume(i32 value)
{
    volume = ZizMixer::ClampPercent(value);
    if (initialized) {
        Mix_VolumeMusic(ZizMixer::ToMixVolume(volume));
    }
    return true;
}

bool Music::Load(const char* path)
{
    if (!initialized || !path) {
        return false;
    }
    // The old track goes first, so after a failed load there is no track and Play returns false.
    FreeTrack();
    // Tracks come as "sound\name" inside the program folder; the system separates with "/".
    std::string file(path);
    std::replace(file.begin(), file.end(), '\\', '/');
    track = Mix_LoadMUS(file.c_str());
    if (!track) {
        DebugLog("Dorrin::Load cannot load %s (%s)", path, Mix_GetError());
        return false;
    }
    return true;
}

bool Music::Play(i32 loop)
{
    if (!initialized || !track) {
        return false;
    }
    // -1 repeats the track until it is halted.
    if (Mix_PlayMusic(track, loop ? -1 : 0) != 0) {
        DebugLog("Dorrin::Play cannot play (%s)", Mix_GetError());
        return false;
    }
    Mix_VolumeMusic(ZizMixer::ToMixVolume(volume));
    return true;
}

void Music::Stop()
{
    if (initialized && track) {
        Mix_HaltMusic();
    }
}

bool Music::IsPlaying()
{
    return initialized && track && Mix_PlayingMusic() != 0;
}

} // namespace Dorrin

ZIZ_BACKEND_KIND(kMusicBackEnd, kMusicInterfaceVersion)

ZIZ_BACKEND_EXPORT XMusic* GetInterface()
{
    static Dorrin::Music music;
    return &music;
}
