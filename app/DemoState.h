// The demo's test state: each frame a section of the asset project, a gradient rectangle
// and text, with a marker that moves as time passes.
#pragma once
#include "backends/XRenderer.h"
#include "framework/GameState.h"

class DemoState : public Kelb::Gamebase::IGameState<XRenderer> {
public:
    ICloneAble* Clone() const override { return new DemoState(*this); }

    void Update(f32 seconds) override;
    void Display(XRenderer* renderer) override;

    u32 FramesDrawn() const { return framesDrawn; }
    // Registers the state with the game-state factory.
    static void Register();

private:
    XTextureSection section;
    XRenderer* sectionRenderer = nullptr; // textures belong to the renderer they were made for
    XFont* titleFont = nullptr;
    f32 time = 0.0f;
    u32 framesDrawn = 0;
};
