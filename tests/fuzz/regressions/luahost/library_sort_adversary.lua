local n = 20000 local gas, value, frozen, candidate = n + 1, {}, 0, nil
for i = 1, n do value[i] = gas end
local t = {} for i = 1, n do t[i] = i end
table.sort(t, function(x, y)
  if value[x] == gas and value[y] == gas then
    if x == candidate then value[x] = frozen else value[y] = frozen end
    frozen = frozen + 1
  end
  if value[x] == gas then candidate = x elseif value[y] == gas then candidate = y end
  return value[x] < value[y]
end)