// WAD archives from memory, every entry read out.
#include "foundation/WadArchive.h"
#include "FuzzInput.h"

// Opens the input as an archive and, if that succeeds, reads up to 64 bytes from each of at most
// the first 1000 entries, which bounds the work per input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    const ByteBuffer buffer(data, u32(size));
    WADFile wad;
    if (wad.OpenFromMemory(buffer)) {
        for (u32 i = 0; i < wad.EntryCount() && i < 1000; ++i) {
            MemoryStream entry = wad.EntryStream(i);
            u8 bytes[64];
            entry.ReadBlock(bytes, sizeof bytes);
        }
    }
    return 0;
}
