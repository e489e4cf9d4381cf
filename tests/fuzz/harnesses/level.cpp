// Level files, written back and read again.
#include "foundation/MemoryStream.h"
#include "game/Level.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    // An empty input may come with a null pointer, so the stream gets the address of a real byte
    // and a length of zero.
    static const u8 none = 0;
    Level level;
    MemoryStream in(size ? data : &none, u32(size), kStreamRead);
    if (level.Read(in, nullptr)) {
        ByteBuffer written;
        {
            MemoryStream out(written, kStreamWrite);
            level.Write(out);
        }
        // Read into a fresh level, so nothing left from the first can stand in for what Write
        // omitted.
        Level again;
        MemoryStream back(written, kStreamRead);
        again.Read(back, nullptr);
    }
    return 0;
}
