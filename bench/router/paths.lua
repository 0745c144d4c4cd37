-- Cycles through the request paths in $QB_ROUTER_PATHS, one a line.
local paths = {}
for line in io.lines(os.getenv("QB_ROUTER_PATHS")) do paths[#paths + 1] = line end
local i = 0
request = function()
  i = i % #paths + 1
  return wrk.format("GET", paths[i])
end
