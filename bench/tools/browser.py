#!/usr/bin/python3
"""The browser window's cost, in one run, median of ROUNDS (default 10), under the X server of
`xvfb-run -a` with openbox:

1. idle: `ziven /standalone` with a temporary home: milliseconds until its local socket accepts
   a connection, and the PSS of its process tree; against BASELINE (a `ziven` built from the
   commit before the browser window) when given;
2. first open: bench_browserclient's milliseconds from TFormWebBrowser::Execute to the loaded
   report (first and second open) against bench_bareview (process start to loadFinished);
3. memory: the client's process tree idle, while the window is open and 2 s after it closed.

Usage: bench/tools/browser.py [BUILD_DIR]   (default build/ci; env ROUNDS, BASELINE, PARTS: "idle",
"open" or both, the default; WARM=1: the browser's profile folders are kept from round to
round, as in a user's home after the first window ever)
"""
import http.server
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "ci"))
ROUNDS = int(os.environ.get("ROUNDS", "10"))
PARTS = os.environ.get("PARTS", "idle,open").split(",")
ZIVEN = os.path.join(BUILD, "src/app/ziven")
BROWSER = os.path.join(BUILD, "src/app/ziven-browser")
CLIENT = os.path.join(BUILD, "bench/tools/bench_browserclient")
BARE = os.path.join(BUILD, "bench/tools/bench_bareview")
PAGE = b"<html><head><title>Bench</title></head><body>" + b"<p>Zeile</p>" * 200 + b"</body></html>"


class Page(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(PAGE)))
        self.end_headers()
        try:
            self.wfile.write(PAGE)
        except BrokenPipeError:  # the bare program ends at its loadFinished
            pass

    def log_message(self, *args):
        pass


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def tree_pss(root):
    total = pss_kb(root)
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                text = f.read()
        except OSError:
            continue
        if int(text[text.rindex(")") + 2:].split()[1]) == root:
            total += tree_pss(int(entry))
    return total


def environment(home):
    env = dict(os.environ)
    env.update(HOME=home, XDG_CONFIG_HOME=f"{home}/.config", XDG_DATA_HOME=f"{home}/.local/share",
               XDG_CACHE_HOME=f"{home}/.cache", XDG_RUNTIME_DIR=f"{home}/run", ZIVEN_BROWSER=BROWSER)
    os.makedirs(f"{home}/run", mode=0o700, exist_ok=True)
    env.pop("QT_QPA_PLATFORM", None)
    return env


def idle(program):
    """Milliseconds until the socket accepts, PSS (kB) of the tree one second later."""
    home = tempfile.mkdtemp()
    try:
        path = f"{home}/run/Ziven/ziven.socket"
        start = time.monotonic()
        proc = subprocess.Popen([program, "/standalone"], env=environment(home),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        ms = None
        while time.monotonic() - start < 30:
            try:
                with socket.socket(socket.AF_UNIX) as s:
                    s.connect(path)
                ms = (time.monotonic() - start) * 1000
                break
            except OSError:
                time.sleep(0.002)
        time.sleep(1)
        pss = tree_pss(proc.pid)
        proc.terminate()
        proc.wait(10)
        return ms, pss
    finally:
        shutil.rmtree(home, ignore_errors=True)


WARM_HOME = tempfile.mkdtemp() if os.environ.get("WARM") == "1" else None


def home_for_run():
    return WARM_HOME or tempfile.mkdtemp()


def done_with(home):
    if home != WARM_HOME:
        shutil.rmtree(home, ignore_errors=True)


def client(url):
    home = home_for_run()
    try:
        out = subprocess.run([CLIENT, url], env=environment(home), capture_output=True, text=True, timeout=120).stdout
        return {k: float(v) for k, v in (line.split() for line in out.splitlines() if line.strip())}
    finally:
        done_with(home)


def bare(url):
    home = home_for_run()
    try:
        # Timed to its loaded line, not to its end: the engine's tear-down is no part of opening.
        start = time.monotonic()
        proc = subprocess.Popen([BARE, url], env=environment(home), stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL)
        proc.stdout.readline()
        ms = (time.monotonic() - start) * 1000
        proc.wait(120)
        return ms
    finally:
        done_with(home)


def window_manager():
    """openbox on the display, replacing one that runs; None when it is not installed."""
    if not shutil.which("openbox"):
        return None
    marker = tempfile.mktemp()
    wm = subprocess.Popen(["openbox", "--sm-disable", "--replace", "--startup", f"touch {marker}"],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for _ in range(2000):
        if os.path.exists(marker):
            os.remove(marker)
            break
        time.sleep(0.01)
    return wm


def main():
    wm = window_manager()
    for program in (ZIVEN, BROWSER, CLIENT, BARE):
        if not os.access(program, os.X_OK):
            sys.exit(f"browser.py: {program} missing; build ziven, bench_browserclient and bench_bareview")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Page)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_port}/page"
    baseline = os.environ.get("BASELINE")

    rows = {}
    def add(key, value):
        rows.setdefault(key, []).append(value)

    for _ in range(ROUNDS):
        if "idle" in PARTS:
            ms, pss = idle(ZIVEN)
            add("idle_ms", ms)
            add("idle_pss_kb", pss)
            if baseline:
                ms, pss = idle(baseline)
                add("baseline_idle_ms", ms)
                add("baseline_idle_pss_kb", pss)
        if "open" in PARTS:
            for key, value in client(url).items():
                add("client_" + key, value)
            add("bare_ms", bare(url))

    med = {k: statistics.median(v) for k, v in rows.items()}
    with open("/proc/loadavg") as f:
        load = f.read().split()[:3]
    print(f"rounds {ROUNDS}, load average {' '.join(load)}")
    for key in sorted(med):
        print(f"{key:28s} {med[key]:10.1f}")
    if baseline and "idle" in PARTS:
        print(f"idle start ratio             {med['idle_ms'] / med['baseline_idle_ms']:10.3f}  (goal <= 1.02)")
        print(f"idle PSS ratio               {med['idle_pss_kb'] / med['baseline_idle_pss_kb']:10.3f}  (goal <= 1.02)")
    if "open" in PARTS:
        print(f"first open ratio             {med['client_open1_ms'] / med['bare_ms']:10.3f}  (goal <= 1.15)")
        print(f"second open ratio            {med['client_open2_ms'] / med['bare_ms']:10.3f}")
        print(f"after close - idle (kB)      {med['client_closed1_pss_kb'] - med['client_idle_pss_kb']:10.1f}  (goal <= 5120)")
    server.shutdown()
    if WARM_HOME:
        shutil.rmtree(WARM_HOME, ignore_errors=True)
    if wm:
        wm.terminate()


if __name__ == "__main__":
    main()
