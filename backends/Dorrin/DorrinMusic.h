// Music tracks on SDL_mixer's music stream.
#pragma once
#include "backends/XMusic.h"

// Repeats SDL_mixer's own typedef, so the header needs no SDL include; a pointer to the type is
// enough here.
typedef struct _Mix_Music Mix_Music;

namespace Dorrin {

class Music final : public XMusic {
public:
    Music() = default;
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;
    ~Music() override;

    bool Initialize(Kelb::IEnvironment* environment) override;
    bool Release() override;
    bool SetVolume(i32 volume) override;
    bool Load(const char* path) override;
    bool Play(i32 loop) override;
    void Stop() override;
    bool IsPlaying() override;
    i32 GetVolume() override { return volume; }

private:
    void FreeTrack();

    bool initialized = false;
    // A percentage, kept through Release, so a value set while uninitialized is applied by the
    // next Initialize.
    i32 volume = 100;
    Mix_Music* track = nullptr;
};

} // namespace Dorrin
