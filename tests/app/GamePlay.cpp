#include "tests/app/GamePlay.h"
#include "tests/CutWrite.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>

namespace demotest {

namespace {

void PutU32(std::string& out, unsigned value)
{
    for (int b = 0; b < 4; ++b) out.push_back(char((value >> (8 * b)) & 0xFF));
}

void PutText(std::string& out, const std::string& text)
{
    PutU32(out, unsigned(text.size()));
    out += text;
}

std::string FileBytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

::testing::AssertionResult RanToTheEnd(const RunResult& run)
{
    if (run.timedOut) return ::testing::AssertionFailure() << "timed out\n" << run.out << run.err;
    if (run.status != 0) return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.out << run.err;
    return ::testing::AssertionSuccess();
}

// settings.dat: sound, music, Left, Right, Jump, Fire, Action, RotateLeft, RotateRight, windowed.
::testing::AssertionResult SettingsAre(const fs::path& folder, std::initializer_list<int> values)
{
    const std::string bytes = FileBytes(folder / "settings.dat");
    if (bytes != Ints(values))
        return ::testing::AssertionFailure() << "settings.dat of " << bytes.size() << " bytes differs";
    if (ZizTest::TemporaryLeft(folder.string())) return ::testing::AssertionFailure() << "a temporary file is left";
    return ::testing::AssertionSuccess();
}

} // namespace

std::string Ints(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values) PutU32(out, unsigned(v));
    return out;
}

fs::path MakeAppFolder(const TempDir& dir)
{
    const fs::path app = dir.Path() / "app";
    fs::create_directories(app);
    for (const auto& entry : fs::directory_iterator(BinDir())) {
        const fs::path target = app / entry.path().filename();
        if (entry.path().filename() == "data") {
            fs::copy(entry.path(), target, fs::copy_options::recursive);
        } else {
            fs::create_symlink(entry.path(), target);
        }
    }
    return app;
}

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

int TextWidth(const Kelb::Graphic::ImageData& font, const std::string& text)
{
    auto letter = [&](unsigned char code) {
        const int cw = font.Width() / 16, ch = font.Height() / 16, ox = (code % 16) * cw, oy = (code / 16) * ch;
        int left = cw, right = -1;
        for (int x = 0; x < cw; ++x)
            for (int y = 0; y < ch; ++y)
                if (font.GetPixel(ox + x, oy + y) != 0xFF000000u) left = std::min(left, x), right = std::max(right, x);
        return right < left ? (cw - 1) / 2 + 1 : right - left + 1;
    };
    int width = 0;
    for (char c : text) width += letter(c == ' ' ? 'I' : static_cast<unsigned char>(c)) + 2;
    return width ? width - 2 : 0;
}

std::vector<TextBand> TextBands(const Kelb::Graphic::ImageData& picture, unsigned colour, int tolerance, int x0, int y0,
                                int x1, int y1)
{
    std::vector<TextBand> bands;
    bool open = false;
    for (int y = std::max(0, y0); y < std::min(y1, picture.Height()); ++y) {
        int left = -1, right = -1;
        for (int x = std::max(0, x0); x < std::min(x1, picture.Width()); ++x) {
            if (ColourDistance(picture.GetPixel(x, y), colour) <= tolerance) {
                if (left < 0) left = x;
                right = x;
            }
        }
        if (left < 0) {
            open = false;
            continue;
        }
        if (!open) bands.push_back({y, y, left, right});
        TextBand& band = bands.back();
        band.bottom = y;
        band.left = std::min(band.left, left);
        band.right = std::max(band.right, right);
        open = true;
    }
    return bands;
}

std::vector<TextBand> MessageBoxLines(const Kelb::Graphic::ImageData& shot)
{
    constexpr unsigned kBoxColour = 0xFF253355u;
    // Its top follows its left edge, which a box of the widest text puts at x 96: it is never
    // above y 40, where the HUD's dark health box stands.
    int left = shot.Width(), top = shot.Height(), right = -1, bottom = -1;
    for (int y = 40; y < std::min(240, shot.Height()); ++y)
        for (int x = 0; x < shot.Width(); ++x)
            if (ColourDistance(shot.GetPixel(x, y), kBoxColour) <= 4)
                left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
    // A box is wide; a few pixels of that blue elsewhere are none.
    if (right - left <= 100) return {};
    // It is translucent and centred: where the scene behind is dark, its side is found from
    // the other one.
    left = std::min(left, shot.Width() - 1 - right);
    return TextBands(shot, 0xFFFFFFFFu, 0, left, top, right + 1, bottom + 1);
}

RunOptions GameOptions(const TempDir& dir, std::vector<std::string> arguments)
{
    RunOptions options = HeadlessOptions(dir, {"-fps", "0", "-frametime", "0.02"});
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.program = BinDir() / "ziz";
    // Hundreds of frames take minutes in the sanitizer build on a busy machine: the limit only
    // ends a run that would never end (ctest's own limit is 20 minutes).
    options.timeout = std::chrono::minutes(15);
    options.environment["ZIZ_NO_DIALOGS"] = std::string("1");
    return options;
}

