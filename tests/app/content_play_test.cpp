// The game's own levels played by the real program: scripted keys at a fixed frame time,
// from each level's entry to its exit, checked by the levels the log says were entered.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/app/GamePlay.h"

using namespace demotest;

namespace {

// Keys of the default settings: cursor keys walk (Up jumps, Down acts), Ctrl throws,
// Q and W turn the world.
const char* const kJump = "Up";
const char* const kAction = "Down";
const char* const kFire = "Left Ctrl";

// The longest runs take some thousand frames; sanitizer builds draw them slowly.
constexpr std::chrono::minutes kLongRun {10};

// A script of key steps; blank (which confirms messages and does nothing else in play)
// is pressed every few frames until a frame, so the messages of the levels never hold a
// run up. The run closes the window at its last frame.
class KeyScript {
public:
    explicit KeyScript(unsigned lastFrame, unsigned confirmEvery = 5, unsigned confirmUntil = 0)
        : last(lastFrame), every(confirmEvery), until(confirmUntil ? confirmUntil : lastFrame)
    {
    }

    KeyScript& Hold(const char* key, unsigned from, unsigned to)
    {
        Add(from, std::string("down=") + key);
        Add(to, std::string("up=") + key);
        return *this;
    }
    KeyScript& Tap(const char* key, unsigned frame)
    {
        Add(frame, key);
        return *this;
    }
    // A jump held for a number of frames (the longer, the higher).
    KeyScript& Jump(unsigned frame, unsigned frames) { return Hold(kJump, frame, frame + frames); }
    // Stars thrown every 26 frames (a star may follow the last one after 25).
    KeyScript& Fire(unsigned from, unsigned to)
    {
        for (unsigned f = from; f <= to; f += 26) Tap(kFire, f);
        return *this;
    }
    // Stars every 26 frames, each thrown the given way: a tap turns the player before the
    // throw and a tap the other way takes the step back.
    KeyScript& Volley(unsigned from, unsigned to, bool right)
    {
        for (unsigned f = from; f <= to; f += 26) Tap(right ? "Right" : "Left", f - 1).Fire(f, f).Tap(right ? "Left" : "Right", f + 3);
        return *this;
    }
    // At a save spot against a wall: back to the wall, turned round, a star, a save (which
    // heals) and a second star, every 52 frames.
    KeyScript& HoldTheSaveSpot(unsigned from, unsigned to, const char* toWall, const char* face)
    {
        for (unsigned c = from; c <= to; c += 52) Hold(toWall, c, c + 12).Tap(face, c + 13).Fire(c + 15, c + 15).Tap(kAction, c + 17).Fire(c + 41, c + 41);
        return *this;
    }
    // The same with three stars after each save, every 104 frames.
    KeyScript& HoldTheSaveSpotLonger(unsigned from, unsigned to, const char* toWall, const char* face)
    {
        for (unsigned c = from; c <= to; c += 104) Hold(toWall, c, c + 24).Tap(face, c + 25).Tap(kAction, c + 27).Fire(c + 29, c + 81);
        return *this;
    }
    KeyScript& Save(unsigned frame, const std::string& file)
    {
        Add(frame, "save=" + file);
        return *this;
    }

    // The steps of another script from a frame on, as far as a cut (the frame, counted in
    // that script, at which the next level is entered): its steps up to four frames past
    // the cut stay, keys it still holds then are let go.
    KeyScript& Append(const KeyScript& part, unsigned start, unsigned cut)
    {
        std::vector<Step> sorted = part.steps;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Step& a, const Step& b) { return a.first < b.first; });
        std::vector<std::string> held;
        for (const auto& [frame, action] : sorted) {
            if (frame > cut + 4) continue;
            if (action.rfind("down=", 0) == 0) held.push_back(action.substr(5));
            if (action.rfind("up=", 0) == 0) std::erase(held, action.substr(3));
            Add(start + frame, action);
        }
        for (const std::string& key : held) Add(start + cut + 4, "up=" + key);
        return *this;
    }

    std::string Text() const
    {
        std::string text;
        for (unsigned f = 3; f < until; f += every) text += std::to_string(f) + ":Space,";
        return text + StepsText() + std::to_string(last) + ":close";
    }

    std::string StepsText() const
    {
        std::string text;
        for (const auto& [frame, action] : steps) text += std::to_string(frame) + ":" + action + ",";
        return text;
    }

