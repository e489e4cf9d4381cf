// The one audio mixer device of the process, shared by the sound and the music library.
#pragma once
#include "foundation/String.h"

namespace ZizMixer {

// Opens the device, or counts one more user when another library has opened it already
// (the mixer keeps the count process-wide). False when there is no audio device.
bool AcquireDevice(const char* who);
// Gives one use back; the last one closes the device.
void ReleaseDevice();

// A volume clamped to 0 to 100.
i32 ClampPercent(i32 volume);
// A volume of 0 to 100 (clamped) as a mixer volume of 0 to 128.
int ToMixVolume(i32 percent);

} // namespace ZizMixer
