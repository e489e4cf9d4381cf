if not queued then
  queued = true
  for i = 1, 300 do RunDelayedScript(0, 1, 'k' .. i) end
else
  n = (n or 0) + 1
  KillDelayedScript('k' .. (n + 1)) KillDelayedScript('k' .. (300 - n)) RunDelayedScript(0, 1, 'k' .. (1000 + n))
end
