#include "tests/app/GamePlay.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace demotest {

RunOptions GameOptions(const TempDir& dir, std::vector<std::string> arguments)
{
    RunOptions options = HeadlessOptions(dir, {"-fps", "0", "-frametime", "0.02"});
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.program = BinDir() / "ziz";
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
           "90:save=play.tga,"
           "95:Escape,97:Down,99:Return,"                  // Quit Game: the title menu
           "110:D,"                                        // the credits
           "120:save=credits.tga,130:Escape,"              // back to the title
           "140:Escape";                                   // Exit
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
    if (run.timedOut) return ::testing::AssertionFailure() << "timed out\n" << run.out << run.err;
    if (run.status != 0) return ::testing::AssertionFailure() << "exit " << run.status << "\n" << run.out << run.err;
    // "Quit Game" pops the options (the game resumes for a moment) and changes to the title.
    const std::vector<std::string> expected = {"GSMenu",         "GSIntro",           "GSGame",
                                               "GSOptions in game", "GSGame resumed", "GSOptions in game",
                                               "GSGame resumed", "GSMenu",            "GSDone",
                                               "GSMenu"};
    if (ScreensReached(run.out) != expected) return ::testing::AssertionFailure() << "screens:\n" << run.out;
    const fs::path folder = UserFolder(options.dataHome);
    std::ifstream in(folder / "settings.dat", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Sound 90, music 80, Left (X), Right, Jump, Fire, Action, RotateLeft, RotateRight, windowed.
    const int values[10] = {90, 80, 45, 205, 200, 29, 208, 16, 17, 0};
    std::string want;
    for (int v : values)
        for (int b = 0; b < 4; ++b) want.push_back(char((unsigned(v) >> (8 * b)) & 0xFF));
    if (bytes != want) return ::testing::AssertionFailure() << "settings.dat of " << bytes.size() << " bytes differs";
    if (fs::exists(folder / "savegame.dat"))
        return ::testing::AssertionFailure() << "a savegame without a save";
    if (fs::exists(folder / "settings.dat.tmp")) return ::testing::AssertionFailure() << "settings.dat.tmp left";
    return ::testing::AssertionSuccess();
}

} // namespace demotest
