// Sound effects on SDL_mixer's channels.
#pragma once
#include <map>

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

private:
    Handle Keep(Mix_Chunk* chunk);
    // The sounds of the asset project become loaded handles here once the asset loader
    // hands them out; nothing is loaded at start-up yet.
    void LoadProjectSounds(Kelb::IEnvironment* environment);

    bool initialized = false;
    i32 effectVolume = 100;
    Handle nextHandle = 1;
    std::map<Handle, Mix_Chunk*> sounds;
};

} // namespace Tembrel
