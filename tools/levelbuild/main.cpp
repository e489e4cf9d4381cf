// levelbuild: reads the level sources (text maps with their units and scripts) and writes each
// as the game's level file through the game's own level writer.
//
//   levelbuild --source DIR --out DIR
//
// DIR/tiles.txt is the tile legend; every other DIR/NAME.txt becomes OUT/NAME.
#include "tools/levelbuild/LevelSource.h"

#include "game/GameHost.h"
#include "game/Level.h"
#include "game/Unit.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Units look their animations up when they are made; the tool has no assets to ask.
class QuietHost : public IGameHost {
public:
    tAnimationPos AnimationPos(const Kelb::String&) const override { return {}; }
};

void FillLayer(TileLayer& layer, const levelsource::LevelSource& source, const std::vector<int>& cells)
{
    layer.Init(source.width, source.height);
    for (int y = 0; y < source.height; ++y)
        for (int x = 0; x < source.width; ++x) layer.SetTile(x, y, cells[static_cast<size_t>(y) * source.width + x]);
}

bool Build(const levelsource::LevelSource& source, const fs::path& target, std::string& error)
{
    Level level;
    level.fileName = Kelb::String(source.name.c_str());
    level.exitUp = Kelb::String(source.exitUp.c_str());
    level.exitDown = Kelb::String(source.exitDown.c_str());
    level.exitLeft = Kelb::String(source.exitLeft.c_str());
    level.exitRight = Kelb::String(source.exitRight.c_str());
    level.backdrop = Kelb::String(source.backdrop.c_str());
    FillLayer(level.mainLayer, source, source.main);
    FillLayer(level.backLayer, source, source.back);
    FillLayer(level.frontLayer, source, source.front);
    for (const auto& u : source.units) {
        Unit* unit = CreateUnit(static_cast<u32>(u.type));
        if (!unit) {
            error = "the game has no unit of type " + std::to_string(u.type);
            return false;
        }
        unit->SetPos(u.x, u.y);
        unit->startPos = {u.x, u.y};
        unit->scriptId = u.script;
        level.AddUnit(unit);
    }
    for (const auto& [id, text] : source.scripts) level.scripts[id] = Kelb::String(text.c_str());
    if (!level.Save(Kelb::String(target.string().c_str()))) {
        error = "cannot write " + target.string();
        return false;
    }
    return true;
}

int Usage()
{
    std::fprintf(stderr, "usage: levelbuild --source DIR --out DIR\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    fs::path source, out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) return Usage();
        if (a == "--source") source = argv[++i];
        else if (a == "--out") out = argv[++i];
        else return Usage();
    }
    if (source.empty() || out.empty()) return Usage();

    QuietHost host;
    SetGameHost(&host);
    std::string error;
    levelsource::TileLegend legend;
    if (!levelsource::LoadLegend((source / "tiles.txt").string(), legend, error)) {
        std::fprintf(stderr, "levelbuild: %s\n", error.c_str());
        return 1;
    }
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(source, ec))
        if (e.path().extension() == ".txt" && e.path().filename() != "tiles.txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "levelbuild: no level sources in %s\n", source.string().c_str());
        return 1;
    }
    // Every source is read before anything is written, so a broken one leaves the old files.
    std::vector<levelsource::LevelSource> levels(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        if (!levelsource::LoadLevelSource(files[i].string(), legend, levels[i], error)) {
            std::fprintf(stderr, "levelbuild: %s\n", error.c_str());
            return 1;
        }
    }
    fs::create_directories(out, ec);
    for (const auto& level : levels) {
        if (!Build(level, out / level.name, error)) {
            std::fprintf(stderr, "levelbuild: %s: %s\n", level.name.c_str(), error.c_str());
            return 1;
        }
    }
    return 0;
}
