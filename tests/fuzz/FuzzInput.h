// Helpers for the reader harnesses: readers that take a file name get the input as a file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Writes the input to this process's own scratch file with the given extension and
// returns its path (the same path on every call with that extension).
std::string WriteInput(const uint8_t* data, size_t size, const char* extension);

} // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
