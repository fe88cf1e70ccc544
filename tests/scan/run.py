#!/usr/bin/env python3
"""Scans a signed-on Corvane site with sqlmap and wapiti and sums up what they found.

  python3 tests/scan/run.py BUILD_DIR

Targets come from the table of web items (app/web_items.cpp) and from the signed-on pages:
every item with a user event is requested with an event its pages link to, every item with
an OnSubmit handler is posted with the fields of the form that posts to it. The Logoff item
is never scanned; a proxy in front of the server refuses it and signs on again whenever a
payload has cost the session (see corvane_site.py).

Environment:
  SCAN_QUICK=1          a handful of items only, shallower wapiti crawl
  SCAN_ITEMS=A,B        only these items
  SCAN_LEVEL, SCAN_RISK sqlmap's --level and --risk (3 and 2)
  SCAN_DBMS             the database sqlmap aims at (SQLite, the demonstration database)
  SCAN_WAPITI_SECONDS   wapiti's whole-scan time limit (600; 240 quick)
  SCAN_SKIP=sqlmap|wapiti  leave one scanner out
  SCAN_JOBS             sqlmap processes at a time (3); wapiti runs beside them

Writes BUILD_DIR/scan-results.txt; exits 1 when a scanner found anything, 2 when sqlmap could
not complete a target."""

import concurrent.futures
import io
import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import corvane_site  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
QUICK_ITEMS = ["Logon", "DirectorySearch", "QuickViewResults", "Report", "ReportTaskEditGeneral",
               "ArchiveCurrent"]
# Buttons name the action taken, which the handlers compare with fixed texts.
WAPITI_MODULES = "sql,blindsql,xss,permanentxss,file"


def web_items():
    """(name, has user event, has OnSubmit) for every row of the web-item table."""
    text = open(os.path.join(SOURCE, "app", "web_items.cpp")).read()
    table = text[text.index("kWebItems[]"):text.index("};", text.index("kWebItems[]"))]
    rows = []
    for m in re.finditer(r'\{"(\w+)",\s*Guard::\w+((?:,\s*[\w:]+)*)\}', table):
        handlers = [h.strip() for h in m.group(2).split(",")[1:]]
        handlers += ["nullptr"] * (3 - len(handlers))
        rows.append((m.group(1), handlers[1] != "nullptr", handlers[2] != "nullptr"))
    return rows


def distinct_fields(fields):
    """One field of each kind: a list page repeats its row fields with the row's number
    (chk816, txtCD816, ...), and one row tells as much as all of them."""
    kept, kinds = [], set()
    for name in fields:
        kind = re.sub(r"\d+$", "#", name)
        if kind not in kinds:
            kinds.add(kind)
            kept.append(name)
    return kept


def targets(site, keeper, items, quick):
    """The sqlmap targets: dicts of item, method, url path, body, parameters to test."""
    pages, forms = corvane_site.crawl(site, keeper, max_pages=150 if quick else 600)
    # The logon page is open: its form comes without a session.
    status, _, body = site.request("GET", "/corvane?WCI=Logon")
    logon_forms, _ = corvane_site.page_links(body.decode("latin-1"))
    forms += logon_forms
    chosen, unreached = [], []
    for name, user_event, on_submit in items:
        key = name.lower()
        if key == "logoff":
            continue
        if user_event:
            url = next((p for p in pages if corvane_site.item_of(p) == key and
                        corvane_site.event_of(p) not in (None, "OnSubmit")), None)
            if not url:
                # No page links to it in this data: the event is still a parameter to attack.
                url = f"/corvane?WCI={name}&WCE=1"
                unreached.append(name + " (event, scanned with WCE=1)")
            chosen.append({"item": name, "method": "GET", "url": url, "body": None, "params": ["WCE"]})
        if on_submit:
            seen_fields = set()
            for form in forms:
                if corvane_site.item_of(form["action"]) != key or form["method"] != "POST":
                    continue
                fields = tuple(sorted(form["fields"]))
                if not fields or fields in seen_fields:
                    continue
                seen_fields.add(fields)
                action = "/" + form["action"].replace("&amp;", "&").lstrip("/")
                fields = corvane_site.submitted_fields(form, corvane_site.main_button(form))
                chosen.append({"item": name, "method": "POST", "url": action,
                               "body": urllib.parse.urlencode(fields), "params": distinct_fields(fields)})
                if len(seen_fields) >= 2:
                    break
            if not seen_fields:
                unreached.append(name + " (OnSubmit)")
    # Bad passwords posted to Logon count towards a lock-out: it goes last.
    chosen.sort(key=lambda t: t["item"] == "Logon")
    return chosen, unreached, len(pages)


