local big = string.rep('x', 8 * 2^20)
for i = 1, 24 do
  ShowMessage(big) SetVar(big, 1) IncVar(big) GetVar(big) RunDelayedScript(0, 1, big)
  KillDelayedScript(big) PlaySound(big) PlayMusic(big) Warp(big, 64, 64)
end
