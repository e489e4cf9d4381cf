// What the save tests share: a text as a save's bytes, and the syncs of the save path held
// (tests/InterposedFiles.h) until the test lets them go, however it ends.
#pragma once
#include "tests/InterposedFiles.h"

#include "foundation/String.h"

#include <string>
#include <vector>

inline std::vector<u8> Bytes(const std::string& text)
{
    return std::vector<u8>(text.begin(), text.end());
}

struct Held {
    Held() { ZizTest::HoldSyncs(); }
    ~Held() { ZizTest::ReleaseSyncs(); }
};
