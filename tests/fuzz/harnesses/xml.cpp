// XML text documents. What the writer wrote must read back as the same document, so
// writing it again gives the same text.
#include <cstdio>
#include <cstdlib>

#include "foundation/Xml.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    XML document(false);
    if (!document.LoadText(reinterpret_cast<const char*>(data), u32(size))) {
        return 0;
    }
    const Kelb::String written = document.ToString(2, true);
    XML again(false);
    if (!again.LoadText(written.CStr(), written.Length())) {
        std::fprintf(stderr, "written document does not read back:\n%s\n", written.CStr());
        std::abort();
    }
    const Kelb::String rewritten = again.ToString(2, true);
    if (!(rewritten == written)) {
        std::fprintf(stderr, "written document reads back different:\n%s\n---\n%s\n", written.CStr(),
                     rewritten.CStr());
        std::abort();
    }
    return 0;
}
