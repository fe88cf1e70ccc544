#!/usr/bin/env python3
"""The load soak: many signed-on persons at once against the real `corvane serve`, with the
job runner on, each looping over every page and every Apply of the site and asking for
report runs; afterwards the database is opened directly to check that no acknowledged
change was lost.

  python3 tests/load/soak.py BUILD_DIR

Each session signs on as a demonstration person of its own and, with a short think time
between requests, walks Home, the directory (a search, its results and a person), the
QuickView lists of every record type and a record, the dashboard, the report task list, its
own task's General, Job Server and Notifications pages, every settings page, the schedules,
the archive, a report file and the Password page. It writes: business/personal marks and contact descriptions
on the QuickView lists, the task's description, its notification level, every settings
page's Apply (the date page and the export options with values of its own), a schedule's
name, now and then a new password, and "Run now" now and then. It remembers the last value the server acknowledged
for every one of them.

Every response is recorded. A server error (5xx), a redirect to the error page, a session
that the server forgot, a dropped connection or a time-out fails the run. After the run the
runner is let finish the runs it was asked for, the server is stopped, and the database is
checked: its integrity, every acknowledged value, every acknowledged run (ended, and its
file in the owner's archive). The server's resident memory is sampled every few seconds.

Environment:
  SOAK_SESSIONS       concurrent sessions (200)
  SOAK_SECONDS        how long they run (300)
  SOAK_THINK_MS       mean think time between a session's requests (1000)
  SOAK_RUN_EVERY      mean seconds between one session's "Run now" (120)
  SOAK_DAYS           days of demonstration records (30)
  SOAK_MEMORY_CHECK   1 fails the run on memory growth past the bound (default 1 when
                      SOAK_SECONDS >= 180)
  SOAK_RESULTS        the summary file (BUILD_DIR/soak-load-results.txt)
  SOAK_SEED           the seed of the sessions' choices (1)
CORVANE_WEB_* settings reach the server as they are.

Exits 0 when everything held, 1 otherwise."""

import asyncio
import os
import random
import re
import resource
import signal
import sqlite3
import sys
import time
import urllib.parse
from pathlib import Path

HERE = Path(__file__).resolve().parent
SOURCE = HERE.parent.parent
sys.path.insert(0, str(SOURCE / "tests" / "scan"))
import corvane_site  # noqa: E402

SESSIONS = int(os.environ.get("SOAK_SESSIONS", "200"))
SECONDS = float(os.environ.get("SOAK_SECONDS", "300"))
THINK_MS = float(os.environ.get("SOAK_THINK_MS", "1000"))
RUN_EVERY = float(os.environ.get("SOAK_RUN_EVERY", "120"))
DAYS = int(os.environ.get("SOAK_DAYS", "30"))
SEED = int(os.environ.get("SOAK_SEED", "1"))
MEMORY_CHECK = os.environ.get("SOAK_MEMORY_CHECK", "1" if SECONDS >= 180 else "0") != "0"
# A response slower than this is a time-out: far beyond any page's time on a loaded machine.
REQUEST_TIMEOUT = 60.0
# The server ends keep-alive connections idle for 5 s, counted from when it finished writing
# the last response. That moment lies at most the last request's whole time before this
# side read the response, so a connection is used again only while the idle time seen here
# plus that time stays half a second below the server's: a request then never races the
# server's close, and a connection closed under a request is a real fault.
KEEP_ALIVE = 5.0
IDLE_MARGIN = 0.5
# Growth of the resident memory from the end of the warm-up to the end past which the run
# fails. Sessions, caches and the allocator's arenas fill within the first minute; what grows
# by a quarter after that with a steady load is a leak, not a cache settling.
MEMORY_GROWTH_LIMIT = 0.25
WARM_UP = min(60.0, SECONDS / 5)
RSS_EVERY = 5.0
# How long the runner is given, after the load, to finish the runs it was asked for.
DRAIN_SECONDS = 300.0
TYPES = {"Calls": "Call Detail Record", "Disk": "Disk Usage Log", "FAX": "Fax Detail Record",
         "Mail": "Mail Server Log", "Print": "Print Job Detail Record", "Web": "Proxy Server Log"}
LINK = re.compile(r"""corvane\?WCI=([A-Za-z0-9]+)(?:&(?:amp;)?WCE=([^"'<>\s]*))?""")


class Failure(Exception):
    """A response that counts as a server error."""


# ------------------------------------------------------------------------------------------
# HTTP/1.1 over keep-alive connections

