local fill = {
  function(i) Trigger(i, 0, 1, 1, -1, -1) end,
  function(i) RunDelayedScript(60, 1, 'd' .. i) end,
  function(i) PlaySound('s' .. i) end,
  function(i) SetVar('v' .. i, i) end,
  function(i) SpawnUnit(i % 400, 40, 48) end,
  function(i) AddBat(0, 60, i % 400, 40, 30, 1, 2, 3, 4) end,
  function(i) ShowMessage('m' .. i) end,
}
if not started then
  started = true
  for f = 1, #fill do RunDelayedScript(f * 0.05, 1, 'frame') end
else
  kind = (kind or 0) + 1
  for i = 1, 1500 do fill[kind](i) end
end
