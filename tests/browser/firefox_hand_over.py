#!/usr/bin/env python3
"""The hand-over in a real Firefox ESR: headless, its own HOME and profile, the extension's Firefox
variant installed in the profile, driven over Marionette. A page on a local nginx sets a session
cookie and a SameSite=Strict one and clicks its own links:

- a small file is left to the browser (the size its answer announced is under the threshold);
- a file sent at full speed is saved once: by the window or by the browser, never by both;
- a file whose browser download is slow is held, taken by the window and fetched in parts with
  both cookies on every request, and the browser keeps nothing of it;
- with no host to take it, a held download goes on in the browser and ends whole and once.

usage: firefox_hand_over.py <build folder>
"""

import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marionette import Marionette  # noqa: E402

GECKO_ID = "browser@tolvane.org"
HOST_NAME = "org.tolvane.native_host"
MIB = 1024 * 1024


class Failure(Exception):
    pass


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_for(seconds, what, check):
    end = time.monotonic() + seconds
    while True:
        result = check()
        if result:
            return result
        if time.monotonic() > end:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(0.2)


def same_bytes(a, b):
    try:
        with open(a, "rb") as one, open(b, "rb") as other:
            return one.read() == other.read()
    except OSError:
        return False


NGINX_CONF = """daemon off; master_process off; {user}
pid {work}/nginx/nginx.pid;
error_log {work}/nginx/error.log warn;
events {{ worker_connections 64; }}
http {{
  log_format seen '$request_method|$request_uri|$status|$http_range|$http_cookie';
  access_log {work}/nginx/access.log seen;
  client_body_temp_path {work}/nginx/body; proxy_temp_path {work}/nginx/proxy;
  fastcgi_temp_path {work}/nginx/fastcgi; uwsgi_temp_path {work}/nginx/uwsgi;
  scgi_temp_path {work}/nginx/scgi;
  types {{ text/html html; }}
  default_type application/octet-stream;
  server {{
    listen 127.0.0.1:{port};
    root {work}/www;
    location = /page.html {{
      add_header Set-Cookie "session={session}; Path=/; HttpOnly";
      add_header Set-Cookie "tight={tight}; Path=/; SameSite=Strict";
    }}
    location /files/ {{
      if ($cookie_session != "{session}") {{ return 403; }}
      add_header Content-Disposition 'attachment';
    }}
    # The browser's own whole-file request is slow, so it is surely still running when held;
    # the window's range requests go at full speed.
    location /slow/ {{
      if ($cookie_session != "{session}") {{ return 403; }}
      if ($http_range = "") {{ set $limit_rate 512k; }}
      add_header Content-Disposition 'attachment';
    }}
  }}
}}
"""

PAGE = """<!DOCTYPE html><html><body>
<a id="small" href="/files/small.bin">small</a>
<a id="fast" href="/files/fast.bin">fast</a>
<a id="slow" href="/slow/big.bin">slow</a>
<a id="kept" href="/slow/kept.bin">kept</a>
<script>
setTimeout(function () { document.getElementById(location.search.slice(1)).click(); }, 300);
</script>
</body></html>
"""

PREFS = {
    "xpinstall.signatures.required": False,
    # The add-on in the profile's extensions folder is enabled without asking.
    "extensions.autoDisableScopes": 0,
    "extensions.enabledScopes": 15,
    "extensions.update.enabled": False,
    "browser.download.folderList": 2,
    "browser.download.useDownloadDir": True,
    "browser.download.always_ask_before_handling_new_types": False,
    "browser.download.start_downloads_in_tmp_dir": False,
    "browser.download.alwaysOpenPanel": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.page": 0,
    "datareporting.policy.dataSubmissionEnabled": False,
    "toolkit.telemetry.reportingpolicy.firstRun": False,
    "app.update.disabledForTesting": True,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False, "devtools.console.stdout.content": True,
}

