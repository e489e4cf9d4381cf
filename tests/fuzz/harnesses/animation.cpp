// Animation files (type 8) and header-less frame lists.
#include "Common/Grafik/Animation.h"
#include "foundation/MemoryStream.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0xFFFFFFFFu) {
        return 0;
    }
    // The first byte chooses the reader and the depth of frame lists.
    MemoryStream stream(data + 1, u32(size - 1), kStreamRead);
    Kelb::Graphic::Animation animation;
    if (data[0] & 0x80) {
        animation.LoadAni(stream, u8(data[0] & 0x7F));
    } else {
        animation.Load(stream);
    }
    return 0;
}
