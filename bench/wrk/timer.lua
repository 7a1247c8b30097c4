-- Start/stop timer cycles as the main screen sends them: POST /sessions/start
-- for a task, then POST /sessions/ID/stop for the session whose running bar
-- an answer shows. wrk gives each thread its own Lua state and does not say
-- which connection an answer belongs to, so the threads share the work out
-- by session id: thread k stops the sessions whose id modulo the number of
-- threads is k, each once. A thread with nothing to stop starts a session.
-- done() prints the numbers of starts and stops.
local company = os.getenv("BENCH_COMPANY")
local assignment = os.getenv("BENCH_ASSIGNMENT")
local tasks = tonumber(os.getenv("BENCH_TASKS"))
local thread_count = tonumber(os.getenv("BENCH_WRK_THREADS"))
local form = { ["Content-Type"] = "application/x-www-form-urlencoded" }
local ids = "company_id=" .. company .. "&assignment_id=" .. assignment

local threads = {}
function setup(thread)
  table.insert(threads, thread)
  thread:set("thread_no", #threads - 1)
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
  if id and not seen[id] and tonumber(id) % thread_count == thread_no then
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
