// gamedata: writes the game's data beside the program - the level files "data\menu",
// "data\intro", "data\start", "data\debug" and "data\extro" through the engine's level
// writer, the script "data\game.lua", and the two music tracks under "sound\" as Ogg.
//
//   gamedata OUTPUT-FOLDER
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <vorbis/vorbisenc.h>

#include "game/Level.h"
#include "game/Unit.h"

namespace fs = std::filesystem;

namespace {

// Tile codes: 1 stone (solid), 3 brick (solid), 2 and 7 pass-through decoration.
constexpr int kStone = 1;
constexpr int kBrick = 3;
constexpr int kDecor = 2;
constexpr int kVine = 7;

// One level as plain data. Sizes and pillars count tiles, while unit positions are in pixels. The
// name becomes both the saved file's name and the level's own fileName, and an exit names another
// plan, as "intro" and "start" do for each other.
struct LevelPlan {
    const char* name;
    int width, height;
    const char* backdrop;
    const char* exitLeft;
    const char* exitRight;
    // Units: type and pixel position.
    std::vector<std::array<int, 3>> units;
    // Pillars: column and height in tiles.
    std::vector<std::pair<int, int>> pillars;
    // Null or empty leaves the level's script slot 0 as it was.
    const char* startScript;
};

void Build(const LevelPlan& plan, const fs::path& folder)
{
    Level level;
    level.mainLayer.Resize(plan.width, plan.height);
    level.backLayer.Resize(plan.width, plan.height);
    level.frontLayer.Resize(plan.width, plan.height);
    // The floor takes the bottom two rows: with a height of 20, row 18 is stone and row 19 brick.
    // Unit heights in main, such as 16 * 18 - 12, count up from the top of this stone row, so
    // changing a plan's height means moving its units too.
    const int ground = plan.height - 2;
    for (int x = 0; x < plan.width; ++x) {
        for (int y = ground; y < plan.height; ++y) {
            level.mainLayer.SetTile(x, y, y == ground ? kStone : kBrick);
        }
        // A back wall with vines, every third column a lighter stone.
        for (int y = 2; y < ground; ++y) {
            // With a height of 20, kVine lands in rows 5, 9, 13 and 17 of columns 0, 3, 6 and so
            // on. Rows 0 and 1 get no back tile.
            level.backLayer.SetTile(x, y, (x % 3 == 0 && y % 4 == 1) ? kVine : kDecor);
        }
    }
    for (const auto& [column, tall] : plan.pillars) {
        // Pillars stand on the floor: column 12 with height 2 fills rows 16 and 17 when ground is
        // 18. A pillar must not be taller than ground, or y starts below zero.
        for (int y = ground - tall; y < ground; ++y) {
            level.mainLayer.SetTile(column, y, kBrick);
        }
    }
    level.backdrop = plan.backdrop;
    level.exitLeft = plan.exitLeft;
    level.exitRight = plan.exitRight;
    level.fileName = plan.name;
    for (const auto& [type, x, y] : plan.units) {
        Unit* unit = CreateUnit(u32(type));
        // A type that CreateUnit does not make is skipped silently, and the level is still saved
        // without it.
        if (!unit) {
            continue;
        }
        unit->SetPos(x, y);
        // Must follow SetPos, since it copies the position the unit now reports.
        unit->startPos = unit->GetPos();
        level.AddUnit(unit);
    }
    if (plan.startScript && *plan.startScript) {
        level.scripts[0] = plan.startScript;
    }
    const fs::path file = folder / plan.name;
    if (!level.Save(file.string().c_str())) {
        std::fprintf(stderr, "gamedata: %s not written\n", file.c_str());
        std::exit(1);
    }
}

// A looping tune: a plucked melody over a bass, notes as semitones from A 220 Hz.
std::vector<float> Tune(const std::vector<int>& melody, const std::vector<int>& bass, int rate, float beat)
{
    // At 22050 Hz a beat of 0.3 s gives 6615 frames, so 16 notes make 105840 samples, or 4.8 s.
    const int beatFrames = int(beat * float(rate));
    const size_t beats = melody.size();
    std::vector<float> samples(beats * size_t(beatFrames));
    for (size_t b = 0; b < beats; ++b) {
        const float f1 = 220.0f * std::pow(2.0f, float(melody[b]) / 12.0f);
        // The bass line repeats under the melody, four notes playing four times under sixteen. It
        // must not be empty, because its size is the divisor.
        const float f2 = 110.0f * std::pow(2.0f, float(bass[b % bass.size()]) / 12.0f);
        for (int i = 0; i < beatFrames; ++i) {
            // Time restarts with each beat, so both tones begin at zero phase and the pluck at
            // full strength.
            const float t = float(i) / float(rate);
            const float decay = std::exp(-3.0f * t / beat);
            // The two amplitudes add up to at most 0.55, which stays inside the -1 to 1 range of
            // the encoder's float samples.
            const float s = 0.35f * decay * std::sin(6.2831853f * f1 * t) + 0.2f * std::sin(6.2831853f * f2 * t);
            samples[b * size_t(beatFrames) + size_t(i)] = s;
        }
    }
    return samples;
}

bool WriteOgg(const fs::path& file, const std::vector<float>& samples, int rate)
{
    std::ofstream out(file, std::ios::binary);
    if (!out) {
        return false;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 1, rate, 0.2f) != 0) {
        // Only info has been set up by now, so it is all there is to release.
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1);
    ogg_page page;
    auto writePage = [&] {
        out.write(reinterpret_cast<const char*>(page.header), page.header_len);
        out.write(reinterpret_cast<const char*>(page.body), page.body_len);
    };
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing forces the headers out even on a partly filled page, because Vorbis audio has to
    // begin on a fresh page.
    while (ogg_stream_flush(&stream, &page) != 0) {
        writePage();
    }
    // Encodes every block the samples so far allow. Packets pass through the bitrate manager,
    // hence the null packet to vorbis_analysis, and only full pages are written; the rest waits in
    // the stream for a later call.
    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet) != 0) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    writePage();
                }
            }
        }
    };
    constexpr size_t kChunk = 1024;
    for (size_t done = 0; done < samples.size();) {
        // Never zero inside the loop, which matters because a count of zero tells the encoder that
        // the input has ended.
        const size_t n = std::min(kChunk, samples.size() - done);
        float** buffer = vorbis_analysis_buffer(&dsp, int(n));
        for (size_t i = 0; i < n; ++i) {
            buffer[0][i] = samples[done + i];
        }
        vorbis_analysis_wrote(&dsp, int(n));
        done += n;
        drain();
    }
    // Marks the end of input, so the next drain can encode the samples still held back and close
    // the stream.
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page) != 0) {
        writePage();
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return bool(out);
}

