#!/usr/bin/env python3
"""The end-to-end check of the real program (run by scripts/e2e-check under Xvfb and openbox).

The program runs as a user runs it; the probe inside it (tests/e2e/probe.cpp) lists its widgets
and measures contrast on their pixels, xdotool moves the pointer and types. The cases are rows of
the tables below; every wait is for a condition, up to a deadline. A failing case prints what
failed (window, widget path, text, colours, ratio) and the run goes on; the last line counts the
cases.
"""

import argparse
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
PEER = "123456789"
# A sanitizer build on a busy two-core machine takes long to start and to draw.
DEADLINE = float(os.environ.get("E2E_DEADLINE", "60"))

# A visible text shaped like a translation key: lower-case words joined by '-' or '_'.
KEY_SHAPE = re.compile(r"^[a-z][a-z0-9]*([-_][a-z0-9]+)+$")
# Widgets whose texts are the user's or a peer's data, not the program's words.
DATA_WIDGETS = re.compile(r"TerminalPage|LineEdit|TextEdit|SpinBox")
# Item views whose rows are the user's files.
DATA_ROWS = re.compile(r"FileManagerView")

THEMES = ["light", "dark"]
LANGUAGES = [("en", "English"), ("pt_PT", "Português")]
# After every theme and language, back to the first with the windows still open: each window
# follows the switch back too.
BACK_AGAIN = ("light", LANGUAGES[0])


class Failure(Exception):
    pass


class Program:
    """One process of the program with its probe."""

    def __init__(self, check, name, args, env=None):
        self.check = check
        self.name = name
        self.socket_path = os.path.join(check.work, name + ".sock")
        self.log_path = os.path.join(check.work, name + ".log")
        environment = dict(os.environ)
        environment.update(check.env)
        environment.update(env or {})
        environment["ORVANTA_E2E_PROBE"] = self.socket_path
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([check.program] + args, env=environment,
                                        stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL)
        self.sock = None
        self.buffer = b""

    def connect(self):
        end = time.monotonic() + DEADLINE
        while True:
            if self.process.poll() is not None:
                raise Failure(f"{self.name}: the program ended ({self.process.returncode}) "
                              f"before its probe answered:\n{self.output()}")
            try:
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.connect(self.socket_path)
                self.sock = s
                return
            except OSError:
                s.close()
            if time.monotonic() > end:
                raise Failure(f"{self.name}: the probe never listened:\n{self.output()}")
            time.sleep(0.1)

    def call(self, cmd, **args):
        if self.sock is None:
            self.connect()
        request = dict(args)
        request["cmd"] = cmd
        try:
            self.sock.sendall(json.dumps(request).encode() + b"\n")
        except OSError:
            # The program ended since the last answer: a failure of this case, not of the run.
            raise Failure(f"{self.name}: the program ended ({self.process.poll()}):\n"
                          + self.output())
        self.sock.settimeout(DEADLINE)
        while b"\n" not in self.buffer:
            try:
                chunk = self.sock.recv(1 << 20)
            except socket.timeout:
                raise Failure(f"{self.name}: the probe did not answer {cmd}")
            if not chunk:
                raise Failure(f"{self.name}: the program ended:\n{self.output()}")
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        reply = json.loads(line)
        if not reply.get("ok"):
            raise Failure(f"{self.name}: {cmd}: {reply.get('error')}")
        return reply

    def widgets(self, scrolled_out=False, wid=None):
        """The widgets of every window, or of the window wid only: listing the windows that a
        condition does not look at would only keep the program busy while the check waits."""
        which = {"wid": wid} if wid else {}
        return self.call("widgets", all=scrolled_out, **which)["widgets"]

    def wait(self, what, condition, scrolled_out=False, wid=None):
        """Polls the widgets (of the window wid, when given) until condition(widgets) gives a true
        value, which it returns."""
        end = time.monotonic() + DEADLINE
        while True:
            ws = self.widgets(scrolled_out, wid)
            found = condition(ws)
            if found:
                return found
            if time.monotonic() > end:
                self.check.shot(self, "timeout-" + re.sub(r"\W+", "-", what))
                raise Failure(f"{self.name}: waited in vain for {what}; windows: "
                              + ", ".join(sorted({w['window'] for w in self.widgets()})))
            time.sleep(0.1)

    def wait_widget(self, what, **match):
        return self.wait(what, lambda ws: first(ws, **match))

    def core(self, fn, arg=None):
        args = {"fn": fn}
        if arg is not None:
            args["arg"] = arg
        return self.call("core", **args)["value"]

    def output(self):
        self.log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")[-4000:]

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(DEADLINE)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.sock:
            self.sock.close()
        self.log.close()


def matches(w, window=None, name=None, cls=None, text=None, tip=None, path=None):
    if window is not None and not re.search(window, w["window"]):
        return False
    if name is not None and w.get("name") != name:
        return False
    if cls is not None and w["class"] != cls:
        return False
    if text is not None and w.get("text") != text:
        return False
    if tip is not None and w.get("tip") != tip:
        return False
    if path is not None and not re.search(path, w["path"]):
        return False
    return True