def run_sqlmap(site, proxy, keeper, target, out_dir, level, risk, dbms, log):
    cmd = ["sqlmap", "--batch", "-u", site.base.rstrip("/") + target["url"], "--proxy", proxy,
           "--cookie", f"{corvane_site.SESSION_COOKIE}={keeper.cookie}", "--drop-set-cookie",
           "--level", str(level), "--risk", str(risk), "--skip-static", "--flush-session",
           "--output-dir", out_dir, "-p", ",".join(target["params"]), "--disable-coloring",
           "--timeout", "15", "--retries", "1", "--ignore-code", "500",
           # Follow the redirect after a post as the browser does, with a GET.
           "--answers", "resend original POST data=N"]
    if dbms:
        cmd += ["--dbms", dbms]
    if target["body"] is not None:
        cmd += ["--data", target["body"] or "x="]
    started = time.time()
    proc = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, NO_PROXY="", no_proxy=""))
    log.write(f"\n===== {target['method']} {target['url']} -p {','.join(target['params'])}\n")
    log.write(proc.stdout + proc.stderr)
    found = sorted(set(re.findall(r"^Parameter: (.+?) \((?:GET|POST|\w+)\)$", proc.stdout, re.M)))
    if found:
        state = "INJECTABLE " + ", ".join(found)
    elif "do not appear to be injectable" in proc.stdout:
        state = "not injectable"
    else:
        # Anything else (a connection failure, a target it could not use) says nothing either way.
        last = [line for line in proc.stdout.splitlines() if "[CRITICAL]" in line or "[ERROR]" in line]
        state = f"INCOMPLETE (exit {proc.returncode}): " + (last[-1] if last else "see the log")
    return found, time.time() - started, state


