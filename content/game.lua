-- The game's own Lua functions, run once when a game session starts. The game binds its
-- functions (ShowMessage, SetTile, Warp, ...) only after this file has run, so nothing here
-- calls them at load time; the functions below call them when a script runs them.

-- How a message box is closed: the play screen takes the blank key or the bound Fire key
-- (the game names the key in place of "<Fire>").
g_CloseNote = "Go on: Space or Fire (<Fire>)"

-- Shows a message and waits in the calling script until the player has confirmed it.
function Message(text)
  g_MessageConfirmed = false
  ShowMessage(text .. "\n" .. g_CloseNote)
  while not g_MessageConfirmed do
    Wait(0)
  end
end

-- True the first time a game asks for the name, false ever after: the mark is a game
-- variable, so the savegame keeps it and walking back into a level does not repeat it.
function Once(name)
  if GetVar(name) ~= 0 then
    return false
  end
  SetVar(name, 1)
  return true
end

-- Milliseconds of script time (GetTime's unit) that a hint stays up at least: a key pressed
-- sooner (a jump or a throw meant for the game) shows it again. The world stands still while
-- it is up.
g_HintReadTime = 1500

-- A hint of the tutorial, shown once per game.
function Hint(name, text)
  if not Once(name) then
    return
  end
  local shown = GetTime()
  Message(text)
  while GetTime() < shown + g_HintReadTime do
    Message(text)
  end
end

-- Clears the main-layer tiles of column x from row top to row bottom (a gate opens).
function OpenColumn(x, top, bottom)
  for y = top, bottom do
    SetTile(x, y, 0)
  end
end

-- Fills the main-layer tiles of column x from row top to row bottom with a tile (a gate shuts).
function CloseColumn(x, top, bottom, tile)
  for y = top, bottom do
    SetTile(x, y, tile)
  end
end

-- Walks the player dx pixels in a scripted scene and waits until the walk has ended.
function WalkPlayer(dx)
  MovieMode(1)
  g_PlayerRelativeMoveDone = false
  PlayerRelativeMove(dx, 0)
  while not g_PlayerRelativeMoveDone do
    Wait(0)
  end
  MovieMode(0)
end

-- Steers the camera to show the screen whose top-left is pixel (x, y) and waits until it is
-- there; LookBack() returns it to the player.
function LookAt(x, y)
  g_ViewRestricted = false
  RestrictView(x, y)
  while not g_ViewRestricted do
    Wait(0)
  end
end

function LookBack()
  RestrictView()
end
