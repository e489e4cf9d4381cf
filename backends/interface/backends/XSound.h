// The sound-effect library's interface.
#pragma once
#include <cstdint>

#include "backends/BackEndKind.h"
#include "foundation/EventQueue.h"
#include "foundation/Service.h"

// Every operation is harmless before Initialize and after Release.
class XSound : public IGlobalEventListener, public Kelb::Service::Service {
public:
    // A loaded sound; pointer-sized, 0 is no sound. Unknown handles are ignored.
    using Handle = std::uintptr_t;

    // The volume group of the game's effects.
    static constexpr u32 kEffects = 1;

    // channels: how many sounds may play at once. False: the library is not usable.
    virtual bool Initialize(Kelb::IEnvironment* environment, u32 channels) = 0;
    // Stops every sound and frees them; called before the library is unloaded.
    virtual bool Release() = 0;
    // Volume 0 to 100 (clamped) of a group.
    virtual bool SetVolume(i32 volume, u32 group) = 0;
    virtual i32 GetVolume(u32 group) = 0;
    // Plays the sound once at volume 0 to 100 (clamped) of the group volume. The three
    // last arguments are reserved; callers pass 0.
    virtual bool Play(Handle sound, i32 volume, i32 reserved1, i32 reserved2, i32 reserved3) = 0;

    // Loads a sound file (WAV, Ogg); 0 when it cannot be read.
    virtual Handle LoadSound(const char* /*path*/) { return 0; }
    // Loads a sound from file bytes in memory (copied); 0 when they cannot be read.
    virtual Handle LoadSoundFromMemory(const void* /*data*/, u32 /*size*/) { return 0; }
    // Frees a loaded sound; 0 and unknown handles are ignored.
    virtual void FreeSound(Handle /*sound*/) {}

    void OnEvent(const tGlobalEvent&) override {}
};

// The library's export "GetInterface".
using XSoundGetInterface = XSound* (*)();
