-- The same request every time (wrk's own fast path, no request function): nginx serving a
-- saved page, or a page of ours without varying parameters.
dofile(os.getenv("CORVANE_BENCH_LUA") .. "/report.lua")
