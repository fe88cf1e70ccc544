"""A throwaway Corvane site for the security scans: the binary serving demonstration data
from a temporary application folder on loopback, signed on as a demonstration user, with a
small proxy in front of it that keeps the scanners signed on.

Standard library only. Everything talks to 127.0.0.1 and nothing else."""

import html.parser
import http.client
import http.server
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import urllib.parse

SESSION_COOKIE = "CorvaneSession"
LOOPBACK = "127.0.0.1"


def item_of(target):
    """The web item (lower case) a request target names, or '' for none."""
    query = urllib.parse.urlsplit(target).query
    for pair in query.split("&"):
        if pair.startswith("WCE="):
            break
        if pair.upper().startswith("WCI="):
            return urllib.parse.unquote_plus(pair[4:]).strip().lower()
    return ""


def event_of(target):
    """The event of a request target: everything after WCE=, which is always last."""
    query = urllib.parse.urlsplit(target).query
    at = query.find("WCE=")
    if at < 0 or (at > 0 and query[at - 1] != "&"):
        return None
    return urllib.parse.unquote_plus(query[at + 4:])


def session_cookie_of(headers):
    """The CorvaneSession value a response sets: None when it sets none, '' when it clears it."""
    for name, value in headers:
        if name.lower() != "set-cookie":
            continue
        first = value.split(";", 1)[0].strip()
        if first.startswith(SESSION_COOKIE + "="):
            return first[len(SESSION_COOKIE) + 1:]
    return None


class Forms(html.parser.HTMLParser):
    """The forms and the links to web items of one page."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.forms = []  # dicts: action, method, fields (name -> value, first seen wins)
        self.links = []
        self._form = None
        self._select = None

    def handle_starttag(self, tag, attrs):
        a = {k: (v or "") for k, v in attrs}
        for key in ("href", "action", "src"):
            if "WCI=" in a.get(key, ""):
                self.links.append(a[key])
        if tag == "form":
            self._form = {"action": a.get("action", ""), "method": a.get("method", "GET").upper(), "fields": {},
                          "buttons": []}
            self.forms.append(self._form)
            return
        if self._form is None:
            return
        fields = self._form["fields"]
        name = a.get("name")
        if tag == "input" and name:
            kind = a.get("type", "text").lower()
            if kind in ("radio", "checkbox"):
                if name not in fields or "checked" in a:
                    fields[name] = a.get("value", "on")
            elif kind == "submit":
                # A browser posts only the button that was pressed.
                self._form["buttons"].append((name, a.get("value", "")))
            elif kind not in ("button", "reset", "image", "file"):
                fields.setdefault(name, a.get("value", ""))
        elif tag == "textarea" and name:
            fields.setdefault(name, "")
        elif tag == "select" and name:
            self._select = name
            fields.setdefault(name, "")
        elif tag == "option" and self._select:
            if fields.get(self._select, "") == "" or "selected" in a:
                fields[self._select] = a.get("value", "")

    def handle_endtag(self, tag):
        if tag == "form":
            self._form = None
        elif tag == "select":
            self._select = None


def page_links(body):
    """Links to web items found anywhere in a page, script included."""
    parser = Forms()
    parser.feed(body)
    found = list(parser.links)
    found += re.findall(r"""corvane\?WCI=[^"'\s<>]+""", body)
    return parser.forms, [link.replace("&amp;", "&") for link in found]


def main_button(form):
    """The button a person presses to go on (not Cancel or Back), if the form has one."""
    going_on = [b for b in form["buttons"] if not re.search(r"cancel|back|close", b[0], re.I)]
    return (going_on or form["buttons"] or [None])[0]


def submitted_fields(form, button):
    fields = dict(form["fields"])
    if button:
        fields[button[0]] = button[1]
    return fields