private:
    using Step = std::pair<unsigned, std::string>;
    void Add(unsigned frame, const std::string& action) { steps.emplace_back(frame, action); }

    unsigned last, every, until;
    std::vector<Step> steps;
};

// What a savegame holds of the game so far: the place and the abilities.
struct Entry {
    std::string level;
    int x = 0, y = 0;
    int MP = -1, maxMP = -1, starPower = 1;
    bool canDive = false;
};

void PutU32(std::string& out, uint32_t v)
{
    for (int b = 0; b < 4; ++b) out.push_back(char((v >> (8 * b)) & 0xFF));
}

void PutText(std::string& out, const std::string& text)
{
    PutU32(out, uint32_t(text.size()));
    out += text;
}

// The bytes of "savegame.dat" for an entry (the game's own savegame layout, version 2: the
// places of today's levels).
std::string SavegameBytes(const Entry& entry)
{
    std::string out;
    PutU32(out, 2);
    PutText(out, entry.level);
    PutU32(out, 0);  // world rotation
    PutU32(out, uint32_t(entry.x));
    PutU32(out, uint32_t(entry.y));
    PutU32(out, 0);  // game variables
    PutU32(out, 0);  // removed units
    PutU32(out, uint32_t(entry.MP));
    PutU32(out, uint32_t(entry.maxMP));
    PutU32(out, uint32_t(entry.starPower));
    PutU32(out, entry.canDive ? 1 : 0);
    PutText(out, "");  // music
    return out;
}

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The levels the run entered, in order, from the "game: level NAME" lines.
std::vector<std::string> LevelsEntered(const std::string& out)
{
    std::vector<std::string> levels;
    std::istringstream lines(out);
    std::string line;
    const std::string prefix = "game: level ";
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) == 0) levels.push_back(line.substr(prefix.size()));
    }
    return levels;
}

// Plays a script on the play screen: a new game ("GSGame( Start=1 )") or, with an entry, the
// savegame that puts the player there.
class ContentPlay : public ::testing::Test {
protected:
    RunResult Play(const KeyScript& script, const Entry* entry = nullptr)
    {
        options = GameOptions(dir, {"-renderer", "Quenby.dll", "-start", entry ? "GSGame( Load=1 )" : "GSGame( Start=1 )",
                                    "-script", script.Text()});
        options.timeout = kLongRun;
        if (entry) {
            fs::create_directories(UserFolder(options.dataHome));
            std::ofstream(UserFolder(options.dataHome) / "savegame.dat", std::ios::binary) << SavegameBytes(*entry);
        }
        return RunDemo(options);
    }

    TempDir dir;
    RunOptions options;
};

::testing::AssertionResult Entered(const RunResult& run, const std::vector<std::string>& levels)
{
    if (run.timedOut) return ::testing::AssertionFailure() << "timed out\n" << run.out << run.err;
    if (run.status != 0) return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.out << run.err;
    if (LevelsEntered(run.out) != levels) return ::testing::AssertionFailure() << "levels:\n" << run.out;
    if (run.out.find("game: screen GSGameOver") != std::string::npos)
        return ::testing::AssertionFailure() << "the player died\n" << run.out;
    return ::testing::AssertionSuccess();
}

void IntroKeys(KeyScript& keys)
{
    keys.Hold("Right", 120, 430)
        .Jump(175, 15)   // onto the hill
        .Jump(215, 15)   // its top (the hint of the spikes read on the way)
        .Jump(326, 20)   // over the ditch
        .Jump(408, 14)   // up to the ninja's ledge
        .Fire(435, 650)  // stars at the ninja
        .Hold("Right", 670, 710);
}

