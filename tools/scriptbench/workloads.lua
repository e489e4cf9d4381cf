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
  {"trim lines", [[
local lines = {}
for i = 1, 6000 do
  lines[i] = string.rep(" ", Random(8)) .. "word" .. Random(1000) .. string.rep(" text", Random(25)) .. string.rep("\t ", Random(4))
end
local total, sample = 0, {}
for i = 1, #lines do
  local trimmed = lines[i]:match("^%s*(.-)%s*$")
  total = total + #trimmed
  if i % 600 == 0 then sample[#sample + 1] = trimmed end
end
result = total .. " " .. table.concat(sample, "|")
]]},
  {"key=value pairs", [[
local queries = {}
for i = 1, 2000 do
  local parts = {}
  for k = 1, 20 do parts[k] = "key" .. Random(50) .. "=value" .. Random(10000) end
  queries[i] = table.concat(parts, "&")
end
local count, sum, last = 0, 0, ""
for _, q in ipairs(queries) do
  local t = {}
  for k, v in q:gmatch("(%w+)=(%w+)") do t[k] = v count = count + 1 sum = sum + #v last = k .. "=" .. v end
end
result = count .. " " .. sum .. " " .. last
]]},
  {"line splitting", [[
local parts = {}
for i = 1, 30000 do parts[i] = "line " .. i .. " of the text: " .. Random(1000000) .. (i % 4 == 0 and "\r\n" or "\n") end
local text = table.concat(parts)
local n, bytes, longest = 0, 0, ""
for line in text:gmatch("([^\r\n]+)\r?\n") do
  n = n + 1 bytes = bytes + #line
  if #line > #longest then longest = line end
end
result = #text .. " " .. n .. " " .. bytes .. " " .. longest
]]},
  {"tag scanning", [[
local parts = {'<?xml version="1.0"?>\n<catalog>'}
for i = 1, 3000 do
  parts[#parts + 1] = '<book id="bk' .. i .. '" lang="en"><title>Book ' .. Random(100000) .. '</title><price>' ..
                      Random(1000) / 10 .. '</price><br/><!-- note ' .. i .. ' --></book>\n'
end
parts[#parts + 1] = "</catalog>"
local xml = table.concat(parts)
local opened, closed, empty, names = 0, 0, 0, {}
for slash, name, attributes, final in xml:gmatch("<([%/!]?)([%w:%-_]+)(.-)(%/?)>") do
  if slash == "/" then closed = closed + 1 elseif final == "/" then empty = empty + 1 else opened = opened + 1 end
  names[name] = (names[name] or 0) + 1
end
result = #xml .. " " .. opened .. " " .. closed .. " " .. empty .. " " .. names.book .. " " .. names.price
]]},
  {"lexer number test", [[
local parts = {}
for i = 1, 4000 do
  parts[i] = "local v" .. i .. " = " .. Random(100000) / 8 .. " * x + " .. Random(100) .. "e" .. Random(9) .. " -- c\n"
end
local source = table.concat(parts)
local pos, numbers, names, sum = 1, 0, 0, 0
while pos <= #source do
  local a, b = source:find("^%-?%d+%.?%d*[eE]?[%+%-]?%d*", pos)
  if a then
    numbers = numbers + 1 sum = sum + tonumber(source:sub(a, b)) pos = b + 1
  else
    a, b = source:find("^[%a_][%w_]*", pos)
    if a then names = names + 1 pos = b + 1
    else
      a, b = source:find("^%-%-[^\n]*", pos)
      if a then pos = b + 1 else pos = (source:find("[^ \t\n]", pos + 1) or #source + 1) end
    end
  end
end
result = #source .. " " .. numbers .. " " .. names .. " " .. string.format("%.3f", sum)
]]},
  {"template placeholders", [[
local parts = {}
local keys = {"title", "name", "date", "place", "price"}
for i = 1, 4000 do
  parts[i] = "<p>Dear {{name}}, the {{title}} of " .. i .. " at {{place}} costs {{price}} on {{date}}.</p>\n"
end
local template = table.concat(parts)
local values = {title = string.rep("T", 30), name = "Reader", date = "2026-12-17", place = "the hall", price = "12.50"}
local page, n = template:gsub("{{(%w+)}}", values)
local single, m = template:gsub("{{title}}", string.rep("x", 300))
local upper, k = template:gsub("{{(%w+)}}", function(key) return key:upper() end)
result = #template .. " " .. #page .. " " .. n .. " " .. #single .. " " .. m .. " " .. k .. " " .. upper:sub(1, 90)
]]},
  {"per-byte loops", [[
local parts = {}
for i = 1, 20000 do parts[i] = string.char(65 + Random(26) - 1, 97 + Random(26) - 1) .. Random(1000) end
local text = table.concat(parts, " ")
local sum, upper, digits = 0, 0, 0
for i = 1, #text do
  local b = string.byte(text, i)
  sum = (sum * 31 + b) % 1000000007
  if b >= 65 and b <= 90 then upper = upper + 1 elseif b >= 48 and b <= 57 then digits = digits + 1 end
end
local chunks = 0
for i = 1, #text, 16 do local a, b, c, d = text:byte(i, i + 3) chunks = chunks + (a or 0) + (d or 0) end
result = #text .. " " .. sum .. " " .. upper .. " " .. digits .. " " .. chunks
]]},
  {"appends to a list", [[
local List = require "pl.List"
local list = List()
for i = 1, 60000 do list:append(i * 3 % 1000) end
local other = List()
for i = 1, 20000 do other:append("item" .. i) end
list:extend(List({1, 2, 3}))
local sum = 0
for i = 1, #list do sum = sum + list[i] end
result = #list .. " " .. sum .. " " .. #other .. " " .. other[#other] .. " " .. list:slice(1, 10):concat(",")
]]},
}

return W
