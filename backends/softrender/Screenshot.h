#pragma once
#include "foundation/String.h"

namespace SoftRender {
// Writes a 0xFFRRGGBB frame as a TGA file.
bool WriteScreenshot(const char* fileName, const u32* frame, i32 width, i32 height);
}
