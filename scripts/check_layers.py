#!/usr/bin/env python3
"""Every include against the UI module's layers: a file includes only its own layer or lower ones
(base < bridge < shell/context < models < shell < features < entry), features do not include
each other, nothing includes the entry, and the models and the layers below them include no Qt
Widgets header. The build's include roots refuse most of these already, and only the layers that
draw link Widgets; what the roots cannot see (a path through a module's folder, <QtWidgets/...>)
is refused here, before the module links (app/CMakeLists.txt runs this in every build).
Usage: check_layers.py [REPO]   (exit 1 if any)"""
import os, re, sys
REPO = next((a for a in sys.argv[1:] if not a.startswith("-")), ".")
FEATURES = ["remote", "file_transfer", "terminal", "port_forward", "connection_manager", "account",
            "home", "settings"]


def target_of(path):
    p = path.split("/")
    if p[1] == "base": return "orvanta_base"
    if p[1] == "bridge": return "orvanta_bridge"
    if p[1] == "shell": return "orvanta_context" if p[2] == "context" else "orvanta_shell"
    if p[1] == "session": return "orvanta_models"
    if p[1] in FEATURES: return "orvanta_models" if p[2] == "model" else "orvanta_" + p[1]
    return "app"


RANK = {"orvanta_base": 0, "orvanta_bridge": 1, "orvanta_context": 2, "orvanta_models": 3,
        "orvanta_shell": 4, "app": 6}
def rank(t): return RANK.get(t, 5)
OWN = {"app/shell/window_context.cpp": "orvanta_shell"}
WIDGETS = set()
for d in ("QtWidgets", "QtSvgWidgets", "QtPrintSupport"):
    p = "/usr/include/x86_64-linux-gnu/qt6/" + d
    if os.path.isdir(p): WIDGETS |= set(os.listdir(p))
# Every file of the module on disk, also one not yet added to the repository (the build runs this).
files = sorted(os.path.relpath(os.path.join(d, n), REPO)
               for d, _, names in os.walk(os.path.join(REPO, "app")) for n in names)
fs = set(files)
inc = re.compile(r'^\s*#\s*include\s+([<"])([^">]+)[">]')
bad = 0
for f in files:
    if not f.endswith((".cpp", ".h")) or f.startswith("app/assets/"): continue
    t = OWN.get(f, target_of(f))
    for n, line in enumerate(open(os.path.join(REPO, f), errors="replace"), 1):
        m = inc.match(line)
        if not m: continue
        if m.group(1) == "<":
            name = m.group(2).split("/")[-1]
            if rank(t) <= 3 and (name in WIDGETS or m.group(2).startswith(("QtWidgets/", "QtSvgWidgets/"))):
                print("%s:%d\t<%s>\twidgets\t%s" % (f, n, m.group(2), t)); bad += 1
            continue
        x = m.group(2)
        c = None
        for base in (os.path.dirname(f), "app"):
            p = os.path.normpath(os.path.join(base, x))
            if p in fs: c = p; break
        if c is None: continue
        u = OWN.get(c, target_of(c)) if c.endswith(".cpp") else target_of(c)
        if u == t: continue
        kind = None
        if u == "app": kind = "entry"
        elif rank(u) > rank(t): kind = "up"
        elif rank(u) == 5 and rank(t) == 5: kind = "feature"
        if kind:
            print("%s:%d\t%s\t%s\t%s -> %s" % (f, n, c, kind, t, u)); bad += 1
print("%d includes against the layers" % bad, file=sys.stderr)
sys.exit(1 if bad else 0)