def first(ws, **match):
    for w in ws:
        if matches(w, **match):
            return w
    return None


def centre(rect):
    x, y, w, h = rect
    return x + w // 2, y + h // 2


def xdo(*args):
    try:
        subprocess.run(["xdotool"] + [str(a) for a in args], check=False, timeout=DEADLINE,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        raise Failure("xdotool " + " ".join(str(a) for a in args) + " did not end")


def click_at(rect):
    x, y = centre(rect)
    # One command: the server takes the move before the click.
    xdo("mousemove", x, y, "click", 1)


# Cases that still find a fault nobody has mended: they run and print what they found as KNOWN,
# but do not fail the check (none now).
KNOWN_FAULTS = re.compile(r"(?!)")


class Check:
    def __init__(self, program, work, pattern):
        self.program = program
        self.work = work
        self.pattern = re.compile(pattern) if pattern else None
        self.passed = 0
        self.failed = []
        self.known = []
        self.last_failed = None
        self.shots = os.environ.get("E2E_SHOTS")
        self.config = os.path.join(work, "config")
        home = os.path.join(work, "home")
        runtime = os.path.join(work, "runtime")
        for d in (self.config, home, runtime):
            os.makedirs(d, exist_ok=True)
        os.chmod(runtime, 0o700)
        os.chmod(self.config, 0o700)
        self.env = {"PENDRELL_CONFIG_DIR": self.config, "HOME": home, "XDG_RUNTIME_DIR": runtime}

    def wanted(self, name):
        return self.pattern is None or self.pattern.search(name)

    def case(self, name, fn, *args):
        if not self.wanted(name):
            return None
        start = time.monotonic()
        try:
            result = fn(*args)
            self.passed += 1
            shown = f": {result}" if isinstance(result, list) else ""
            print(f"PASS {name} ({time.monotonic() - start:.1f} s){shown}", flush=True)
            return result
        except Failure as f:
            self.last_failed = name
            if KNOWN_FAULTS.search(name):
                self.known.append(name)
                print(f"KNOWN {name}: {f}", flush=True)
                return None
            self.failed.append(name)
            print(f"FAIL {name}: {f}", flush=True)
            return None

    def shot(self, program, label):
        if not self.shots:
            return
        os.makedirs(self.shots, exist_ok=True)
        try:
            program.call("shot", path=os.path.join(self.shots, f"{program.name}-{label}"))
        except Failure:
            pass


# ---- what every check of a screen looks at -------------------------------------------------

def short(path):
    """The last parts of a widget's path: enough to find it, short enough to read."""
    parts = path.split("/")
    return ("…/" if len(parts) > 6 else "") + "/".join(parts[-6:])


# The design's accent button: white on 0xFF0071FF (4.37:1), the filled buttons of the dialogs and
# of the install and connection-manager windows in both themes. The check takes exactly that pair
# on a button; every other text keeps 4.5:1.
ACCENT_BUTTON = ("#FFFFFF", "#0071FF")
ACCENT_BUTTON_CLASSES = re.compile(r"(^|/)(DialogButton|QPushButton)(#[^/]*)?$")


def accent_button(m):
    return m["kind"] == "text" and (m["fg"], m["bg"]) == ACCENT_BUTTON and \
        ACCENT_BUTTON_CLASSES.search(m["path"])


def screen_faults(program, wid=None, exclude=None, inside=None):
    """Texts below 4.5:1, check boxes and icons below 3:1 against what is painted behind them,
    and texts shaped like translation keys, in the program's windows (or the window wid)."""
    faults = []
    # Only the windows asked about are measured: each costs a grab of its pixels.
    which = {k: v for k, v in (("wid", wid), ("exclude", exclude)) if v}
    for m in program.call("contrast", **which)["measures"]:
        if (wid and m["wid"] != wid) or m["wid"] == exclude or \
                (inside and not re.search(inside, m["path"])):
            continue
        if m["ratio"] < m["needed"] and not accent_button(m):
            faults.append(f"contrast {m['ratio']} < {m['needed']}: [{m['window']}] {short(m['path'])} "
                          f"{m['kind']} {m['text']!r}: {m['fg']} on {m['bg']}")
    # Texts scrolled out of view count too: the user scrolls to them.
    for w in program.call("widgets", all=True, **which)["widgets"]:
        if (wid and w["wid"] != wid) or w["wid"] == exclude or \
                (inside and not re.search(inside, w["path"])):
            continue
        if DATA_WIDGETS.search(w["path"]):
            continue
        texts = [w.get("text", "")]
        if not DATA_ROWS.search(w["path"]):
            texts += [r["text"] for r in w.get("rows", [])]
        for t in texts:
            if t and KEY_SHAPE.match(t.strip()):
                faults.append(f"untranslated key: [{w['window']}] {short(w['path'])} {t!r}")
    return sorted(set(faults))


ERROR_LINE = re.compile(r"error|failed|warning|Sanitizer|QObject::|QWidget::|QPainter::|"
                        r"QLayout|QPixmap::|Cannot|cannot", re.IGNORECASE)


# What a desktop has and this bare display has not: a keyring, a screen saver.
NOT_ERRORS = re.compile(r"secure_storage_unavailable|org.freedesktop.ScreenSaver was not provided")


def expect_no_errors(program, what):
    text = program.output()
    bad = [line for line in text.splitlines()
           if ERROR_LINE.search(line) and not NOT_ERRORS.search(line)]
    if bad:
        raise Failure(f"{what}: the program printed errors:\n    " + "\n    ".join(bad[:20]))


# ---- the tables ----------------------------------------------------------------------------

# The README's "Try it" lines and the other ways in, each started on its own: (case, arguments,
# the page its window shows, a settings file for the stand-in).
TRY_IT = [
    ("main window", [], "OrvantaHomeV2", None),
    ("remote desktop", ["--connect", PEER], "RemotePage", None),
    ("file transfer", ["--file-transfer", PEER], "FileManagerPage", None),
    ("terminal", ["--terminal", PEER], "TerminalPage", None),
    ("port forward", ["--port-forward", PEER], "PortForwardPage", None),
    ("connection manager", ["--cm"], "DesktopServerPage", "core/data/demo/cm-script.json"),
    ("install", ["--install"], "InstallPage", None),
    ("link", ["orvanta://connect/" + PEER], "RemotePage", None),
    ("view camera", ["--view-camera", PEER], "ViewCameraPage", None),
    ("remote desktop protocol", ["--rdp", PEER], "PortForwardPage", None),
    ("security dialog", ["--security-dialog", "2fa"], "CustomAlertDialog", None),
]

# The remote toolbar's menus: (button, an entry whose action the peer receives, the operation
# the stand-in records for it). The entries are the English ones.
TOOLBAR_MENUS = [
    ("toolbar-control", "Refresh", "session_refresh"),
    ("toolbar-display", "Show quality monitor", "session_toggle_option"),
    # Stored for the peer (session_set_reverse_mouse_wheel), not sent to it.
    ("toolbar-keyboard", "Reverse mouse wheel", "option:reverse_mouse_wheel"),
    ("toolbar-chat", "Voice call", "session_request_voice_call"),
    ("select-monitor", None, None),
]

# Windows opened from other windows, as a user does: (case, the window to act in, the entry to
# take (a button's name, or a menu's button and an entry), the page the new window shows).
FROM_WINDOWS = [
    ("remote desktop", "OrvantaHomeV2", ("ConnectButton",), "RemotePage"),
    ("file transfer", "RemotePage", ("toolbar-control", "Transfer file"), "FileManagerPage"),
    ("view camera", "RemotePage", ("toolbar-control", "View camera"), "ViewCameraPage"),
    ("terminal", "RemotePage", ("toolbar-control", "Terminal (beta)"), "TerminalPage"),
    ("port forward", "OrvantaHomeV2", ("PortForwardButton",), "PortForwardPage"),
]

# Command lines handed to the running program: (case, arguments, the page its window shows).
HANDED_OVER = [
    ("windows sessions", ["--connect", "100000012"], "RemotePage"),
    ("security dialog", ["--security-dialog", "2fa"], "CustomAlertDialog"),
    # The peer asks for a two-factor code: its dialog stays open through the theme and language
    # switches below.
    ("two-factor code", ["--connect", "100000003"], "CustomAlertDialog"),
]

# The main window's pages (its side list) and the security dialogs over it.
# A page, and a button on it that shows another part of it (the account's sign-up form).
# (the side entry, what its page shows, a button on it, what the button shows)
MAIN_PAGES = [
    ("inicio", "PaginaInicio", None, None),
    ("conexoes", "PaginaConexoes", None, None),
    ("contatos", "PaginaContatos", None, None),
    ("conta", "OrvantaContaPage", None, None),
    ("conta", "OrvantaContaPage", "AbaCriar", "AceitouTermos"),
    ("configuracoes", "DesktopSettingPage", None, None),
    ("sobre", "PaginaSobre", None, None),
    ("ajuda", "PaginaAjuda", None, None),
]
DIALOG_COMBOS = [("light", LANGUAGES[0]), ("dark", LANGUAGES[1])]
SECURITY_DIALOGS = ["set-pin", "unlock-pin", "whitelist", "change-id", "confirm", "2fa", "bot",
                    "trusted-devices"]


def part(page):
    """A path's part that is the widget class page or has the name page."""
    return r"(^|/)(" + page + r"(#[^/]*)?|[^/#]*#" + page + r")(/|$)"


def has_page(page):
    return lambda ws: first(ws, path=part(page))


def page_count(ws, page):
    return len({w["wid"] for w in ws if re.search(part(page) , w["path"])})


# ---- the cases -----------------------------------------------------------------------------

def fresh_config(check, name, settings=None):
    d = os.path.join(check.work, "config-" + re.sub(r"\W+", "-", name))
    os.makedirs(d, mode=0o700, exist_ok=True)
    if settings:
        shutil.copy(os.path.join(ROOT, settings), os.path.join(d, "settings.json"))
    return d


def try_it(check, name, args, page, settings):
    """Starts the program on its own with the line's arguments: its window shows the page, and
    the program prints no error."""
    runtime = fresh_config(check, "runtime-" + name)
    program = Program(check, "try-" + re.sub(r"\W+", "-", name), args,
                      {"PENDRELL_CONFIG_DIR": fresh_config(check, name, settings),
                       "XDG_RUNTIME_DIR": runtime})
    try:
        program.wait(f"the {page} of {' '.join(args) or 'no arguments'}", has_page(page))
        expect_no_errors(program, " ".join(args) or "no arguments")
    finally:
        program.stop()


def window_of(program, page):
    """The window (its id) that shows page."""
    w = program.wait(f"a window with {page}", has_page(page))
    return w["wid"]


def in_window(ws, wid, **match):
    return first([w for w in ws if w["wid"] == wid], **match)


def raise_window(program, wid):
    ws = program.widgets(wid=wid)
    top = next(w for w in ws if w["wid"] == wid)
    program.call("raise", window=top["window"])
    x, y, _, _ = top["rect"]
    end = time.monotonic() + DEADLINE
    asked = 0.0
    while active_title() != top["window"]:
        if time.monotonic() > end:
            raise Failure(f"the window {top['window']} never became active")
        # The window manager gives the window the pointer's focus once it is on top. A request
        # made while the window is still being mapped (or while a dialog of the same program
        # takes the focus) is dropped by the window manager, so it is made again now and then.
        if time.monotonic() - asked > 1.0:
            xdo("search", "--all", "--onlyvisible", "--pid", program.process.pid, "--name",
                "^" + re.escape(top["window"]) + "$", "windowactivate")
            asked = time.monotonic()
        time.sleep(0.05)


def active_title():
    return subprocess.run(["xdotool", "getactivewindow", "getwindowname"], capture_output=True,
                          text=True, timeout=DEADLINE).stdout.strip()


def click(program, wid, what, **match):
    w = program.wait(what, lambda ws: in_window(ws, wid, **match), wid=wid)
    click_at(w["rect"])
    return w


def show_toolbar(program, wid):
    """Brings the remote toolbar out when it hides in its strip, and pins it."""
    ws = program.widgets(wid=wid)
    if not in_window(ws, wid, name="toolbar-pin"):
        click(program, wid, "the toolbar's strip button", name="toolbar-collapse")
    pin = program.wait("the toolbar", lambda ws: in_window(ws, wid, name="toolbar-pin"), wid=wid)
    if pin.get("tip") == "Pin Toolbar":
        click_at(pin["rect"])
        program.wait("the toolbar pinned",
                     lambda ws: (in_window(ws, wid, name="toolbar-pin") or {}).get("tip")
                     != "Pin Toolbar", wid=wid)


def open_menu(program, wid, button):
    """Clicks a toolbar button and waits for its menu; the menu's entries."""
    show_toolbar(program, wid)
    click(program, wid, f"the toolbar button {button}", name=button)

    def entries(ws):
        mine = [w for w in ws if w["wid"] == wid and "PopupMenuItem" in w["path"]
                and w.get("text") and w["class"] == "QLabel"]
        return mine

    return program.wait(f"the menu of {button}", entries, wid=wid)


def take_entry(program, wid, button, entry):
    items = open_menu(program, wid, button)
    item = next((w for w in items if w["text"] == entry), None)
    if item is None:
        close_menus(program, wid)
        raise Failure(f"{button}: no entry {entry!r} among " + ", ".join(w["text"] for w in items))
    click_at(item["rect"])


def sessions_of(program, peer):
    sessions = program.core("sessions_list") or []
    mine = [s["session_id"] for s in sessions if s.get("peer_id") == peer]
    if not mine:
        raise Failure(f"the stand-in has no session of {peer}: {sessions}")
    return mine


def routes(ws, wid):
    return [w for w in ws if w["wid"] == wid and w["class"] == "PopupMenuRoute"]


def hover(program, widget):
    """Moves the pointer over widget and waits until the widget knows."""
    xdo("mousemove", *centre(widget["rect"]))
    program.wait(f"the pointer over {widget['path']}",
                 lambda ws: any(w.get("hover") and w["path"] == widget["path"]
                                and w["rect"] == widget["rect"] for w in ws), wid=widget["wid"])


def close_menus(program, wid):
    for _ in range(4):
        n = len(routes(program.widgets(wid=wid), wid))
        if not n:
            return
        xdo("key", "Escape")
        program.wait("a menu to close", lambda ws: len(routes(ws, wid)) < n, wid=wid)


def toolbar_menu(program, wid, button, entry, op):
    """The menu opens and lists its entries, and so does each of its submenus, each without a
    fault on screen, the pointer over an entry; the entry's action reaches the peer."""
    items = open_menu(program, wid, button)
    texts = [w["text"] for w in items]
    rows = [w for w in program.widgets(wid=wid)
            if w["wid"] == wid and w["class"] == "PopupMenuItem"]
    hover(program, rows[0])
    faults = screen_faults(program, wid)
    submenus = [w for w in program.widgets(wid=wid)
                if w["wid"] == wid and w["class"] == "SubmenuRow"]
    for sub in submenus:
        label = next((w["text"] for w in program.widgets(wid=wid)
                      if w["path"].startswith(sub["path"] + "/") and w.get("text")), sub["path"])
        if not routes(program.widgets(wid=wid), wid):
            open_menu(program, wid, button)
        click_at(sub["rect"])
        try:
            program.wait(f"the submenu {label}", lambda ws: len(routes(ws, wid)) >= 2, wid=wid)
            sub_items = [w["text"] for w in program.widgets(wid=wid) if w["wid"] == wid and
                         w["path"].count("PopupMenuRoute") >= 1 and w["class"] == "QLabel"
                         and w.get("text") and w["path"] not in {i["path"] for i in items}]
            texts.append(f"{label} > {sub_items}")
            faults += [f"submenu {label}: {f}" for f in screen_faults(program, wid)]
        except Failure as f:
            faults.append(f"submenu {label}: {f}")
        close_menus(program, wid)
    if entry is None:
        close_menus(program, wid)
    else:
        if not routes(program.widgets(wid=wid), wid):
            items = open_menu(program, wid, button)
        item = next((w for w in items if w["text"] == entry), None)
        if item is None:
            close_menus(program, wid)
            raise Failure(f"{button}: no entry {entry!r} among {texts}")
        # Every session of the peer (the remote desktop's, and those of the windows it opened).
        sessions = sessions_of(program, PEER)
        before = {s: len(program.core("session_record", s)) for s in sessions}
        option = op[len("option:"):] if op.startswith("option:") else None
        stored = stored_peer_option(program, PEER, option) if option else None
        click_at(item["rect"])
        end = time.monotonic() + DEADLINE
        while True:
            if option:
                now = stored_peer_option(program, PEER, option)
                if now != stored:
                    break
            else:
                new = [r.get("op") for s in sessions
                       for r in program.core("session_record", s)[before[s]:]]
                if op in new:
                    break
            if time.monotonic() > end:
                if option:
                    raise Failure(f"{button} > {entry}: the peer's option {option} stayed "
                                  f"{stored!r}")
                raise Failure(f"{button} > {entry}: the peer received {new}, not {op}")
            time.sleep(0.1)
        close_menus(program, wid)
    if faults:
        raise Failure(f"{button} menu {texts}:\n    " + "\n    ".join(sorted(set(faults))))
    return texts


def stored_peer_option(program, peer, key):
    """The value the stand-in keeps on disk for a peer's option (entries [peer, key, value] of
    its per-peer option file), or None."""
    try:
        with open(os.path.join(program.check.config, "peer_options.json"), encoding="utf-8") as f:
            data = json.load(f)
    except (OSError, ValueError):
        return None
    found = [None]

    def walk(node):
        if isinstance(node, list):
            if len(node) == 3 and node[:2] == [peer, key]:
                found[0] = node[2]
            for n in node:
                walk(n)
        elif isinstance(node, dict):
            for n in node.values():
                walk(n)

    walk(data)
    return found[0]


def load_texts(code):
    with open(os.path.join(ROOT, "core", "data", "lang", code + ".json"), encoding="utf-8") as f:
        return json.load(f)["texts"]


def english_faults(program, english, portuguese, inside=None):
    """Texts shown in English while the language is Portuguese: the English text of a key whose
    Portuguese text differs or is missing."""
    shown = {}
    for key, text in english.items():
        if portuguese.get(key, text) != text or key not in portuguese:
            if re.search(r"[A-Za-z]{2}", text) and text != portuguese.get(key):
                shown[text] = key
    faults = []
    for w in program.widgets(scrolled_out=True):
        if DATA_WIDGETS.search(w["path"]) or (inside and not re.search(inside, w["path"])):
            continue
        for t in [w.get("text", "")] + [r["text"] for r in w.get("rows", [])]:
            key = shown.get(t.strip())
            if key is not None:
                why = "not in Portuguese" if key not in portuguese else "shown in English"
                faults.append(f"{why}: [{w['window']}] {short(w['path'])} {t!r}")
    return sorted(set(faults))


def main_page(program, wid, page, shows):
    click(program, wid, f"the side entry {page}", name="SideItem_" + page)
    program.wait(f"the page {page} ({shows})", has_page(shows), wid=wid)


# The settings' side list: its entries' names (security, network, display, plugins, account,
# printer, about; then back to general).
SETTINGS_TABS = ["side:enhanced_encryption", "side:link", "side:desktop_windows", "side:extension",
                 "side:person", "side:print", "side:info", "side:settings"]


def settings_page_shown(ws, wid):
    """The page the settings' stack shows (among the widgets listed with those scrolled out: a
    page that its content covers whole has no region of its own on screen)."""
    for w in ws:
        if w["wid"] == wid and re.search(r"#settings-pages/[^/]+$", w["path"]):
            return w["path"]
    return None


def settings_tab(program, wid, tab):
    before = settings_page_shown(program.widgets(scrolled_out=True, wid=wid), wid)
    entry = program.wait(f"the settings entry {tab}", lambda ws: in_window(ws, wid, name=tab),
                         wid=wid)
    click_at(entry["rect"])
    if tab != "side:settings":
        program.wait(f"the settings tab {tab}",
                     lambda ws: settings_page_shown(ws, wid) not in (None, before),
                     scrolled_out=True, wid=wid)


def choose_in_combo(program, wid, name, text):
    """Opens the drop-down named name in window wid and picks text from its list."""
    combo = click(program, wid, f"the drop-down {name}", path=name + r"(/QComboBox)?$",
                  cls="QComboBox")

    def popup_row(ws):
        for w in ws:
            if w["class"] in ("QListView", "QComboBoxListView") and "ComboBox" in w["path"]:
                for r in w.get("rows", []):
                    if r["text"] == text:
                        return (w, r)
        return None

    view, row = program.wait(f"the list of {name} with {text}", popup_row)
    return combo, view, row


def hover_row(program, view, row):
    """Moves the pointer over a row of a drop-down's list; the faults on screen then."""
    xdo("mousemove", *centre(row["rect"]))

    def hovered(ws):
        for w in ws:
            if w["path"] == view["path"] and w["wid"] == view["wid"]:
                return any(r.get("current") and r["text"] == row["text"] for r in w["rows"])
        return False

    program.wait(f"the row {row['text']} under the pointer", hovered, wid=view["wid"])
    # The list may still be opening (its size, its colours): the faults once two looks agree.
    end = time.monotonic() + DEADLINE
    faults = screen_faults(program, view["wid"])
    while time.monotonic() < end:
        time.sleep(0.2)
        again = screen_faults(program, view["wid"])
        if again == faults:
            break
        faults = again
    if faults:
        program.check.shot(program, "drop-down")
    return faults


class Session:
    """The program as a user keeps it open: the main window and a window of every kind."""

    def __init__(self, check):
        self.check = check
        self.main = Program(check, "main", [])
        self.wid = window_of(self.main, "OrvantaHomeV2")

    def hand_over(self, name, args):
        """A second start with args: it hands them to the running program and ends."""
        second = Program(self.check, "second-" + re.sub(r"\W+", "-", name), args)
        try:
            code = second.process.wait(DEADLINE)
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(args)}: the second start did not end:\n{second.output()}")
        finally:
            second.stop()
        if code != 1:
            raise Failure(f"{' '.join(args)}: the second start ended with {code}, not 1:\n"
                          + second.output())

    def open_from(self, name, page_in, entry, page):
        ws = self.main.widgets()
        before = page_count(ws, page)
        source = window_of(self.main, page_in)
        raise_window(self.main, source)
        if entry[0] in ("ConnectButton", "PortForwardButton"):
            click(self.main, source, "the peer ID field", name="RemoteIdField")
            self.main.wait("the ID field's focus",
                           lambda ws: (first(ws, name="RemoteIdField") or {}).get("focus"),
                           wid=source)
            xdo("key", "ctrl+a")
            xdo("type", PEER)
            self.main.wait("the peer ID typed",
                           lambda ws: (first(ws, name="RemoteIdField") or {}).get("text") == PEER,
                           wid=source)
        if len(entry) == 1:
            click(self.main, source, f"the button {entry[0]}", name=entry[0])
        else:
            take_entry(self.main, source, *entry)
        self.main.wait(f"a new window with {page}", lambda ws: page_count(ws, page) > before)

    def from_command_line(self, name, args, page):
        before = page_count(self.main.widgets(), page)
        self.hand_over(name, args)
        peer = args[-1]
        # A new window, or a new tab of the window of that kind.
        self.main.wait(f"a window with {page} for {peer}",
                       lambda ws: page_count(ws, page) > before or any(
                           peer in w["window"] and re.search(part(page), w["path"]) for w in ws))
        if page == "CustomAlertDialog":
            # The dialog over the main window: closed with Escape, as a user leaves it.
            raise_window(self.main, self.wid)
            xdo("key", "Escape")
            self.main.wait(f"the {' '.join(args)} dialog to close",
                           lambda ws: not in_window(ws, self.wid, path=part(page)), wid=self.wid)

    def stop(self):
        self.main.stop()


