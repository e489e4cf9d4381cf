// The game program end to end: the play-through script and what it must leave behind.
#pragma once
#include <string>
#include <vector>

#include "tests/app/DemoProcess.h"

namespace demotest {

// How often part occurs in text.
size_t Count(const std::string& text, const std::string& part);

// Options for a run of the game program ("ziz") with a fixed frame time.
RunOptions GameOptions(const TempDir& dir, std::vector<std::string> arguments);

// The script of the play-through: title, new game, intro skipped, the level's two messages
// confirmed, Escape to the options, a volume changed, the Left key bound to X (held for some
// frames, then let go), resume, up the hill and down into the ditch (its message confirmed),
// then X held against the spikes until the player dies; game over, Retry, which finds no
// savegame and brings back the title; the credits shortcut, back, exit.
std::string PlaythroughScript();

// The screens of the run in the order the log shows them ("GSMenu", "GSGame resumed", ...).
std::vector<std::string> ScreensReached(const std::string& out);

// Checks the run of the play-through script: screens, exit code, settings.dat, savegame.dat.
::testing::AssertionResult PlaythroughEndedWell(const RunResult& run, const RunOptions& options);

// The bytes of a savegame of the first level ("intro", not turned) with the player in the
// ditch, right of the spikes, nothing collected, no magic yet and the level's music.
std::string SavegameInTheDitch();

// With that savegame in the user folder: Continue Game, the messages confirmed, Left held
// against the spikes until the player dies; game over, Retry brings the saved game back;
// Escape to the options, Quit Game to the title, exit.
std::string RetryFromTheSavegameScript();

// Checks the run of that script: screens, exit code, settings.dat with the defaults, and
// savegame.dat as it was (dying, retrying and quitting save nothing).
::testing::AssertionResult RetryFromTheSavegameEndedWell(const RunResult& run, const RunOptions& options,
                                                         const std::string& savegame);

} // namespace demotest