class Connection:
    def __init__(self, port):
        self.port = port
        self.reader = self.writer = None
        self.last_used = 0.0
        self.last_took = 0.0

    def close(self):
        if self.writer:
            self.writer.close()
        self.reader = self.writer = None

    async def request(self, method, target, body=None, cookie=None):
        if self.writer is None or time.monotonic() - self.last_used + self.last_took > KEEP_ALIVE - IDLE_MARGIN:
            self.close()
            self.reader, self.writer = await asyncio.open_connection(corvane_site.LOOPBACK, self.port)
        head = [f"{method} {target} HTTP/1.1", f"Host: {corvane_site.LOOPBACK}:{self.port}"]
        if cookie:
            head.append(f"Cookie: {corvane_site.SESSION_COOKIE}={cookie}")
        data = b""
        if body is not None:
            data = body.encode("cp1252")
            head += ["Content-Type: application/x-www-form-urlencoded", f"Content-Length: {len(data)}"]
        begun = time.monotonic()
        self.writer.write(("\r\n".join(head) + "\r\n\r\n").encode("latin-1") + data)
        try:
            return await self._response()
        except BaseException:
            self.close()
            raise
        finally:
            self.last_used = time.monotonic()
            self.last_took = self.last_used - begun

    async def _response(self):
        await self.writer.drain()
        status_line = await self.reader.readline()
        if not status_line:
            raise Failure("the server closed the connection without answering")
        status = int(status_line.split()[1])
        headers = []
        while True:
            line = await self.reader.readline()
            if line in (b"\r\n", b"\n", b""):
                break
            name, _, value = line.decode("latin-1").partition(":")
            headers.append((name.strip(), value.strip()))
        lower = {k.lower(): v for k, v in headers}
        if lower.get("transfer-encoding", "").lower() == "chunked":
            parts = []
            while True:
                size = int((await self.reader.readline()).split(b";")[0], 16)
                if size == 0:
                    while (await self.reader.readline()) not in (b"\r\n", b"\n", b""):
                        pass
                    break
                parts.append(await self.reader.readexactly(size))
                await self.reader.readline()
            content = b"".join(parts)
        elif "content-length" in lower:
            content = await self.reader.readexactly(int(lower["content-length"]))
        else:
            content = await self.reader.read()
            self.close()
        if lower.get("connection", "").lower() == "close":
            self.close()
        return status, headers, content


# ------------------------------------------------------------------------------------------
# What the run records

class Record:
    def __init__(self):
        self.latencies = {}  # kind -> [seconds]
        self.errors = []  # (kind, text)
        self.started = time.monotonic()
        self.writes = {}  # thing -> [(send, ack, value, session)]
        self.runs = []  # (class id, task id, person id, org id, send wall time, ack wall time)

    def took(self, kind, seconds):
        self.latencies.setdefault(kind, []).append(seconds)

    def error(self, kind, text):
        self.errors.append((kind, text))
        if len(self.errors) <= 20:
            print(f"ERROR {kind}: {text}", flush=True)

    def wrote(self, thing, send, ack, value, session):
        self.writes.setdefault(thing, []).append((send, ack, value, session))


def kind_of(method, target):
    """The kind of a request in the figures: its method and web item, or the first folder
    of a file's path."""
    m = re.search(r"[?&]WCI=(\w+)", target)
    return f"{method} {m.group(1) if m else target.split('?')[0].strip('/').split('/')[0] or '/'}"


# ------------------------------------------------------------------------------------------
# One signed-on person

