// The level editor end to end, headless: scripted input opens it from the title, paints
// tiles, places a unit and gives it a script id, writes scripts, resizes, saves under a new
// name; the game then plays the saved level.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "app/DemoScript.h"
#include "tests/app/GamePlay.h"

using namespace demotest;

namespace {

std::string ReadAll(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Window points of the editor (640 x 480, opened on the level's top-left corner: a window
// pixel a world unit, 48 window pixels a cell).
constexpr int kCellLeft = 384, kCellTop = 288;  // cell (8, 6), under the point (400, 300)
constexpr int kFirstCrateX = 350, kSecondCrateX = 450, kCrateY = 400;

std::string EditScript()
{
    return "10:E,"
           // Tile Mode: a click where the mouse stands paints its cell; then a drag over two cells.
           "15:mouse=400;300,17:save=unpainted.tga,18:mouse=400;300;1,19:mouse=400;300;0,21:save=clicked.tga,"
           "22:mouse=400;300;1,23:mouse=420;300;1,24:mouse=450;300;1,25:mouse=450;300;0,"
           // Unit Mode, type 4 (a crate): a click places one where the mouse stands, a click
           // beside it a second; a click on the first selects it and places none.
           "27:M,29:],31:],33:],35:],"
           "37:mouse=350;400,38:mouse=350;400;1,39:mouse=350;400;0,"
           "41:mouse=450;400,42:mouse=450;400;1,43:mouse=450;400;0,"
           "45:mouse=350;400,46:mouse=350;400;1,47:mouse=350;400;0,49:save=selected.tga,"
           // The unit page: the selected crate's script id 9; the page off again.
           "51:U,53:mouse=630;250,54:mouse=630;250;1,55:mouse=630;250;0,57:Backspace,59:Backspace,61:text=9,"
           "63:mouse=400;100,64:mouse=400;100;1,65:mouse=400;100;0,67:U,"
           // Script Mode (the editor's page focused by a click on the crate): script 7, then
           // script 0 gets a first line.
           "69:mouse=350;400,70:mouse=350;400;1,71:mouse=350;400;0,73:M,75:M,77:M,"
           "79:mouse=630;230,80:mouse=630;230;1,81:mouse=630;230;0,83:text=7,"
           "85:mouse=100;300,86:mouse=100;300;1,87:mouse=100;300;0,89:text=Hello(),"
           "91:mouse=630;230,92:mouse=630;230;1,93:mouse=630;230;0,95:Backspace,97:text=0,"
           "99:mouse=2;242,100:mouse=2;242;1,101:mouse=2;242;0,103:text=print(777123),105:Return,"
           // 30 tiles wide, applied.
           "111:mouse=635;10,112:mouse=635;10;1,113:mouse=635;10;0,115:Backspace,117:Backspace,119:text=30,"
           "121:mouse=570;50,122:mouse=570;50;1,123:mouse=570;50;0,"
           // The name "edited", saved with F2; back to the title and out.
           "125:mouse=635;210,126:mouse=635;210;1,127:mouse=635;210;0,"
           "129:Backspace,131:Backspace,133:Backspace,135:Backspace,137:Backspace,139:text=edited,"
           "141:F2,143:save=saved.tga,"
           // Escape leaves the name field, a second one the editor.
           "145:Escape,147:Escape,153:close";
}

} // namespace

TEST(EditorHeadless, EditsSavesUnderANewNameAndTheGamePlaysIt)
{
    TempDir dir;
    const fs::path app = MakeAppFolder(dir);
    const std::string start = ReadAll(app / "data" / "start");
    ASSERT_FALSE(start.empty());
    RunOptions options =
        GameOptions(dir, {"-renderer", "Quenby.dll", "-startuppath", app.string(), "-script", EditScript()});
    RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    const std::vector<std::string> screens = ScreensReached(run.out);
    EXPECT_EQ(screens, (std::vector<std::string>{"GSMenu", "GSEdit", "GSMenu"})) << run.out;
    EXPECT_NE(run.out.find("game: editor saved edited"), std::string::npos) << run.out;
    EXPECT_TRUE(fs::exists(options.workingDir / "saved.tga"));

    // The click painted the cell under the mouse and nothing else (the tile shown at the mouse
    // stands in both pictures).
    auto unpainted = LoadImage(options.workingDir / "unpainted.tga");
    auto clicked = LoadImage(options.workingDir / "clicked.tga");
    ASSERT_TRUE(unpainted && clicked) << run.out;
    int inCell = 0, elsewhere = 0;
    for (int y = 0; y < clicked->Height(); ++y)
        for (int x = 0; x < clicked->Width(); ++x)
            if (clicked->GetPixel(x, y) != unpainted->GetPixel(x, y))
                ++(x >= kCellLeft && x < kCellLeft + 48 && y >= kCellTop && y < kCellTop + 48 ? inCell : elsewhere);
    EXPECT_GT(inCell, 48 * 16);
    EXPECT_EQ(elsewhere, 0);
    // Two clicks placed two crates; the third, on the first crate, selected it: its box is drawn
    // and the second's is not.
    EXPECT_EQ(Count(run.out, "game: editor placed unit 4 at"), 2u) << run.out;
    auto selected = LoadImage(options.workingDir / "selected.tga");
    ASSERT_TRUE(selected) << run.out;
    auto boxPixels = [&](int x) { return CountNear(*selected, x - 8, kCrateY - 8, x + 72, kCrateY + 72, 0xFF00FF00u, 8); };
    EXPECT_GT(boxPixels(kFirstCrateX), 60);
    EXPECT_EQ(boxPixels(kSecondCrateX), 0);

    const std::string edited = ReadAll(app / "data" / "edited");
    ASSERT_FALSE(edited.empty());
    EXPECT_NE(edited.find("Hello()"), std::string::npos);
    EXPECT_NE(edited.find("print(777123)\r\n"), std::string::npos);
    EXPECT_NE(edited, start);
    // The level it came from is untouched.
    EXPECT_EQ(ReadAll(app / "data" / "start"), start);

    // The game plays the saved level: its start script runs.
    fs::copy_file(app / "data" / "edited", app / "data" / "start", fs::copy_options::overwrite_existing);
    TempDir playDir;
    RunOptions play = GameOptions(playDir, {"-renderer", "Quenby.dll", "-startuppath", app.string(), "-start",
                                            "GSGame", "-script", "30:save=play.tga,40:close"});
    RunResult played = RunDemo(play);
    ASSERT_FALSE(played.timedOut) << played.out << played.err;
    EXPECT_EQ(played.status, 0) << played.out << played.err;
    EXPECT_NE(played.out.find("game: screen GSGame"), std::string::npos) << played.out;
    EXPECT_NE(played.out.find("777123"), std::string::npos) << played.out;
    EXPECT_TRUE(fs::exists(play.workingDir / "play.tga"));
}

// Names with accents typed through the input back end (text events of UTF-8): the level name
// "höhle" and the four exits "café" are saved with F2 under their UTF-8 names; F4 loads the level
// again (the exit cleared in the field comes back), and a second F2 writes the same.
TEST(EditorHeadless, TypedNamesWithAccentsSaveAndLoad)
{
    TempDir dir;
    const fs::path app = MakeAppFolder(dir);
    const std::string hoehle = "h\xC3\xB6hle", cafe = "caf\xC3\xA9";
    std::string script = "10:E,15:mouse=635;210,16:mouse=635;210;1,17:mouse=635;210;0,"
                         "19:Backspace,21:Backspace,23:Backspace,25:Backspace,27:Backspace,29:text=" + hoehle + ",";
    int frame = 31;
    for (const int y : {130, 150, 170, 190}) {
        const std::string at = std::to_string(y);
        script += std::to_string(frame) + ":mouse=635;" + at + "," + std::to_string(frame + 1) + ":mouse=635;" + at +
                  ";1," + std::to_string(frame + 2) + ":mouse=635;" + at + ";0," + std::to_string(frame + 4) +
                  ":text=" + cafe + ",";
        frame += 6;
    }
    // Saved; the west exit cleared in its field; F4 brings it back; saved again.
    script += "60:F2,65:mouse=635;130,66:mouse=635;130;1,67:mouse=635;130;0,69:Backspace,71:Backspace,73:Backspace,"
              "75:Backspace,80:F4,85:F2,90:Escape,96:close";
    RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-startuppath", app.string(), "-script", script});
    const RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.out, "game: editor saved " + hoehle), 2u) << run.out << run.err;
    EXPECT_EQ(Count(run.out, "could not save"), 0u) << run.out;
    const std::string saved = ReadAll(app / "data" / hoehle);
    ASSERT_FALSE(saved.empty()) << run.out;
    size_t exits = 0;
    for (size_t at = saved.find(cafe); at != std::string::npos; at = saved.find(cafe, at + 1)) ++exits;
    EXPECT_EQ(exits, 4u);
    EXPECT_FALSE(fs::exists(app / "data" / "h\xF6hle"));
}

