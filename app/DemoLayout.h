// Where the demo's test state draws, shared with the tests that check its frames.
#pragma once
#include "foundation/String.h"

namespace Demo {

constexpr i32 kWidth = 640;
constexpr i32 kHeight = 480;
constexpr const char* kTitle = "Ziz Wendrel engine demo";
constexpr u32 kIconId = 106;
constexpr const char* kStateName = "GSDemo";

// The section, drawn opaque at its own size.
constexpr const char* kSectionName = "Back.Hills";
constexpr i32 kSectionX = 24;
constexpr i32 kSectionY = 24;

// The gradient: colours of the top-left, top-right, bottom-left and bottom-right corners.
constexpr i32 kGradientX = 304;
constexpr i32 kGradientY = 24;
constexpr i32 kGradientW = 312;
constexpr i32 kGradientH = 256;
constexpr u32 kGradientColours[4] = {0xFFE04040u, 0xFF40E040u, 0xFF4040E0u, 0xFFE0E040u};

// The title in the asset font (the renderer's default font when there is none), and a help
// line in the default font.
constexpr const char* kTitleFont = "GUI.Default";
constexpr const char* kTitleText = "Ziz Wendrel engine demo";
constexpr i32 kTitleX = 24;
constexpr i32 kTitleY = 300;
constexpr u32 kTitleColour = 0xFFFFFFFFu;
constexpr const char* kHelpText = "F3 screenshot   F11 console   Alt+Enter full screen";
constexpr i32 kHelpX = 24;
constexpr i32 kHelpY = 340;
constexpr u32 kHelpColour = 0xFFFFD040u;

// A marker that runs along a band to show that time passes.
constexpr i32 kMarkerBandY = 380;
constexpr i32 kMarkerSize = 16;
constexpr u32 kMarkerColour = 0xFF40C0FFu;
constexpr f32 kMarkerSpeed = 120.0f; // pixels per second

// Nothing of the state is drawn below this line, where the console shows its lines.
constexpr i32 kFreeBelowY = 420;

} // namespace Demo
