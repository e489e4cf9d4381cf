// Sound effects on SDL_mixer's channels.
#pragma once
#include <map>
#include <string>

#include "backends/BackEndAssets.h"
#include "backends/XSound.h"

struct Mix_Chunk;

namespace Tembrel {

class Sound final : public XSound {
public:
    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound() override;

    bool Initialize(Kelb::IEnvironment* environment, u32 channels) override;
    bool Release() override;
    bool SetVolume(i32 volume, u32 group) override;
    i32 GetVolume(u32 group) override;
    bool Play(Handle sound, i32 volume, i32 reserved1, i32 reserved2, i32 reserved3) override;

    Handle LoadSound(const char* path) override;
    Handle LoadSoundFromMemory(const void* data, u32 size) override;
    void FreeSound(Handle sound) override;
    // The sound assets go back when "AssetLoader" leaves before Release.
    void OnServiceRemoved(const char* name, Kelb::IService* service) override;

private:
    Handle Keep(Mix_Chunk* chunk);
    // Every sound asset of the environment's "AssetLoader" gets a handle for its "File"; its
    // object answers "Sound" with the handle. The file is read when the sound first plays.
    void LoadProjectSounds(Kelb::IEnvironment* environment);
    // The sound of a handle, its file read now if it has not been yet; null when there is none.
    Mix_Chunk* Chunk(Handle sound);

    bool initialized = false;
    i32 effectVolume = 100;
    Handle nextHandle = 1;
    std::map<Handle, Mix_Chunk*> sounds;
    // Project sounds not played yet: their files.
    std::map<Handle, std::string> unread;
    Kelb::IEnvironment* services = nullptr;
    Morvane::Asset::IAssetLoader* assetLoader = nullptr;
    BackEnd::OwnedAssets assets;
};

} // namespace Tembrel
