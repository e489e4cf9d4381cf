/*
 * Draws a fixed test picture at the places the shared layout gives, with one marker that depends
 * on time. Update only sums the seconds; Display turns the sum into the marker's position. The
 * section and the title font are looked up again when Display is given a different renderer.
 */
#include "app/DemoState.h"

#include <cmath>

#include "app/DemoLayout.h"
#include "framework/FrameApp.h"

void DemoState::Register()
{
    GameStateFactory::Instance()->Register(Demo::kStateName, &CreateClone<DemoState>, true);
}

void DemoState::Update(f32 seconds) { time += seconds; }

void DemoState::Display(XRenderer* renderer)
{
    if (!renderer) return;
    if (renderer != sectionRenderer) {
        section = XFrameApp::Section(Demo::kSectionName);
        titleFont = XFrameApp::Font(Demo::kTitleFont);
        sectionRenderer = renderer;
    }
    renderer->SetBlendMode(1);
    if (section.Texture) {
        renderer->RenderSection(Demo::kSectionX, Demo::kSectionY, &section, 0xFFFFFFFFu, -1, -1, -1, 0);
    }
    const u32* c = Demo::kGradientColours;
    renderer->RenderRect(Demo::kGradientX, Demo::kGradientY, Demo::kGradientW, Demo::kGradientH, c[0], c[1], c[2],
                         c[3], 0);

    const f32 span = f32(Demo::kWidth - 2 * Demo::kSectionX - Demo::kMarkerSize);
    // The marker runs to and fro: span is 640 - 48 - 16 = 576, so after 6 seconds x is 720, past
    // the turn, and the marker stands at 24 + 1152 - 720 = 456.
    const f32 x = std::fmod(time * Demo::kMarkerSpeed, 2.0f * span);
    const i32 markerX = Demo::kSectionX + i32(x < span ? x : 2.0f * span - x);
    renderer->RenderRect(markerX, Demo::kMarkerBandY, Demo::kMarkerSize, Demo::kMarkerSize, Demo::kMarkerColour, 0, 0,
                         0, 0);

    renderer->SetBlendMode(3);
    XFont* defaultFont = renderer->DefaultFont();
    renderer->RenderText(titleFont ? titleFont : defaultFont, Demo::kTitleX, Demo::kTitleY, Demo::kTitleText,
                         Demo::kTitleColour, 0);
    renderer->RenderText(defaultFont, Demo::kHelpX, Demo::kHelpY, Demo::kHelpText, Demo::kHelpColour, 0);
    ++framesDrawn;
}