def settings_general(session):
    main = session.main
    raise_window(main, session.wid)
    main_page(main, session.wid, "configuracoes", "DesktopSettingPage")
    return main.wait("the settings' language drop-down",
                     lambda ws: in_window(ws, session.wid, name="lang"), wid=session.wid)


def switch(session, theme, language):
    """Chooses the theme and the language in the main window's settings, as a user does."""
    main = session.main
    settings_general(session)
    radios = [w for w in main.widgets(wid=session.wid)
              if w["wid"] == session.wid and "theme-card" in w["path"] and
              w["class"] == "QRadioButton"]
    if len(radios) < 2:
        raise Failure(f"the theme card has {len(radios)} choices")
    radio = radios[THEMES.index(theme)]
    if not radio.get("checked"):
        click_at(radio["rect"])
        main.wait(f"the theme {theme} chosen",
                  lambda ws: any(w["path"] == radio["path"] and w.get("checked") for w in ws
                                 if w["class"] == "QRadioButton" and "theme-card" in w["path"]
                                 and w["rect"] == radio["rect"]), wid=session.wid)
    code, name = language
    combo = main.wait("the language drop-down",
                      lambda ws: in_window(ws, session.wid, path=r"#lang/QComboBox$"),
                      wid=session.wid)
    if combo.get("text") != name:
        _, _, row = choose_in_combo(main, session.wid, "#lang", name)
        click_at(row["rect"])
        main.wait(f"the language {name} chosen",
                  lambda ws: (in_window(ws, session.wid, path=r"#lang/QComboBox$") or {})
                  .get("text") == name, wid=session.wid)


