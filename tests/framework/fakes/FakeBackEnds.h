// Fake sound, music and input back ends for the loader tests. Each fake reports its
// calls to the service "FakeLog" of the environment it was initialised with, as
// "<kind>.<operation>" notices.
#pragma once
#include "backends/XInput.h"
#include "backends/XMusic.h"
#include "backends/XSound.h"

namespace fakes {

// Looks the log up on each call and keeps no pointer to it. Without an environment, as before
// Initialize, or without a registered "FakeLog", the call goes unreported.
inline void Report(Kelb::IEnvironment* environment, const char* what)
{
    if (!environment) {
        return;
    }
    if (Kelb::IService* log = environment->Service("FakeLog")) {
        log->OnNotify(what, nullptr);
    }
}

class Sound : public XSound {
public:
    explicit Sound(bool initResult) : initResult(initResult) {}
    bool Initialize(Kelb::IEnvironment* environment, u32 channels) override
    {
        // Stored before the result is returned, so a fake that refuses to start can still report
        // its Release.
        services = environment;
        Report(services, channels == 16 ? "Sound.Initialize16" : "Sound.Initialize");
        return initResult;
    }
    bool Release() override
    {
        Report(services, "Sound.Release");
        return true;
    }
    bool SetVolume(i32 value, u32 group) override
    {
        // Keeps the value unclamped, so a test sees exactly what the framework passed: an
        // unclamped 250 would read back as 250.
        volume = value;
        // A group other than 1 is also reported as out of range, even with a valid volume.
        Report(services, value >= 0 && value <= 100 && group == 1 ? "Sound.SetVolume" : "Sound.SetVolumeOutOfRange");
        return true;
    }
    i32 GetVolume(u32) override { return volume; }
    bool Play(Handle, i32, i32, i32, i32) override { return true; }

    bool initResult;
    // Lies outside 0..100, so a volume never set differs from one set to 0.
    i32 volume = -1;
    // Borrowed, null until Initialize. Release does not clear it, so a second Release would be
    // reported and counted.
    Kelb::IEnvironment* services = nullptr;
};

class Music : public XMusic {
public:
    explicit Music(bool initResult) : initResult(initResult) {}
    bool Initialize(Kelb::IEnvironment* environment) override
    {
        services = environment;
        // Looks itself up under "Music", so the first name appears only if the loader registered
        // the object before calling Initialize.
        Report(services, environment && environment->Service("Music") == this ? "Music.InitializeRegistered"
                                                                              : "Music.Initialize");
        return initResult;
    }
    bool Release() override
    {
        Report(services, "Music.Release");
        return true;
    }
    bool SetVolume(i32 value) override
    {
        volume = value;
        Report(services, value >= 0 && value <= 100 ? "Music.SetVolume" : "Music.SetVolumeOutOfRange");
        return true;
    }
    bool Load(const char*) override { return true; }
    bool Play(i32) override { return true; }
    void Stop() override {}
    bool IsPlaying() override { return false; }
    i32 GetVolume() override { return volume; }

    bool initResult;
    i32 volume = -1;
    Kelb::IEnvironment* services = nullptr;
};

class Input : public XInput {
public:
    explicit Input(bool initResult) : initResult(initResult) {}
    bool Initialize(Kelb::IEnvironment* environment) override
    {
        services = environment;
        Report(services, "Input.Initialize");
        return initResult;
    }
    void Release() override { Report(services, "Input.Release"); }
    u32 LastKey() override { return 0; }
    // The plain key queries answer false and only the bound ones know heldKey, so an action reads
    // as down only through BoundKeyDown or BoundKeyPressed.
    bool KeyDown(u32) override { return false; }
    bool KeyPressed(u32) override { return false; }
    // Returns the code unchanged, so 0x1E stays equal to heldKey even if a binding is translated
    // first.
    u32 KeyFromScanCode(u32 scanCode) override { return scanCode; }
    bool BoundKeyDown(u32 key) override { return key == heldKey; }
    bool BoundKeyPressed(u32 key) override { return key == heldKey; }
    bool BoundKeyReleased(u32) override { return false; }
    void ClearKey(u32) override {}
    bool ModifierDown() override { return false; }
    i32 MouseX() override { return 0; }
    i32 MouseY() override { return 0; }
    // Hands back the caller's pointer without writing to it; KeyName does the same.
    tPoint* MousePosition(tPoint* out) override { return out; }
    u32 MouseButtons() override { return 0; }
    Kelb::String* KeyName(u32, Kelb::String* out) override { return out; }
    void Update(f32) override {}

    bool initResult;
    u32 heldKey = 0x1E;
    Kelb::IEnvironment* services = nullptr;
};

} // namespace fakes