void ForestKeys(KeyScript& keys)
{
    keys.Hold("Right", 5, 161)  // across the meadow
        .Jump(150, 16)  // onto the stone before the ninja
        .Hold("Right", 196, 206)  // after a look from the stone, down beside it
        .Fire(211, 626)  // stars at the ninja, who hops over some
        .Hold("Right", 631, 698)
        .Jump(646, 16)  // onto the stone behind it, down into the hollow and on to where
                        // the hopping thing is in sight and out of its reach
        .Fire(714, 766)  // stars at it
        .Hold("Right", 781, 877)
        .Jump(851, 27);  // across the hollow, onto the stone and down to the crate
    // The crate pushed in steps, so that it drops into the pit when it is over it.
    for (unsigned f = 881; f <= 957; f += 4) keys.Hold("Right", f, f + 1);
    keys.Hold("Right", 994, 1042)
        .Jump(996, 15)  // out of the pit once the bats have passed, through the open gate
        .Hold(kAction, 1047, 1050)  // the save spot
        .Hold("Right", 1061, 1088)
        .Hold(kAction, 1095, 1098);  // the door
}

void TempleKeys(KeyScript& keys)
{
    keys.Hold("Right", 5, 24)
        .Jump(10, 18)  // the low planks
        .Hold("Right", 45, 70)
        .Jump(46, 18)  // the magic potion on the high planks
        .Hold("Left", 72, 124)
        .Jump(78, 22)  // the top planks
        .Jump(104, 8)  // over to the star power
        .Hold("Right", 125, 262)  // down to the hall and onto the arrow
        .Fire(210, 262)  // stars at the samurai by the far wall
        .Hold(kAction, 390, 393);  // the door, now at the player's feet
}

void CavesKeys(KeyScript& keys)
{
    keys.Hold("Right", 5, 15)  // off the ledge onto the pearl
        .Hold("Right", 50, 254)
        .Fire(130, 300);       // the fish in the tunnel
    for (unsigned f = 136; f <= 320; f += 16) keys.Jump(f, 14);  // swim strokes
    keys.Hold("Left", 312, 332)  // out of the shaft into the nook
        .Tap("Right", 345);      // facing the room
    for (unsigned c = 0; c < 8; ++c) {
        const unsigned b = 350 + 195 * c;
        keys.Tap("Q", b).Tap("Q", b + 15).Tap("W", b + 55).Tap("W", b + 70).Fire(b + 108, b + 186);
    }
    keys.Hold("Right", 1840, 1930)
        .Jump(1862, 4)    // out of the water
        .Jump(1880, 18);  // over the arrow, through the opened rock
}

void LairKeys(KeyScript& keys)
{
    keys.Hold("Right", 5, 70)
        .Volley(80, 900, true)
        .Hold("Right", 910, 960)
        .Volley(970, 1120, true)
        .Hold("Left", 1130, 1175)  // after it, to the west wall
        .Volley(1180, 1320, false)
        .Hold("Right", 1335, 1375)  // and back east
        .Volley(1380, 1450, true)
        .Hold("Right", 1470, 1505)
        .Hold(kAction, 1510, 1513);  // the door
}

// The lair entered from the caves with little health: a save at the spot by the entrance.
void LairHealKeys(KeyScript& keys)
{
    keys.Hold("Right", 1, 4).Tap(kAction, 8);
}

// The giant as it moves when the road is played without a break, from the middle of the
// hall, where both walls are in sight: stars west as it comes, two hops over it as it walks
// through, stars west while it grows and charges, then east while it rests by the east wall,
// until it falls; then its door.
void LairGiantKeys(KeyScript& keys)
{
    keys.Hold("Right", 0, 30)
        .Tap("Left", 43)
        .Fire(44, 44)
        .Jump(45, 14)
        .Jump(71, 14)
        .Fire(70, 538)
        .Tap("Right", 563)
        .Fire(564, 902)
        .Hold("Right", 920, 989)
        .Hold(kAction, 999, 1002);  // the door, open now
}

void ThroneKeys(KeyScript& keys)
{
    keys.Hold("Right", 5, 150)
        .Jump(135, 20)  // the low planks
        .Jump(165, 20)
        .Hold("Right", 172, 200)  // the high planks, to the wall
        .HoldTheSaveSpot(300, 1950, "Right", "Left")
        .Hold("Left", 1960, 2045)  // down to the door
        .Hold(kAction, 2050, 2053);
}

void DepthsKeys(KeyScript& keys)
{
    keys.Hold("Right", 5, 12)
        .Jump(14, 20)  // the low planks
        .Hold("Right", 16, 24)
        .Jump(40, 22)  // the high planks, to the save spot
        .Hold("Left", 42, 54)
        .HoldTheSaveSpotLonger(70, 2250, "Left", "Right")
        .Save(2450, "credits.tga")
        .Tap("Escape", 2460);
}

} // namespace

