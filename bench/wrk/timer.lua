-- Start/stop timer cycles as the main screen sends them: POST /sessions/start
-- for a task, then POST /sessions/ID/stop for the session whose running bar
-- the answer shows. wrk gives all connections of a thread one Lua state and
-- does not say which connection an answer belongs to, so the ids to stop go
-- to one queue per thread; each id is queued once, so no session is stopped
-- twice by this script. done() prints the number of starts and stops.
local company = os.getenv("BENCH_COMPANY")
local assignment = os.getenv("BENCH_ASSIGNMENT")
local tasks = tonumber(os.getenv("BENCH_TASKS"))
local form = { ["Content-Type"] = "application/x-www-form-urlencoded" }
local ids = "company_id=" .. company .. "&assignment_id=" .. assignment

local threads = {}
function setup(thread)
  table.insert(threads, thread)
end

local queue, seen, task = {}, {}, 0
starts, stops = 0, 0

function request()
  local id = table.remove(queue, 1)
  if id then
    stops = stops + 1
    return wrk.format("POST", "/sessions/" .. id .. "/stop", form, ids)
  end
  starts = starts + 1
  task = task % tasks + 1
  return wrk.format("POST", "/sessions/start", form, ids .. "&task_id=" .. task)
end

function response(status, headers, body)
  local id = body:match("/sessions/(%d+)/stop")
  if id and not seen[id] then
    seen[id] = true
    queue[#queue + 1] = id
  end
end

function done(summary, latency, requests)
  local s, t = 0, 0
  for _, thread in ipairs(threads) do
    s = s + thread:get("starts")
    t = t + thread:get("stops")
  end
  io.write(string.format("BENCH starts=%d\nBENCH stops=%d\n", s, t))
end
