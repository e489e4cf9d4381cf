// Counts of the steps some queries of the layer take, read by tests of their cost.
#pragma once
#include <cstdint>

namespace winapi::detail {

// Rectangles looked at by point tests of regions.
extern std::uint64_t regionProbes;
// Steps of the sweep that turns rectangles into a banded region (rectangles and spans looked at).
extern std::uint64_t regionSweepSteps;
// Name comparisons made while a key's sub-keys are counted.
extern std::uint64_t subKeyCompares;

} // namespace winapi::detail
