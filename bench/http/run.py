#!/usr/bin/env python3
"""The HTTP benchmark: `corvane serve` side by side with the limits of HTTP and of its data.

For Home, the QuickView list (a random demo user at a random Next position) and the Dashboard,
in one run and in interleaved rounds (so that drift hits every measurement alike):
  - our server, driven by wrk at 1, 8, 64 and 256 connections, on SQLite and on PostgreSQL;
  - nginx serving a saved copy of the same page bytes (the HTTP limit);
  - the page's own queries in a loop on 1 and 2 threads (bench/page_queries.cpp, the data limit);
then 8 connections to Home with and without 1,000 idle connections held open beside them.
Prints a table and ratios and writes them to the results file.

Usage: run.py BUILD_DIR   (the Release tree of `make bench`)
Environment: BENCH_SECONDS (per measurement, default 5), BENCH_ROUNDS (default 3),
BENCH_CONNECTIONS (default 1,8,64,256), BENCH_PERSONS / BENCH_DAYS (demo data, default
530 / 400: about a million calls), BENCH_USERS (signed-on demo users, default 8),
BENCH_IDLE (default 1000), BENCH_POSTGRESQL (0 skips PostgreSQL), BENCH_RESULTS (the results
file, default BUILD_DIR/http-bench-results.txt). CORVANE_WEB_* settings other than Listen
and AppFolder (Threads, DbPool, MaxConnections, ...) reach both servers as they are.
"""
import atexit
import datetime
import http.client
import os
import re
import resource
import signal
import socket
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
HOST = "127.0.0.1"

SECONDS = float(os.environ.get("BENCH_SECONDS", "5"))
ROUNDS = int(os.environ.get("BENCH_ROUNDS", "3"))
CONNECTIONS = [int(c) for c in os.environ.get("BENCH_CONNECTIONS", "1,8,64,256").split(",")]
PERSONS = int(os.environ.get("BENCH_PERSONS", "530"))
DAYS = int(os.environ.get("BENCH_DAYS", "400"))
USERS = int(os.environ.get("BENCH_USERS", "8"))
IDLE = int(os.environ.get("BENCH_IDLE", "1000"))
WITH_POSTGRESQL = os.environ.get("BENCH_POSTGRESQL", "1") != "0"
CLOCK_TICK = os.sysconf("SC_CLK_TCK")
DASHBOARD_DAY = next(d for d in (datetime.date.today() - datetime.timedelta(days=n) for n in range(1, 8))
                     if d.weekday() < 5)

PAGES = {
    "home": "Home",
    "list": "QuickView list",
    "dashboard": "Dashboard",
}


def log(*args):
    print(*args, file=sys.stderr, flush=True)


# ------------------------------------------------------------------------------------------
# Processes of our own, stopped by their id when the run ends however it ends.

started = []  # (name, Popen)
cleanups = []  # functions run at exit, last first


def start(name, args, **kwargs):
    process = subprocess.Popen(args, **kwargs)
    started.append((name, process))
    return process


def stop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def clean_up():
    for _, process in reversed(started):
        stop(process)
    for cleanup in reversed(cleanups):
        try:
            cleanup()
        except Exception as error:  # keep cleaning up
            log(f"clean-up: {error}")


def on_signal(number, _frame):
    sys.exit(128 + number)


# ------------------------------------------------------------------------------------------
# /proc figures of a process

def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICK  # utime + stime


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    if int(f.read().rsplit(")", 1)[1].split()[1]) == pid:
                        found.append(int(entry))
            except OSError:
                pass
    return found