bool Light(u32 c) { return std::min({(c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF}) > 0xC0; }

// The columns of a box's inside (its edge of two pixels left out) that hold light text.
std::pair<int, int> InkColumns(const Kelb::Graphic::ImageData& shot, int left, int top, int width, int height)
{
    int first = -1, last = -1;
    for (int x = left + 2; x < left + width - 2; ++x)
        for (int y = top + 2; y < top + height - 2; ++y) {
            if (Light(shot.GetPixel(x, y))) {
                if (first < 0) first = x;
                last = x;
            }
        }
    return {first, last};
}

// Relative luminance of a 0x00RRGGBB pixel, 0 to 1.
double Luminance(u32 c)
{
    auto channel = [](u32 v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel((c >> 16) & 0xFF) + 0.7152 * channel((c >> 8) & 0xFF) + 0.0722 * channel(c & 0xFF);
}

// The contrast of a box's text with the box: the darkest text pixel against the box's most
// common colour, as (L1 + 0.05) / (L2 + 0.05).
double TextContrast(const Kelb::Graphic::ImageData& shot, int left, int top, int width, int height)
{
    std::map<u32, int> counts;
    double text = 2.0;
    for (int x = left + 2; x < left + width - 2; ++x)
        for (int y = top + 2; y < top + height - 2; ++y) {
            const u32 c = shot.GetPixel(x, y) & 0xFFFFFF;
            ++counts[c];
            if (Light(c)) text = std::min(text, Luminance(c));
        }
    const u32 back = std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first;
    const double l1 = std::max(text, Luminance(back)), l2 = std::min(text, Luminance(back));
    return (l1 + 0.05) / (l2 + 0.05);
}

// The editor's panel drawn by the headless renderer with the game's own font: every label
// and every field shows its whole text inside its box, light on dark, for the start level and
// for a level of each backdrop (loaded with F4 by name).
TEST(EditorHeadless, ThePanelShowsEveryLabelAndFieldWhole)
{
    TempDir dir;
    const fs::path app = MakeAppFolder(dir);
    auto load = [](unsigned f, const char* name) {
        std::string steps = std::to_string(f) + ":mouse=635;210," + std::to_string(f + 1) + ":mouse=635;210;1," +
                            std::to_string(f + 2) + ":mouse=635;210;0,";
        for (unsigned k = 0; k < 5; ++k) steps += std::to_string(f + 3 + k) + ":Backspace,"; // the five letters there
        return steps + std::to_string(f + 9) + ":text=" + name + "," + std::to_string(f + 11) + ":F4," + std::to_string(f + 13) +
               ":save=" + name + ".tga,";
    };
    const std::string script = "10:E,14:save=start.tga," + load(20, "caves") + load(40, "lair") + "60:Escape,66:close";
    RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-startuppath", app.string(), "-script", script});
    RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto font = LoadImage(BinDir() / "gfx" / "font-GUI.tga");
    ASSERT_TRUE(font);

    struct Box {
        const char* text;
        int x, y, w;
    };
    const Box labels[] = {{"W:", 540, 0, 40},    {"H:", 540, 20, 40},   {"Apply", 540, 40, 60}, {"Back:", 540, 60, 40},
                          {"TW:", 540, 120, 40}, {"TE:", 540, 140, 40}, {"TN:", 540, 160, 40},  {"TS:", 540, 180, 40},
                          {"Name", 540, 200, 40}, {"ScriptID:", 540, 220, 40}};
    const std::pair<const char*, std::vector<Box>> shots[] = {
        {"start.tga", {{"40", 580, 0, 60}, {"16", 580, 20, 60}, {"Back.Hills", 580, 60, 60}, {"start", 580, 200, 60}}},
        {"caves.tga", {{"Back.Cave", 580, 60, 60}, {"lair", 580, 140, 60}, {"caves", 580, 200, 60}}},
        {"lair.tga", {{"Back.Night", 580, 60, 60}, {"caves", 580, 120, 60}, {"lair", 580, 200, 60}}}};
    for (const auto& [file, fields] : shots) {
        SCOPED_TRACE(file);
        auto shot = LoadImage(options.workingDir / file);
        ASSERT_TRUE(shot) << run.out;
        std::vector<Box> boxes(std::begin(labels), std::end(labels));
        boxes.insert(boxes.end(), fields.begin(), fields.end());
        for (const Box& box : boxes) {
            const auto [first, last] = InkColumns(*shot, box.x, box.y, box.w, 20);
            ASSERT_GE(first, 0) << box.text << " is not shown";
            // Drawn whole: as wide as the text measures, and inside the box.
            EXPECT_EQ(last - first + 1, TextWidth(*font, box.text)) << box.text;
            EXPECT_LE(TextWidth(*font, box.text), box.w - 4) << box.text;
            // Light text on a dark face or field: at least 7 to 1.
            EXPECT_GE(TextContrast(*shot, box.x, box.y, box.w, 20), 7.0) << box.text;
        }
    }
}

// The mouse step of the scripted input: a point and optional buttons, nothing else.
TEST(EditorHeadless, MouseStepsAreReadStrictly)
{
    for (const char* good : {"1:mouse=0;0", "1:mouse=639;479;1", "1:mouse=5;6;3", "1:mouse=32767;1;0"}) {
        DemoScript script;
        std::string error;
        EXPECT_TRUE(script.Parse(good, error)) << good << ": " << error;
    }
    for (const char* bad : {"1:mouse=5", "1:mouse=5;6;4", "1:mouse=-1;6", "1:mouse=a;b", "1:mouse=1;2;3;4",
                            "1:mouse=", "1:mouse=1;", "1:mouse=32768;1", "1:mouse=1;2x"}) {
        DemoScript script;
        std::string error;
        EXPECT_FALSE(script.Parse(bad, error)) << bad;
        EXPECT_NE(error.find("mouse="), std::string::npos) << bad << ": " << error;
        EXPECT_TRUE(script.Empty());
    }
}

// A "start" that is damaged or missing as the editor opens is told on its status line
// (white, under the mode and position lines), as F4 of the same name tells it.
TEST(EditorHeadless, AStartThatDoesNotLoadIsToldOnTheStatusLine)
{
    const std::string told = "Editor: Could not load start; the level is empty";
    for (const char* how : {"whole", "damaged", "missing"}) {
        SCOPED_TRACE(how);
        TempDir dir;
        const fs::path app = MakeAppFolder(dir);
        if (std::string(how) == "damaged") {
            std::ofstream(app / "data" / "start", std::ios::binary | std::ios::trunc) << "not a level";
        } else if (std::string(how) == "missing") {
            fs::remove(app / "data" / "start");
        }
        RunOptions options = GameOptions(
            dir, {"-echolog", "-renderer", "Quenby.dll", "-startuppath", app.string(), "-script", "10:E,14:save=open.tga,16:close"});
        RunResult run = RunDemo(options);
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        const bool whole = std::string(how) == "whole";
        EXPECT_EQ(Count(run.err, told), whole ? 0u : 1u) << run.err;
        auto shot = LoadImage(options.workingDir / "open.tga");
        ASSERT_TRUE(shot);
        EXPECT_EQ(CountNear(*shot, 5, 35, 300, 50, 0xFFFFFFFFu, 8) > 40, !whole);
    }
}

namespace {

// Steps of a script, one frame after the other.
class Steps {
public:
    explicit Steps(unsigned first) : f(first) {}
    // A step, and the frames until the next one.
    Steps& Do(const std::string& action, unsigned gap = 2)
    {
        text += std::to_string(f) + ":" + action + ",";
        f += gap;
        return *this;
    }
    // A click on a panel field at (x, y), then n Backspaces that empty it.
    Steps& ClickField(int x, int y, int letters)
    {
        const std::string at = "mouse=" + std::to_string(x) + ";" + std::to_string(y);
        Do(at, 1).Do(at + ";1", 1).Do(at + ";0");
        for (int k = 0; k < letters; ++k) Do("Backspace");
        return *this;
    }
    unsigned f;
    std::string text = "10:E,";
};

// The most common colour's share of a rectangle's pixels.
double CommonShare(const Kelb::Graphic::ImageData& shot, int x0, int y0, int x1, int y1)
{
    std::map<u32, int> counts;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ++counts[shot.GetPixel(x, y) & 0xFFFFFF];
    int most = 0;
    for (const auto& [c, n] : counts) most = std::max(most, n);
    return double(most) / double((x1 - x0) * (y1 - y0));
}

int Differing(const Kelb::Graphic::ImageData& a, const Kelb::Graphic::ImageData& b, int x0, int y0, int x1, int y1)
{
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += (a.GetPixel(x, y) & 0xFFFFFF) != (b.GetPixel(x, y) & 0xFFFFFF);
    return n;
}

} // namespace

// Typing in a panel field, then Return or Escape: the editor's keys work again at once, without
// a click in the view (which would paint or place): M goes on to Script Mode, the arrows move
// the view, F2 saves; Escape pressed again then leaves the editor.
TEST(EditorHeadless, ReturnOrEscapeLeavesAFieldAndTheEditorsKeysWorkAgain)
{
    for (const char* leave : {"Return", "Escape"}) {
        SCOPED_TRACE(leave);
        TempDir dir;
        const fs::path app = MakeAppFolder(dir);
        Steps steps(14);
        steps.ClickField(635, 210, 5).Do("text=moved").Do(leave);
        for (int k = 0; k < 4; ++k) steps.Do("M");
        steps.Do("save=script.tga").Do("F2").Do("down=Right", 10).Do("up=Right").Do("save=moved.tga").Do("Escape", 6).Do("close");
        const std::string script = steps.text;
        RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-startuppath", app.string(), "-script", script});
        const RunResult run = RunDemo(options);
        ASSERT_FALSE(run.timedOut) << run.out << run.err;
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(ScreensReached(run.out), (std::vector<std::string>{"GSMenu", "GSEdit", "GSMenu"})) << run.out;
        EXPECT_EQ(Count(run.out, "game: editor saved moved"), 1u) << run.out;
        EXPECT_EQ(Count(run.out, "editor placed"), 0u) << run.out;
        auto scriptShot = LoadImage(options.workingDir / "script.tga");
        auto movedShot = LoadImage(options.workingDir / "moved.tga");
        ASSERT_TRUE(scriptShot && movedShot) << run.out;
        // Script Mode: the script field covers the lower half in its own colour.
        EXPECT_GT(CommonShare(*scriptShot, 20, 260, 620, 470), 0.9);
        // The view moved right: the level above the script field is drawn elsewhere.
        EXPECT_GT(Differing(*scriptShot, *movedShot, 0, 40, 520, 230), 1000);
        // Saved as it was loaded: no tile painted, no unit placed.
        std::string saved = ReadAll(app / "data" / "moved"), start = ReadAll(app / "data" / "start");
        ASSERT_FALSE(saved.empty());
        EXPECT_EQ(saved.size(), start.size() + std::string("moved").size() - std::string("start").size());
    }
}

// F4 loads a level into the script field too: it shows the new level's script of its id at
// once, as typing the id again shows it.
TEST(EditorHeadless, AfterF4TheScriptFieldShowsTheLoadedLevelsScript)
{
    TempDir dir;
    const fs::path app = MakeAppFolder(dir);
    Steps steps(12);
    for (int k = 0; k < 4; ++k) steps.Do("M");
    steps.ClickField(635, 230, 0).Do("text=0").Do("Return").Do("save=before.tga");
    steps.ClickField(635, 210, 5).Do("text=caves").Do("Return").Do("F4", 4).Do("save=loaded.tga");
    steps.ClickField(635, 230, 1).Do("text=0").Do("Return").Do("save=retyped.tga").Do("Escape", 6).Do("close");
    const std::string script = steps.text;
    RunOptions options = GameOptions(dir, {"-renderer", "Quenby.dll", "-startuppath", app.string(), "-script", script});
    const RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto before = LoadImage(options.workingDir / "before.tga");
    auto loaded = LoadImage(options.workingDir / "loaded.tga");
    auto retyped = LoadImage(options.workingDir / "retyped.tga");
    ASSERT_TRUE(before && loaded && retyped) << run.out;
    // The script field (below the panel's last field).
    EXPECT_GT(Differing(*before, *retyped, 4, 244, 636, 476), 200) << "the two levels' scripts 0 look alike";
    EXPECT_EQ(Differing(*loaded, *retyped, 4, 244, 636, 476), 0);
}

// F4 on a name without a file says the level is empty; F2 then writes nothing over that name
// (and says why) until W, H and Apply make it a new level, which F2 then saves.
TEST(EditorHeadless, AnEmptyLevelThatWasNotLoadedIsNotSavedUntilItIsGivenASize)
{
    TempDir dir;
    const fs::path app = MakeAppFolder(dir);
    Steps steps(14);
    steps.ClickField(635, 210, 5).Do("text=nowhere").Do("Return").Do("F4", 4).Do("F2", 6);
    const unsigned refused = steps.f;
    steps.ClickField(635, 10, 2).Do("text=12").ClickField(635, 30, 2).Do("text=7").Do("Return");
    steps.Do("mouse=570;50", 1).Do("mouse=570;50;1", 1).Do("mouse=570;50;0").Do("F2", 6).Do("Escape", 6).Do("close");
    const std::string script = steps.text;
    RunOptions options =
        GameOptions(dir, {"-echolog", "-renderer", "Quenby.dll", "-startuppath", app.string(), "-script", script});
    const RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(Count(run.err, "Editor: Could not load nowhere; the level is empty"), 1u) << run.err;
    EXPECT_EQ(Count(run.err, "Editor: Not saved: no level was loaded"), 1u) << run.err;
    // The first F2 wrote nothing; the one after Apply the new level of 12 by 7.
    EXPECT_EQ(Count(run.out, "game: editor saved nowhere"), 1u) << run.out;
    const std::string saved = ReadAll(app / "data" / "nowhere");
    EXPECT_GT(saved.size(), 12u * 7u * 3u) << "refused at frame " << refused;
}

// The editor opens on the level: the view left of the panel shows the start level, not the
// black outside it.
TEST(EditorHeadless, TheEditorOpensOnTheLevel)
{
    TempDir dir;
    const fs::path app = MakeAppFolder(dir);
    RunOptions options = GameOptions(
        dir, {"-renderer", "Quenby.dll", "-startuppath", app.string(), "-script", "10:E,14:save=open.tga,16:Escape,20:close"});
    const RunResult run = RunDemo(options);
    ASSERT_FALSE(run.timedOut) << run.out << run.err;
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    auto shot = LoadImage(options.workingDir / "open.tga");
    ASSERT_TRUE(shot);
    int black = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 540; ++x) black += (shot->GetPixel(x, y) & 0xFFFFFF) == 0;
    EXPECT_LT(black, 540 * 480 / 20);
}
