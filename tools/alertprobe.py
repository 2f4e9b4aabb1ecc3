#!/usr/bin/env python3
"""Checks the alert port of a running Tarnwell under a trickle and a flood.

Starts the program (offscreen, in a home of its own, with TW_ALERT_PORT_BASE and the
event-loop gap log TW_LOOP_GAPS) on a site map of two nodes served by the simulator
(tools/unitsim) on a loopback address, starts on the scheduler page, and then:

  trickle  40 connections from 127.0.0.1 and 40 from 40 further allowed senders,
           each sending one byte every few seconds (and connecting again when cut
           off); meanwhile a unit sends its 44-byte record on a new connection:
           the record must be taken and its session started.
  flood    5,000 connections from a stranger (a loopback address other than
           127.0.0.1, or --stranger) within 5 s: the longest gap of the window's
           event loop during the flood must stay under 50 ms.
  idle     a unit's connection opened before the flood stays idle for
           --idle-minutes (10) and then sends its record: it must be taken and its
           session started.

Prints the figures of each check and exits with 0 when all three pass.

    tools/alertprobe.py [--build build] [--idle-minutes 10] [--keep]
"""
import argparse
import os
import random
import re
import select
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time

SESSION = "Watch"
UNITS = ("UNIT1", "UNIT2")
RECORD_SIZE = 44


def record_of(node, code=1):
    """A unit's events alert: the node's name, kind 16, the date, an event code."""
    r = bytearray(RECORD_SIZE)
    name = node.encode("latin-1")[:16]
    r[: len(name)] = name
    struct.pack_into("<H", r, 16, 16)
    t = time.localtime()
    r[22], r[23], r[24], r[25] = t.tm_min, t.tm_hour, 0, t.tm_sec
    struct.pack_into("<H", r, 26, t.tm_year)
    r[28], r[29] = t.tm_mday, t.tm_mon
    struct.pack_into("<h", r, 38, code)
    return bytes(r)