def rss_kb(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


# ------------------------------------------------------------------------------------------
# Our server

class Server:
    def __init__(self, binary, folder, backend, sql_settings):
        self.binary, self.folder, self.backend = binary, Path(folder), backend
        self.folder.mkdir(parents=True, exist_ok=True)
        for item in ("Resources", "EULA.TXT"):
            if (SOURCE / item).exists():
                (self.folder / item).symlink_to(SOURCE / item)
        lines = ["[SQL Server]"] + [f"{k} = {v}" for k, v in sql_settings.items()]
        lines += ["", "[Web]", "Listen = 127.0.0.1:0", f"AppFolder = {self.folder}"]
        self.config = self.folder / "corvane.ini"
        self.config.write_text("\n".join(lines) + "\n")
        # The file decides the database and the address; every other CORVANE_WEB_* setting
        # of the caller passes through.
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith("CORVANE_SQL_SERVER_") and k not in ("CORVANE_WEB_LISTEN", "CORVANE_WEB_APPFOLDER")}
        self.process = None
        self.port = None

    def run(self, *args):
        result = subprocess.run([self.binary, *args, "--config", str(self.config)], env=self.env,
                                capture_output=True, text=True)
        if result.returncode != 0:
            raise SystemExit(f"corvane {' '.join(args)} failed:\n{result.stderr}")
        return result.stdout

    def start(self):
        out = open(self.folder / "serve.out", "w")
        err = open(self.folder / "serve.err", "w")
        self.process = start(f"corvane {self.backend}", [self.binary, "serve", "--config", str(self.config)],
                             env=self.env, stdout=out, stderr=err, stdin=subprocess.DEVNULL)
        deadline = time.time() + 30
        while time.time() < deadline:
            match = re.search(r"listening on http://[^:/]+:(\d+)/", (self.folder / "serve.out").read_text())
            if match:
                self.port = int(match.group(1))
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        raise SystemExit(f"corvane serve did not start:\n{(self.folder / 'serve.err').read_text()}")

    @property
    def pid(self):
        return self.process.pid


def request(port, method, path, body=None, cookie=None):
    connection = http.client.HTTPConnection(HOST, port, timeout=30)
    headers = {}
    if cookie:
        headers["Cookie"] = f"CorvaneSession={cookie}"
    if body is not None:
        headers["Content-Type"] = "application/x-www-form-urlencoded"
    connection.request(method, path, body=body, headers=headers)
    response = connection.getresponse()
    data = response.read()
    result = (response.status, dict((k.lower(), v) for k, v in response.getheaders()), data)
    connection.close()
    return result


def sign_on(port, name, password):
    """The session cookie of a Talvik logon that reaches Home, or None."""
    body = urllib.parse.urlencode([("optAuthentication", "0"), ("LoginName", name), ("Password", password),
                                   ("btnLogon", "Logon")], encoding="cp1252")
    status, headers, _ = request(port, "POST", "/corvane?WCI=Logon&WCE=OnSubmit", body=body)
    match = re.search(r"CorvaneSession=([^;]+)", headers.get("set-cookie", ""))
    if status != 302 or "WCI=Home" not in headers.get("location", "") or not match:
        return None
    return match.group(1)


# ------------------------------------------------------------------------------------------
# The measurements

def wrk(port, connections, seconds, script, targets=None, path="/"):
    env = dict(os.environ, CORVANE_BENCH_LUA=str(HERE))
    if targets:
        env["CORVANE_BENCH_TARGETS"] = str(targets)
    args = ["wrk", "-t", str(min(2, connections)), "-c", str(connections), "-d", f"{seconds:g}s",
            "--timeout", "5s", "-s", str(HERE / script), f"http://{HOST}:{port}{path}"]
    result = subprocess.run(args, env=env, capture_output=True, text=True)
    match = re.search(r"^WRK (.*)$", result.stdout, re.M)
    if not match:
        raise SystemExit(f"wrk gave no result:\n{result.stdout}\n{result.stderr}")
    figures = {k: int(v) for k, v in (pair.split("=") for pair in match.group(1).split())}
    figures["duration"] = figures.pop("duration_us") / 1e6
    figures["errors"] = sum(figures[k] for k in ("connect", "read", "write", "status", "timeout"))
    return figures


def measure_http(pids, port, connections, seconds, script, targets=None, path="/"):
    before = sum(cpu_seconds(p) for p in pids())
    figures = wrk(port, connections, seconds, script, targets, path)
    figures["cpu"] = sum(cpu_seconds(p) for p in pids()) - before
    return figures