class Session:
    def __init__(self, number, user, port, record, rng):
        self.number, self.user, self.record, self.rng = number, user, record, rng
        self.name, self.password = user
        self.http = Connection(port)
        self.cookie = None
        self.count = 0  # the writes of this session, for values of its own
        self.person = self.org = None
        self.task = None  # (class id, task id) of the task this session edits
        self.schedule_id = None
        self.password_changes = 0

    def token(self):
        self.count += 1
        return f"Soak {self.number} {self.count}"

    async def think(self):
        await asyncio.sleep(self.rng.expovariate(1000.0 / THINK_MS) if THINK_MS > 0 else 0)

    async def send(self, method, target, fields=None, expect=None):
        """One request; gives (status, location item, location, body text). Raises Failure
        after recording it when the response is a server error."""
        target = "/" + target.replace("&amp;", "&").lstrip("/")
        body = urllib.parse.urlencode(fields, encoding="cp1252") if fields is not None else None
        kind = kind_of(method, target)
        begun = time.monotonic()
        try:
            status, headers, content = await asyncio.wait_for(
                self.http.request(method, target, body, self.cookie), REQUEST_TIMEOUT)
        except asyncio.TimeoutError:
            self.http.close()
            self.record.error(kind, f"no answer within {REQUEST_TIMEOUT:.0f} s: {target}")
            raise Failure("time-out")
        except (OSError, asyncio.IncompleteReadError, Failure, ValueError, IndexError) as error:
            self.http.close()
            self.record.error(kind, f"{type(error).__name__} {error}: {target}")
            raise Failure(str(error))
        self.record.took(kind, time.monotonic() - begun)
        cookie = corvane_site.session_cookie_of(headers)
        if cookie:
            self.cookie = cookie
        location = next((v for k, v in headers if k.lower() == "location"), "")
        where = corvane_site.item_of(location)
        text = content.decode("cp1252", errors="replace")
        problem = None
        if status >= 500:
            problem = f"status {status}"
        elif where == "syserror":
            problem = f"sent to the error page ({urllib.parse.unquote_plus(location)[:300]})"
        elif where in ("inactive", "logon") and self.cookie and corvane_site.item_of(target) != "logon":
            problem = "the session was forgotten (sent to " + where + ")"
        elif status not in (200, 301, 302, 303):
            problem = f"status {status}"
        elif expect and (status == 200 or where != expect.lower()):
            problem = f"expected a redirect to {expect}, got {status} {location}"
        if problem:
            self.record.error(kind, f"{problem}: {method} {target}")
            raise Failure(problem)
        return status, where, location, text

    async def get(self, target):
        """A page, following the redirects a browser would follow."""
        for _ in range(4):
            status, _, location, text = await self.send("GET", target)
            if status not in (301, 302, 303):
                return text
            target = location
        raise Failure(f"too many redirects from {target}")

    async def sign_on(self):
        await self.send("GET", "corvane?WCI=Logon")
        fields = [("optAuthentication", "0"), ("LoginName", self.name), ("Password", self.password),
                  ("btnLogon", "Logon")]
        status, where, _, _ = await self.send("POST", "corvane?WCI=Logon&WCE=OnSubmit", fields, expect="Home")

    # --- the pages -----------------------------------------------------------------------

    def links(self, text, item, event_pattern=None):
        found = []
        for m in LINK.finditer(text):
            if m.group(1).lower() != item.lower():
                continue
            if event_pattern and not re.search(event_pattern, urllib.parse.unquote_plus(m.group(2) or "")):
                continue
            found.append(m.group(0))
        return found

    def pick(self, text, item, event_pattern=None):
        found = self.links(text, item, event_pattern)
        return self.rng.choice(found) if found else None

    async def home_and_dashboard(self):
        text = await self.get("corvane?WCI=Home")
        await self.think()
        dashboard = self.pick(text, "Dashboard")
        if dashboard:
            await self.get(dashboard)

    async def directory(self):
        text = await self.get("corvane?WCI=DirectorySearch&WCE=Contacts")
        forms, _ = corvane_site.page_links(text)
        form = next((f for f in forms if corvane_site.item_of(f["action"]) == "directorysearch"), None)
        if not form:
            raise Failure("the directory search page has no form")
        await self.think()
        fields = corvane_site.submitted_fields(form, corvane_site.main_button(form))
        # The first letters of a surname find a handful of persons; the search answers with
        # them at once.
        fields["txtSurname"] = self.rng.choice(["A", "B", "H", "Ma", "S", "V", "W"])
        status, _, _, results = await self.send("POST", form["action"], list(fields.items()))
        if status != 200:
            raise Failure(f"the directory search answered {status}")
        # A letter of the directory lists the persons of that letter, each in full.
        letter = self.pick(results, "Directory", r"\+\w$")
        if letter:
            await self.think()
            await self.get(letter)

    async def quickview(self):
        type_name = self.rng.choice(list(TYPES))
        text = await self.get(f"corvane?WCI=QuickViewSpecifyDate&WCE={type_name}")
        lists = self.links(text, "QuickView") + self.links(text, "QuickViewResults")
        if not lists:
            return
        await self.think()
        target = self.rng.choice(lists)
        text = await self.get(target)
        record = self.pick(text, "QuickViewRecord")
        if record:
            await self.think()
            await self.get(record)
        await self.mark(text, type_name)

    async def mark(self, text, type_name):
        """Marks a few editable records of the list business or personal, and gives one a
        contact description."""
        forms, _ = corvane_site.page_links(text)
        form = next((f for f in forms if corvane_site.item_of(f["action"]) == "quickviewresults"), None)
        if not form:
            return
        enabled = re.findall(r'NAME="chk(\d+)" VALUE="1">', text)
        if not enabled:
            return
        rows = self.rng.sample(enabled, min(len(enabled), self.rng.randint(1, 3)))
        status = self.rng.choice(["B", "P"])
        fields = [("CurrentURL", form["fields"].get("CurrentURL", "")), ("btnApply", "Apply"),
                  ("comboBusinessStatus", status)]
        fields += [(f"chk{row}", "1") for row in rows]
        described = None
        if f'NAME="txtCD{rows[0]}"' in text:
            described = self.token()
            fields.append((f"txtCD{rows[0]}", described))
        await self.think()
        send = time.time()
        await self.send("POST", form["action"], fields, expect="QuickViewResults")
        ack = time.time()
        table = TYPES[type_name]
        for row in rows:
            self.record.wrote(("Business", table, int(row)), send, ack, 1 if status == "B" else 2, self.number)
        if described:
            self.record.wrote(("Contact Description", table, int(rows[0])), send, ack, described, self.number)

    async def reports(self):
        text = await self.get("corvane?WCI=Report")
        await self.think()
        task_list = self.pick(text, "ReportTask")
        if task_list:
            await self.get(task_list)
            await self.think()
        await self.general()

    def task_event(self):
        return f"{self.task[0]}+{self.task[1]}"

    async def general(self):
        text = await self.get(f"corvane?WCI=ReportTaskEditGeneral&WCE={self.task_event()}")
        forms, _ = corvane_site.page_links(text)
        form = next((f for f in forms if corvane_site.item_of(f["action"]) == "reporttaskeditgeneral"), None)
        if not form:
            raise Failure("the General page has no form")
        await self.think()
        fields = corvane_site.submitted_fields(form, ("btnApply", "Apply"))
        description = self.token()
        fields["Description"] = description
        send = time.time()
        _, _, location, _ = await self.send("POST", form["action"], list(fields.items()), expect="ReportTaskEditJobServer")
        self.record.wrote(("Task", "Description", self.task), send, time.time(), description, self.number)
        await self.think()
        # Job Server: applied as it is shown, which leads on to the schedules.
        text = await self.get(location)
        forms, _ = corvane_site.page_links(text)
        form = next((f for f in forms if corvane_site.item_of(f["action"]) == "reporttaskeditjobserver"), None)
        if form:
            await self.think()
            fields = corvane_site.submitted_fields(form, ("btnApply", "Apply"))
            await self.send("POST", form["action"], list(fields.items()), expect="ReportTaskSchedule")

    async def notifications(self):
        text = await self.get(f"corvane?WCI=ReportTaskEditNotifications&WCE={self.task_event()}")
        forms, _ = corvane_site.page_links(text)
        form = next((f for f in forms if corvane_site.item_of(f["action"]) == "reporttaskeditnotifications"), None)
        if not form:
            raise Failure("the Notifications page has no form")
        fields = corvane_site.submitted_fields(form, ("btnApply", "Apply"))
        level = self.rng.randint(1, 3)
        fields["WriteToEventlog"] = "1"
        fields["EventlogLevel"] = str(level)
        await self.think()
        send = time.time()
        await self.send("POST", form["action"], list(fields.items()), expect="ReportTaskEditGeneral")
        self.record.wrote(("Task", "Notify Level Event Log", self.task), send, time.time(), level, self.number)

    async def schedule(self):
        text = await self.get(f"corvane?WCI=ReportTaskSchedule&WCE={self.task_event()}")
        if not self.schedule_id:
            return
        forms, _ = corvane_site.page_links(text)
        form = next((f for f in forms if corvane_site.item_of(f["action"]) == "reporttaskschedule"), None)
        if not form or "btnModify" not in dict(form["buttons"]):
            raise Failure("the schedule list offers no Edit")
        # The schedule is chosen on the list, and Edit leads to its page.
        fields = corvane_site.submitted_fields(form, ("btnModify", "Edit"))
        for name, value in fields.items():
            if value.startswith("{") and name != "TaskID":
                fields[name] = self.schedule_id
        await self.think()
        _, _, location, _ = await self.send("POST", form["action"], list(fields.items()), expect="ReportTaskScheduleEdit")
        await self.think()
        text = await self.get(location)
        forms, _ = corvane_site.page_links(text)
        form = next((f for f in forms if corvane_site.item_of(f["action"]) == "reporttaskscheduleedit"), None)
        if not form:
            raise Failure("the schedule page has no form")
        fields = corvane_site.submitted_fields(form, ("btnApply", "Apply"))
        name = self.token()
        fields["CommonName"] = name
        await self.think()
        send = time.time()
        await self.send("POST", form["action"], list(fields.items()), expect="ReportTaskSchedule")
        self.record.wrote(("Task Schedule", "Common Name", self.schedule_id), send, time.time(), name, self.number)

    async def settings(self):
        """One settings page, read and applied. The date page and the export options get
        values of this session's own; the others are applied as they are shown, which rewrites
        the whole settings text and so must keep what the other pages stored."""
        text = await self.get(f"corvane?WCI=ReportTaskEditSettingsDate&WCE={self.task_event()}")
        items = sorted({m.group(1) for m in LINK.finditer(text) if m.group(1).startswith("ReportTaskEditSettings")})
        item = self.rng.choice(items or ["ReportTaskEditSettingsDate"])
        if item != "ReportTaskEditSettingsDate":
            await self.think()
            text = await self.get(f"corvane?WCI={item}&WCE={self.task_event()}")
        forms, _ = corvane_site.page_links(text)
        form = next((f for f in forms if f["method"] == "POST" and "btnApply" in dict(f["buttons"])), None)
        if not form:
            return
        fields = corvane_site.submitted_fields(form, ("btnApply", "Apply"))
        expected = {}
        if corvane_site.item_of(form["action"]) == "reporttaskeditsettingsdate":
            days = "".join(self.rng.choice("01") for _ in range(7))
            for day in range(7):
                fields.pop(f"chkDay{day + 1}", None)
                if days[day] == "1":
                    fields[f"chkDay{day + 1}"] = "1"
            fields["chkSpecifyDays"] = "1"
            expected = {"Days Of Week": days, "Specify Certain Days of Week Only": "1"}
        elif corvane_site.item_of(form["action"]) == "reporttaskeditsettingsexportoptions":
            expected = {"Comment": self.token()}
            fields["txtReportComment"] = expected["Comment"]
        await self.think()
        send = time.time()
        status, where, _, page = await self.send("POST", form["action"], list(fields.items()))
        if status == 200:
            # The page shown again says what it refused; that is no acknowledgement.
            return
        ack = time.time()
        for key, value in expected.items():
            self.record.wrote(("Settings", key, self.task), send, ack, value, self.number)

    async def change_password(self):
        """The Password page, and now and then a new password. The server gives the session a
        new identifier with it and keeps it signed on; the password acknowledged last is the
        one that must sign on after the run."""
        await self.get("corvane?WCI=Password")
        if self.rng.random() > 0.3:
            return
        new = f"soak-{self.number}-{self.count + 1}-{self.rng.randrange(10**6)}"
        self.count += 1
        fields = [("txtOldPassword", self.password), ("txtNewPassword", new), ("txtchkPassword", new),
                  ("btnApply", "Apply")]
        await self.think()
        await self.send("POST", "corvane?WCI=Password&WCE=OnSubmit", fields, expect="Home")
        self.password = new
        self.password_changes += 1

    async def run_now(self):
        send = time.time()
        fields = [("ObjectClassID", self.task[0]), ("TaskID", self.task[1]), ("btnRunNow", "Run now")]
        await self.send("POST", "corvane?WCI=ReportTaskRunNow&WCE=OnSubmit", fields, expect="ReportTaskEditGeneral")
        self.record.runs.append((self.task, self.person, self.org, send, time.time()))

    async def archive(self):
        text = await self.get("corvane?WCI=Home")
        current = self.pick(text, "ArchiveCurrent", "^Calls$") or self.pick(text, "ArchiveCurrent")
        if not current:
            return
        await self.think()
        text = await self.get(current)
        files = re.findall(r'HREF="(/?WebRpts/[^"]+)"', text, re.I)
        if files:
            await self.think()
            await self.get(urllib.parse.quote(self.rng.choice(files).replace("&amp;", "&"), safe="/%"))

    async def run(self, until):
        actions = [self.home_and_dashboard, self.directory, self.quickview, self.quickview, self.reports,
                   self.notifications, self.schedule, self.settings, self.settings, self.archive, self.change_password]
        next_run = time.monotonic() + self.rng.uniform(0, RUN_EVERY)
        try:
            await self.sign_on()
        except Failure:
            return
        while time.monotonic() < until:
            self.rng.shuffle(actions)
            for action in actions:
                if time.monotonic() >= until:
                    break
                try:
                    await action()
                    if time.monotonic() >= next_run:
                        await self.run_now()
                        next_run = time.monotonic() + self.rng.expovariate(1.0 / RUN_EVERY)
                except Failure:
                    pass  # recorded; the session goes on with its next action
                await self.think()
        self.http.close()


