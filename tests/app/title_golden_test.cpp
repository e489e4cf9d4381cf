// The title menu's pictures, pixel for pixel, played by the real program headless at a fixed
// frame time: the title words sliding in, the swaying level turned through every angle (one
// second a frame sweeps the sway's whole swing), each item selected, "Continue Game" with a
// savegame, a notice below the items while it is there and after it is gone. Each picture
// must be the one recorded in fixtures/title_golden.txt (ZIZ_WRITE_GOLDEN=1 records them
// anew) with each set of the renderer's row kernels (ZIZ_RASTER=avx2, portable; the best the
// processor has first), and the one the renderer's general per-pixel paths draw
// (ZIZ_RASTER=general): its fast paths may not change a pixel.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "tests/app/GamePlay.h"

using namespace demotest;

namespace {

const std::string kGolden = std::string(ZIZ_APP_FIXTURES) + "/title_golden.txt";

struct TitleRun {
    const char* name;
    const char* frameTime;
    bool savegame;
    bool damagedSettings; // the title shows a notice for five seconds
    std::string script;   // steps; the shots are named NAME-FRAME.tga
    std::vector<unsigned> shots;
};

std::vector<TitleRun> Runs()
{
    return {
        // 60 frames a second: the words slide in over the first second; a notice of the
        // damaged settings until the first key; Down, Down, Up, Up, Up move the selection (a
        // key shows from the third frame after it).
        {"slide", "0.0166667", false, true, "100:Down,140:Down,180:Up,220:Up,260:Up,", {3, 20, 45, 61, 99, 103, 143, 183, 223, 263, 330}},
        // One second a frame: the sway turns the level through every angle, some steps of
        // each item selected, Continue Game preselected by the savegame.
        {"sway", "1", true, false, "40:Down,80:Down,120:Down,160:Down,", {2, 10, 25, 39, 43, 60, 83, 90, 110, 123, 150, 163, 200, 230, 270, 300, 330}},
    };
}

std::string ScriptOf(const TitleRun& run)
{
    std::string script = run.script;
    for (unsigned frame : run.shots) script += std::to_string(frame) + ":save=" + run.name + "-" + std::to_string(frame) + ".tga,";
    return script + std::to_string(run.shots.back() + 1) + ":close";
}

// The shots of a run, by name; empty when the run failed.
std::map<std::string, std::unique_ptr<Kelb::Graphic::ImageData>> Play(const TitleRun& run, const TempDir& dir,
                                                                      const char* raster, std::string& failure)
{
    std::map<std::string, std::unique_ptr<Kelb::Graphic::ImageData>> shots;
    RunOptions options = HeadlessOptions(
        dir, {"-fps", "0", "-frametime", run.frameTime, "-renderer", "Quenby.dll", "-script", ScriptOf(run)});
    options.program = BinDir() / "ziz";
    options.environment["ZIZ_NO_DIALOGS"] = "1";
    // The general paths take seconds a frame in the sanitizer build on a busy machine.
    options.timeout = std::chrono::minutes(15);
    if (*raster) options.environment["ZIZ_RASTER"] = raster;
    const fs::path folder = UserFolder(options.dataHome);
    fs::create_directories(folder);
    if (run.savegame) std::ofstream(folder / "savegame.dat", std::ios::binary) << Ints({1, 5}) + "intro" + Ints({0, 242, 160, 0, 0, -1, -1, 1, 0, 0});
    if (run.damagedSettings) std::ofstream(folder / "settings.dat", std::ios::binary) << Ints({40, 60, 30});
    const RunResult result = RunDemo(options);
    if (result.timedOut || result.status != 0) {
        failure = "the run " + std::string(run.name) + " (ZIZ_RASTER=" + raster + ") did not end well:\n" + result.out +
                  result.err;
        return {};
    }
    for (unsigned frame : run.shots) {
        const std::string name = std::string(run.name) + "-" + std::to_string(frame);
        auto shot = LoadImage(options.workingDir / (name + ".tga"));
        if (!shot || shot->Width() != 640 || shot->Height() != 480) {
            failure = "no picture " + name + "\n" + result.out;
            return {};
        }
        shots[name] = std::move(shot);
    }
    return shots;
}

// FNV-1a of the picture's pixels (RGB, top row first) as 16 hexadecimal digits.
std::string Hash(const Kelb::Graphic::ImageData& picture)
{
    unsigned long long h = 1469598103934665603ull;
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const unsigned p = picture.GetPixel(x, y);
            for (int s : {16, 8, 0}) {
                h ^= (p >> s) & 0xFF;
                h *= 1099511628211ull;
            }
        }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", h);
    return text;
}