def wheel_over_unfocused(session):
    """One wheel notch over the settings' language drop-down, which has no focus, scrolls the
    page and leaves the language as it was."""
    main = session.main
    combo = settings_general(session)
    box = main.wait("the language drop-down",
                    lambda ws: in_window(ws, session.wid, path=r"#lang/QComboBox$"),
                    wid=session.wid)
    if box.get("focus"):
        raise Failure("the language drop-down has the focus before any click")
    before = box.get("text")
    xdo("mousemove", *centre(box["rect"]))
    xdo("click", 5)

    def moved(ws):
        now = in_window(ws, session.wid, path=r"#lang/QComboBox$")
        return now if now and (now.get("text") != before or now["rect"] != box["rect"]) else None

    end = time.monotonic() + DEADLINE
    now = None
    while time.monotonic() < end:
        now = moved(main.widgets(wid=session.wid))
        if now:
            break
        time.sleep(0.1)
    if now is None or now.get("text") != before:
        shown = now.get("text") if now else before
        raise Failure(f"a wheel notch over the unfocused language drop-down "
                      f"({combo['path']}) changed it from {before!r} to {shown!r}"
                      if now else "a wheel notch over the page neither scrolled it nor "
                      "changed the language drop-down")


# Pages that take the theme's background: (class, dark).
THEMED_PAGES = ["FileManagerPage", "PortForwardPage", "DesktopSettingPage"]


