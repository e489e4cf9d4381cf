/*
 * Advances one shared state per call; from state 1, Rand gives 41 first.
 */
#include "foundation/Random.h"

namespace Kelb {

namespace {
std::uint32_t g_state = 1;
}

int Rand()
{
    g_state = g_state * 214013u + 2531011u;
    return static_cast<int>((g_state >> 16) & 0x7FFFu);
}

void SRand(std::uint32_t seed)
{
    g_state = seed;
}

} // namespace Kelb
