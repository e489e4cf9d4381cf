// Asset project files (XML).
#include "framework/AssetLoader.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteInput(data, size, "xml");
    Morvane::Asset::XAssetLoader loader;
    if (loader.LoadAssets(path.c_str())) {
        for (i32 type = 0; type < 16; ++type) {
            // At most 64 assets of a type are queried, so a file with many entries stays quick; a
            // count of zero skips the type.
            for (i32 i = 0, n = loader.AssetCount(type); i < n && i < 64; ++i) {
                loader.AssetName(type, u32(i));
                loader.Attribute(type, u32(i), "File");
            }
        }
    }
    // Reached after a failed load as well as a good one.
    loader.ReleaseAll();
    return 0;
}
