#!/usr/bin/env python3
"""Every include of the UI module against its targets as app/CMakeLists.txt declares them: a file
includes headers of its own target and of the targets its target links (directly, or through
their public links) and no others; nothing includes the entry; a target that does not link Qt
Widgets includes no Widgets header. On top of the links: the session includes no feature, a
feature's model includes no other feature, features never include each other's views, and a
feature's views include another feature's model only when their target names it.
The build's include roots refuse most of these already; what they cannot see (a path through the
module's folders, <QtWidgets/...>) is refused here, before the module links (app/CMakeLists.txt
runs this in every build).
Usage: check_layers.py [REPO]   (exit 1 if any)"""
import os, re, sys
REPO = next((a for a in sys.argv[1:] if not a.startswith("-")), ".")
# The features are the folders whose views are a layer of their own ("FOLDERS <feature>/ui" in
# app/CMakeLists.txt), so a new feature needs no line here.
FEATURES = re.findall(r"\bFOLDERS\s+(\w+)/ui\b",
                      open(os.path.join(REPO, "app", "CMakeLists.txt")).read())
if not FEATURES:
    sys.exit("check_layers.py: no feature layer (FOLDERS <feature>/ui) in app/CMakeLists.txt")
# A feature's model that another feature's model may include (its target links it): the home's
# contacts are mirrored into the edition account through the account's service.
MODEL_USES = {("home", "account")}


def declarations():
    """{target: (folders, public links, private links)} from app/CMakeLists.txt."""
    text = open(os.path.join(REPO, "app", "CMakeLists.txt")).read()
    text = re.sub(r"#[^\n]*", "", text)
    targets = {}
    for m in re.finditer(r"orvanta_layer\((\w+)(.*?)\)", text, re.S):
        section, folders, links = None, [], []
        for word in m.group(2).split():
            if word in ("FOLDERS", "LINKS", "PCH", "SOURCES"):
                section = word
            elif section == "FOLDERS":
                folders.append(word)
            elif section == "LINKS":
                links.append(word)
        targets[m.group(1)] = (folders, links, [])
    for m in re.finditer(r"target_link_libraries\((\w+)\s+(PUBLIC|PRIVATE)\s+([^)]*)\)", text):
        if m.group(1) in targets:
            targets[m.group(1)][1 if m.group(2) == "PUBLIC" else 2].extend(m.group(3).split())
    return targets


TARGETS = declarations()
FOLDERS = sorted(((f, t) for t, (fs, _, _) in TARGETS.items() for f in fs),
                 key=lambda ft: -len(ft[0]))


def nested_folders():
    """Folders are layers: a layer's folder inside another layer's shows its files as the other
    layer's to a reader, and its includes as running back up."""
    text = open(os.path.join(REPO, "app", "CMakeLists.txt")).read().splitlines()
    found = []
    for a, ta in FOLDERS:
        for b, tb in FOLDERS:
            if ta != tb and a.startswith(b + "/"):
                n = next((i for i, l in enumerate(text, 1)
                          if re.search(r"\bFOLDERS\b.*\s%s(\s|$)" % re.escape(a), l)), 0)
                found.append("app/CMakeLists.txt:%d\tapp/%s\tnested layer\t%s inside %s"
                             % (n, a, ta, tb))
    return found


def target_of(path):
    rel = path[len("app/"):]
    for folder, t in FOLDERS:
        if rel.startswith(folder + "/"): return t
    return "app"


def feature_of(path):
    p = path.split("/")
    return p[1] if len(p) > 2 and p[1] in FEATURES else None


def public_closure(t, seen=None):
    seen = set() if seen is None else seen
    if t in seen: return seen
    seen.add(t)
    for d in TARGETS.get(t, ((), (), ()))[1]:
        public_closure(d, seen)
    return seen


def visible(t):
    """The targets (and link items) whose headers t sees."""
    if t == "app": return None  # the entry links every layer
    seen = {t}
    folders, public, private = TARGETS[t]
    for d in public + private:
        public_closure(d, seen)
    return seen


VISIBLE = {t: visible(t) for t in list(TARGETS) + ["app"]}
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
for line in nested_folders():
    print(line); bad += 1
for f in files:
    if not f.endswith((".cpp", ".h")) or f.startswith("app/assets/"): continue
    t = target_of(f)
    seen = VISIBLE[t]
    for n, line in enumerate(open(os.path.join(REPO, f), errors="replace"), 1):
        m = inc.match(line)
        if not m: continue
        if m.group(1) == "<":
            name = m.group(2).split("/")[-1]
            draws = seen is None or "Qt6::Widgets" in seen
            if not draws and (name in WIDGETS or m.group(2).startswith(("QtWidgets/", "QtSvgWidgets/"))):
                print("%s:%d\t<%s>\twidgets\t%s" % (f, n, m.group(2), t)); bad += 1
            continue
        x = m.group(2)
        c = None
        for base in (os.path.dirname(f), "app"):
            p = os.path.normpath(os.path.join(base, x))
            if p in fs: c = p; break
        if c is None: continue
        u = target_of(c)
        if u == t: continue
        ff, fc = feature_of(f), feature_of(c)
        kind = None
        if u == "app": kind = "entry"
        elif t == "orvanta_session" and fc: kind = "session includes a feature"
        elif ff and fc and ff != fc and "/model/" in f and (ff, fc) not in MODEL_USES:
            kind = "feature model includes another feature"
        elif ff and fc and ff != fc and "/ui/" in c: kind = "feature"
        elif ff and fc and ff != fc and u not in TARGETS[t][1] + TARGETS[t][2]:
            kind = "feature not declared"
        elif seen is not None and u not in seen: kind = "not linked"
        if kind:
            print("%s:%d\t%s\t%s\t%s -> %s" % (f, n, c, kind, t, u)); bad += 1
print("%d includes against the layers" % bad, file=sys.stderr)
sys.exit(1 if bad else 0)
