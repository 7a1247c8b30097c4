-- A POST with a fixed URL-encoded body, as a page's form sends it:
-- BENCH_BODY is the body, the URL gives the path.
wrk.method = "POST"
wrk.body = os.getenv("BENCH_BODY")
wrk.headers["Content-Type"] = "application/x-www-form-urlencoded"
