#!/usr/bin/env python3
"""The header check (scripts/check_headers) on a scratch module: headers that share the start of
their include runs are compiled over shared precompiled headers, and still each fails when it
lacks an include it needs, passes when it is whole, and keeps what it defines before its includes.
Usage: test_check_headers.py REPO CLANG++"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

REPO = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
COMPILER = sys.argv[2] if len(sys.argv) > 2 else "clang++"

# The "system" headers the scratch headers include (found through -isystem).
SYSTEM = {
    "a.h": "#pragma once\nstruct A {};\n#ifdef WANT_EXTRA\nstruct Extra {};\n#endif\n",
    "b.h": "#pragma once\nstruct B {};\n",
    "c.h": "#pragma once\n#include <a.h>\nstruct C { A a; };\n",
}
# (header, text, passes)
CASES = [
    ("app/one/whole.h", "#pragma once\n#include <a.h>\n#include <b.h>\nstruct W { A a; B b; };\n",
     True),
    ("app/one/whole_too.h", "// A comment.\n#pragma once\n\n#include <a.h>\n#include <b.h>\n"
     "#include <c.h>\nstruct W2 { C c; B b; };\n", True),
    # Its run is the start of the two above: it must not see what their longer run brings.
    ("app/one/lacks.h", "#pragma once\n/* A block\n   comment. */\n#include <a.h>\n"
     "struct L { A a; B b; };\n", False),
    ("app/one/lacks_too.h", "#pragma once\n#include <a.h>\n#include <b.h>\nstruct L2 { C c; };\n",
     False),
    ("app/one/guarded.h", "#ifndef GUARDED_H\n#define GUARDED_H\n#include <a.h>\n#include <b.h>\n"
     "struct G { A a; B b; };\n#endif\n", True),
    # What it defines before its includes changes them: the shared header, made without it, would
    # not do.
    ("app/one/defines.h", "#pragma once\n#define WANT_EXTRA\n#include <a.h>\nstruct D { Extra e; };\n",
     True),
    ("app/one/declares.h", "#pragma once\nstruct B;\n#include <a.h>\nstruct E { A a; B *b; };\n",
     True),
    # A "..." include is found beside the header first.
    ("app/one/beside.h", '#pragma once\n#include <a.h>\n#include "b.h"\nstruct F { A a; Local l; };\n',
     True),
    ("app/one/b.h", "#pragma once\nstruct Local {};\n", True),
    # Another folder compiles with WANT_EXTRA defined: its headers share nothing with the first's.
    ("app/two/extra.h", "#pragma once\n#include <a.h>\n#include <b.h>\nstruct X { Extra e; B b; };\n",
     True),
    ("app/two/extra_too.h", "#pragma once\n#include <a.h>\n#include <b.h>\nstruct X2 { Extra e; };\n",
     True),
    ("app/two/lacks.h", "#pragma once\n#include <a.h>\nstruct X3 { Extra e; B b; };\n", False),
]


def run(root):
    p = subprocess.run([sys.executable, os.path.join(root, "scripts", "check_headers"), "build",
                        "-j", "2"], capture_output=True, text=True)
    return p.returncode, p.stdout, p.stderr


def main():
    failures = []
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "scripts"))
        shutil.copy(os.path.join(REPO, "scripts", "check_headers"), os.path.join(root, "scripts"))
        for name, text in SYSTEM.items():
            os.makedirs(os.path.join(root, "sys"), exist_ok=True)
            open(os.path.join(root, "sys", name), "w").write(text)
        for path, text, _ in CASES:
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            open(os.path.join(root, path), "w").write(text)
        commands = []
        for folder, extra in (("one", []), ("two", ["-DWANT_EXTRA"])):
            source = os.path.join(root, "app", folder, "file.cpp")
            open(source, "w").write("int x;\n")
            flags = [COMPILER, "-std=c++20", "-Wall", "-isystem", os.path.join(root, "sys"),
                     "-I", os.path.join(root, "app")] + extra
            commands.append({"directory": os.path.join(root, "build"), "file": source,
                             "command": " ".join(flags + ["-o", "file.o", "-c", source])})
        os.makedirs(os.path.join(root, "build"))
        json.dump(commands, open(os.path.join(root, "build", "compile_commands.json"), "w"))

        code, out, err = run(root)
        reported = set(re.findall(r"^(app/\S+): does not compile on its own$", out, re.M))
        for path, _, passes in CASES:
            if (path in reported) == passes:
                failures.append(f"{path}: {'failed' if passes else 'passed'}, expected the opposite")
        if code != 1:
            failures.append(f"exit {code} with headers that do not compile, expected 1")
        shared = re.search(r"\((\d+) over (\d+) shared precompiled headers\)", err)
        if not shared or int(shared.group(1)) == 0:
            failures.append("no header was compiled over a shared precompiled header:\n" + err)

        # Mended, only the headers that failed are compiled again (the shared headers, made anew
        # in each run, are not among the files a header is known to read).
        for path, text, passes in CASES:
            if not passes:
                open(os.path.join(root, path), "w").write("#pragma once\n#include <a.h>\n"
                                                          "#include <b.h>\n#include <c.h>\n")
        code, out, err = run(root)
        again = re.search(r"compiled (\d+) of (\d+) headers", err)
        mended = sum(not passes for _, _, passes in CASES)
        if code != 0 or not again or int(again.group(1)) != mended:
            failures.append(f"after mending: exit {code}, expected 0 and {mended} compiled again:\n"
                            + out + err)
    for f in failures:
        print(f)
    if failures:
        print(f"test_check_headers: {len(failures)} failures")
        return 1
    print(f"test_check_headers: {len(CASES)} headers as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
