-- POST /invoice with the submitted invoice form read from BENCH_BODY_FILE.
-- The placeholder BENCHNUMBER in it becomes a number of its own for every
-- request (BENCH_RUN, the thread and a counter), so that every PDF is
-- recorded as a new invoice.
local file = assert(io.open(os.getenv("BENCH_BODY_FILE"), "rb"))
local template = file:read("*a")
file:close()
local run = os.getenv("BENCH_RUN")
local form = { ["Content-Type"] = "application/x-www-form-urlencoded" }

local count = 0
function setup(thread)
  count = count + 1
  thread:set("thread_no", count)
end

local made = 0
function request()
  made = made + 1
  local number = string.format("%s-%d-%d", run, thread_no, made)
  local body = template:gsub("BENCHNUMBER", number, 1)
  return wrk.format("POST", "/invoice", form, body)
end
