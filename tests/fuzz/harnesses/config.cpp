// The engine configuration "morvane.cfg", written back and read again.
#include "foundation/MemoryStream.h"
#include "framework/Framework.h"
#include "FuzzInput.h"

namespace {

// Stubs the two overrides so that a framework can exist without a renderer or a window; only its
// configuration code is exercised.
class ConfigFramework : public Kelb::Gamebase::Framework {
public:
    bool LoadRenderer(const char*) override { return false; }
    void InitWindowParameters(Kelb::Gamebase::WindowParameters&) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One framework serves every input of the process, so settings from an earlier input can still
    // be in place when the next one loads.
    static ConfigFramework* framework = new ConfigFramework;
    if (size > 0xFFFFFFFFu) {
        return 0;
    }
    MemoryStream in(data, u32(size), kStreamRead);
    if (framework->LoadConfig(in)) {
        ByteBuffer written;
        {
            MemoryStream out;
            if (!out.OpenForWriting(kStreamWrite) || !framework->SaveConfig(out)) {
                return 0;
            }
            // Copied out because the stream and its buffer end with this block.
            written = out.GetBuffer();
        }
        MemoryStream back(written, kStreamRead);
        framework->LoadConfig(back);
    }
    return 0;
}
