#!/usr/bin/env python3
"""How long text from outside holds the real program's UI thread.

Runs build/Orvanta under Xvfb and a window manager with the heartbeat probe preloaded (a 1 ms
timer on the UI thread, bench/heartbeat_probe.cpp) and reports, per case, the longest time the UI
thread went without a beat while the program took the text in:
  cm-chat-1, cm-chat-20   one and twenty 1 MiB chat messages from a client into the
                          connection-manager window (the stand-in's client script), and
                          cm-chat-small-*  the same of 100 bytes each, to compare
  term-*                  16 MiB of one sequence written by the shell of a terminal window:
                          screen fill (ESC # 8), repeat (x ESC [ 1024 b), full reset (ESC c),
                          erase (ESC [ 2 J), and plain lines to compare
A case ends when the program has used no processor time for a while after the text came. The
goal is no stall over 50 ms.
  bench/outside_text_stalls.py [--build build] [--stacks DIR] [CASE-PATTERN]
With --stacks, DIR/CASE.txt gets the UI thread's call stacks during each gap over 40 ms.
Run it under dbus-run-session (the toolkit talks to the session bus).
"""
import argparse
import json
import mmap
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

MIB = 1 << 20
TERMINAL_PAYLOADS = {
    "term-screen-fill": b"\x1b#8",
    "term-repeat": b"x\x1b[1024b",
    "term-full-reset": b"\x1bc",
    "term-erase": b"\x1b[2J",
    "term-plain-lines": b"the quick brown fox jumps over the lazy dog 0123456789\r\n",
}


class Probe:
    def __init__(self, path):
        self.path = path
        with open(path, "wb") as f:
            f.write(b"\0" * 24)
        self.file = open(path, "r+b")
        self.map = mmap.mmap(self.file.fileno(), 24)

    def read(self):
        return struct.unpack("<qqq", self.map[:24])

    def reset(self):
        self.map[8:16] = struct.pack("<q", 0)

    def max_gap_ms(self):
        last, gap, _ = self.read()
        ongoing = time.clock_gettime_ns(time.CLOCK_MONOTONIC) - last if last else 0
        return max(gap, ongoing) / 1e6

    def beats(self):
        return self.read()[2]


def cpu_seconds(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return None


def rss_mib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1]) / 1024
    except OSError:
        pass
    return 0.0


def wait_idle(pid, quiet_s=2.0, limit_s=240.0):
    """Waits until the process used under a quarter of a processor for quiet_s (the heartbeat
    itself costs some); False on the limit."""
    start = time.monotonic()
    last_cpu, last_t = cpu_seconds(pid), time.monotonic()
    quiet_since = None
    while time.monotonic() - start < limit_s:
        time.sleep(0.25)
        cpu, t = cpu_seconds(pid), time.monotonic()
        if cpu is None:
            return False
        busy = (cpu - last_cpu) / (t - last_t)
        last_cpu, last_t = cpu, t
        if busy < 0.25:
            quiet_since = quiet_since or t
            if t - quiet_since >= quiet_s:
                return True
        else:
            quiet_since = None
    return False


def start_display(work):
    display = None
    for n in range(210, 260):
        if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"):
            display = f":{n}"
            break
    if display is None:
        sys.exit("no free display")
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, DISPLAY=display)
    for _ in range(200):
        if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
            break
        time.sleep(0.05)
    wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    return display, [wm, xvfb]


