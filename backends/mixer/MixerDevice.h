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

// The sum of the effects and the music without clipping. The mixer adds every channel to the
// music with a clamp; a channel that carries the summing effect adds its samples (at its
// volume) into a wide sum instead, and the end of each mix adds that sum to the music and
// limits it: samples up to kLimitFrom stay as they are, louder ones bend softly towards full
// scale and never reach it. Only for a device of 16-bit samples; false for any other.
bool StartSumming();
void StopSumming();
// Puts the summing effect on a channel before a sound starts on it (the mixer takes a
// channel's effects away when its sound ends).
void SumChannel(int channel);

// The level from which the limiter bends samples, and the loudest it gives.
inline constexpr i32 kLimitFrom = 26624;
inline constexpr i32 kLimitMost = 32766;
// One sample of the sum, limited.
i16 Limit(i32 sum);

} // namespace ZizMixer
