/*
 * Writes a frame as an uncompressed 24-bit TGA, an 18-byte header and then the rows from the top,
 * and reports whether all of it reached the file.
 */
#include "backends/softrender/Screenshot.h"

#include <cstdio>
#include <vector>

#include "foundation/DebugLog.h"

namespace SoftRender {

bool WriteScreenshot(const char* fileName, const u32* frame, i32 width, i32 height)
{
    // The header holds each side in 16 bits, hence the limit of 65535.
    if (!fileName || !frame || width <= 0 || height <= 0 || width > 65535 || height > 65535) return false;
    std::FILE* f = std::fopen(fileName, "wb");
    if (!f) {
        DebugLog("Renderer: cannot write screenshot %s", fileName);
        return false;
    }
    u8 header[18] = {};
    header[2] = 2;
    header[12] = u8(width);
    header[13] = u8(width >> 8);
    header[14] = u8(height);
    header[15] = u8(height >> 8);
    header[16] = 24;
    header[17] = 0x20; // top row first
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    std::vector<u8> row(size_t(width) * 3);
    for (i32 y = 0; ok && y < height; ++y) {
        for (i32 x = 0; x < width; ++x) {
            // TGA stores blue, green, red, which is the pixel's low byte first; alpha is dropped.
            const u32 p = frame[size_t(y) * width + x];
            row[3 * x] = u8(p);
            row[3 * x + 1] = u8(p >> 8);
            row[3 * x + 2] = u8(p >> 16);
        }
        ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
    }
    // The close comes first in the condition, so it happens after a failed write too, and its own
    // failure counts.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

} // namespace SoftRender
