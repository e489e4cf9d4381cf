// The screen rectangle and depth range exchanged with the renderer back end.
#pragma once
#include "foundation/String.h"

struct XViewport {
    u32 X = 0;
    u32 Y = 0;
    u32 Width = 0;
    u32 Height = 0;
    f32 MinZ = 0.0f;
    f32 MaxZ = 1.0f;
};
static_assert(sizeof(XViewport) == 24);
