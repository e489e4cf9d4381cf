// The framework's own events: back ends loaded, output size or window mode changed,
// console lines, shutting down.
#pragma once
#include "foundation/String.h"

namespace Kelb::Gamebase {

struct tXFrameEvent {
    enum : u32 {
        kRendererLoaded = 1,
        kSoundLoaded = 2,
        kInputLoaded = 3,
        kSizeChanged = 4,
        kConsoleLine = 6,
        kShuttingDown = 8,
        kMusicLoaded = 9,
        kWindowModeSwitching = 10,
        kWindowModeSwitched = 11,
    };

    u32 type = 0;
    u32 param1 = 0;
    u32 param2 = 0;
    // The console line for kConsoleLine, else empty.
    Kelb::String text;
};

} // namespace Kelb::Gamebase
