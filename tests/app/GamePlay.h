// The game program end to end: the play-through script and what it must leave behind.
#pragma once
#include <initializer_list>
#include <string>
#include <vector>

#include "tests/app/DemoProcess.h"

namespace demotest {

// Little-endian 32-bit integers as file bytes.
std::string Ints(std::initializer_list<int> values);

// An application folder of its own for a run (-startuppath): the program's assets linked, its
// levels copied (so that a run may change them).
fs::path MakeAppFolder(const TempDir& dir);

// How often part occurs in text.
size_t Count(const std::string& text, const std::string& part);

// The width of a text in a font of the game (its font square, "gfx/font-NAME.tga") as the game
// measures it: each letter as wide as its inked columns in its 16 x 16 cell (the blank as wide
// as "I"), two pixels between letters.
int TextWidth(const Kelb::Graphic::ImageData& font, const std::string& text);

// A line of text in a picture: a run of rows that hold pixels of its colour, and the columns
// of the first and last of them.
struct TextBand {
    int top = 0, bottom = 0, left = 0, right = 0;
    int Width() const { return right - left + 1; }
};
// The lines of pixels near a colour inside a rectangle (right and bottom exclusive), top down.
std::vector<TextBand> TextBands(const Kelb::Graphic::ImageData& picture, unsigned colour, int tolerance, int x0, int y0,
                                int x1, int y1);

// The lines of white text in the play screen's message box (its translucent dark blue inside,
// centred in the upper half of the picture), top down; none when no box is shown.
std::vector<TextBand> MessageBoxLines(const Kelb::Graphic::ImageData& shot);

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

// A savegame of the first level with the player standing at its first save spot.
std::string SavegameAtTheFirstSaveSpot();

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
