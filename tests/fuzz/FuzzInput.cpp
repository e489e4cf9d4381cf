/*
 * Truncates and rewrites one file per process id and extension, in TMPDIR or, when that is unset
 * or empty, in /tmp.
 */
#include "FuzzInput.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

std::string WriteInput(const uint8_t* data, size_t size, const char* extension)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/ziz-fuzz-" + std::to_string(::getpid()) + "." +
                       extension;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        // An empty input still leaves an empty file, not the previous input's bytes.
        if (size) {
            std::fwrite(data, 1, size, f);
        }
        std::fclose(f);
    }
    return path;
}

} // namespace fuzz