class Site:
    """Starts `corvane serve` on demonstration data; stop() ends it and removes the folder."""

    def __init__(self, binary, source_dir, persons=20, days=10, seed=1, jobs=False, web=None):
        """jobs runs the job runner inside the server; web adds [Web] settings."""
        self.binary = binary
        self.folder = tempfile.mkdtemp(prefix="corvane-scan-")
        self.ini = os.path.join(self.folder, "corvane.ini")
        self.server = None
        os.symlink(os.path.join(source_dir, "Resources"), os.path.join(self.folder, "Resources"))
        shutil.copyfile(os.path.join(source_dir, "EULA.TXT"), os.path.join(self.folder, "EULA.TXT"))
        with open(self.ini, "w") as ini:
            extra = "".join(f"{name} = {value}\n" for name, value in (web or {}).items())
            ini.write(f"[Web]\nListen = {LOOPBACK}:0\nAppFolder = {self.folder}\nThreads = 8\n{extra}"
                      f"[SQL Server]\nDatabase = {os.path.join(self.folder, 'corvane.db')}\n"
                      f"[Jobs]\nEnabled = {'true' if jobs else 'false'}\n")
        out = subprocess.run([binary, "demo-data", "--config", self.ini, "--persons", str(persons),
                              "--days", str(days), "--seed", str(seed)],
                             check=True, capture_output=True, text=True).stdout
        # "  name  password  kind" lines.
        self.users = []
        for line in out.splitlines():
            parts = line.split()
            if len(parts) >= 3 and line.startswith("  "):
                self.users.append((parts[0], parts[1], " ".join(parts[2:])))
        self.server = subprocess.Popen([binary, "serve", "--config", self.ini], stdout=subprocess.PIPE,
                                       stderr=open(os.path.join(self.folder, "serve.err"), "w"), text=True)
        first = self.server.stdout.readline()
        m = re.search(r"127\.0\.0\.1:(\d+)", first)
        if not m:
            self.stop()
            raise RuntimeError(f"corvane serve did not say where it listens: {first!r}")
        self.port = int(m.group(1))
        self.base = f"http://{LOOPBACK}:{self.port}/"
        # Keep reading what the server prints, so that it never blocks on a full pipe.
        threading.Thread(target=self.server.stdout.read, daemon=True).start()

    def accounts(self, kind):
        return [(name, password) for name, password, k in self.users if k == kind]

    def request(self, method, target, body=None, cookie=None, headers=None):
        """One request straight to the server, redirects not followed: (status, headers, body)."""
        conn = http.client.HTTPConnection(LOOPBACK, self.port, timeout=60)
        h = dict(headers or {})
        if cookie:
            h["Cookie"] = f"{SESSION_COOKIE}={cookie}"
        if body is not None and "Content-Type" not in h:
            h["Content-Type"] = "application/x-www-form-urlencoded"
        try:
            conn.request(method, target, body=body, headers=h)
            r = conn.getresponse()
            return r.status, r.getheaders(), r.read()
        finally:
            conn.close()

    def sign_on(self, name, password):
        """A new session of the person, or None when the server does not sign them on."""
        status, headers, _ = self.request("GET", "/corvane?WCI=Logon")
        fields = {}
        parser = Forms()
        parser.feed(_.decode("latin-1"))
        for form in parser.forms:
            if item_of(form["action"]) == "logon":
                fields = dict(form["fields"])
        fields["LoginName"] = name
        fields["Password"] = password
        status, headers, _ = self.request("POST", "/corvane?WCI=Logon&WCE=OnSubmit",
                                          body=urllib.parse.urlencode(fields))
        cookie = session_cookie_of(headers)
        location = dict((k.lower(), v) for k, v in headers).get("location", "")
        if status not in (301, 302, 303) or not cookie or item_of(location) != "home":
            return None
        return cookie

    def stop(self):
        if self.server and self.server.poll() is None:
            os.kill(self.server.pid, signal.SIGTERM)
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.server.pid, signal.SIGKILL)
                self.server.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


class SessionKeeper:
    """The current signed-on session of the scans. When the server ends it (a payload that
    made the logon fail, a changed password, a lock-out after bad passwords), the next
    account of the list signs on."""

    def __init__(self, site, accounts):
        self.site = site
        self.accounts = list(accounts)
        self.index = 0
        self.lock = threading.Lock()
        self.cookie = None
        self.sign_ons = 0
        self.renew(None)

    def renew(self, stale):
        with self.lock:
            if stale is not None and self.cookie != stale:
                return self.cookie  # another thread has signed on already
            for _ in range(2 * len(self.accounts)):
                name, password = self.accounts[self.index % len(self.accounts)]
                cookie = self.site.sign_on(name, password)
                if cookie:
                    self.cookie = cookie
                    self.sign_ons += 1
                    return cookie
                self.index += 1
            raise RuntimeError("no demonstration account can sign on any more")

    def replace(self, old, new):
        with self.lock:
            if self.cookie == old:
                self.cookie = new


HOP_BY_HOP = {"connection", "proxy-connection", "keep-alive", "transfer-encoding", "te", "trailer",
              "upgrade", "proxy-authorization", "proxy-authenticate", "content-length", "cookie"}


