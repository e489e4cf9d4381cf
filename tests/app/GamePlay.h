// The game program end to end: the play-through script and what it must leave behind.
#pragma once
#include <string>
#include <vector>

#include "tests/app/DemoProcess.h"

namespace demotest {

// Options for a run of the game program ("ziz") with a fixed frame time.
RunOptions GameOptions(const TempDir& dir, std::vector<std::string> arguments);

// The script of the play-through: title, new game, intro skipped, play, Escape to the
// options, a volume changed, the Left key bound to X (held for some frames, then let go),
// resume, back to the options and out to the title, the credits shortcut, back, exit.
std::string PlaythroughScript();

// The screens of the run in the order the log shows them ("GSMenu", "GSGame resumed", ...).
std::vector<std::string> ScreensReached(const std::string& out);

// Checks the run of the play-through script: screens, exit code, settings.dat, savegame.dat.
::testing::AssertionResult PlaythroughEndedWell(const RunResult& run, const RunOptions& options);

} // namespace demotest
