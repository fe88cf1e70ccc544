-- A random request of a list made by run.py: each line of the file named by
-- CORVANE_BENCH_TARGETS is "session cookie TAB path" (a signed-on demo user and the page, e.g.
-- the QuickView list at one of the user's Next positions). The requests are formatted once per
-- thread; each request picks one at random.
dofile(os.getenv("CORVANE_BENCH_LUA") .. "/report.lua")

local counter = 0
function setup(thread)
  counter = counter + 1
  thread:set("id", counter)
end

local requests = {}

function init(args)
  math.randomseed(os.time() * 1000 + (id or 0))
  local file = assert(io.open(os.getenv("CORVANE_BENCH_TARGETS"), "r"))
  for line in file:lines() do
    local cookie, path = line:match("^([^\t]*)\t(.+)$")
    if path then
      local headers = {}
      if cookie ~= "" then headers["Cookie"] = "CorvaneSession=" .. cookie end
      requests[#requests + 1] = wrk.format("GET", path, headers)
    end
  end
  file:close()
  assert(#requests > 0, "no requests in " .. os.getenv("CORVANE_BENCH_TARGETS"))
end

function request()
  return requests[math.random(#requests)]
end