def connect_from(source, port, timeout=3.0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.settimeout(timeout)
    s.bind((source, 0))
    s.connect(("127.0.0.1", port))
    return s


def closed_within(s, seconds):
    """Waits up to `seconds` for the program to close the connection (it never
    sends anything, so the socket turns readable only at its close or reset)."""
    readable, _, _ = select.select([s], [], [], seconds)
    return bool(readable)


class Program:
    """The program and the simulator in a temporary home."""

    def __init__(self, build, keep):
        self.build = os.path.abspath(build)
        self.root = tempfile.mkdtemp(prefix="alertprobe-")
        self.keep = keep
        self.net = "127.%d.%d." % (random.randint(20, 250), random.randint(1, 250))
        self.unit = self.net + "5"
        self.stranger = self.net + "3"
        self.allowed = [self.net + str(64 + i) for i in range(40)]  # 127.x.y.64/26
        self.port = random.randint(20000, 30000)  # copy 1 listens on base + 1
        self.home = os.path.join(self.root, "home")
        self.folder = os.path.join(self.home, "Documents", "Tarnwell")
        self.gaps = os.path.join(self.root, "gaps.log")
        self.sim = self.app = None

    def prepare(self):
        config = os.path.join(self.home, ".config", "Corvalis")
        runtime = os.path.join(self.root, "runtime")
        archives = os.path.join(self.root, "archives")
        for d in (config, runtime, archives, self.folder):
            os.makedirs(d, mode=0o700, exist_ok=True)
        with open(os.path.join(config, "Tarnwell - Vesk Remote Manager.conf"), "w") as f:
            f.write("[Preferences]\nStartMode=1\n\n[Alerts]\nAllowFrom=%s64/26\n" % self.net)
        lines = ["Group;Sites;;;"]
        for name in UNITS:
            com = "1;0;3;0;0;0;;;0"
            ras = "1;%s;;;;;0;0;" % self.unit
            lines.append("Node;VERSION 2.3;%s;Sites;;%s;%s/;%s;%s;" % (name, name, archives, com, ras))
        self._write("anagrafe.dat", lines)
        # Every day, half a day from now: it runs only for alerts during the probe.
        at = time.localtime(time.time() + 12 * 3600)
        archives_read = ";".join(["1"] + ["0"] * 13)
        loader = "0;;;;;;;;0;0"
        lines = [
            "Session;VERSION 2.3;%s;;;;;;1;0;0;0;0;0;0;%d;%d;%s;0;%d;%s;%s;0;1;1;1;"
            % (SESSION, at.tm_hour, at.tm_min, archives_read, len(UNITS), ";".join(UNITS), loader)
        ]
        self._write("sessioni.dat", lines)
        with open(os.path.join(self.root, "unit.json"), "w") as f:
            f.write('{"model": "PWH", "block_size": 200, "archives": [{"records": 50, "record_size": 32}]}\n')
        self.env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        XDG_DATA_HOME=os.path.join(self.home, ".local", "share"),
                        XDG_CACHE_HOME=os.path.join(self.home, ".cache"), XDG_RUNTIME_DIR=runtime,
                        QT_QPA_PLATFORM="offscreen", TW_ALERT_PORT_BASE=str(self.port - 1),
                        TW_LOOP_GAPS=self.gaps)

    def _write(self, name, lines):
        with open(os.path.join(self.folder, name), "w", newline="") as f:
            f.write("".join(line + "\r\n" for line in lines))

    def start(self):
        sim = os.path.join(self.build, "tools", "unitsim", "unitsim")
        self.sim = subprocess.Popen(
            [sim, "--tcp", self.unit + ":12000", "--config", os.path.join(self.root, "unit.json"),
             "--log", os.path.join(self.root, "unit.log")],
            stdout=subprocess.PIPE, stderr=open(os.path.join(self.root, "unitsim.err"), "w"), text=True)
        ready = self.sim.stdout.readline()
        if not ready.startswith("READY"):
            raise SystemExit("the simulator did not start on %s:12000 (see %s)" % (self.unit, self.root))
        self.app = subprocess.Popen([os.path.join(self.build, "tarnwell")], env=self.env, cwd=self.root,
                                    stdout=open(os.path.join(self.root, "tarnwell.out"), "w"),
                                    stderr=subprocess.STDOUT)
        # Up once it takes connections and the scheduler page has started its clock
        # (the program says so in its log when it was told to start there).
        deadline = time.time() + 60
        while time.time() < deadline:
            if self.app.poll() is not None:
                raise SystemExit("the program ended at start-up (see %s)" % self.root)
            try:
                connect_from("127.0.0.1", self.port, 1).close()
                if self.gap_lines():
                    time.sleep(3)  # the scheduler page comes two seconds after start-up
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise SystemExit("the program did not open port %d (see %s)" % (self.port, self.root))

    def stop(self):
        for p in (self.app, self.sim):
            if p and p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()
        if not self.keep:
            shutil.rmtree(self.root, ignore_errors=True)

    def gap_lines(self):
        """(epoch seconds, longest gap in ms, own CPU in it in ms) per second of the
        program's event loop."""
        try:
            with open(self.gaps) as f:
                return [(int(a) / 1000.0, float(b), float(c)) for a, b, c in (line.split() for line in f if line.strip())]
        except (OSError, ValueError):
            return []

    def log_text(self):
        """Today's scheduler log as plain text (the day files are RTF)."""
        text = ""
        folder = os.path.join(self.folder, "SchedulerLog")
        for name in sorted(os.listdir(folder)) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), "rb") as f:
                text += f.read().decode("latin-1")
        text = re.sub(r"\\'([0-9a-fA-F]{2})", lambda m: chr(int(m.group(1), 16)), text)
        return re.sub(r"\\[a-z]+-?\d* ?|[{}\r\n]", "", text)

    def wait_for_line(self, text, timeout, after=0):
        deadline = time.time() + timeout
        while time.time() < deadline:
            at = self.log_text().find(text, after)
            if at >= 0:
                return at
            if self.app.poll() is not None:
                return -1
            time.sleep(0.25)
        return -1