def measure_queries(program, config, positions, page, threads, seconds):
    result = subprocess.run([program, "run", "--config", str(config), "--positions", str(positions), "--page", page,
                             "--threads", str(threads), "--seconds", f"{seconds:g}", "--day", DASHBOARD_DAY.isoformat()],
                            capture_output=True, text=True)
    match = re.search(r"^RESULT (.*)$", result.stdout, re.M)
    if result.returncode != 0 or not match:
        raise SystemExit(f"page_queries failed:\n{result.stdout}\n{result.stderr}")
    values = {k: float(v) for k, v in (pair.split("=") for pair in match.group(1).split())}
    return {"requests": int(values["iterations"]), "duration": values["seconds"], "p50_us": int(values["p50_us"]),
            "p99_us": int(values["p99_us"]), "errors": 0, "cpu": values["cpu_s"]}


class Cell:
    """One line of the table: the rounds of one measurement."""

    def __init__(self, page, backend, connections, unit="conn"):
        self.page, self.backend, self.connections, self.unit = page, backend, connections, unit
        self.rounds = []

    def add(self, figures):
        self.rounds.append(figures)

    def total(self, key):
        return sum(r[key] for r in self.rounds)

    @property
    def rate(self):
        duration = self.total("duration")
        return self.total("requests") / duration if duration else 0.0

    def median(self, key):
        return statistics.median(r[key] for r in self.rounds) if self.rounds else 0

    @property
    def cpu_per_request_us(self):
        requests = self.total("requests")
        return self.total("cpu") / requests * 1e6 if requests else None

    def errors_text(self):
        silent = sum(1 for r in self.rounds if r["requests"] == 0)
        if silent:  # wrk counts no time-out for a request still waiting when the round ends
            return f"{self.total('errors')}, no answer at all in {silent} of {len(self.rounds)} rounds"
        if not self.rounds or self.total("errors") == 0:
            return "0"
        kinds = [f"{k} {self.total(k)}" for k in ("connect", "read", "write", "status", "timeout")
                 if k in self.rounds[0] and self.total(k)]
        return f"{self.total('errors')} ({', '.join(kinds)})"


def ms(us):
    return f"{us / 1000:.2f}"


def ratio(a, b):
    return f"{a / b:.2f}" if b else "n/a"


# ------------------------------------------------------------------------------------------

