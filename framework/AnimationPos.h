// Animation records and animation positions: which animation, which frame, how long in it.
#pragma once
#include <vector>

#include "foundation/String.h"

namespace Kelb::Gamebase {

struct tAnimationFrame {
    // Name of an "ImageSection" asset.
    Kelb::String section;
    // Milliseconds; 0 or below holds the animation on this frame.
    f32 length = 0.0f;
};

struct tAnimation {
    u8 flag = 0;
    std::vector<tAnimationFrame> frames;
};

using AnimationTable = std::vector<tAnimation>;

struct tAnimationPos {
    u32 animation = 0;
    u32 frame = 0;
    f32 time = 0.0f;
};

} // namespace Kelb::Gamebase

using Kelb::Gamebase::tAnimationPos;
