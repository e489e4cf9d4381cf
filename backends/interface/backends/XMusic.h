// The music library's interface: one track at a time.
#pragma once
#include "backends/BackEndKind.h"
#include "foundation/Service.h"

// Every operation is harmless before Initialize and after Release.
class XMusic : public Kelb::Service::Service {
public:
    // False: the library is not usable.
    virtual bool Initialize(Kelb::IEnvironment* environment) = 0;
    // Stops and frees the track; called before the library is unloaded.
    virtual bool Release() = 0;
    // Volume 0 to 100 (clamped); takes effect at once, also while playing.
    virtual bool SetVolume(i32 volume) = 0;
    // Loads a track (Ogg) by full path in place of the current one; false when it cannot.
    virtual bool Load(const char* path) = 0;
    // Plays the loaded track from its start; 1 loops it, 0 plays it once.
    virtual bool Play(i32 loop) = 0;
    virtual void Stop() = 0;
    virtual bool IsPlaying() = 0;

    virtual i32 GetVolume() { return 0; }
};

// The library's export "GetInterface".
using XMusicGetInterface = XMusic* (*)();
