// Where a level's edge leads on to its neighbour the view shows what lies past it: at the save
// spots beside such an edge, continued in the real program, the half of the picture towards
// the edge shows the level going on, not black.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/app/GamePlay.h"

using namespace demotest;

namespace {

std::string U32(unsigned v)
{
    std::string out;
    for (int b = 0; b < 4; ++b) out.push_back(char((v >> (8 * b)) & 0xFF));
    return out;
}

std::string Text(const std::string& t) { return U32(unsigned(t.size())) + t; }

// A savegame of today's levels with the player at (x, y), every story and hint read (so that
// no box covers the view), magic and the music off.
std::string SavegameAt(const std::string& level, int x, int y)
{
    static const char* const kSeen[] = {"Hint.Arrow",  "Hint.Gate",   "Hint.Spikes", "Hint.Throw", "Hint.Walk",
                                       "Story.Caves", "Story.Demon", "Story.Ghost", "Story.Giant", "Story.Intro",
                                       "Story.Ninja", "Story.Squid", "Story.Temple"};
    std::string out = U32(2) + Text(level) + U32(0) + U32(unsigned(x)) + U32(unsigned(y)) + U32(std::size(kSeen));
    for (const char* name : kSeen) out += Text(name) + Text("1");
    return out + U32(0) + U32(10) + U32(10) + U32(1) + U32(0) + Text("");
}

struct EdgeView {
    const char* level;
    int x, y;     // the player (a save spot's standing place, or just inside the exit)
    bool west;    // the edge lies west of the player (else east)
};

void PrintTo(const EdgeView& v, std::ostream* os) { *os << v.level << " " << v.x << "," << v.y; }

class EdgeViews : public ::testing::TestWithParam<EdgeView> {};

TEST_P(EdgeViews, ShowTheLevelGoingOnPastTheEdge)
{
    const EdgeView& v = GetParam();
    TempDir dir;
    RunOptions options = GameOptions(dir, {"-script", "10:Return,100:save=view.tga,105:close"});
    const fs::path folder = UserFolder(options.dataHome);
    fs::create_directories(folder);
    std::ofstream(folder / "savegame.dat", std::ios::binary) << SavegameAt(v.level, v.x, v.y);
    const RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The player stays in the level: no edge is passed.
    ASSERT_EQ(Count(run.out, "game: level "), 1u) << run.out;
    ASSERT_EQ(Count(run.out, std::string("game: level ") + v.level + "\n"), 1u) << run.out;
    auto view = LoadImage(options.workingDir / "view.tga");
    ASSERT_TRUE(view);
    const int w = view->Width(), h = view->Height();
    int black = 0;
    for (int y = 0; y < h; ++y)
        for (int x = v.west ? 0 : w / 2; x < (v.west ? w / 2 : w); ++x) {
            const unsigned p = view->GetPixel(x, y);
            black += ((p >> 16) & 0xFF) < 12 && ((p >> 8) & 0xFF) < 12 && (p & 0xFF) < 12;
        }
    // The dark fade along the level's border stays: a strip of its one tile.
    EXPECT_LT(black, w / 2 * h / 20) << "black pixels in the half towards the edge";
}

INSTANTIATE_TEST_SUITE_P(SaveSpots, EdgeViews,
                         ::testing::Values(EdgeView {"forest", 34, 148, true},  // the forest's first save spot
                                           EdgeView {"lair", 18, 260, true},    // the lair's save spot
                                           EdgeView {"intro", 766, 90, false})); // by the intro's east exit

} // namespace
