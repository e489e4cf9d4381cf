// The ZUB reader through the image format registry.
#include "Common/Grafik/ImageFormatManager.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = fuzz::WriteInput(data, size, "zub");
    delete Kelb::Graphic::ImageFormatManager::Instance()->LoadSet(Kelb::String(path.c_str()), nullptr);
    return 0;
}
