#!/usr/bin/env python3
"""The layer check (scripts/check_layers.py) on a copy of the module with one include (or one
layer declaration) added at a time: each include against the layers is reported with its kind, and the includes the targets
declare pass. The copy starts clean, so each case sees only its own line.
Usage: test_check_layers.py REPO"""
import os, shutil, subprocess, sys, tempfile

REPO = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")

# (file the line goes into, the line, the kind reported or None when it passes)
CASES = [
    ("app/remote/model/canvas_model.cpp", "#include <QWidget>", "widgets"),
    ("app/base/clock.cpp", "#include <QtWidgets/QLabel>", "widgets"),
    ("app/session/peer_info.cpp", "#include <QSvgWidget>", "widgets"),
    ("app/remote/model/new_file.cpp", "#include <QPushButton>", "widgets"),
    ("app/shell/widgets/plain_text.cpp", "#include <QWidget>", None),
    ("app/session/peer_info.cpp", '#include "home/model/peer_tab_model.h"',
     "session includes a feature"),
    ("app/session/ffi.cpp", '#include "remote/ui/remote_page.h"', "session includes a feature"),
    ("app/session/ffi.cpp", '#include "remote/model/canvas_model.h"', "session includes a feature"),
    ("app/session/ffi_model.cpp", '#include "file_transfer/model/file_model.h"',
     "session includes a feature"),
    ("app/remote/model/remote_session_part.cpp", '#include "session/session_parts.h"', None),
    ("app/session/ffi.cpp", '#include "shell/dialogs/toast.h"', "not linked"),
    ("app/remote/model/canvas_model.h", '#include "home/model/peer_tab_model.h"',
     "feature model includes another feature"),
    ("app/home/model/orvanta_contatos.cpp", '#include "account/model/user_model.h"', None),
    ("app/remote/ui/remote_page.cpp", '#include "file_transfer/ui/file_manager_page.h"', "feature"),
    ("app/terminal/ui/terminal_page.cpp", '#include "account/model/user_model.h"',
     "feature not declared"),
    ("app/remote/ui/remote_page.cpp", '#include "connection_manager/model/chat_model.h"', None),
    ("app/terminal/model/terminal_model.cpp", '#include "../../shell/dialogs/toast.h"',
     "not linked"),
    ("app/bridge/decoders.cpp", '#include "session/ffi.h"', "not linked"),
    ("app/shell/frame/window_app.cpp", '#include "main.h"', "entry"),
    ("app/CMakeLists.txt", "orvanta_layer(orvanta_nested FOLDERS shell/nested LINKS orvanta_base)",
     "nested layer"),
]


def run(root):
    p = subprocess.run([sys.executable, os.path.join(root, "scripts", "check_layers.py"), root],
                       capture_output=True, text=True)
    return p.returncode, p.stdout


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        shutil.copytree(os.path.join(REPO, "app"), os.path.join(root, "app"),
                        ignore=shutil.ignore_patterns("assets"))
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(os.path.join(REPO, "scripts", "check_layers.py"), os.path.join(root, "scripts"))
        code, out = run(root)
        if code != 0:
            print("the copy is not clean:\n" + out)
            return 1
        for path, line, kind in CASES:
            full = os.path.join(root, path)
            old = open(full).read() if os.path.exists(full) else None
            with open(full, "a") as f:
                f.write("\n" + line + "\n")
            code, out = run(root)
            if old is None:
                os.remove(full)
            else:
                open(full, "w").write(old)
            lines = out.strip().splitlines()
            if kind is None:
                ok = code == 0 and not lines
            else:
                ok = (code == 1 and len(lines) == 1 and lines[0].startswith(path + ":")
                      and lines[0].split("\t")[2] == kind)
            if not ok:
                failures += 1
                print("FAIL %s: %s: expected %s, got exit %d:\n%s" % (path, line, kind, code, out))
    print("%d of %d cases failed" % (failures, len(CASES)))
    return 1 if failures else 0


sys.exit(main())