const char* const kGameScript =
    "-- The game's own script, run by every game session before its levels' scripts.\n"
    "-- Levels call the game's functions from their scripts; this file keeps what they share.\n"
    "g_GameName = \"Ziz Wendrel\"\n";

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: gamedata OUTPUT-FOLDER\n");
        return 2;
    }
    const fs::path out = argv[1];
    std::error_code ec;
    fs::create_directories(out / "data", ec);
    fs::create_directories(out / "sound", ec);

    // Unit types: 1 player, 48 save spot, 60 bat, 2 collectible, 4 crate.
    std::vector<std::array<int, 3>> dense = {{1, 48, 16 * 18 - 12}, {48, 160, 16 * 18 - 16}};
    // Even i places type 60 and odd i type 2, stepping 36 pixels right and cycling through tile
    // rows 6 to 13. For i = 9 that is type 2 at x 564, y 112.
    for (int i = 0; i < 40; ++i) {
        dense.push_back({i % 2 ? 2 : 60, 240 + 36 * i, 16 * (6 + i % 8)});
    }
    const LevelPlan plans[] = {
        {"menu", 48, 30, "Backdrop.Night", "", "", {{60, 200, 160}, {60, 420, 120}, {2, 300, 16 * 28 - 16}},
         {{6, 4}, {14, 7}, {30, 5}, {40, 9}}, ""},
        {"intro", 60, 20, "Backdrop.Hills", "", "start", {{1, 48, 16 * 18 - 12}, {2, 400, 16 * 18 - 16}},
         {{20, 2}, {35, 3}}, ""},
        {"start", 100, 20, "Backdrop.Cave", "intro", "", dense, {{12, 2}, {25, 4}, {50, 3}, {75, 5}}, ""},
        {"debug", 40, 20, "Backdrop.Cave", "", "", {{1, 48, 16 * 18 - 12}, {48, 160, 16 * 18 - 16}}, {}, ""},
        {"extro", 48, 30, "Backdrop.Hills", "", "", {{1, 360, 16 * 28 - 12}}, {{10, 3}, {36, 6}}, ""},
    };
    for (const LevelPlan& plan : plans) {
        Build(plan, out / "data");
    }
    std::ofstream(out / "data" / "game.lua") << kGameScript;

    constexpr int kRate = 22050;
    const std::vector<float> title = Tune({0, 3, 7, 10, 12, 10, 7, 3, 0, 5, 8, 12, 15, 12, 8, 5}, {0, 0, 5, 5}, kRate,
                                          0.3f);
    const std::vector<float> closing = Tune({12, 10, 7, 5, 7, 3, 2, 0, 3, 5, 7, 10, 12, 15, 12, 7}, {0, 3, 5, 7},
                                            kRate, 0.4f);
    if (!WriteOgg(out / "sound" / "Drummeld - Entry 2.ogg", title, kRate) ||
        !WriteOgg(out / "sound" / "Vid Uvidizur - Oskeval.ogg", closing, kRate)) {
        std::fprintf(stderr, "gamedata: music not written\n");
        return 1;
    }
    return 0;
}
