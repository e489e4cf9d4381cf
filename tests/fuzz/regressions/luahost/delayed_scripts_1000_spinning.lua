if not queued then queued = true for i = 1, 1000 do RunDelayedScript(0, 1, 'spin') end else while true do end end