def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    build = Path(sys.argv[1]).resolve()
    corvane = build / "app" / "corvane"
    page_queries = build / "bench" / "page_queries"
    results_file = Path(os.environ.get("BENCH_RESULTS", build / "http-bench-results.txt"))
    for tool in (corvane, page_queries):
        if not tool.exists():
            raise SystemExit(f"{tool} is missing: build the benchmark tree first")

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if soft < IDLE + 4096:
        resource.setrlimit(resource.RLIMIT_NOFILE, (hard if hard != resource.RLIM_INFINITY else IDLE + 4096, hard))

    atexit.register(clean_up)
    signal.signal(signal.SIGTERM, on_signal)
    signal.signal(signal.SIGINT, on_signal)
    work = Path(tempfile.mkdtemp(prefix="corvane-http-bench-"))
    work.chmod(0o755)  # nginx workers read the saved pages
    cleanups.append(lambda: subprocess.run(["rm", "-rf", str(work)]))
    begun = time.time()
    load_at_start = os.getloadavg()[0]

    # --- the databases -------------------------------------------------------------------
    servers = {}
    servers["sqlite"] = Server(corvane, work / "sqlite", "SQLite",
                               {"Provider": "sqlite3", "Database": str(work / "sqlite" / "bench.db")})
    if WITH_POSTGRESQL:
        cluster = work / "pg-cluster.txt"
        if subprocess.run(["sh", str(SOURCE / "tests/pg/start.sh"), str(cluster)], stdout=subprocess.DEVNULL).returncode == 0:
            cleanups.append(lambda: subprocess.run(["sh", str(SOURCE / "tests/pg/stop.sh"), str(cluster)]))
            info = dict(line.split("=", 1) for line in cluster.read_text().split())
            subprocess.run(["psql", "-q", "-h", info["host"], "-p", info["port"], "-U", info["user"], "-d", "postgres",
                            "-c", "CREATE DATABASE corvane_http_bench"], check=True)
            servers["postgresql"] = Server(corvane, work / "postgresql", "PostgreSQL",
                                           {"Provider": "postgresql", "Server": info["host"], "Port": info["port"],
                                            "Database": "corvane_http_bench", "User ID": info["user"]})
        else:
            log("PostgreSQL: the throwaway cluster did not start; only SQLite is measured")

    users = None
    for name, server in servers.items():
        log(f"{server.backend}: demonstration data, {PERSONS} persons over {DAYS} days ...")
        t = time.time()
        output = server.run("demo-data", "--persons", str(PERSONS), "--days", str(DAYS), "--seed", "1")
        users = users or [line.split(None, 2) for line in output.splitlines()[1:] if line.startswith("  ")]
        # Statistics for the planner, as the other benchmarks take them after a bulk load.
        if name == "sqlite":
            with sqlite3.connect(work / "sqlite" / "bench.db") as db:
                db.execute("ANALYZE")
        else:
            subprocess.run(["psql", "-q", "-h", info["host"], "-p", info["port"], "-U", info["user"],
                            "-d", "corvane_http_bench", "-c", "ANALYZE"], check=True)
        log(f"  done in {time.time() - t:.0f} s")

    # --- servers, sign-on, positions ------------------------------------------------------
    candidates = [u for u in users if len(u) == 3 and u[2] == "user"]
    sessions = {}  # backend -> {logon: cookie}
    positions = {}  # backend -> file
    calls = {}
    for name, server in servers.items():
        server.start()
        cookies = {}
        for logon, password, _ in candidates:
            cookie = sign_on(server.port, logon, password)
            if cookie:
                cookies[logon] = cookie
            if len(cookies) == USERS:
                break
        if not cookies:
            raise SystemExit(f"{server.backend}: no demo user could sign on")
        sessions[name] = cookies
        users_file = work / f"users-{name}.txt"
        users_file.write_text("".join(f"{u}\n" for u in cookies))
        result = subprocess.run([page_queries, "positions", "--config", str(server.config), "--users", str(users_file),
                                 "--per-user", "40"], capture_output=True, text=True)
        if result.returncode != 0:
            raise SystemExit(f"page_queries positions failed:\n{result.stderr}")
        positions[name] = work / f"positions-{name}.txt"
        positions[name].write_text(result.stdout)
        calls[name] = int(re.search(r"^# calls (\d+)", result.stdout, re.M).group(1))
        log(f"{server.backend}: serving on port {server.port}, {len(cookies)} users signed on, {calls[name]:,} calls")

    # The Dashboard shows the last working day before today (a whole day of calls, whatever day
    # the benchmark runs): each session picks it as the page's date picker does, then asks for
    # the Range period.
    for name, server in servers.items():
        for cookie in sessions[name].values():
            body = urllib.parse.urlencode([("DTPickerDateValue", str((DASHBOARD_DAY - datetime.date(1899, 12, 30)).days)),
                                           ("DashboardTypeID", "Calls")])
            status, _, _ = request(server.port, "POST", "/corvane?WCI=DashboardResults&WCE=OnSubmit", body=body,
                                   cookie=cookie)
            if status != 302:
                raise SystemExit(f"{server.backend}: the Dashboard did not take the day {DASHBOARD_DAY} ({status})")

    # The wrk target lists: a random signed-on user per request (and a random Next position).
    targets = {}
    for name in servers:
        cookies = sessions[name]
        lines = {"home": [f"{c}\t/corvane?WCI=Home" for c in cookies.values()],
                 "dashboard": [f"{c}\t/corvane?WCI=DashboardResults&WCE=Calls+Range" for c in cookies.values()],
                 "list": []}
        for line in positions[name].read_text().splitlines():
            if line and not line.startswith("#"):
                logon, _, _, position = line.split("\t")
                lines["list"].append(f"{cookies[logon]}\t/corvane?WCI=QuickViewResults&WCE=Calls+ThisYear+{position}")
        for page, page_lines in lines.items():
            targets[(page, name)] = work / f"targets-{page}-{name}.txt"
            targets[(page, name)].write_text("\n".join(page_lines) + "\n")

    # One answer of each page, checked and saved for nginx.
    html = work / "html"
    html.mkdir()
    html.chmod(0o755)
    sizes = {}
    for (page, name), file in targets.items():
        cookie, path = file.read_text().splitlines()[0].split("\t")
        status, headers, body = request(servers[name].port, "GET", path, cookie=cookie)
        expect = {"home": b"Dashboard", "list": b"Number of matching records: 25", "dashboard": b"Top 10"}[page]
        if status != 200 or expect not in body:
            raise SystemExit(f"{page} on {name}: unexpected answer {status}:\n{body[:2000].decode('cp1252', 'replace')}")
        if name == "sqlite":
            (html / f"{page}.html").write_bytes(body)
            (html / f"{page}.html").chmod(0o644)
            sizes[page] = len(body)

    # --- nginx with the saved pages -------------------------------------------------------
    nginx_dir = work / "nginx"
    nginx_dir.mkdir()
    with socket.socket() as s:
        s.bind((HOST, 0))
        nginx_port = s.getsockname()[1]
    (nginx_dir / "nginx.conf").write_text(f"""
worker_processes auto;
pid {nginx_dir}/nginx.pid;
error_log {nginx_dir}/error.log warn;
events {{ worker_connections 4096; }}
http {{
    access_log off;
    client_body_temp_path {nginx_dir}/body;
    proxy_temp_path {nginx_dir}/proxy;
    fastcgi_temp_path {nginx_dir}/fastcgi;
    uwsgi_temp_path {nginx_dir}/uwsgi;
    scgi_temp_path {nginx_dir}/scgi;
    types {{ }}
    default_type "text/html; charset=windows-1252";
    keepalive_timeout 65;
    keepalive_requests 1000000;
    sendfile on;
    tcp_nodelay on;
    etag off;
    server {{
        listen {HOST}:{nginx_port} reuseport backlog=4096;
        root {html};
        add_header Cache-Control no-store;
        add_header Expires 0;
    }}
}}
""")
    nginx = start("nginx", ["nginx", "-p", str(nginx_dir), "-c", str(nginx_dir / "nginx.conf"), "-e",
                            str(nginx_dir / "error.log"), "-g", "daemon off;"],
                  stdout=subprocess.DEVNULL, stderr=open(nginx_dir / "stderr.log", "w"))
    for _ in range(100):
        try:
            if request(nginx_port, "GET", "/home.html")[0] == 200:
                break
        except OSError:
            time.sleep(0.05)
    else:
        raise SystemExit(f"nginx did not start:\n{(nginx_dir / 'stderr.log').read_text()}")

    def nginx_pids():
        return [nginx.pid] + children_of(nginx.pid)

    # --- the measurements -----------------------------------------------------------------
    backends = list(servers)
    query_pages = ["list", "dashboard"]
    cells = {}

    def cell(page, backend, n, unit="conn"):
        return cells.setdefault((page, backend, n), Cell(page, backend, n, unit))

    def run_server(page, name, connections, seconds):
        server = servers[name]
        return measure_http(lambda: [server.pid], server.port, connections, seconds, "pages.lua", targets[(page, name)])

    def run_nginx(page, connections, seconds):
        return measure_http(nginx_pids, nginx_port, connections, seconds, "static.lua", path=f"/{page}.html")

    def run_queries(page, name, threads, seconds):
        return measure_queries(page_queries, servers[name].config, positions[name], page, threads, seconds)

    warm = min(SECONDS, 3)
    log(f"Warm-up ({warm:g} s per page and backend) ...")
    for page in PAGES:
        for name in backends:
            run_server(page, name, 8, warm)
        run_nginx(page, 8, 1)
        if page in query_pages:
            for name in backends:
                run_queries(page, name, 2, 1)

    server_rss_start = {name: rss_kb(s.pid) for name, s in servers.items()}
    for r in range(ROUNDS):
        log(f"Round {r + 1} of {ROUNDS} ...")
        for page in PAGES:
            page_backends = backends if page != "home" else ["sqlite"]
            for connections in CONNECTIONS:
                for name in page_backends:
                    cell(page, name, connections).add(run_server(page, name, connections, SECONDS))
                cell(page, "nginx", connections).add(run_nginx(page, connections, SECONDS))
            if page in query_pages:
                for name in backends:
                    for threads in (1, 2):
                        cell(page, f"queries-{name}", threads, "thr").add(run_queries(page, name, threads, SECONDS))

    # 8 connections to Home, without and with idle connections held open beside them.
    idle_cells = {"without": Cell("home", "sqlite", 8), "with": Cell("home", "sqlite", 8)}
    idle_notes = []
    server = servers["sqlite"]
    for r in range(ROUNDS):
        log(f"Idle connections, round {r + 1} of {ROUNDS} ...")
        idle_cells["without"].add(run_server("home", "sqlite", 8, SECONDS))
        rss_before = rss_kb(server.pid)
        helper = start("idle connections", [sys.executable, str(HERE / "idle_connections.py"), HOST, str(server.port),
                                            str(IDLE)], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        opened = helper.stdout.readline().strip()
        time.sleep(0.5)
        rss_idle = rss_kb(server.pid)
        idle_cells["with"].add(run_server("home", "sqlite", 8, SECONDS))
        rss_after = rss_kb(server.pid)
        helper.stdin.close()
        still = helper.stdout.readline().strip()
        helper.wait(timeout=30)
        started.remove(("idle connections", helper))
        idle_notes.append({"opened": opened, "still": still, "before": rss_before, "idle": rss_idle, "after": rss_after})
        time.sleep(1)  # let the server drop the closed connections before the next round
    server_rss_end = {name: rss_kb(s.pid) for name, s in servers.items()}

    # --- the report -----------------------------------------------------------------------
    out = []
    out.append(f"Corvane HTTP benchmark, {time.strftime('%Y-%m-%d %H:%M:%S')}, {os.cpu_count()} cores, "
               f"{ROUNDS} interleaved rounds of {SECONDS:g} s per line, wrk --timeout 5s")
    web = " ".join(f"{k}={v}" for k, v in sorted(os.environ.items()) if k.startswith("CORVANE_WEB_")) or "defaults"
    out.append(f"Server: {corvane} serve, [Web] settings: {web}")
    out.append("Data: " + ", ".join(f"{servers[n].backend} {calls[n]:,} calls" for n in servers) +
               f" (demo-data --persons {PERSONS} --days {DAYS}); {USERS} signed-on demo users, "
               f"{sum(1 for _ in open(positions['sqlite'])) - 1} list positions")
    out.append("Pages: " + ", ".join(f"{PAGES[p]} {sizes[p]:,} bytes" for p in PAGES) +
               "; list = QuickViewResults Calls ThisYear at a random Next position, "
               f"Dashboard = Calls Range of {DASHBOARD_DAY:%a %d %b %Y}")
    out.append("")
    header = f"{'page':<15} {'backend':<22} {'conn':>9} {'req/s':>10} {'p50 ms':>8} {'p99 ms':>8} {'CPU/req us':>11}  errors"
    out.append(header)
    out.append("-" * len(header))
    labels = {"sqlite": "corvane SQLite", "postgresql": "corvane PostgreSQL", "nginx": "nginx saved page",
              "queries-sqlite": "queries SQLite", "queries-postgresql": "queries PostgreSQL"}
    order = ["sqlite", "postgresql", "nginx", "queries-sqlite", "queries-postgresql"]
    for page in PAGES:
        for backend in order:
            for key in sorted(k for k in cells if k[0] == page and k[1] == backend):
                c = cells[key]
                cpu = c.cpu_per_request_us
                out.append(f"{PAGES[page]:<15} {labels[backend]:<22} {str(c.connections) + ' ' + c.unit:>9} "
                           f"{c.rate:>10.0f} {ms(c.median('p50_us')):>8} {ms(c.median('p99_us')):>8} "
                           f"{(f'{cpu:.0f}' if cpu is not None else '-'):>11}  {c.errors_text()}")
        out.append("")
    for label, c in (("without idle", idle_cells["without"]), (f"with {IDLE} idle", idle_cells["with"])):
        cpu = c.cpu_per_request_us
        out.append(f"{'Home ' + label:<15} {labels['sqlite']:<22} {'8 conn':>9} {c.rate:>10.0f} {ms(c.median('p50_us')):>8} "
                   f"{ms(c.median('p99_us')):>8} {(f'{cpu:.0f}' if cpu is not None else '-'):>11}  {c.errors_text()}")
    out.append("")
    out.append("req/s: all requests over all rounds; p50/p99: median of the rounds; CPU/req: the server's "
               "utime+stime (nginx: master and workers; queries: the query program) over the round / requests; "
               "PostgreSQL's own processes are not counted. conn = wrk connections, thr = query threads.")
    out.append("")

    def rate(page, backend, n):
        c = cells.get((page, backend, n))
        return c.rate if c else 0.0

    out.append("Ratios")
    for name in backends:
        b = servers[name].backend
        bare = rate("list", f"queries-{name}", 2)
        out.append(f"  list pages/s / bare list query/s on 2 threads, {b}: " +
                   ", ".join(f"{n} conn {ratio(rate('list', name, n), bare)}" for n in CONNECTIONS) +
                   f"  (bare: {bare:.0f}/s)")
        bare = rate("dashboard", f"queries-{name}", 2)
        out.append(f"  Dashboard pages/s / its nine queries/s on 2 threads, {b}: " +
                   ", ".join(f"{n} conn {ratio(rate('dashboard', name, n), bare)}" for n in CONNECTIONS) +
                   f"  (bare: {bare:.0f}/s)")
    if 8 in CONNECTIONS:
        out.append(f"  Home / nginx at 8 connections: {ratio(rate('home', 'sqlite', 8), rate('home', 'nginx', 8))}")
        for page in PAGES:
            for name in backends + ["nginx"]:
                if (page, name, 8) in cells and (page, name, 256) in cells:
                    c8, c256 = cells[(page, name, 8)], cells[(page, name, 256)]
                    out.append(f"  {PAGES[page]}, {labels[name]}: req/s 256 / 8 conn {ratio(c256.rate, c8.rate)}, "
                               f"p99 256 / 8 conn {ratio(c256.median('p99_us'), c8.median('p99_us'))}")
    if 1 in CONNECTIONS:
        for name in backends:
            c = cells[("list", name, 1)]
            out.append(f"  p50 of the list at 1 connection, {servers[name].backend}: {ms(c.median('p50_us'))} ms "
                       f"(bare query p50 on 1 thread: {ms(cells[('list', f'queries-{name}', 1)].median('p50_us'))} ms)")
    out.append(f"  Home at 8 connections with {IDLE} idle / without: "
               f"{ratio(idle_cells['with'].rate, idle_cells['without'].rate)}")
    growth = [n["after"] - n["before"] for n in idle_notes]
    out.append(f"  Server RSS growth with {IDLE} idle connections (VmRSS, KiB, per round): " +
               ", ".join(f"{g:+,}" for g in growth) +
               f"; about {statistics.median(growth) * 1024 / IDLE:,.0f} bytes per idle connection")
    for n in idle_notes:
        out.append(f"    idle helper: {n['opened']}, {n['still']} at the end of the load; RSS before "
                   f"{n['before']:,} KiB, idle {n['idle']:,} KiB, after the load {n['after']:,} KiB")
    out.append("  Server RSS over the rounds (KiB): " +
               ", ".join(f"{servers[n].backend} {server_rss_start[n]:,} -> {server_rss_end[n]:,}" for n in servers))
    out.append(f"Run time {time.time() - begun:.0f} s; 1-minute load average {load_at_start:.1f} at the start, "
               f"{os.getloadavg()[0]:.1f} at the end (other work on the machine lowers the figures; interleaving spreads it over every line)")

    text = "\n".join(out) + "\n"
    results_file.parent.mkdir(parents=True, exist_ok=True)
    results_file.write_text(text)
    print(text + f"(also written to {results_file})", flush=True)


if __name__ == "__main__":
    main()