def start_proxy(site, keeper):
    """An HTTP proxy on loopback in front of the site: it sends every request with the
    current session, refuses the Logoff item and every other host, and signs on again when
    the server has dropped the session. Returns (proxy URL, server to shut down, counters)."""
    counters = {"requests": 0, "refused_logoff": 0, "refused_host": 0, "resigned": 0}

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def _relay(self):
            counters["requests"] += 1
            url = urllib.parse.urlsplit(self.path)
            if url.scheme and (url.hostname != LOOPBACK or (url.port or 80) != site.port):
                counters["refused_host"] += 1
                return self._answer(403, [], b"outside the scan\n")
            target = urllib.parse.urlunsplit(("", "", url.path or "/", url.query, ""))
            if item_of(target) == "logoff":
                counters["refused_logoff"] += 1
                return self._answer(403, [], b"Logoff is left out of the scan\n")
            open_item = item_of(target) in ("logon", "welcome", "inactive", "about")
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else None
            headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_BY_HOP and k.lower() != "host"}
            for attempt in range(2):
                cookie = keeper.cookie
                if open_item:
                    status, rheaders, rbody = site.request(self.command, target, body, None, headers)
                    break
                status, rheaders, rbody = site.request(self.command, target, body, cookie, headers)
                new = session_cookie_of(rheaders)
                location = dict((k.lower(), v) for k, v in rheaders).get("location", "")
                dropped = new == "" or item_of(location) in ("inactive", "logonpwdmustchange")
                if new:
                    keeper.replace(cookie, new)
                if not dropped or attempt == 1:
                    break
                counters["resigned"] += 1
                keeper.renew(cookie)
            rheaders = [(k, v) for k, v in rheaders if k.lower() not in HOP_BY_HOP and k.lower() != "set-cookie"]
            self._answer(status, rheaders, rbody)

        def _answer(self, status, headers, body):
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(body)

        do_GET = do_POST = do_HEAD = do_PUT = do_DELETE = do_OPTIONS = _relay

    proxy = http.server.ThreadingHTTPServer((LOOPBACK, 0), Handler)
    proxy.daemon_threads = True
    threading.Thread(target=proxy.serve_forever, daemon=True).start()
    return f"http://{LOOPBACK}:{proxy.server_address[1]}", proxy, counters


# Forms the crawl does not post: signing on again, changing the password, deleting what
# later pages show. Their pages are still crawled and their forms still scanned.
NOT_POSTED_BY_CRAWL = {"logon", "password", "logonpwdmustchange", "reporttaskdelete", "reporttaskscheduledelete"}


def crawl(site, keeper, max_pages=600, per_item=4):
    """The signed-on site, breadth first from Home: every item URL reached (at most a few per
    item, as record pages differ only in their identifiers; redirects included) and every form
    seen. Forms are
    posted once each with the values they show (empty text boxes filled in when that was
    refused), as many pages are reached only through a post and its redirect."""
    seen, queue, pages, forms, reached = set(), ["/corvane?WCI=Home"], [], [], []
    per, posted = {}, set()

    def enqueue(link):
        if link.startswith("http"):
            link = urllib.parse.urlsplit(link)._replace(scheme="", netloc="").geturl()
        link = "/" + link.lstrip("/")
        link_item = item_of(link)
        if not link_item or link in seen or per.get(link_item, 0) >= per_item:
            return
        per[link_item] = per.get(link_item, 0) + 1
        queue.append(link)

    def send(method, target, body=None):
        status, headers, content = site.request(method, target, body=body, cookie=keeper.cookie)
        new = session_cookie_of(headers)
        if new:
            keeper.replace(keeper.cookie, new)
        location = dict((k.lower(), v) for k, v in headers).get("location", "")
        if status in (301, 302, 303) and item_of(location) == "inactive":
            keeper.renew(keeper.cookie)
        return status, location, content

    def post(form):
        action = "/" + form["action"].replace("&amp;", "&").lstrip("/")
        key = (item_of(action), tuple(sorted(form["fields"])))
        if form["method"] != "POST" or key[0] in NOT_POSTED_BY_CRAWL or key in posted:
            return
        posted.add(key)
        for button in form["buttons"] or [None]:
            fields = submitted_fields(form, button)
            status, location, _ = send("POST", action, urllib.parse.urlencode(fields))
            if status in (301, 302, 303) and item_of(location) == key[0]:
                filled = {k: (v or "Scan") for k, v in fields.items()}
                status, location, _ = send("POST", action, urllib.parse.urlencode(filled))
            if status in (301, 302, 303) and location:
                enqueue(location)

    while len(pages) < max_pages:
        if not queue:
            waiting = [f for f in forms if (item_of(f["action"]), tuple(sorted(f["fields"]))) not in posted]
            if not waiting:
                break
            for form in waiting:
                post(form)
            if not queue:
                break
            continue
        target = queue.pop(0)
        if target in seen:
            continue
        seen.add(target)
        if item_of(target) == "logoff":
            continue
        status, location, body = send("GET", target)
        if status in (200, 301, 302, 303) and item_of(location) != "inactive":
            reached.append(target)
        if status in (301, 302, 303):
            if location and item_of(location) != "inactive":
                enqueue(location)
            continue
        if status != 200:
            continue
        pages.append(target)
        page_forms, links = page_links(body.decode("latin-1"))
        for form in page_forms:
            form["page"] = target
            forms.append(form)
        for link in links:
            enqueue(link)
    return reached, forms
