// A display mode as the renderer lists and sets it.
#pragma once
#include "foundation/String.h"

struct XDisplayMode {
    u32 Width = 0;
    u32 Height = 0;
    u32 Format = 0;   // Kelb::Graphic::eImageFormat
    u8 FullScreen = 0; // 1 full screen, 0 window
    u8 Padding[3] = {0, 0, 0};
};
static_assert(sizeof(XDisplayMode) == 16);