# ------------------------------------------------------------------------------------------
# The server's memory

def rss_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


async def sample_memory(pid, samples, until):
    """Samples the server's resident memory, and the machine's load beside it: figures taken
    while other work shares the cores mean something else than those of an idle machine."""
    begun = time.monotonic()
    while time.monotonic() < until:
        try:
            samples.append((time.monotonic() - begun, rss_kb(pid), os.getloadavg()[0]))
        except OSError:
            return
        await asyncio.sleep(RSS_EVERY)


def rss_between(samples, first, last):
    """The median resident memory of the samples taken between two seconds of the run. A
    password hash or a report run lifts the memory for a moment; the median of half a minute
    reads what stays."""
    values = sorted(kb for t, kb, _ in samples if first <= t <= last) or [samples[-1][1]]
    return values[len(values) // 2]


# ------------------------------------------------------------------------------------------
# The persons and their tasks, read from the demonstration database before the server runs

def plain_users(site, database):
    """Accounts that sign on to Home as they are (no lock-out, expiry, password to change
    or office hours), those with calls of their own first, as only they have lists to mark."""
    db = sqlite3.connect(database)
    try:
        callers = {row[0] for row in db.execute(
            "SELECT DISTINCT p.[User Principle Name] FROM [Person] p JOIN [Call Detail Record] c "
            "ON c.[Chargee Indicator Linked Person] = p.[Person ID]")}
    finally:
        db.close()
    plain = [(name, password) for name, password, kind in site.users if "," not in kind and kind != "contact"]
    return sorted(plain, key=lambda user: user[0] not in callers)


def assign_tasks(database, sessions):
    """Gives every session its person, organisation, task and, where the task has one, a
    repeating schedule. A task with a schedule is preferred, so that the schedule pages
    have something to edit."""
    db = sqlite3.connect(database)
    try:
        for s in sessions:
            row = db.execute("SELECT [Person ID], [Organisation ID] FROM [Person] WHERE [User Principle Name] = ?",
                             (s.name,)).fetchone()
            s.person, s.org = row[0], row[1] or ""
            tasks = db.execute(
                "SELECT t.[Object Class ID], t.[Task ID], (SELECT min(s.[Task Schedule ID]) FROM [Task Schedule] s "
                "WHERE s.[Task ID] = t.[Task ID] AND s.[Frequency Type] <> 1) FROM [Task] t "
                "WHERE t.[Person ID] = ? ORDER BY 3 IS NULL, t.[Row ID]", (s.person,)).fetchall()
            if tasks:
                s.task = (str(tasks[0][0]), tasks[0][1])
                s.schedule_id = tasks[0][2]
    finally:
        db.close()


# ------------------------------------------------------------------------------------------
# The checks after the run

def allowed_values(writes):
    """The values a thing may hold at the end: those of the writes that no other write
    certainly followed (one sent after it was acknowledged)."""
    return {value for send, ack, value, _ in writes if not any(other[0] > ack for other in writes)}


def settings_value(text, key):
    for line in (text or "").splitlines():
        name, sep, value = line.strip("\t\r").partition("=")
        if sep and name == key:
            return value
    return None


def check_writes(db, record):
    lost = []
    for thing, writes in record.writes.items():
        allowed = allowed_values(writes)
        if thing[0] in ("Business", "Contact Description"):
            column, table, row = thing
            found = db.execute(f"SELECT [{column}] FROM [{table}] WHERE [Row ID] = ?", (row,)).fetchone()
            value = found[0] if found else None
        elif thing[0] == "Task":
            _, column, (class_id, task_id) = thing
            found = db.execute(f"SELECT [{column}] FROM [Task] WHERE [Object Class ID] = ? AND [Task ID] = ?",
                               (int(class_id), task_id)).fetchone()
            value = found[0] if found else None
        elif thing[0] == "Task Schedule":
            found = db.execute("SELECT [Common Name] FROM [Task Schedule] WHERE [Task Schedule ID] = ?",
                               (thing[2],)).fetchone()
            value = found[0] if found else None
        else:
            _, key, (class_id, task_id) = thing
            found = db.execute("SELECT [Additional Parameters] FROM [Task] WHERE [Object Class ID] = ? AND [Task ID] = ?",
                               (int(class_id), task_id)).fetchone()
            value = settings_value(found[0] if found else "", key)
        if value not in allowed:
            lost.append(f"{thing}: holds {value!r}, acknowledged last {sorted(map(str, allowed))}")
    return lost


def local(seconds):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(seconds))


