// XML text documents, written back and read again.
#include "foundation/Xml.h"
#include "FuzzInput.h"

// Parses the input and, if that succeeds, feeds the document's own text output to a second parser;
// the two documents are not compared.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    XML document(false);
    if (document.LoadText(reinterpret_cast<const char*>(data), u32(size))) {
        const Kelb::String written = document.ToString(2, true);
        XML again(false);
        again.LoadText(written.CStr(), written.Length());
    }
    return 0;
}
