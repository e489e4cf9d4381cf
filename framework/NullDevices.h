// Silent sound and music services that stand in when no back end can be used. They keep
// the volumes they are given, so the user's settings survive a run without a sound device.
#pragma once
#include <algorithm>

#include "backends/XMusic.h"
#include "backends/XSound.h"

class XNullSound : public XSound {
public:
    // The process's one silent sound object, made on first use.
    static XNullSound* Instance();

    bool Initialize(Kelb::IEnvironment*, u32) override { return true; }
    bool Release() override { return true; }
    bool SetVolume(i32 value, u32 group) override
    {
        if (group == kEffects) {
            volume = std::clamp(value, 0, 100);
        }
        return true;
    }
    i32 GetVolume(u32 group) override { return group == kEffects ? volume : 0; }
    bool Play(Handle, i32, i32, i32, i32) override { return true; }

private:
    i32 volume = 100;
};

class XNullMusic : public XMusic {
public:
    // The process's one silent music object, made on first use.
    static XNullMusic* Instance();

    bool Initialize(Kelb::IEnvironment*) override { return true; }
    bool Release() override { return true; }
    bool SetVolume(i32 value) override
    {
        volume = std::clamp(value, 0, 100);
        return true;
    }
    i32 GetVolume() override { return volume; }
    bool Load(const char*) override { return false; }
    bool Play(i32) override { return true; }
    void Stop() override {}
    bool IsPlaying() override { return true; }

private:
    i32 volume = 100;
};
