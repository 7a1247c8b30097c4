-- The timer as the main screen sends it. One timer runs in the whole
-- program, so two ways to load it:
--
-- BENCH_MODE=cycles (one connection): start/stop cycles. POST
-- /sessions/start for a task, then POST /sessions/ID/stop of the session
-- that the answer's running bar names, and so on. done() prints the
-- numbers of starts and stops and of refused starts (there should be none).
--
-- BENCH_MODE=refused (any number of connections, one timer already
-- running): every request is a start, which the store refuses while that
-- timer runs. done() prints how many answers carried the refusal and how
-- many did not (there should be none).
local mode = os.getenv("BENCH_MODE") or "cycles"
local company = os.getenv("BENCH_COMPANY")
local assignment = os.getenv("BENCH_ASSIGNMENT")
local tasks = tonumber(os.getenv("BENCH_TASKS"))
local form = { ["Content-Type"] = "application/x-www-form-urlencoded" }
local ids = "company_id=" .. company .. "&assignment_id=" .. assignment
local refusal = "A timer is already running on "

local threads = {}
function setup(thread)
  table.insert(threads, thread)
end

local task, to_stop = 0, nil
starts, stops, refused, other = 0, 0, 0, 0

local function start()
  starts = starts + 1
  task = task % tasks + 1
  return wrk.format("POST", "/sessions/start", form, ids .. "&task_id=" .. task)
end

function request()
  if mode == "cycles" and to_stop then
    local id = to_stop
    to_stop = nil
    stops = stops + 1
    return wrk.format("POST", "/sessions/" .. id .. "/stop", form, ids)
  end
  return start()
end

-- The error paragraph and the running bar stand at the top of the fragment.
function response(status, headers, body)
  local head = body:sub(1, 2048)
  if head:find(refusal, 1, true) then
    refused = refused + 1
  elseif mode == "refused" then
    other = other + 1
  end
  if mode == "cycles" then
    to_stop = head:match('class="running%-bar[^"]*">.-/sessions/(%d+)/stop')
  end
end

function done(summary, latency, requests)
  local totals = { starts = 0, stops = 0, refused = 0, other = 0 }
  for _, thread in ipairs(threads) do
    for name in pairs(totals) do
      totals[name] = totals[name] + thread:get(name)
    end
  end
  io.write(string.format("BENCH starts=%d\nBENCH stops=%d\nBENCH refused=%d\nBENCH other=%d\n",
    totals.starts, totals.stops, totals.refused, totals.other))
end
