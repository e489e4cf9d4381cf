// The registry's binary and text forms.
#include "foundation/LocalRegistry.h"
#include "foundation/MemoryStream.h"
#include "FuzzInput.h"

// Feeds the same bytes to two fresh registries, one through the binary loader and one through the
// text loader, ignoring both results.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    LocalRegistry binary;
    MemoryStream a(data, u32(size), kStreamRead);
    binary.Load(a);
    LocalRegistry text;
    MemoryStream b(data, u32(size), kStreamRead);
    text.LoadText(b);
    return 0;
}
