// The level tool's text sources: the tile legend, and a level source read with it.
#include <cstring>
#include <string>

#include "tools/levelbuild/LevelSource.h"
#include "FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The legend comes first, the level source after a line "%%".
    const char* text = reinterpret_cast<const char*>(data);
    const std::string all(text, size);
    const size_t split = all.find("\n%%\n");
    const std::string legendText = split == std::string::npos ? std::string() : all.substr(0, split);
    const std::string levelText = split == std::string::npos ? all : all.substr(split + 4);
    levelsource::TileLegend legend;
    std::string error;
    if (!legendText.empty()) {
        const std::string path = fuzz::WriteInput(reinterpret_cast<const uint8_t*>(legendText.data()),
                                                  legendText.size(), "legend.txt");
        legend = levelsource::TileLegend();
        if (!levelsource::LoadLegend(path, legend, error)) {
            return 0;
        }
    }
    const std::string path =
        fuzz::WriteInput(reinterpret_cast<const uint8_t*>(levelText.data()), levelText.size(), "txt");
    levelsource::LevelSource level;
    levelsource::LoadLevelSource(path, legend, level, error);
    return 0;
}