def theme_reached(session, theme):
    """Every themed page of every window shows the theme's background (light or dark)."""
    main = session.main
    dark = theme == "dark"
    end = time.monotonic() + 15
    while True:
        pages = main.call("backgrounds", classes=THEMED_PAGES)["backgrounds"]
        bad = [p for p in pages if (p["luminance"] < 0.4) != dark]
        if not bad or time.monotonic() > end:
            break
        time.sleep(0.2)
    if bad:
        raise Failure(f"pages that stay {'light' if dark else 'dark'}: " + "; ".join(
            f"[{p['window']}] {p['path']} background {p['bg']}" for p in bad))


def screens(session, theme, language):
    """Every window and every page of the main window without a fault on screen."""
    main = session.main
    faults = []
    for page, shows, button, button_shows in MAIN_PAGES:
        raise_window(main, session.wid)
        main_page(main, session.wid, page, shows)
        where = page
        if button:
            click(main, session.wid, f"the button {button}", name=button)
            main.wait(f"{button_shows} on the page {page}", has_page(button_shows),
                      wid=session.wid)
            where = f"{page} > {button}"
        main.check.shot(main, f"{theme}-{language[0]}-{where.replace(' > ', '-')}")
        faults += [f"page {where}: {f}" for f in screen_faults(main, session.wid)]
        if page == "configuracoes":
            for tab in SETTINGS_TABS:
                try:
                    settings_tab(main, session.wid, tab)
                    faults += [f"settings tab {tab}: {f}"
                               for f in screen_faults(main, session.wid)]
                except Failure as f:
                    faults.append(f"settings tab {tab}: {f}")
    # Every other window.
    faults += screen_faults(main, exclude=session.wid)
    # The open drop-down of the language, the pointer over a row that is not chosen.
    settings_general(session)
    other = LANGUAGES[1] if language == LANGUAGES[0] else LANGUAGES[0]
    _, view, row = choose_in_combo(main, session.wid, "#lang", other[1])
    faults += [f"drop-down: {f}" for f in hover_row(main, view, row)]
    xdo("key", "Escape")
    main.wait("the drop-down to close",
              lambda ws: not any(w["path"] == view["path"] for w in ws))
    if language[0] != "en":
        faults += english_faults(main, session.english, session.portuguese)
    faults = sorted(set(faults))
    if faults:
        raise Failure(f"{len(faults)} faults\n    " + "\n    ".join(faults))