std::string PlaythroughScript()
{
    return "10:Return,"                                    // Start New Game
           "20:Return,"                                    // the intro skipped
           "40:Escape,"                                    // the options over the game
           "45:Down,47:Down,49:Down,51:Left,"              // Sound Volume 100% -> 90%
           "53:Down,55:Down,57:Return,"                    // Left Key: Press Key
           "61:down=X,66:up=X,"                            // X held, then let go: bound to Left
           "69:Up,71:Up,73:Up,75:Up,77:Up,79:Return,"      // Resume Game
           "85:Space,95:Space,165:Space,"                  // the story, and the first hint once read
           "170:save=play.tga,"
           "172:down=Right,"                               // east to the hill
           "228:down=Up,244:up=Up,250:down=Up,266:up=Up,"  // up the hill's steps
           "272:down=Up,288:up=Up,"
           "280:Space,290:Space,300:Space,360:Space,"      // "Mind the spikes in the ditch", read
           "412:up=Right,412:down=X,"                      // in the ditch: Left into the spikes
           "690:save=dying.tga,"                           // ten hits, then a second of dying
           "710:up=X,720:save=over.tga,"                   // game over
           "730:Return,"                                   // Retry: no savegame, the title
           "750:D,"                                        // the credits
           "760:save=credits.tga,770:Escape,"              // back to the title
           "780:Escape";                                   // Exit
}

std::vector<std::string> ScreensReached(const std::string& out)
{
    std::vector<std::string> screens;
    std::istringstream lines(out);
    std::string line;
    const std::string prefix = "game: screen ";
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) == 0) screens.push_back(line.substr(prefix.size()));
    }
    return screens;
}

::testing::AssertionResult PlaythroughEndedWell(const RunResult& run, const RunOptions& options)
{
    if (auto ran = RanToTheEnd(run); !ran) return ran;
    // Retry pops the game over (the game resumes for a moment) and changes to a new play
    // screen, which finds no savegame and changes to the title.
    const std::vector<std::string> expected = {"GSMenu",         "GSIntro",        "GSGame", "GSOptions in game",
                                               "GSGame resumed", "GSGameOver",     "GSGame resumed",
                                               "GSGame",         "GSMenu",         "GSDone", "GSMenu"};
    if (ScreensReached(run.out) != expected) return ::testing::AssertionFailure() << "screens:\n" << run.out;
    if (Count(run.err, "Cannot continue the game: there is no savegame") != 1)
        return ::testing::AssertionFailure() << "the retry did not look for the savegame once:\n" << run.err;
    const fs::path folder = UserFolder(options.dataHome);
    if (auto settings = SettingsAre(folder, {90, 80, 45, 205, 200, 29, 208, 16, 17, 0}); !settings) return settings;
    if (fs::exists(folder / "savegame.dat"))
        return ::testing::AssertionFailure() << "a savegame without a save";
    return ::testing::AssertionSuccess();
}

std::string SavegameAtTheFirstSaveSpot()
{
    // Version (today's levels), the level's name, rotation, x and y; no variables, nothing
    // removed, no magic, star power 1, no diving, no music.
    return Ints({2, 5}) + "intro" + Ints({0, 242, 160, 0, 0, -1, -1, 1, 0, 0});
}

std::string SavegameInTheDitch()
{
    std::string out;
    PutU32(out, 2);                    // version: today's levels
    PutText(out, "intro");             // level
    out += Ints({0, 532, 190});        // rotation, player x, y (it drops onto the bridge)
    PutU32(out, 0);                    // no game variables
    PutU32(out, 0);                    // nothing collected
    out += Ints({-1, -1, 1, 0});       // MP, maxMP, star power, no diving
    PutText(out, "Wendrel - Wayfarer.ogg");
    return out;
}

std::string RetryFromTheSavegameScript()
{
    return "10:Return,"                   // the title opens on Continue Game
           "20:Space,30:Space,110:Space," // the story, and the first hint once read
           "115:down=Left,"               // into the spikes
           "410:save=over.tga,"           // game over
           "430:up=Left,440:Return,"      // Retry: the saved game again
           "450:save=back.tga,"
           "460:Escape,462:Down,464:Return,"  // Quit Game: the title
           "480:Escape";                  // Exit
}

::testing::AssertionResult RetryFromTheSavegameEndedWell(const RunResult& run, const RunOptions& options,
                                                         const std::string& savegame)
{
    if (auto ran = RanToTheEnd(run); !ran) return ran;
    const std::vector<std::string> expected = {"GSMenu", "GSGame",            "GSGameOver",     "GSGame resumed",
                                               "GSGame", "GSOptions in game", "GSGame resumed", "GSMenu"};
    if (ScreensReached(run.out) != expected) return ::testing::AssertionFailure() << "screens:\n" << run.out;
    if (Count(run.err, "Cannot continue the game") != 0)
        return ::testing::AssertionFailure() << "the savegame did not load:\n" << run.err;
    const fs::path folder = UserFolder(options.dataHome);
    // No setting changed: the missing settings.dat was the defaults, and none is written.
    if (fs::exists(folder / "settings.dat"))
        return ::testing::AssertionFailure() << "settings.dat written, though no setting changed";
    if (FileBytes(folder / "savegame.dat") != savegame)
        return ::testing::AssertionFailure() << "savegame.dat changed";
    return ::testing::AssertionSuccess();
}

} // namespace demotest
