-- Workloads of the script benchmark. Each sets the global result to a text; the prelude
-- gives require over the library sources in LIBS, and math where the host has none.
local W = {}

W.prelude = [[
math = math or {huge = 1 / 0, floor = function(x) return x - x % 1 end,
                min = function(a, b) if b < a then return b end return a end}
-- What the libraries look at when they load, where a level has none of it.
package = package or {config = "/\n;\n?\n!\n-\n", loaded = {}, path = "", cpath = ""}
io = io or {stdout = {}, stderr = {}}
os = os or {}
debug = debug or {}
local loaded = {}
function require(name)
  if loaded[name] ~= nil then return loaded[name] end
  local source = LIBS[name]
  if not source then error("module '" .. name .. "' not found", 2) end
  local chunk = assert(load(source, "=" .. name))
  local value = chunk(name)
  if value == nil then value = true end
  loaded[name] = value
  return value
end
local seed = 12345
function Random(n)
  seed = (seed * 1103515245 + 12345) % 2147483648
  return seed % n + 1
end
]]

W.workloads = {
  {"json encode", [[
local json = require "dkjson"
local records = {}
for i = 1, 2500 do
  records[i] = {id = i, name = "item " .. i, tags = {"a" .. Random(100), "b" .. Random(100)},
                price = Random(100000) / 100, stock = Random(50), active = i % 3 == 0}
end
result = json.encode(records, {keyorder = {"id", "name", "price", "stock", "active", "tags"}})
]]},
  {"json decode", [[
local json = require "dkjson"
local parts = {}
for i = 1, 2500 do
  parts[i] = '{"id": ' .. i .. ', "name": "item ' .. i .. '", "values": [' .. Random(1000) .. ', ' ..
             Random(1000) .. ', ' .. Random(1000) .. '], "note": "a \\"quoted\\" text\\n", "ok": true}'
end
local text = "[\n  " .. table.concat(parts, ",\n  ") .. "\n]"
local data = assert(json.decode(text))
local sum = 0
for _, r in ipairs(data) do sum = sum + r.values[1] + r.values[2] + r.values[3] end
result = #text .. " " .. #data .. " " .. sum .. " " .. json.encode(data[#data], {keyorder = {"id", "name", "values", "note", "ok"}})
]]},
  {"inspect deep tables", [[
local inspect = require "inspect"
local function tree(depth)
  if depth == 0 then return "leaf " .. Random(1000) end
  local node = {depth = depth, name = "node" .. Random(1000)}
  for i = 1, 3 do node[i] = tree(depth - 1) end
  return node
end
result = inspect(tree(7))
]]},
  {"split and join texts", [[
local stringx = require "pl.stringx"
local words = {}
for i = 1, 40000 do words[i] = ("w" .. Random(5000)):rep(1 + i % 3) end
local text = table.concat(words, " ")
local parts = stringx.split(text)
local lines = {}
for i = 1, #parts, 10 do lines[#lines + 1] = table.concat(parts, ",", i, math.min(i + 9, #parts)) end
local joined = stringx.join("\n", lines)
result = #text .. " " .. #parts .. " " .. #joined .. " " .. joined:sub(1, 200) .. stringx.strip("  done  ")
]]},
  {"build and sort lists", [[
local List = require "pl.List"
local numbers = List()
for i = 1, 20000 do numbers:append(Random(1000000)) end
numbers:sort()
local names = {}
for i = 1, 12000 do names[#names + 1] = "name" .. Random(100000) end
table.sort(names, function(a, b) return a > b end)
local popped = 0
while #names > 6000 do table.remove(names) popped = popped + 1 end
result = numbers:slice(1, 20):concat(",") .. " " .. numbers[#numbers] .. " " .. popped .. " " .. table.concat(names, ",", 1, 20)
]]},
}

return W