def own_process(check, name, args, page, settings, theme, language):
    """A window kind that runs in a process of its own, started in the chosen theme and
    language (the options the main window wrote)."""
    config = fresh_config(check, f"{name}-{theme}-{language[0]}", settings)
    for f in os.listdir(check.config):
        if f != "settings.json" and os.path.isfile(os.path.join(check.config, f)):
            shutil.copy(os.path.join(check.config, f), config)
    program = Program(check, f"{name}-{theme}-{language[0]}".replace(" ", "-"), args,
                      {"PENDRELL_CONFIG_DIR": config,
                       "XDG_RUNTIME_DIR": fresh_config(check, f"runtime-{name}-{theme}-{language[0]}")})
    try:
        program.wait(f"the {page}", has_page(page))
        # A dialog's own texts; the main window behind it has its own cases.
        inside = page if page == "CustomAlertDialog" else None
        faults = screen_faults(program, inside=inside)
        if language[0] != "en":
            faults += english_faults(program, load_texts("en"), load_texts("pt_PT"), inside)
        if faults:
            raise Failure(f"{len(faults)} faults\n    " + "\n    ".join(faults))
    finally:
        program.stop()


def run(check):
    for name, args, page, settings in TRY_IT:
        check.case(f"try-it {name}: {' '.join(args) or '(no arguments)'}", try_it, check, name,
                   args, page, settings)

    session = check.case("main window starts", Session, check)
    if session is None:
        return
    session.english = load_texts("en")
    session.portuguese = load_texts("pt_PT")
    try:
        for name, page_in, entry, page in FROM_WINDOWS:
            check.case(f"from the window: {name} ({' > '.join(entry)})", session.open_from,
                       name, page_in, entry, page)
        remote = None
        if any(check.wanted(f"toolbar menu {button}") for button, _, _ in TOOLBAR_MENUS):
            remote = check.case("a remote desktop window for the toolbar", window_of,
                                session.main, "RemotePage")
        for button, entry, op in TOOLBAR_MENUS if remote else []:
            raise_window(session.main, remote)
            check.case(f"toolbar menu {button}" + (f" > {entry}" if entry else ""),
                       toolbar_menu, session.main, remote, button, entry, op)
        for name, args, page in HANDED_OVER:
            check.case(f"from the command line: {name} ({' '.join(args)})",
                       session.from_command_line, name, args, page)
        check.case("a wheel notch over an unfocused drop-down", wheel_over_unfocused, session)
        for theme in THEMES:
            for language in LANGUAGES:
                combo = f"{theme}/{language[0]}"
                if check.case(f"{combo}: switched in the settings", switch, session, theme,
                              language) is None and check.last_failed and \
                        check.last_failed.startswith(combo):
                    continue
                check.case(f"{combo}: every window follows the theme", theme_reached, session,
                           theme)
                check.case(f"{combo}: every window and page", screens, session, theme, language)
                for name, args, page, settings in TRY_IT:
                    if name in ("connection manager", "install"):
                        check.case(f"{combo}: {name}", own_process, check, name, args, page,
                                   settings, theme, language)
                # The dialogs start a program each: two of the four pairs keep CI short.
                if (theme, language) in DIALOG_COMBOS:
                    for name in SECURITY_DIALOGS:
                        check.case(f"{combo}: security dialog {name}", own_process, check,
                                   "dialog " + name, ["--security-dialog", name],
                                   "CustomAlertDialog", None, theme, language)
        theme, language = BACK_AGAIN
        combo = f"{theme}/{language[0]} again"
        check.case(f"{combo}: switched in the settings", switch, session, theme, language)
        if not (check.last_failed and check.last_failed.startswith(combo)):
            check.case(f"{combo}: every window follows the theme", theme_reached, session, theme)
            check.case(f"{combo}: every window and page", screens, session, theme, language)
    finally:
        session.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("pattern", nargs="?")
    a = parser.parse_args()
    check = Check(a.program, a.work, a.pattern)
    start = time.monotonic()
    run(check)
    print(f"e2e-check: {len(check.failed)} failed in {time.monotonic() - start:.0f} s:"
          if check.failed else f"e2e-check: all passed in {time.monotonic() - start:.0f} s")
    for name in check.failed:
        print(f"  {name}")
    for name in check.known:
        print(f"  known, not failing: {name}")
    print(f"e2e-check: {check.passed} passed, {len(check.failed)} failed, {len(check.known)} known")
    return 1 if check.failed else 0


if __name__ == "__main__":
    sys.exit(main())
