#!/usr/bin/env python3
"""Makes a real Firefox profile for the browser-link tests with Debian's firefox-esr.

    make_firefox_profile.py <out folder>

In a home folder of its own, Firefox makes a private profile (-CreateProfile, which writes
profiles.ini), then runs headless under Xvfb with Marionette, visits three pages served on
loopback, bookmarks two of them in a folder of the toolbar and one in the menu, and quits.
<out folder>/firefox gets its profiles.ini and the profile's places.sqlite at the path
profiles.ini names, and visits.json tells what was done. Every address but loopback goes to a proxy that isn't
there, so Firefox reaches nothing else.
"""
import configparser
import http.server
import json
import os
import shutil
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

PAGES = {
    "/garden.html": "<html><head><title>Planting tomatoes</title></head><body>Water them.</body></html>",
    "/trip.html": "<html><head><title>Rome in May</title></head><body>The Forum.</body></html>",
    "/plain.html": "<html><body>No title here.</body></html>",
}

PREFS = {
    # Only loopback: everything else goes to a proxy on a port nothing listens on.
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1",
    "network.proxy.http_port": 9,
    "network.proxy.share_proxy_settings": True,
    "network.proxy.no_proxies_on": "",
    "network.proxy.allow_hijacking_localhost": False,
    "network.trr.mode": 5,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "network.http.speculative-parallel-limit": 0,
    "network.connectivity-service.enabled": False,
    "network.captive-portal-service.enabled": False,
    "browser.urlbar.speculativeConnect.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "app.update.enabled": False,
    "app.normandy.enabled": False,
    "extensions.update.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.page": 0,
    "browser.startup.homepage_override.mstone": "ignore",
    "browser.newtabpage.enabled": False,
    "browser.aboutwelcome.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    # Marionette on a free port, which it writes into the profile as MarionetteActivePort.
    "marionette.port": 0,
}


class Marionette:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=60)
        self.buffer = b""
        self.next_id = 0
        self.read()  # the server's greeting

    def read(self):
        while b":" not in self.buffer:
            self.buffer += self.sock.recv(65536)
        length, rest = self.buffer.split(b":", 1)
        while len(rest) < int(length):
            rest += self.sock.recv(65536)
        self.buffer = rest[int(length):]
        return json.loads(rest[: int(length)])

    def call(self, name, params=None):
        self.next_id += 1
        data = json.dumps([0, self.next_id, name, params or {}]).encode()
        self.sock.sendall(str(len(data)).encode() + b":" + data)
        while True:
            answer = self.read()
            if answer[0] == 1 and answer[1] == self.next_id:
                if answer[2]:
                    raise RuntimeError(f"{name}: {answer[2]}")
                return answer[3]


