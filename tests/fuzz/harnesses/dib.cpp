// The DIB block reader: a packed bitmap in memory (header, masks or colours, rows), as the
// clipboard holds one; what it reads is written as a block again and read back.
#include <cstring>

#include "FuzzInput.h"
#include "platform/win32/DIB.h"

namespace {

void Read(const uint8_t* data, size_t size)
{
    HGLOBAL block = GlobalAlloc(GHND, size ? size : 1);
    if (!block)
        return;
    if (size)
        std::memcpy(GlobalLock(block), data, size);
    GlobalUnlock(block);
    const Kelb::Graphic::ImageData image = Win::Util::CreateImageFromHDIB(block);
    GlobalFree(block);
    if (HGLOBAL again = Win::Util::CreateHDIBFromImage(image)) {
        Win::Util::CreateImageFromHDIB(again);
        GlobalFree(again);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Read(data, size);
    return 0;
}