def check_runs(db, record, folder):
    """Every acknowledged Run now is covered by a run that started after it was sent and was
    asked for before it was acknowledged (a Run now while one waits joins that one), and
    that run ended: Succeeded with its file in the owner's archive, or Failed with a text."""
    problems, outcomes = [], {}
    for (class_id, task_id), person, org, send, ack in record.runs:
        runs = db.execute(
            "SELECT [Started], [Ended], [Outcome], [File Name], [Error Text] FROM [Task Run] "
            "WHERE [Object Class ID] = ? AND [Task ID] = ? AND [Person ID] = ? AND [Task Schedule ID] IS NULL "
            "AND [Due] <= ? AND ([Started] IS NULL OR [Started] >= ?) ORDER BY [Due]",
            (int(class_id), task_id, person, local(ack + 1), local(send - 1))).fetchall()
        if not runs:
            problems.append(f"Run now of task {task_id} at {local(send)}: no run record")
            continue
        started, ended, outcome, file_name, error_text = runs[0]
        outcomes[outcome] = outcomes.get(outcome, 0) + 1
        if not ended:
            problems.append(f"Run now of task {task_id} at {local(send)}: not ended ({outcome})")
        elif outcome == "Succeeded":
            owner = Path(folder) / "WebRpts" / org / person
            if not file_name or not any((owner / sub / file_name).exists() for sub in ("Current", "Archive")):
                problems.append(f"Run now of task {task_id}: Succeeded but its file {file_name!r} is missing")
        elif not error_text:
            problems.append(f"Run now of task {task_id}: {outcome} without a text")
    return problems, outcomes


