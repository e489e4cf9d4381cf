// Choosing the renderer library and the display mode; mapping the picture onto the output.
#pragma once
#include <vector>

#include "backends/XDisplayMode.h"
#include "foundation/String.h"
#include "math/Vector.h"

namespace Kelb::Gamebase {

// The renderer libraries, in fallback order.
inline constexpr const char* kRendererLibraries[3] = {"Varsk.dll", "Pollit.dll", "Quenby.dll"};

// The configured library first (the default when empty), then the others of the list.
std::vector<Kelb::String> RendererLoadOrder(const Kelb::String& configured);

// The full-screen mode for request among modes: the exact full-screen size when listed,
// else the listed mode at least as large whose width and height ratios are both the
// smallest so far; FullScreen is set. Logs the search. exact tells whether the request was
// listed as it stands.
XDisplayMode BestFullscreenMatch(const XDisplayMode& request, const std::vector<XDisplayMode>& modes,
                                 u32 startupWidth, u32 startupHeight, bool* exact = nullptr);

// The start-up picture centred in a full-screen mode.
tRect CentredRect(u32 modeWidth, u32 modeHeight, u32 startupWidth, u32 startupHeight);

// The largest rectangle of the start-up aspect inside width by height, centred.
tRect KeepAspectRect(u32 startupWidth, u32 startupHeight, u32 width, u32 height);

// The window mode to go back to from full screen: the saved one, or the start-up size in
// the renderer's format when none was saved.
XDisplayMode WindowModeToRestore(const XDisplayMode& saved, u32 startupWidth, u32 startupHeight,
                                 u32 rendererFormat);

} // namespace Kelb::Gamebase