def run_wapiti(site, proxy, work, quick, log):
    report = os.path.join(work, "wapiti.json")
    limit = os.environ.get("SCAN_WAPITI_SECONDS", "240" if quick else "600")
    cmd = ["wapiti", "-u", site.base, "--scope", "folder", "-s", site.base + "corvane?WCI=Home",
           "-m", WAPITI_MODULES, "-p", proxy, "-f", "json", "-o", report, "--flush-session",
           "--store-session", os.path.join(work, "wapiti-session"),
           "--store-config", os.path.join(work, "wapiti-config"), "--no-bugreport", "-v", "1",
           "-d", "3" if quick else "6", "--max-links-per-page", "40" if quick else "100",
           "--max-scan-time", limit, "--max-attack-time", str(max(60, int(limit) // 3)), "-t", "20"]
    env = dict(os.environ, NO_PROXY="", no_proxy="", HOME=work)
    # An empty technology list, so that wapiti does not try to fetch its own from the web.
    # (The proxy refuses that fetch in any case: it answers only for the scanned server.)
    for config in (os.path.join(work, ".wapiti", "config"), os.path.join(work, "wapiti-config")):
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "apps.json"), "w") as apps:
            apps.write("{}")
    proc = subprocess.run(cmd, capture_output=True, text=True, env=env)
    log.write("\n===== wapiti " + " ".join(cmd) + "\n" + proc.stdout + proc.stderr)
    if not os.path.exists(report):
        raise RuntimeError(f"wapiti wrote no report (exit {proc.returncode}); see the log")
    data = json.load(open(report))
    kinds = {}
    for section in ("vulnerabilities", "anomalies"):
        for kind, entries in (data.get(section) or {}).items():
            if entries:
                kinds[f"{section[:-3] if section == 'vulnerabilities' else section[:-1]}: {kind}"] = entries
    m = re.search(r"Wapiti found (\d+) URLs and forms", proc.stdout)
    crawled = int(m.group(1)) if m else None
    return kinds, crawled


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "build")
    binary = os.path.join(build, "app", "corvane")
    quick = os.environ.get("SCAN_QUICK", "") not in ("", "0")
    level = int(os.environ.get("SCAN_LEVEL", "3"))
    risk = int(os.environ.get("SCAN_RISK", "2"))
    dbms = os.environ.get("SCAN_DBMS", "SQLite")
    skip = os.environ.get("SCAN_SKIP", "")
    only = [i.strip().lower() for i in os.environ.get("SCAN_ITEMS", "").split(",") if i.strip()]
    if quick and not only:
        only = [i.lower() for i in QUICK_ITEMS]

    started = time.time()
    work = tempfile.mkdtemp(prefix="corvane-scan-out-")
    log_path = os.path.join(build, "scan-log.txt")
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    # A TERM (make interrupted, a time-out) still stops the server and removes the folder.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    site = corvane_site.Site(binary, SOURCE)
    proxy_server = None
    try:
        users = site.accounts("user")
        logon_user = users[-1:]  # posted to by the Logon attack, which may lock it out
        keeper = corvane_site.SessionKeeper(site, users[:-1] or users)
        proxy, proxy_server, counters = corvane_site.start_proxy(site, keeper)
        say(f"Corvane on {site.base} (folder {site.folder}), proxy {proxy}, {len(site.users)} demonstration accounts")

        items = [row for row in web_items() if not only or row[0].lower() in only]
        chosen, unreached, crawled = targets(site, keeper, items, quick)
        # The Logon form is posted with an account the scans do not sign on with.
        for t in chosen:
            if t["item"] == "Logon" and logon_user:
                fields = dict(urllib.parse.parse_qsl(t["body"], keep_blank_values=True))
                fields["LoginName"], fields["Password"] = logon_user[0]
                t["body"] = urllib.parse.urlencode(fields)
        say(f"Crawl reached {crawled} signed-on URLs; {len(chosen)} sqlmap targets from {len(items)} web items")
        if unreached:
            say("Not reached from the signed-on pages: " + ", ".join(unreached))

        injectable, incomplete = [], []
        with open(log_path, "w") as log:
            # wapiti crawls and attacks beside the sqlmap runs; each scanner writes its own
            # log text, which goes into the log file whole once it is done.
            wapiti, wapiti_crawled, wapiti_log, wapiti_failed = {}, None, io.StringIO(), []

            def scan_with_wapiti():
                nonlocal wapiti, wapiti_crawled
                try:
                    wapiti, wapiti_crawled = run_wapiti(site, proxy, work, quick, wapiti_log)
                except Exception as e:  # raised again below, so that it is not a quiet "0 findings"
                    wapiti_failed.append(e)

            wapiti_thread = None
            if skip != "wapiti":
                say(f"wapiti ({WAPITI_MODULES}) crawling {site.base} signed on...")
                wapiti_thread = threading.Thread(target=scan_with_wapiti)
                wapiti_thread.start()
            if skip != "sqlmap":
                log_lock = threading.Lock()
                done = 0

                def scan_with_sqlmap(n, target):
                    # Each process has its own output folder: sqlmap keeps one session file
                    # per host there, which two processes must not share.
                    text = io.StringIO()
                    found, seconds, mark = run_sqlmap(site, proxy, keeper, target,
                                                      os.path.join(work, "sqlmap", str(n)),
                                                      level, risk, dbms, text)
                    nonlocal done
                    with log_lock:
                        done += 1
                        log.write(text.getvalue())
                        if mark.startswith("INCOMPLETE"):
                            incomplete.append(f"{target['method']} {target['url']}")
                        say(f"  [{done}/{len(chosen)}] {target['method']} {target['url']} "
                            f"({len(target['params'])} parameters, {seconds:.0f} s): {mark}")
                        injectable.extend(f"{target['item']} {target['method']} {p}" for p in found)

                jobs = max(1, int(os.environ.get("SCAN_JOBS", "3")))
                with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
                    for future in [pool.submit(scan_with_sqlmap, n, t) for n, t in enumerate(chosen, 1)]:
                        future.result()
            sqlmap_done = time.time()
            if wapiti_thread:
                wapiti_thread.join()
                log.write(wapiti_log.getvalue())
                if wapiti_failed:
                    raise wapiti_failed[0]
                if wapiti_crawled is not None:
                    say(f"wapiti found {wapiti_crawled} URLs and forms")
        say()
        say(f"sqlmap: {len(chosen) if skip != 'sqlmap' else 0} targets, "
            f"{sum(len(t['params']) for t in chosen) if skip != 'sqlmap' else 0} parameters tested "
            f"(--level {level} --risk {risk}{' --dbms ' + dbms if dbms else ''}), "
            f"{len(injectable)} injectable ({sqlmap_done - started:.0f} s)")
        for entry in injectable:
            say(f"  injectable: {entry}")
        if incomplete:
            say(f"  {len(incomplete)} targets not completed by sqlmap: " + "; ".join(incomplete))
        total = sum(len(v) for v in wapiti.values())
        say(f"wapiti: {total} findings" + ("" if skip != "wapiti" else " (not run)"))
        for kind, entries in sorted(wapiti.items()):
            say(f"  {kind}: {len(entries)}")
            for e in entries[:10]:
                say(f"    {e.get('method', '')} {e.get('path', '')} {e.get('parameter', '')}: {e.get('info', '')}")
        say(f"proxy: {counters['requests']} requests, {counters['refused_logoff']} Logoff refused, "
            f"{counters['refused_host']} other hosts refused, {counters['resigned']} sessions lost, "
            f"{keeper.sign_ons} sign-ons")
        say(f"Total time {time.time() - started:.0f} s; scanner output in {log_path}")
        with open(os.path.join(build, "scan-results.txt"), "w") as out:
            out.write("\n".join(lines) + "\n")
        return 1 if injectable or total else (2 if incomplete else 0)
    finally:
        if proxy_server:
            proxy_server.shutdown()
        site.stop()
        subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    sys.exit(main())