def session_for_alert(prog, node, timeout):
    """Waits for the alert's session to be made due, to start and to end: the
    seconds each took from now (None for what did not come) and how it ended."""
    t0 = time.time()
    marks = ("Session <%s> started for events alert from node <%s>." % (SESSION, node),
             "Starting run session <%s>." % SESSION)
    times, at = [], 0
    for text in marks:
        at = prog.wait_for_line(text, max(1, timeout - (time.time() - t0)), at)
        if at < 0:
            return times + [None] * (3 - len(times)), None
        times.append(time.time() - t0)
    ends = {"completed": "Session <%s> completed successfully." % SESSION, "failed": "Session <%s> failed." % SESSION}
    while time.time() - t0 < timeout:
        text = prog.log_text()
        for how, line in ends.items():
            if text.find(line, at) >= 0:
                return times + [time.time() - t0], how
        time.sleep(0.25)
    return times + [None], None


class Trickle(threading.Thread):
    """A sender that sends one byte every `every` seconds and connects again when cut off."""

    def __init__(self, source, port, every, stop):
        super().__init__(daemon=True)
        self.source, self.port, self.every, self.stop = source, port, every, stop
        self.connections = self.cut = self.cut_before = 0
        self.held = []  # seconds from the first byte to the program's close

    def run(self):
        while not self.stop.wait(self.every if self.connections else 0):
            try:
                s = connect_from(self.source, self.port)
            except OSError:
                continue
            self.connections += 1
            first = None
            # The first byte after a while, as a slow sender's would come.
            cut = closed_within(s, random.uniform(0, self.every))
            while not cut and not self.stop.is_set():
                try:
                    s.send(b"x")
                    first = first or time.time()
                except OSError:
                    cut = True
                    break
                cut = closed_within(s, self.every)
            if cut:
                self.cut += 1
                if first:
                    self.held.append(time.time() - first)
                else:
                    self.cut_before += 1
            s.close()