# Privileged scripts run through Marionette; each ends by calling its last argument.
GRANT_SITES = """
const done = arguments[arguments.length - 1];
const { ExtensionPermissions } = ChromeUtils.importESModule(
  "resource://gre/modules/ExtensionPermissions.sys.mjs");
const policy = WebExtensionPolicy.getByID(arguments[0]);
if (!policy) { done(false); return; }
ExtensionPermissions.add(arguments[0], { permissions: [], origins: ["http://*/*", "https://*/*"] },
  policy.extension).then(() => done(true), () => done(false));
"""

LIST_DOWNLOADS = """
const done = arguments[arguments.length - 1];
const { Downloads } = ChromeUtils.importESModule("resource://gre/modules/Downloads.sys.mjs");
Downloads.getList(Downloads.ALL).then((list) => list.getAll()).then((all) => done(all.map((d) => ({
  url: d.source.url, succeeded: d.succeeded, stopped: d.stopped, path: d.target.path,
}))), (error) => done(String(error)));
"""


class Run:
    def __init__(self, build, work):
        self.build = build
        self.work = work
        self.processes = []
        self.port = free_port()
        self.session = f"s{os.getpid()}{time.monotonic_ns() % 100000}"
        self.tight = f"t{time.monotonic_ns() % 1000000}"
        self.home = os.path.join(work, "home")
        self.browser_folder = os.path.join(work, "browser")
        self.files = os.path.join(work, "www")

    def path(self, *parts):
        return os.path.join(self.work, *parts)

    def start(self, command, log, env=None):
        process = subprocess.Popen(command, stdout=open(self.path(log), "wb"),
                                   stderr=subprocess.STDOUT, env=env, start_new_session=True)
        self.processes.append(process)
        return process

    def access_log(self):
        try:
            with open(self.path("nginx", "access.log")) as log:
                return [line.rstrip("\n").split("|") for line in log]
        except OSError:
            return []

    def serve(self):
        for folder in ("www/files", "www/slow", "nginx", "home/Download", "user", "run", "browser"):
            os.makedirs(self.path(folder), exist_ok=True)
        os.chmod(self.path("run"), 0o700)
        sizes = {"files/small.bin": 300 * 1024, "files/fast.bin": 5 * MIB + 3,
                 "slow/big.bin": 3 * MIB + 77, "slow/kept.bin": 2 * MIB + 5}
        for name, size in sizes.items():
            with open(os.path.join(self.files, name), "wb") as out:
                out.write(os.urandom(size))
        with open(os.path.join(self.files, "page.html"), "w") as page:
            page.write(PAGE)
        with open(self.path("nginx", "nginx.conf"), "w") as conf:
            conf.write(NGINX_CONF.format(work=self.work, port=self.port, session=self.session,
                                         tight=self.tight,
                                         user="user root;" if os.getuid() == 0 else ""))
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.start([nginx, "-c", self.path("nginx", "nginx.conf"), "-p", self.path("nginx")],
                   "nginx.out")

        def answers():
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=1):
                    return True
            except OSError:
                return False
        wait_for(10, "nginx", answers)

    def environment(self):
        env = dict(os.environ)
        env.update(TOLVANE_HOME=self.home, XDG_RUNTIME_DIR=self.path("run"),
                   HOME=self.path("user"), QT_QPA_PLATFORM="offscreen", MOZ_HEADLESS="1",
                   ASAN_OPTIONS=env.get("ASAN_OPTIONS", "") + ":detect_leaks=0")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def start_window(self):
        env = self.environment()
        env["TOLVANE_DEBUG_LOG"] = self.path("trace.log")
        self.window = self.start([os.path.join(self.build, "app", "tolvane")], "window.log", env)
        socket_path = self.path("run", "Tolvane Download Accelerator")
        wait_for(30, "the window to listen", lambda: os.path.exists(socket_path))

    def start_firefox(self):
        profile = self.path("profile")
        os.makedirs(os.path.join(profile, "extensions"))
        variant = os.path.join(self.build, "share", "tolvane", "browser", "firefox")
        with zipfile.ZipFile(os.path.join(profile, "extensions", GECKO_ID + ".xpi"), "w") as xpi:
            for name in sorted(os.listdir(variant)):
                xpi.write(os.path.join(variant, name), name)
        prefs = dict(PREFS)
        prefs["browser.download.dir"] = self.browser_folder
        marionette_port = free_port()
        prefs["marionette.port"] = marionette_port
        with open(os.path.join(profile, "user.js"), "w") as user_js:
            for name, value in prefs.items():
                literal = ("true" if value else "false") if isinstance(value, bool) else (
                    str(value) if isinstance(value, int) else '"' + value + '"')
                user_js.write(f'user_pref("{name}", {literal});\n')
        os.makedirs(os.path.dirname(self.host_manifest()), exist_ok=True)
        shutil.copy(os.path.join(self.build, "native-hosts", "build", "firefox", HOST_NAME + ".json"),
                    self.host_manifest())
        firefox = shutil.which("firefox-esr") or shutil.which("firefox")
        if not firefox:
            raise Failure("firefox-esr is not installed")
        self.firefox = self.start([firefox, "--headless", "--no-remote", "--marionette",
                                   "--remote-allow-system-access", "--profile", profile],
                                  "firefox.log", self.environment())
        self.driver = Marionette(marionette_port, wait_seconds=60)
        self.driver.start_session()
        # What a user grants on the add-on's page: Firefox leaves a sideloaded add-on's sites to
        # the user.
        wait_for(30, "the add-on to run and get its sites",
                 lambda: self.driver.chrome_script(GRANT_SITES, [GECKO_ID]))

    def host_manifest(self):
        return self.path("user", ".mozilla", "native-messaging-hosts", HOST_NAME + ".json")

    def downloads(self):
        listed = self.driver.chrome_script(LIST_DOWNLOADS)
        if not isinstance(listed, list):
            raise Failure(f"cannot list the browser's downloads: {listed}")
        return listed

    def browser_entry(self, name):
        for entry in self.downloads():
            if entry["url"].endswith("/" + name):
                return entry
        return None

    def open(self, link):
        self.driver.navigate(f"http://127.0.0.1:{self.port}/page.html?{link}")

    def source(self, name):
        return os.path.join(self.files, name)

    def window_copy(self, name):
        return os.path.join(self.home, "Download", os.path.basename(name))

    def browser_copy(self, name):
        return os.path.join(self.browser_folder, os.path.basename(name))

    def browser_saved(self, name):
        entry = self.browser_entry(os.path.basename(name))
        return bool(entry and entry["succeeded"]) and same_bytes(self.source(name),
                                                                 self.browser_copy(name))

    def browser_has_nothing_of(self, name):
        base = os.path.basename(name)
        stem = base.split(".")[0]
        leftovers = [f for f in os.listdir(self.browser_folder) if f.startswith(stem)]
        return self.browser_entry(base) is None and not leftovers

    def window_saved(self, name):
        return same_bytes(self.source(name), self.window_copy(name))

    def requests_for(self, uri):
        return [line for line in self.access_log() if len(line) == 5 and line[1] == uri]

    def stop(self):
        if getattr(self, "driver", None):
            self.driver.quit()
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGKILL)
            process.wait()

    def close_window(self):
        self.window.send_signal(signal.SIGTERM)
        self.window.wait(timeout=30)

    def queue(self):
        with open(os.path.join(self.home, "savedata.dat"), "rb") as saved:
            return saved.read()


