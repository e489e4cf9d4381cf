// Single ZUB images with their run lists, as animations and sprites read them.
#include "Common/Grafik/Image.h"
#include "foundation/MemoryStream.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    MemoryStream stream(data, u32(size), kStreamRead);
    Kelb::Graphic::Image image(stream);
    image.CompressListValid();
    return 0;
}
