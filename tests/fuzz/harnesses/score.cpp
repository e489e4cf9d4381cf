// The music tool's score sources.
#include "tools/musicbuild/Score.h"
#include "FuzzInput.h"

// Turns the input into a txt file first, because ReadScore takes a path; its result and error text
// are ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteInput(data, size, "txt");
    musicbuild::Score score;
    std::string error;
    musicbuild::ReadScore(path, score, error);
    return 0;
}