std::map<std::string, std::string> ReadGolden()
{
    std::map<std::string, std::string> golden;
    std::ifstream in(kGolden);
    std::string name, hash;
    while (in >> name >> hash) golden[name] = hash;
    return golden;
}

// A picture kept for a look when it is not the one expected: the TGA as the program wrote it.
std::string Keep(const fs::path& from, const std::string& name)
{
    const fs::path to = fs::path(testing::TempDir()) / ("title-" + name + ".tga");
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return to.string();
}

int Differ(const Kelb::Graphic::ImageData& a, const Kelb::Graphic::ImageData& b)
{
    int differ = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) differ += (a.GetPixel(x, y) & 0xFFFFFF) != (b.GetPixel(x, y) & 0xFFFFFF);
    return differ;
}

} // namespace

TEST(TitleGolden, EveryPictureIsTheRecordedOne)
{
    const bool write = std::getenv("ZIZ_WRITE_GOLDEN") != nullptr;
    const std::map<std::string, std::string> golden = ReadGolden();
    if (!write) {
        ASSERT_FALSE(golden.empty()) << "no pictures recorded in " << kGolden;
    }
    std::ostringstream recorded;
    // The best kernels the processor has, then each set below them (one the processor lacks
    // falls back to the best below it, and draws the same again).
    for (const char* kernels : {"", "avx2", "portable"}) {
        if (write && *kernels) break;
        for (const TitleRun& run : Runs()) {
            TempDir dir;
            std::string failure;
            const auto shots = Play(run, dir, kernels, failure);
            ASSERT_FALSE(shots.empty()) << failure;
            for (const auto& [name, picture] : shots) {
                const std::string hash = Hash(*picture);
                if (write) {
                    recorded << name << " " << hash << "\n";
                    continue;
                }
                const auto want = golden.find(name);
                ASSERT_NE(want, golden.end()) << name << " is not recorded in " << kGolden;
                const std::string kept = name + (*kernels ? "-" + std::string(kernels) : "");
                EXPECT_EQ(hash, want->second) << name << " drawn with ZIZ_RASTER=" << kernels
                                              << " is not the recorded picture; it is kept in "
                                              << Keep(dir.Path() / "run" / (name + ".tga"), kept);
            }
        }
    }
    if (write) {
        std::ofstream(kGolden) << recorded.str();
        GTEST_SKIP() << "recorded " << kGolden;
    }
}

TEST(TitleGolden, TheFastPathsDrawWhatTheGeneralPathsDraw)
{
    for (const TitleRun& run : Runs()) {
        TempDir fastDir, generalDir;
        std::string failure;
        const auto fast = Play(run, fastDir, "", failure);
        ASSERT_FALSE(fast.empty()) << failure;
        const auto general = Play(run, generalDir, "general", failure);
        ASSERT_FALSE(general.empty()) << failure;
        for (const auto& [name, picture] : fast) {
            const int differ = Differ(*picture, *general.at(name));
            EXPECT_EQ(differ, 0) << name << ": the fast paths differ from the general paths in " << differ
                                 << " pixels; both are kept, in " << Keep(fastDir.Path() / "run" / (name + ".tga"), name)
                                 << " and " << Keep(generalDir.Path() / "run" / (name + ".tga"), name + "-general");
        }
    }
}
