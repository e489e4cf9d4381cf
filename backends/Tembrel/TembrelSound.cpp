/*
 * Plays sound effects on SDL_mixer channels and names each by a handle counted up from 1. A handle
 * stands either in unread, as a project file not read yet, or in sounds, as a loaded chunk; the
 * first Play moves it from one to the other through Chunk. Initialize takes the device before it
 * sets up channels and registers the project's sounds, and until it succeeds Play and the load
 * calls refuse. Release silences the channels before it frees their chunks and lets the device go
 * last.
 */
#include "backends/Tembrel/TembrelSound.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>

#include "backends/mixer/MixerDevice.h"
#include "foundation/DebugLog.h"

namespace Tembrel {

namespace {
constexpr u32 kMaxChannels = 256;

// A sound asset: answers "Sound" with its handle.
class SoundAsset : public Morvane::Asset::XAsset {
public:
    explicit SoundAsset(XSound::Handle handle) : handle(handle) {}
    void* Interface(const char* name) override
    {
        // The handle itself travels as the pointer value, so a caller converts it back and must
        // not dereference it. Handles start at 1, which keeps null free to mean that the name is
        // not known.
        return SameName(name, "Sound") ? reinterpret_cast<void*>(handle) : nullptr;
    }

private:
    XSound::Handle handle;
};
} // namespace

Sound::~Sound()
{
    Release();
}

bool Sound::Initialize(Kelb::IEnvironment* environment, u32 channels)
{
    if (initialized) {
        return true;
    }
    if (!ZizMixer::AcquireDevice("Tembrel::Initialize")) {
        return false;
    }
    // Keeps the count between 1 and 256: 0 becomes 1, 300 becomes 256, 32 stays 32.
    u32 count = channels == 0 ? 1 : channels > kMaxChannels ? kMaxChannels : channels;
    Mix_AllocateChannels(static_cast<int>(count));
    // The effects sum without clipping.
    ZizMixer::StartSumming();
    initialized = true;
    LoadProjectSounds(environment);
    return true;
}

void Sound::LoadProjectSounds(Kelb::IEnvironment* environment)
{
    using namespace Morvane::Asset;
    IAssetLoader* loader = BackEnd::AssetLoaderOf(environment);
    if (!loader) {
        return;
    }
    services = environment;
    assetLoader = loader;
    for (i32 i = 0; i < loader->AssetCount(kAssetSound); ++i) {
        const u32 index = static_cast<u32>(i);
        const Kelb::String name = BackEnd::AssetAttribute(loader, kAssetSound, index, "Name");
        // A position that already holds an object is left alone, since setting ours would displace
        // one this class does not own.
        if (loader->AssetAt(kAssetSound, index)) {
            DebugLog("Tembrel::Initialize Sound %s is held by another object", name.CStr());
            continue;
        }
        const Kelb::String file = BackEnd::AssetAttribute(loader, kAssetSound, index, "File");
        if (file.Length() == 0) {
            DebugLog("Tembrel::Initialize Sound %s has no file", name.CStr());
            continue;
        }
        // Only looked at now: the file is read when the sound first plays.
        const std::string path = BackEnd::ProjectPath(environment, file).CStr();
        struct stat place {};
        if (stat(path.c_str(), &place) != 0 || !S_ISREG(place.st_mode)) {
            DebugLog("Tembrel::Initialize Sound %s: cannot load \"%s\"", name.CStr(), file.CStr());
            continue;
        }
        const Handle handle = nextHandle++;
        unread[handle] = path;
        assets.Set(loader, kAssetSound, index, new SoundAsset(handle));
    }
}

void Sound::OnServiceRemoved(const char* name, Kelb::IService* service)
{
    if (assetLoader && service == static_cast<Kelb::IService*>(assetLoader) && name &&
        std::strcmp(name, "AssetLoader") == 0) {
        // The flag makes it skip image entries only, so the sound objects are still taken out and
        // deleted while the loader can be called. Their handles stay playable, as sounds and
        // unread are untouched.
        assets.Release(assetLoader, true);
        assetLoader = nullptr;
    }
}

bool Sound::Release()
{
    if (!initialized) {
        return true;
    }
    // The loader left without telling us when it is no longer the environment's.
    const bool loaderHere = assetLoader && BackEnd::AssetLoaderOf(services) == assetLoader;
    assets.Release(loaderHere ? assetLoader : nullptr, !loaderHere);
    assetLoader = nullptr;
    services = nullptr;
    Mix_HaltChannel(-1);
    ZizMixer::StopSumming();
    for (auto& [handle, chunk] : sounds) {
        Mix_FreeChunk(chunk);
    }
    // nextHandle is not set back, so a handle kept from before Release matches no sound after a
    // new Initialize.
    sounds.clear();
    unread.clear();
    initialized = false;
    ZizMixer::ReleaseDevice();
    return true;
}

bool Sound::SetVolume(i32 volume, u32 group)
{
    if (group != kEffects) {
        return false;
    }
    // Only stored: Play reads it, so sounds already running keep their level.
    effectVolume = ZizMixer::ClampPercent(volume);
    return true;
}

i32 Sound::GetVolume(u32 group)
{
    return group == kEffects ? effectVolume : 0;
}

bool Sound::Play(Handle sound, i32 volume, i32, i32, i32)
{
    if (!initialized || sound == 0) {
        return false;
    }
    Mix_Chunk* chunk = Chunk(sound);
    if (!chunk) {
        return false;
    }
    // The volume is set on a free channel before the sound starts on it.
    int channel = Mix_GroupAvailable(-1);
    if (channel < 0) {
        return false;
    }
    // The two percentages multiply and the fraction is dropped: 50 and 75 give 37.
    Mix_Volume(channel, ZizMixer::ToMixVolume(effectVolume * ZizMixer::ClampPercent(volume) / 100));
    ZizMixer::SumChannel(channel);
    return Mix_PlayChannel(channel, chunk, 0) >= 0;
}

Mix_Chunk* Sound::Chunk(Handle sound)
{
    if (auto found = sounds.find(sound); found != sounds.end()) {
        return found->second;
    }
    auto file = unread.find(sound);
    if (file == unread.end()) {
        return nullptr;
    }
    Mix_Chunk* chunk = Mix_LoadWAV(file->second.c_str());
    if (!chunk) {
        // Tried once: a sound that cannot be read stays silent.
        DebugLog("Tembrel::Play cannot load %s (%s)", file->second.c_str(), Mix_GetError());
        // The log call reads the path through this iterator, so the erase must follow it. With the
        // handle gone, later plays return false.
        unread.erase(file);
        return nullptr;
    }
    unread.erase(file);
    sounds[sound] = chunk;
    return chunk;
}

XSound::Handle Sound::Keep(Mix_Chunk* chunk)
{
    Handle handle = nextHandle++;
    sounds[handle] = chunk;
    return handle;
}

XSound::Handle Sound::LoadSound(const char* path)
{
    if (!initialized || !path) {
        return 0;
    }
    Mix_Chunk* chunk = Mix_LoadWAV(path);
    if (!chunk) {
        DebugLog("Tembrel::LoadSound cannot load %s (%s)", path, Mix_GetError());
        return 0;
    }
    return Keep(chunk);
}

XSound::Handle Sound::LoadSoundFromMemory(const void* data, u32 size)
{
    // SDL takes the length as an int, so a larger size would not survive the cast.
    if (!initialized || !data || size == 0 || size > INT_MAX) {
        return 0;
    }
    SDL_RWops* stream = SDL_RWFromConstMem(data, static_cast<int>(size));
    if (!stream) {
        return 0;
    }
    // The 1 makes SDL_mixer close the stream, on failure too, so no path here closes it.
    Mix_Chunk* chunk = Mix_LoadWAV_RW(stream, 1);
    if (!chunk) {
        DebugLog("Tembrel::LoadSoundFromMemory cannot read the sound (%s)", Mix_GetError());
        return 0;
    }
    return Keep(chunk);
}

void Sound::FreeSound(Handle sound)
{
    // A project sound not played yet has its handle only here; erasing an absent one does nothing.
    unread.erase(sound);
    auto found = sounds.find(sound);
    if (found == sounds.end()) {
        return;
    }
    // Stops the channels that play it first.
    Mix_FreeChunk(found->second);
    sounds.erase(found);
}

} // namespace Tembrel

ZIZ_BACKEND_KIND(kSoundBackEnd, kSoundInterfaceVersion)

ZIZ_BACKEND_EXPORT XSound* GetInterface()
{
    static Tembrel::Sound sound;
    return &sound;
}