def serve():
    class Pages(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            body = PAGES.get(self.path)
            if body is None:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body.encode())

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    home = tempfile.mkdtemp(prefix="pemrik-firefox-home-")
    env = dict(os.environ, HOME=home, MOZ_CRASHREPORTER_DISABLE="1", MOZ_DISABLE_AUTO_SAFE_MODE="1")
    env.pop("DISPLAY", None)
    server = serve()
    base = f"http://127.0.0.1:{server.server_address[1]}"
    firefox = None
    try:
        # Firefox makes the profile where this system's Firefox keeps them, and names it in
        # profiles.ini there: ~/.config/mozilla/firefox for a new user, ~/.mozilla/firefox before.
        subprocess.run(["firefox-esr", "--headless", "-CreateProfile", "test"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
        profiles = next(folder for folder in (os.path.join(home, ".config", "mozilla", "firefox"),
                                              os.path.join(home, ".mozilla", "firefox"))
                        if os.path.exists(os.path.join(folder, "profiles.ini")))
        ini = configparser.ConfigParser()
        ini.optionxform = str
        ini.read(os.path.join(profiles, "profiles.ini"))
        section = next(ini[name] for name in ini.sections() if ini[name].get("Name") == "test")
        relative = section["Path"]
        profile = os.path.join(profiles, relative) if section.get("IsRelative", "1") == "1" else relative
        with open(os.path.join(profile, "user.js"), "w") as prefs:
            for name, value in PREFS.items():
                prefs.write(f"user_pref({json.dumps(name)}, {json.dumps(value)});\n")
        firefox = subprocess.Popen(
            ["xvfb-run", "-a", "firefox-esr", "--headless", "--marionette", "-remote-allow-system-access", "--no-remote",
             "--profile", profile],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        port_file = os.path.join(profile, "MarionetteActivePort")
        for _ in range(1200):
            if os.path.exists(port_file) and open(port_file).read().strip():
                break
            time.sleep(0.1)
        browser = Marionette(int(open(port_file).read().strip()))
        browser.call("WebDriver:NewSession", {"capabilities": {}})
        visited = []
        for path in ["/garden.html", "/trip.html", "/plain.html", "/garden.html"]:
            browser.call("WebDriver:Navigate", {"url": base + path})
            visited.append(base + path)
            time.sleep(0.3)
        browser.call("Marionette:SetContext", {"value": "chrome"})
        browser.call("WebDriver:ExecuteAsyncScript", {"script": f"""
            const done = arguments[arguments.length - 1];
            (async () => {{
              const folder = await PlacesUtils.bookmarks.insert({{
                parentGuid: PlacesUtils.bookmarks.toolbarGuid, type: PlacesUtils.bookmarks.TYPE_FOLDER, title: "Plans"}});
              await PlacesUtils.bookmarks.insert({{parentGuid: folder.guid, url: "{base}/garden.html", title: "Planting tomatoes"}});
              await PlacesUtils.bookmarks.insert({{parentGuid: folder.guid, url: "{base}/trip.html", title: "Rome in May"}});
              await PlacesUtils.bookmarks.insert({{parentGuid: PlacesUtils.bookmarks.menuGuid, url: "{base}/plain.html"}});
              done(true);
            }})().catch(e => done(String(e)));
        """, "args": []})
        # Visits are written a little after the pages load.
        time.sleep(2)
        try:
            browser.call("Marionette:Quit", {"flags": ["eAttemptQuit"]})
        except (OSError, RuntimeError):
            pass
        firefox.wait(timeout=120)
        try:
            os.killpg(firefox.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        firefox = None
        # The profiles' folder as Firefox left it, with only the places database of the profile.
        kept = os.path.join(out, "firefox")
        os.makedirs(os.path.join(kept, relative), exist_ok=True)
        shutil.copy(os.path.join(profiles, "profiles.ini"), os.path.join(kept, "profiles.ini"))
        places = os.path.join(kept, relative, "places.sqlite")
        shutil.copy(os.path.join(profile, "places.sqlite"), places)
        for side in ("-wal", "-journal"):
            if os.path.exists(os.path.join(profile, "places.sqlite" + side)):
                shutil.copy(os.path.join(profile, "places.sqlite" + side), places + side)
        # What the tests look for: the loopback address the pages had, and the visits as
        # Firefox stored them.
        db = sqlite3.connect(f"file:{places}?mode=ro", uri=True)
        stored = db.execute("SELECT v.visit_date, p.url, COALESCE(p.title, ''), v.visit_type FROM moz_historyvisits v "
                            "JOIN moz_places p ON p.id = v.place_id ORDER BY v.visit_date").fetchall()
        db.close()
        with open(os.path.join(out, "visits.json"), "w") as record:
            json.dump({"base": base, "profile": relative, "visited": visited, "stored": stored,
                       "firefox": subprocess.run(["firefox-esr", "--version"], capture_output=True, text=True,
                                                 env=env).stdout.strip()}, record, indent=1)
    finally:
        if firefox:
            # Firefox, its content processes and the X server all end with the session.
            os.killpg(firefox.pid, signal.SIGKILL)
        server.shutdown()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()