def check(run):
    run.serve()
    run.start_window()
    run.start_firefox()

    # Under the 1 MiB threshold: the browser keeps it, whatever the window would do.
    run.open("small")
    wait_for(60, "the browser to save the small file", lambda: run.browser_saved("files/small.bin"))

    # At full speed the browser may finish before it is held: then it alone has the file.
    run.open("fast")
    fast = wait_for(60, "the fast file to be saved by one side", lambda: (
        "window" if run.window_saved("files/fast.bin") and run.browser_has_nothing_of("fast.bin")
        else "browser" if run.browser_saved("files/fast.bin") else None))

    # Held while the window takes it: fetched in parts, every request with both cookies.
    run.open("slow")
    wait_for(60, "the window to download the slow file", lambda: run.window_saved("slow/big.bin"))
    wait_for(30, "the browser to drop its copy of the slow file",
             lambda: run.browser_has_nothing_of("big.bin"))

    both = f"session={run.session}; tight={run.tight}"
    big = run.requests_for("/slow/big.bin")
    parts = [line for line in big if line[2] == "206" and line[3].startswith("bytes=")]
    if len(parts) < 4:
        raise Failure(f"nginx saw {len(parts)} part requests for the slow file, not 4 or more")
    without = [line for line in big if line[4] != both]
    if without:
        raise Failure(f"{len(without)} requests for the slow file came without both cookies: "
                      f"{without[:3]}")

    # No host: the held download goes on in the browser, whole, in one file.
    os.remove(run.host_manifest())
    run.open("kept")
    wait_for(60, "the browser to save the file no host took", lambda: run.browser_saved("slow/kept.bin"))
    kept = [name for name in os.listdir(run.browser_folder) if name.startswith("kept")]
    if kept != ["kept.bin"]:
        raise Failure(f"the browser's folder holds {kept} for one download")

    run.driver.quit()
    run.driver = None
    run.close_window()
    queue = run.queue()
    if f"/slow/big.bin".encode() not in queue:
        raise Failure("the window's queue does not hold the slow file")
    if b"/slow/kept.bin" in queue or os.path.exists(run.window_copy("kept.bin")):
        raise Failure("the file no host took went to the window")
    if b"/files/small.bin" in queue or os.path.exists(run.window_copy("small.bin")):
        raise Failure("the small file went to the window")
    if run.requests_for("/files/small.bin") and any(
            line[2] == "206" for line in run.requests_for("/files/small.bin")):
        raise Failure("the window fetched the small file")
    fast_in_queue = b"/files/fast.bin" in queue
    if (fast == "window") != fast_in_queue:
        raise Failure(f"the fast file was saved by the {fast}, and the queue "
                      f"{'holds' if fast_in_queue else 'lacks'} it")
    if fast == "browser" and os.path.exists(run.window_copy("fast.bin")):
        raise Failure("the fast file was saved twice")
    if fast == "window" and os.path.exists(run.browser_copy("fast.bin")):
        raise Failure("the fast file was saved twice")
    for secret in (run.session, run.tight):
        if secret.encode() in queue:
            raise Failure("a cookie was written into the queue file")
    print(f"firefox hand-over: {len(parts)} part requests with both cookies; the small file left "
          f"to the browser; the fast file saved once, by the {fast}; with no host the browser's "
          f"download went on in {len(run.requests_for('/slow/kept.bin'))} requests")


def main():
    build = os.path.abspath(sys.argv[1])
    for need in ("share/tolvane/browser/firefox/manifest.json", "app/tolvane",
                 "app/tolvane-native-host", f"native-hosts/build/firefox/{HOST_NAME}.json"):
        if not os.path.exists(os.path.join(build, need)):
            print(f"missing {os.path.join(build, need)}", file=sys.stderr)
            return 1
    work = tempfile.mkdtemp(prefix="tolvane-firefox.")
    run = Run(build, work)
    try:
        check(run)
        return 0
    except Exception as error:  # noqa: BLE001 - every failure is reported with the logs
        print(f"FAIL: {error}", file=sys.stderr)
        for log in ("nginx/access.log", "trace.log", "window.log", "firefox.log"):
            try:
                with open(run.path(log), errors="replace") as text:
                    lines = text.readlines()[-30:]
                print(f"--- {log}", file=sys.stderr)
                sys.stderr.writelines(lines)
            except OSError:
                pass
        return 1
    finally:
        run.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