def run_case(name, args, build, display, work, setup, stacks):
    case_dir = tempfile.mkdtemp(dir=work, prefix=name + "-")
    config = os.path.join(case_dir, "config")
    runtime = os.path.join(case_dir, "runtime")
    os.makedirs(config)
    os.makedirs(runtime, mode=0o700)
    probe = Probe(os.path.join(case_dir, "beats"))
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime,
               PENDRELL_CONFIG_DIR=config, ORVANTA_HEARTBEAT_PROBE=probe.path,
               LD_PRELOAD=os.path.join(build, "bench", "libbench_heartbeat_probe.so"),
               DISABLE_PENDRELL_RESTORE_WINDOW_POSITION="1")
    if stacks:
        env["ORVANTA_HEARTBEAT_STACKS"] = os.path.join(stacks, name + ".txt")
    trigger = setup(case_dir, config, env)
    log = open(os.path.join(case_dir, "program.log"), "wb")
    launched = time.monotonic()
    program = subprocess.Popen([os.path.join(build, "Orvanta")] + args, env=env, stdout=log,
                               stderr=subprocess.STDOUT, start_new_session=True)
    try:
        for _ in range(300):
            if probe.beats() > 0:
                break
            time.sleep(0.05)
        wait_idle(program.pid, quiet_s=1.0, limit_s=60)
        probe.reset()
        started = time.monotonic()
        reset_at = started - launched
        if trigger:
            trigger(launched)
        # The text comes and is taken in: busy, then quiet again.
        time.sleep(1.0)
        finished = wait_idle(program.pid)
        took = time.monotonic() - started
        stall = probe.max_gap_ms()
        alive = program.poll() is None
        rss = rss_mib(program.pid)
    finally:
        try:
            os.killpg(program.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            program.wait(10)
        except subprocess.TimeoutExpired:
            os.killpg(program.pid, signal.SIGKILL)
            program.wait()
    return {"case": name, "max_stall_ms": round(stall, 1), "seconds": round(took, 1),
            "rss_mib": round(rss), "alive": alive, "settled": finished,
            "measured_from_s": round(reset_at, 1)}


def cm_setup(count, size=MIB):
    def setup(case_dir, config, env):
        text = "x" * size
        steps = [{"at_ms": 0, "do": "add",
                  "client": {"id": 1, "name": "Big talker", "peer_id": "123456789",
                             "authorized": True}}]
        # The messages come some seconds after the window settled (measured_from_s below 6).
        steps += [{"at_ms": 6000, "do": "chat", "id": 1, "text": text} for _ in range(count)]
        with open(os.path.join(config, "settings.json"), "w") as f:
            json.dump({"cm": {"script": steps}}, f)
        return lambda launched: time.sleep(max(0.0, launched + 6.5 - time.monotonic()))
    return setup


def terminal_setup(unit):
    def setup(case_dir, config, env):
        payload = os.path.join(case_dir, "payload")
        with open(payload, "wb") as f:
            f.write(unit * (16 * MIB // len(unit)))
        go = os.path.join(case_dir, "go")
        shell = os.path.join(case_dir, "shell.sh")
        with open(shell, "w") as f:
            f.write(f"#!/bin/sh\nwhile [ ! -e '{go}' ]; do sleep 0.05; done\n"
                    f"cat '{payload}'\nexec sleep 100000\n")
        os.chmod(shell, 0o755)
        env["PENDRELL_TERMINAL_SHELL"] = shell
        return lambda launched: open(go, "w").close()
    return setup


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--stacks")
    parser.add_argument("pattern", nargs="?", default=".")
    opts = parser.parse_args()
    build = os.path.abspath(opts.build)
    cases = [("cm-chat-1", ["--cm"], cm_setup(1)), ("cm-chat-20", ["--cm"], cm_setup(20)),
             ("cm-chat-small-1", ["--cm"], cm_setup(1, 100)),
             ("cm-chat-small-20", ["--cm"], cm_setup(20, 100))]
    cases += [(name, ["--terminal", "123456789"], terminal_setup(unit))
              for name, unit in TERMINAL_PAYLOADS.items()]
    work = tempfile.mkdtemp(prefix="outside-text-")
    display, helpers = start_display(work)
    try:
        for name, args, setup in cases:
            if not re.search(opts.pattern, name):
                continue
            stacks = os.path.abspath(opts.stacks) if opts.stacks else None
            if stacks:
                os.makedirs(stacks, exist_ok=True)
            result = run_case(name, args, build, display, work, setup, stacks)
            print(json.dumps(result), flush=True)
    finally:
        for p in helpers:
            p.terminate()
            p.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
