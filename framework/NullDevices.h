// Silent sound and music services that stand in when no back end can be used.
#pragma once
#include "backends/XMusic.h"
#include "backends/XSound.h"

class XNullSound : public XSound {
public:
    // The process's one silent sound object, made on first use.
    static XNullSound* Instance();

    bool Initialize(Kelb::IEnvironment*, u32) override { return true; }
    bool Release() override { return true; }
    bool SetVolume(i32, u32) override { return true; }
    i32 GetVolume(u32) override { return 0; }
    bool Play(Handle, i32, i32, i32, i32) override { return true; }
};

class XNullMusic : public XMusic {
public:
    // The process's one silent music object, made on first use.
    static XNullMusic* Instance();

    bool Initialize(Kelb::IEnvironment*) override { return true; }
    bool Release() override { return true; }
    bool SetVolume(i32) override { return true; }
    bool Load(const char*) override { return false; }
    bool Play(i32) override { return true; }
    void Stop() override {}
    bool IsPlaying() override { return true; }
};