def check_trickle(prog, args):
    stop = threading.Event()
    senders = [Trickle("127.0.0.1", prog.port, args.trickle_every, stop) for _ in range(40)]
    senders += [Trickle(a, prog.port, args.trickle_every, stop) for a in prog.allowed]
    for t in senders:
        t.start()
        time.sleep(0.02)
    time.sleep(2 * args.trickle_every)
    # The unit's record on a new connection, while the trickle goes on.
    try:
        s = connect_from(prog.unit, prog.port)
        s.sendall(record_of(UNITS[0]))
        sent = True
    except OSError as e:
        print("  the unit could not connect: %s" % e)
        sent = False
    t0 = time.time()
    due = prog.wait_for_line("started for events alert from node <%s>." % UNITS[0], 30) if sent else -1
    took = time.time() - t0
    time.sleep(2 * args.trickle_every)  # the trickle a little longer, for its figures
    stop.set()
    for t in senders:
        t.join(5)
    if sent:
        s.close()
    (_, started, ended), how = session_for_alert(prog, UNITS[0], 180) if due >= 0 else ((None,) * 3, None)
    for label, group in (("127.0.0.1", senders[:40]), ("40 allowed senders", senders[40:])):
        held = sorted(h for t in group for h in t.held)
        print("  trickle from %s: %d connections, %d cut off by the program (%d before their first byte, the "
              "others %s s after it)"
              % (label, sum(t.connections for t in group), sum(t.cut for t in group), sum(t.cut_before for t in group),
                 "%.1f-%.1f (median %.1f)" % (held[0], held[-1], held[len(held) // 2]) if held else "-"))
    ok = due >= 0 and started is not None
    print("  unit's record on a new connection: %s" % (
        "made its session due after %.1f s; the session started %.1f s later and %s" % (
            took, started, "%s %.1f s later" % (how, ended - started) if ended else "did not end") if ok
        else "NOT taken" if due < 0 else "made due, but the session did not start"))
    return ok


def check_flood(prog, args):
    quiet_from = time.time()
    time.sleep(3)
    made, slow, errors = 0, 0, 0
    start = time.time()
    for i in range(args.strangers):
        due = start + i * args.flood_seconds / args.strangers
        if due > time.time():
            time.sleep(due - time.time())
        c0 = time.time()
        try:
            s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            s.settimeout(5)
            s.bind((args.stranger or prog.stranger, 0))
            s.connect(("127.0.0.1", prog.port))
            made += 1
            s.close()
        except OSError:
            errors += 1
        if time.time() - c0 > 0.1:
            slow += 1
    end = time.time()
    time.sleep(2.5)  # the gap log writes once a second
    lines = prog.gap_lines()
    quiet = [(g, c) for t, g, c in lines if quiet_from + 1 <= t <= start]
    flood = [(g, c) for t, g, c in lines if start < t <= end + 1.5]
    refusals = prog.log_text().count("Events alert refused: sender %s." % (args.stranger or prog.stranger))
    longest = max(flood) if flood else None
    shown = lambda gc: "%.1f ms (own CPU %.1f ms)" % gc
    print("  %d stranger connections from %s in %.2f s (%d failed, %d took over 100 ms to connect)"
          % (made, args.stranger or prog.stranger, end - start, errors, slow))
    print("  longest event-loop gap: %s during the flood, %s before it; refusal lines: %d"
          % (shown(longest) if flood else "-", shown(max(quiet)) if quiet else "-", refusals))
    return longest is not None and longest[0] < 50 and made >= args.strangers * 0.99 and refusals == 1


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build", default="build", help="the build folder (tarnwell, tools/unitsim/unitsim)")
    ap.add_argument("--idle-minutes", type=float, default=10)
    ap.add_argument("--strangers", type=int, default=5000)
    ap.add_argument("--flood-seconds", type=float, default=5)
    ap.add_argument("--stranger", help="the strangers' address (default: a loopback address other than 127.0.0.1)")
    ap.add_argument("--trickle-every", type=float, default=3, help="seconds between a trickle's bytes")
    ap.add_argument("--checks", default="trickle,flood,idle", help="which checks to run (comma-separated)")
    ap.add_argument("--keep", action="store_true", help="keep the temporary home (its path is printed)")
    args = ap.parse_args()

    prog = Program(args.build, args.keep)
    prog.prepare()
    results = {}
    try:
        prog.start()
        print("program on port %d, unit %s, home %s" % (prog.port, prog.unit, prog.root))
        checks = args.checks.split(",")
        if "trickle" in checks:
            print("trickle:")
            results["trickle"] = check_trickle(prog, args)
        if "idle" in checks:
            idle = connect_from(prog.unit, prog.port)
            idle_from = time.time()
            print("idle: a unit's connection opened; it sends its record after %g minutes" % args.idle_minutes)
        if "flood" in checks:
            print("flood:")
            results["flood"] = check_flood(prog, args)
        while "idle" in checks and time.time() - idle_from < args.idle_minutes * 60:
            time.sleep(min(5, args.idle_minutes * 60 - (time.time() - idle_from)))
        if "idle" in checks:
            print("idle:")
            was_open = not closed_within(idle, 0)
            ok = False
            if was_open:
                idle.sendall(record_of(UNITS[1], 2))
                idle_for = time.time() - idle_from
                (due, started, ended), how = session_for_alert(prog, UNITS[1], 240)
                ok = due is not None and started is not None
                print("  after %.1f min idle the connection was open; its record %s"
                      % (idle_for / 60, "made its session due after %.1f s; the session started %.1f s later and %s"
                         % (due, started - due, "%s %.1f s later" % (how, ended - started) if ended else "did not end")
                         if ok else "was NOT taken" if due is None else
                         "made its session due, but the session did not start"))
            else:
                print("  the program closed the idle connection")
            idle.close()
            results["idle"] = ok
    finally:
        prog.stop()
    print("result: " + ", ".join("%s %s" % (k, "passed" if v else "FAILED") for k, v in results.items()))
    return 0 if len(results) == len(checks) and all(results.values()) else 1


if __name__ == "__main__":
    sys.exit(main())