def waiting_runs(database):
    db = sqlite3.connect(database, timeout=30)
    try:
        return db.execute("SELECT count(*) FROM [Task Run] WHERE [Ended] IS NULL").fetchone()[0]
    finally:
        db.close()


# ------------------------------------------------------------------------------------------

def percentile(sorted_values, fraction):
    if not sorted_values:
        return 0.0
    return sorted_values[min(len(sorted_values) - 1, int(fraction * len(sorted_values)))]


def latency_lines(record, duration):
    lines = [f"{'request':44} {'count':>7} {'p50 ms':>8} {'p95 ms':>8} {'p99 ms':>8} {'max ms':>8}"]
    everything = []

    def line(kind, values):
        values = sorted(values)
        return (f"{kind:44} {len(values):7d} {percentile(values, .5) * 1000:8.1f} {percentile(values, .95) * 1000:8.1f} "
                f"{percentile(values, .99) * 1000:8.1f} {values[-1] * 1000:8.1f}")

    for kind in sorted(record.latencies):
        lines.append(line(kind, record.latencies[kind]))
        everything += record.latencies[kind]
    lines.append(line("all requests", everything))
    lines.append(f"{len(everything)} requests in {duration:.0f} s: {len(everything) / duration:.1f} requests/s")
    return lines


