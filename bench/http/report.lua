-- The one line that run.py reads from every wrk run: requests, measured time, latency
-- percentiles (microseconds) and the errors by kind ("status" counts answers that are neither
-- 2xx nor 3xx).
function done(summary, latency, requests)
  local e = summary.errors
  io.write(string.format(
    "WRK requests=%d duration_us=%d p50_us=%d p99_us=%d connect=%d read=%d write=%d status=%d timeout=%d\n",
    summary.requests, summary.duration, latency:percentile(50), latency:percentile(99),
    e.connect, e.read, e.write, e.status, e.timeout))
end
