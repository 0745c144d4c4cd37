-- One fix upserted on id, ids drawn from a fixed set of 1000 (mostly updates),
-- each id its own truck so that the newest-fix row is not one hot spot.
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
  ["Prefer"] = "resolution=merge-duplicates,return=minimal",
}
request = function()
  local n = math.random(1, 1000)
  local id = string.format("00000000-0000-4000-8000-%012d", n)
  local truck = string.format("00000000-0000-4000-9000-%012d", n)
  local body = '{"id":"' .. id .. '","truck_id":"' .. truck .. '",' ..
    '"lat":48.41,"lon":15.6,"speed_mps":3.5,"heading_deg":90,"recorded_at":"2026-01-05T10:00:00Z"}'
  return wrk.format("POST", "/rest/v1/map_truck_locations?on_conflict=id", headers, body)
end
