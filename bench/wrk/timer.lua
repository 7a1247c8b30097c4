-- Start/stop timer cycles as the main screen sends them: POST /sessions/start
-- for a task, then POST /sessions/ID/stop. A fresh store numbers sessions
-- from 1, so the sessions started here are BENCH_FIRST_SESSION_ID, the next
-- one and so on, and thread k of BENCH_WRK_THREADS owns every
-- BENCH_WRK_THREADS-th of them from the k-th on: it stops each of its own
-- once, as soon as an answer's running bar shows that the store has got
-- that far, and starts a session when it has none to stop. done() prints
-- the numbers of starts and stops.
local company = os.getenv("BENCH_COMPANY")
local assignment = os.getenv("BENCH_ASSIGNMENT")
local tasks = tonumber(os.getenv("BENCH_TASKS"))
local first_id = tonumber(os.getenv("BENCH_FIRST_SESSION_ID"))
local thread_count = tonumber(os.getenv("BENCH_WRK_THREADS"))
local form = { ["Content-Type"] = "application/x-www-form-urlencoded" }
local ids = "company_id=" .. company .. "&assignment_id=" .. assignment

local threads = {}
function setup(thread)
  table.insert(threads, thread)
  thread:set("thread_no", #threads - 1)
end

local task, next_stop, known = 0, nil, 0
starts, stops = 0, 0

function request()
  next_stop = next_stop or first_id + thread_no
  if next_stop <= known then
    local id = next_stop
    next_stop = next_stop + thread_count
    stops = stops + 1
    return wrk.format("POST", "/sessions/" .. id .. "/stop", form, ids)
  end
  starts = starts + 1
  task = task % tasks + 1
  return wrk.format("POST", "/sessions/start", form, ids .. "&task_id=" .. task)
end

-- The running bar stands at the top of the fragment.
function response(status, headers, body)
  local id = tonumber(body:sub(1, 2048):match("/sessions/(%d+)/stop"))
  if id and id > known then
    known = id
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
