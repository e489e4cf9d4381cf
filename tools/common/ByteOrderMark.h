// The text sources may start with a UTF-8 byte-order mark (some editors write one): it is
// taken as nothing.
#pragma once

#include <istream>

// Passes over a byte-order mark at the stream's start.
inline void SkipByteOrderMark(std::istream& in)
{
    char mark[3] = {};
    if (in.read(mark, 3) && static_cast<unsigned char>(mark[0]) == 0xEF && static_cast<unsigned char>(mark[1]) == 0xBB &&
        static_cast<unsigned char>(mark[2]) == 0xBF) {
        return;
    }
    in.clear();
    in.seekg(0);
}