// A new game: over the hill, across the spiked ditch, up to the ninja, who is beaten by
// stars, and out at the right edge into the forest.
TEST_F(ContentPlay, TheIntroIsPlayedFromItsStartToTheForest)
{
    KeyScript keys(900);
    IntroKeys(keys);
    RunResult run = Play(keys);
    EXPECT_TRUE(Entered(run, {"intro", "forest"}));
    EXPECT_EQ(ScreensReached(run.out), (std::vector<std::string> {"GSMenu", "GSGame"})) << run.out;
}

// The forest, entered from the intro's right edge: across the meadow onto the stone, from
// which the player watches the blue ninja between the two stones before going down to it,
// over the second stone into the hollow of the hopping thing, which the player sees from out
// of its reach and beats with stars, onto the ledge, the crate pushed down onto the switch
// that opens the gate while the bats fly over, a save at the save spot, and the door into the
// temple.
TEST_F(ContentPlay, TheForestCrateOpensTheGateAndItsDoorLeadsIntoTheTemple)
{
    const Entry entry {"forest", 0, 148};
    KeyScript keys(1145);
    ForestKeys(keys);
    RunResult run = Play(keys, &entry);
    EXPECT_TRUE(Entered(run, {"forest", "temple"}));
    // Saved at the save spot: the forest, by the spot, not at the entry.
    const std::string saved = ReadAll(UserFolder(options.dataHome) / "savegame.dat");
    ASSERT_GE(saved.size(), 22u) << run.out;
    EXPECT_EQ(saved.substr(8, 6), "forest");
    const int x = int(uint8_t(saved[18])) | int(uint8_t(saved[19])) << 8;
    EXPECT_GT(x, 916);
    EXPECT_LT(x, 976);
}

// The temple: up the planks to the star power and the magic potion, along the hall to the
// arrow that turns the world upside down, and the door on the ceiling down into the caves.
TEST_F(ContentPlay, TheTempleArrowTurnsTheWorldToItsCeilingDoorIntoTheCaves)
{
    const Entry entry {"temple", 200, 356};
    KeyScript keys(420);
    TempleKeys(keys);
    RunResult run = Play(keys, &entry);
    EXPECT_TRUE(Entered(run, {"temple", "caves"}));
}

// The caves: the pearl that lets the player dive, the pool and the flooded tunnel, and the
// ghost. From the nook beside the shaft the player turns the world round and back with
// magic (the crystal in the nook gives it back): each turn drops the ghost to the ceiling
// and then to the floor before the nook, where stars hit it. Its death opens the way east.
TEST_F(ContentPlay, TheCavesAreDivedAndTheGhostFallsToTurnsOfTheWorld)
{
    const Entry entry {"caves", 200, 132, 10, 10, 2};
    KeyScript keys(1930);
    CavesKeys(keys);
    RunResult run = Play(keys, &entry);
    EXPECT_TRUE(Entered(run, {"caves", "lair"}));
}

// The lair: the full magic potion at the door from the caves, then the giant ninja. Stars
// while it walks; once grown it charges from wall to wall, and the player turns after it and
// throws while it rests. Its door leads to the demon's throne.
TEST_F(ContentPlay, TheGiantNinjaOfTheLairIsBeatenAndItsDoorLeadsToTheThrone)
{
    const Entry entry {"lair", 0, 260, 10, 10, 2, true};
    KeyScript keys(1540);
    LairKeys(keys);
    RunResult run = Play(keys, &entry);
    EXPECT_TRUE(Entered(run, {"lair", "throne"}));
}

// The throne: the demon wakes as the view goes up to it and sinks into the hall. From the
// save spot on the high planks by the east wall the player throws at it and heals between
// its volleys until it falls; the door it leaves leads down to the squid.
TEST_F(ContentPlay, TheDemonOfTheThroneFallsAndItsDoorLeadsToTheDepths)
{
    const Entry entry {"throne", 200, 628, 10, 100, 2, true};
    KeyScript keys(2080);
    ThroneKeys(keys);
    RunResult run = Play(keys, &entry);
    EXPECT_TRUE(Entered(run, {"throne", "depths"}));
}