async def signs_on_after(session):
    """Whether the password the session saw acknowledged last signs on."""
    session.cookie = None
    session.http.close()
    try:
        await session.sign_on()
        return True
    except Failure:
        return False
    finally:
        session.http.close()


async def check_passwords(sessions):
    changed = [s for s in sessions if s.password_changes]
    # These sign-ons come all at once after the load: they are left out of its figures.
    for s in changed:
        s.record = Record()
    results = await asyncio.gather(*(signs_on_after(s) for s in changed))
    return len(changed), [f"{s.name}: the password acknowledged last does not sign on"
                          for s, ok in zip(changed, results) if not ok]


async def drive(port, sessions, record, pid, samples):
    until = time.monotonic() + SECONDS
    sampler = asyncio.create_task(sample_memory(pid, samples, until + 1))
    # Sign-ons spread over the first seconds, as persons arrive.
    async def start(s, delay):
        await asyncio.sleep(delay)
        await s.run(until)
    await asyncio.gather(*(start(s, s.rng.uniform(0, min(10.0, SECONDS / 4))) for s in sessions))
    await sampler


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    binary = build / "app" / "corvane"
    results = Path(os.environ.get("SOAK_RESULTS", build / "soak-load-results.txt"))
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    lines = []

    def say(text=""):
        print(text, flush=True)
        lines.append(text)

    begun = time.time()
    # Persons enough that every session has a plain account of its own: about a third of the
    # demonstration persons are accounts, and a few of those are in the states the logon
    # pages tell apart.
    persons = max(40, SESSIONS * 3 + 40)
    site = corvane_site.Site(str(binary), str(SOURCE), persons=persons, days=DAYS, seed=SEED, jobs=True,
                             web={"AccessLog": "access.log"})
    failed = []
    try:
        database = os.path.join(site.folder, "corvane.db")
        users = plain_users(site, database)
        if len(users) < SESSIONS:
            raise SystemExit(f"only {len(users)} plain accounts among {persons} demonstration persons")
        master = random.Random(SEED)
        sessions = [Session(n, users[n], site.port, Record(), random.Random(master.random())) for n in range(SESSIONS)]
        record = Record()
        for s in sessions:
            s.record = record
        assign_tasks(database, sessions)
        sessions = [s for s in sessions if s.task]
        say(f"Corvane on {site.base} (pid {site.server.pid}, folder {site.folder}): {len(sessions)} sessions "
            f"for {SECONDS:.0f} s, think time {THINK_MS:.0f} ms, Run now every {RUN_EVERY:.0f} s a session, "
            f"{persons} persons over {DAYS} days, job runner on")
        if len(sessions) < SESSIONS:
            failed.append(f"only {len(sessions)} of {SESSIONS} sessions have a report task")

        samples = []
        cpu_before = resource.getrusage(resource.RUSAGE_SELF)
        server_cpu_before = server_cpu(site.server.pid)
        load_begun = time.monotonic()
        asyncio.run(drive(site.port, sessions, record, site.server.pid, samples))
        duration = time.monotonic() - load_begun
        cpu_after = resource.getrusage(resource.RUSAGE_SELF)
        server_cpu_used = server_cpu(site.server.pid) - server_cpu_before
        client_cpu = (cpu_after.ru_utime - cpu_before.ru_utime) + (cpu_after.ru_stime - cpu_before.ru_stime)

        changed, refused = asyncio.run(check_passwords(sessions))
        # The runner finishes what it was asked for before the database is read.
        drain_begun = time.monotonic()
        while (site.server.poll() is None and waiting_runs(database)
               and time.monotonic() - drain_begun < DRAIN_SECONDS):
            time.sleep(2)
        drained = time.monotonic() - drain_begun
        if site.server.poll() is not None:
            failed.append(f"the server ended during the run (exit {site.server.returncode})")
        site.server.send_signal(signal.SIGTERM)
        exit_code = site.server.wait(timeout=60)

        say()
        lines.extend(latency_lines(record, duration))
        print("\n".join(lines[-len(record.latencies) - 3:]), flush=True)
        if samples:
            say(f"machine load average during the run: {sum(s[2] for s in samples) / len(samples):.1f} "
                f"(max {max(s[2] for s in samples):.1f}) on {os.cpu_count()} cores")
        say(f"client CPU {client_cpu:.1f} s ({client_cpu / duration * 100:.0f}% of one core); "
            f"server CPU {server_cpu_used:.1f} s ({server_cpu_used / duration * 100:.0f}% of one core)")
        say(f"errors: {len(record.errors)}")
        kinds = {}
        for kind, text in record.errors:
            kinds.setdefault(kind, []).append(text)
        for kind, texts in sorted(kinds.items()):
            say(f"  {kind}: {len(texts)}, first: {texts[0]}")
        if record.errors:
            failed.append(f"{len(record.errors)} server errors")

        db = sqlite3.connect(database)
        try:
            integrity = db.execute("PRAGMA integrity_check").fetchone()[0]
            lost = check_writes(db, record)
            run_problems, outcomes = check_runs(db, record, site.folder)
        finally:
            db.close()
        writes = sum(len(w) for w in record.writes.values())
        say(f"writes acknowledged: {writes} to {len(record.writes)} values "
            f"({', '.join(f'{k} {v}' for k, v in sorted(count_by_kind(record).items()))}); lost or wrong: {len(lost)}")
        lost += refused
        say(f"passwords changed: {sum(s.password_changes for s in sessions)} by {changed} sessions; "
            f"the last acknowledged one does not sign on for {len(refused)}")
        for problem in lost[:20]:
            say(f"  {problem}")
        if lost:
            failed.append(f"{len(lost)} values are not what was acknowledged last")
        say(f"database integrity check: {integrity}")
        if integrity != "ok":
            failed.append("the database integrity check failed")
        say(f"Run now acknowledged: {len(record.runs)}; their runs: "
            f"{', '.join(f'{k} {v}' for k, v in sorted(outcomes.items())) or 'none'}; runner drained in {drained:.0f} s; "
            f"problems: {len(run_problems)}")
        for problem in run_problems[:20]:
            say(f"  {problem}")
        if run_problems:
            failed.append(f"{len(run_problems)} report runs not accounted for")
        say(f"server stopped with exit status {exit_code}")
        if exit_code != 0:
            failed.append(f"the server stopped with exit status {exit_code}")

        if samples:
            ended = samples[-1][0]
            window = min(30.0, WARM_UP)
            warm = rss_between(samples, WARM_UP, WARM_UP + window)
            end = rss_between(samples, ended - window, ended)
            growth = (end - warm) / warm if warm else 0
            say(f"server RSS (medians of {window:.0f} s): start {samples[0][1] / 1024:.1f} MiB, after the warm-up "
                f"({WARM_UP:.0f} s) {warm / 1024:.1f} MiB, end {end / 1024:.1f} MiB, peak "
                f"{max(s[1] for s in samples) / 1024:.1f} MiB; growth over the last {ended - WARM_UP:.0f} s "
                f"{(end - warm) / 1024:+.1f} MiB ({growth * 100:+.1f}%)")
            timeline = [f"{int(t)}s {kb / 1024:.0f}" for t, kb, _ in samples[::max(1, int(30 / RSS_EVERY))]]
            say(f"server RSS every 30 s (MiB): {', '.join(timeline)}")
            if MEMORY_CHECK and growth > MEMORY_GROWTH_LIMIT:
                failed.append(f"the server's memory grew {growth * 100:.0f}% after the warm-up")
    finally:
        site.stop()
    say(f"total time {time.time() - begun:.0f} s")
    say("RESULT: " + ("FAILED: " + "; ".join(failed) if failed else "passed"))
    results.parent.mkdir(parents=True, exist_ok=True)
    results.write_text("\n".join(lines) + "\n")
    return 1 if failed else 0


def count_by_kind(record):
    counts = {}
    for thing, writes in record.writes.items():
        name = thing[0] if thing[0] in ("Business", "Contact Description") else f"{thing[0]}.{thing[1]}"
        counts[name] = counts.get(name, 0) + len(writes)
    return counts


def server_cpu(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


if __name__ == "__main__":
    sys.exit(main())
