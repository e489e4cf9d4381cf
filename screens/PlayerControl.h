// The player control step of the play screen: the player unit's reaction to the bound
// keys, run once per play frame with the two latches of the screen (a new jump may start;
// an Action press may act). The player's code installs it; without one the player is
// not steered.
#pragma once
#include "foundation/String.h"

class GameSession;
class Unit;

using PlayerControlStep = void (*)(GameSession& session, Unit& player, f32 seconds, u8& jumpLatch, u8& actionLatch);

void SetPlayerControlStep(PlayerControlStep step);
PlayerControlStep GetPlayerControlStep();
