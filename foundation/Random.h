// The one random source of the engine: a fixed linear congruential generator,
// so runs repeat on every machine.
#pragma once
#include <cstdint>

namespace Kelb {

// Next value from 0 to 32767 (RAND_MAX of the classic runtime).
int Rand();
// Restarts the sequence; the state starts at 1.
void SRand(std::uint32_t seed);

constexpr int RandMax = 0x7FFF;

} // namespace Kelb
