-- Loads an add-on data file the way the game does, chunk(addonName, namespace), and
-- prints what it left in NS.WebData: one value a line, keys sorted, so a test can
-- compare it with the document the file was written from.
--
--   lua5.1 dump_web_data.lua FILE            prints NS.WebData
--   lua5.1 dump_web_data.lua FILE namespace  runs the chunk with namespaces that are
--                                            not tables and reports what happened
--   lua5.1 dump_web_data.lua FILE summary    for large generated documents: counts,
--                                            and whether every element is the one
--                                            its position or key says

local path, mode = ...
local chunk = assert(loadfile(path))

-- Control characters, quotes and backslashes as \ddd; other bytes (UTF-8) as they are.
local function quote(text)
  return '"' .. text:gsub('[%c"\\]', function(c) return string.format("\\%03d", c:byte()) end) .. '"'
end

local function number_text(n)
  if n == math.floor(n) and math.abs(n) < 2 ^ 53 then return string.format("%d", n) end
  return string.format("%.17g", n)
end

local function key_text(key)
  if type(key) == "number" then return "[" .. number_text(key) .. "]" end
  return "[" .. quote(key) .. "]"
end

local function sorted_keys(t)
  local keys = {}
  for key in pairs(t) do keys[#keys + 1] = key end
  table.sort(keys, function(a, b)
    if type(a) ~= type(b) then return type(a) == "number" end
    return a < b
  end)
  return keys
end

local function dump(prefix, value)
  local kind = type(value)
  if kind == "table" then
    local keys = sorted_keys(value)
    if #keys == 0 then print(prefix .. " = {}") end
    for _, key in ipairs(keys) do dump(prefix .. key_text(key), value[key]) end
  elseif kind == "string" then
    print(prefix .. " = " .. quote(value))
  elseif kind == "number" then
    print(prefix .. " = " .. number_text(value))
  else
    print(prefix .. " = " .. kind .. ":" .. tostring(value))
  end
end

if mode == "namespace" then
  local function global_count()
    local n = 0
    for _ in pairs(_G) do n = n + 1 end
    return n
  end
  local before = global_count()
  for _, namespace in ipairs({ "text", 42, false }) do
    local ok, err = pcall(chunk, "Quellmoor", namespace)
    print(type(namespace), ok and "ok" or ("error: " .. tostring(err)))
  end
  local ok, err = pcall(chunk, "Quellmoor")
  print("nil", ok and "ok" or ("error: " .. tostring(err)))
  print("string.WebData", tostring(rawget(string, "WebData")))
  print("globals added", global_count() - before)
elseif mode == "summary" then
  -- Generated documents name element i "m<i>" (tenure) or "e<i>" (calendar, in order).
  local NS = {}
  chunk("Quellmoor", NS)
  local data = NS.WebData
  local tenure, tenure_ok = 0, true
  for key, record in pairs(data.memberTenure) do
    tenure = tenure + 1
    tenure_ok = tenure_ok and record.name == key and record.joinedAt == tonumber(key:sub(2))
  end
  local events_ok = true
  for i, event in ipairs(data.calendar) do
    events_ok = events_ok and event.id == "e" .. i and event.signups.accepted == i
  end
  print("memberTenure", tenure, tenure_ok)
  print("calendar", #data.calendar, events_ok)
  print("accountCharacters", #data.accountCharacters)
else
  local NS = {}
  chunk("Quellmoor", NS)
  dump("WebData", NS.WebData)
end