// The depths: up the planks to the save spot by the west wall, where the player throws at
// the squid and heals between its fans of skulls. Its death ends the game: the closing
// screen with the credits, and Escape returns to the title.
TEST_F(ContentPlay, TheSquidOfTheDepthsDiesAndTheGameEndsWithTheCredits)
{
    const Entry entry {"depths", 200, 356, 100, 100, 2, true};
    KeyScript keys(2480, 2, 2300);
    DepthsKeys(keys);
    RunResult run = Play(keys, &entry);
    EXPECT_TRUE(Entered(run, {"depths"}));
    EXPECT_EQ(ScreensReached(run.out), (std::vector<std::string> {"GSMenu", "GSGame", "GSDone", "GSMenu"})) << run.out;
    auto credits = LoadImage(options.workingDir / "credits.tga");
    ASSERT_TRUE(credits) << run.out;
    // The closing level lies under the dawn: the sky above the meadow is red, not the blue
    // of a backdrop drawn over it.
    for (const auto& [x, y] : {std::pair {50, 120}, std::pair {100, 150}, std::pair {150, 180}, std::pair {400, 100}}) {
        const unsigned c = credits->GetPixel(x, y);
        const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        EXPECT_TRUE(r >= 12 && r > g + 10 && r > b + 10) << x << "," << y << " " << std::hex << c;
    }
}

// The whole road without a break: a new game from the title screen, each level played with
// its own keys from the frame its level is entered, carrying the health, magic, star power
// and world turn the levels before left, to the squid's death, the closing screen and back to
// the title. The lair is reached with little health: the player first heals at the save spot
// by its entrance, and the giant, which moves differently here, is met where it goes and
// beaten before its door opens.
TEST_F(ContentPlay, TheGameIsPlayedFromTheTitleScreenToTheCredits)
{
    struct Part {
        void (*keys)(KeyScript&);
        unsigned start;  // the frame the part begins: its level is entered (the caves: landed)
    };
    // A change that makes a level longer moves the parts after it by a multiple of 5 frames,
    // the step of the blank presses, so that their messages close at the same moments and
    // the levels after it play as before.
    const Part parts[] = {{&IntroKeys, 20},      {&ForestKeys, 706},    {&TempleKeys, 1801},
                          {&CavesKeys, 2212},    {&LairHealKeys, 4136}, {&LairKeys, 4156},
                          {&LairGiantKeys, 4586}, {&ThroneKeys, 5586},  {&DepthsKeys, 7636}};
    KeyScript road(0);
    for (size_t i = 0; i < std::size(parts); ++i) {
        KeyScript part(0);
        parts[i].keys(part);
        const unsigned cut = i + 1 < std::size(parts) ? parts[i + 1].start - parts[i].start : 100000;
        road.Append(part, parts[i].start, cut);
    }
    const unsigned depths = 7636, end = depths + 2480;
    // The title's first item starts a new game, and the intro is passed over; blank confirms
    // the messages, more often in the depths (see DepthsKeys), not on the closing screen.
    std::string text = "10:Return,20:Return," + road.StepsText();
    for (unsigned f = 3; f < depths; f += 5) text += std::to_string(f) + ":Space,";
    for (unsigned f = depths + 3; f < depths + 2300; f += 2) text += std::to_string(f) + ":Space,";
    text += std::to_string(end + 40) + ":close";
    options = GameOptions(dir, {"-renderer", "Quenby.dll", "-script", text});
    options.timeout = kLongRun;
    RunResult run = RunDemo(options);
    EXPECT_TRUE(Entered(run, {"intro", "forest", "temple", "caves", "lair", "throne", "depths"}));
    EXPECT_EQ(ScreensReached(run.out), (std::vector<std::string> {"GSMenu", "GSIntro", "GSGame", "GSDone", "GSMenu"}))
        << run.out;
    // Every boss on the way was beaten, none walked past: the last save, in the depths, says so.
    const std::string saved = ReadAll(UserFolder(options.dataHome) / "savegame.dat");
    for (const char* down : {"Caves.GhostDown", "Lair.GiantDown", "Throne.DemonDown"})
        EXPECT_NE(saved.find(down), std::string::npos) << down;
}
