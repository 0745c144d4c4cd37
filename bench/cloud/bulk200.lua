-- 200 new fixes in one insert, as the outbox drains them.
-- Each wrk thread has its own Lua state; give each its own random sequence.
local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("seed", counter)
end
function init(args)
  math.randomseed(os.time() * 100 + tonumber(wrk.thread:get("seed")))
end

local headers = {
  ["apikey"] = os.getenv("QB_CLOUD_ANON_KEY"),
  ["Authorization"] = "Bearer " .. os.getenv("QB_BENCH_TOKEN"),
  ["Content-Type"] = "application/json",
  ["Prefer"] = "return=minimal",
}
local path = '/rest/v1/map_truck_locations?columns=%22id%22,%22truck_id%22,%22lat%22,%22lon%22,' ..
  '%22speed_mps%22,%22heading_deg%22,%22recorded_at%22'
local function uuid()
  return string.format("%08x-%04x-4%03x-8%03x-%06x%06x", math.random(0, 0x7fffffff), math.random(0, 0xffff),
    math.random(0, 0xfff), math.random(0, 0xfff), math.random(0, 0xffffff), math.random(0, 0xffffff))
end
request = function()
  local rows = {}
  for i = 1, 200 do
    rows[i] = '{"id":"' .. uuid() .. '","truck_id":"00000000-0000-4000-8000-0000000000bb",' ..
      '"lat":48.41,"lon":15.6,"speed_mps":3.5,"heading_deg":90,"recorded_at":"2026-01-05T10:00:00Z"}'
  end
  return wrk.format("POST", path, headers, "[" .. table.concat(rows, ",") .. "]")
end
