#!/usr/bin/env python3
"""One way to tie a task to its owner, checked in the text of the UI module:
  - a QCoro::Task function (or lambda) takes no Tied<X> parameter: the tie does nothing there,
    only a TiedTask ends at its next wait once the owner is gone;
  - a coroutine that is not a TiedTask does not test a guarded pointer (QPointer<X>, Tied<X>)
    for life after its first wait: that hand check is what a TiedTask does at every wait;
  - a coroutine that is not a TiedTask does not use a raw pointer or reference to a window, its
    context, a page, a dialog, a view or a widget (a parameter, a local made before its first wait,
    or a lambda's capture of one) after its first wait: the owner may be gone by then, and only a
    TiedTask ends before it would use it.
Comments and the contents of string literals are ignored. A line that must keep its form can be
let through by an entry of ALLOWED (a path; the reason stands beside it).
Usage: check_tied_tasks.py [REPO] [FILE...]   (exit 1 on any finding)
       check_tied_tasks.py --self-test"""
import os
import re
import subprocess
import sys

# Files whose coroutines are converted by other work in progress; the entry goes with it.
ALLOWED = set()

CONTROL = {"if", "for", "while", "switch", "catch", "return", "sizeof", "alignof", "decltype",
           "co_await", "co_return", "co_yield", "noexcept", "requires", "static_assert", "throw",
           "new", "delete", "defined", "alignas"}
GUARD_TYPE = r"(?:QPointer|Tied)"
# The types whose objects go with their window: a raw pointer or reference to one is no owner.
OWNER_TYPE = r"(?:\w*(?:Context|Window|Widget|Page|Dialog|View)|QWidget)\b"
# auto* or auto& bound to what reads as a window, its context or a widget.
AUTO_OWNER = re.compile(r"\bauto\s*(?:const\s*)?[*&]\s*(\w+)\s*=\s*[^;]*?"
                        r"(?:[Cc]ontext|[Ww]indow|[Ww]idget|[Pp]age|[Dd]ialog|\bctx)\w*\s*(?:\(\s*\))?\s*;")
COROUTINE_WORD = re.compile(r"\bco_(?:await|return|yield)\b")


def strip(text):
    """The text with comments and the contents of string and character literals blanked (line
    breaks kept, so that offsets and line numbers stay)."""
    out = list(text)
    i, n = 0, len(text)

    def blank(a, b):
        for k in range(a, b):
            if out[k] != "\n":
                out[k] = " "

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            blank(i, j)
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            blank(i, j)
            i = j
        elif c == "R" and i + 1 < n and text[i + 1] == '"' and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            m = re.compile(r'R"([^(\s]*)\(').match(text, i)
            if not m:
                i += 1
                continue
            end = text.find(")" + m.group(1) + '"', m.end())
            end = n if end < 0 else end
            blank(m.end(), end)
            i = end + len(m.group(1)) + 2
        elif c in "\"'":
            if c == "'" and i > 0 and (text[i - 1].isalnum()) and text[i - 1] not in "uULR8":
                i += 1  # a digit separator (1'000)
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(i + 1, min(j, n))
            i = j + 1
        else:
            i += 1
    return "".join(out)


def match_close(code, start, opening, closing):
    """Offset of the bracket closing the one at start, or -1."""
    depth = 0
    for k in range(start, len(code)):
        if code[k] == opening:
            depth += 1
        elif code[k] == closing:
            depth -= 1
            if depth == 0:
                return k
    return -1


def match_open(code, end, opening, closing):
    depth = 0
    for k in range(end, -1, -1):
        if code[k] == closing:
            depth += 1
        elif code[k] == opening:
            depth -= 1
            if depth == 0:
                return k
    return -1


def skip_template(code, k):
    """From a '<' at k, the offset after its matching '>' (angle brackets only)."""
    depth = 0
    while k < len(code):
        if code[k] == "<":
            depth += 1
        elif code[k] == ">":
            depth -= 1
            if depth == 0:
                return k + 1
        elif code[k] in ";{}":
            return -1
        k += 1
    return -1


TAIL = re.compile(r"^(?:\s*(?:const|override|noexcept|mutable|final|&&|&|constexpr))*"
                  r"(\s*->\s*(?P<ret>[\w:\s<>,*&]+?))?\s*$")


class Function:
    def __init__(self, params_open, params_close, body_open, body_close, returns, lambda_):
        self.params_open, self.params_close = params_open, params_close
        self.body_open, self.body_close = body_open, body_close
        self.returns, self.is_lambda = returns, lambda_
        self.inner = []


def functions(code):
    """Every function and lambda body of the text, with its parameter list and return type."""
    found = []
    for m in re.finditer(r"\{", code):
        brace = m.start()
        close_paren = max(code.rfind(")", 0, brace), code.rfind("]", 0, brace))
        if close_paren < 0:
            continue
        tail = TAIL.match(code[close_paren + 1:brace])
        if not tail:
            continue
        if code[close_paren] == "]":
            # A lambda without a parameter list: [captures] { ... }
            open_paren = match_open(code, close_paren, "[", "]")
            if open_paren < 0 or re.search(r"[\w)\]]\s*$", code[:open_paren]):
                continue  # an index or an array's size, not a capture list
            open_paren = close_paren
        else:
            open_paren = match_open(code, close_paren, "(", ")")
        if open_paren < 0:
            continue
        before = code[:open_paren].rstrip() if code[open_paren] == "(" else "]"
        word = re.search(r"([\w~]+)\s*$", before)
        # [captures](...) or [captures]<template parameters>(...)
        is_lambda = before.endswith("]") or re.search(r"\]\s*<[^\]\[;{}]*>$", before) is not None
        if not is_lambda and (not word or word.group(1) in CONTROL):
            continue
        body_close = match_close(code, brace, "{", "}")
        if body_close < 0:
            continue
        if tail.group("ret"):
            returns = tail.group("ret")
        elif is_lambda:
            returns = ""
        else:
            start = max(code.rfind(";", 0, open_paren), code.rfind("}", 0, open_paren),
                        code.rfind("{", 0, open_paren))
            returns = code[start + 1:word.start()]
            returns = "\n".join(l for l in returns.splitlines() if not l.lstrip().startswith("#"))
        found.append(Function(open_paren, close_paren, brace, body_close, returns, is_lambda))
    for f in found:
        f.inner = [g for g in found if g is not f and f.body_open < g.params_open and g.body_close < f.body_close]
    return found


def own_text(code, f):
    """The function's body with the bodies (and parameter lists) of the functions it holds
    blanked."""
    body = list(code[f.body_open:f.body_close + 1])
    for g in f.inner:
        for k in range(g.params_open - f.body_open, g.body_close - f.body_open + 1):
            if body[k] != "\n":
                body[k] = " "
    return "".join(body)


def line_of(code, offset):
    return code.count("\n", 0, offset) + 1


def tied_parameters(code):
    """(offset, name) of every QCoro::Task function, declaration or lambda that takes a Tied<>."""
    for m in re.finditer(r"\bQCoro\s*::\s*Task\s*(?=<)", code):
        after = skip_template(code, m.end())
        if after < 0:
            continue
        # A function: QCoro::Task<T> name(params)
        d = re.compile(r"\s*((?:[\w~]+\s*::\s*)*[\w~]+)\s*\(").match(code, after)
        if d:
            close = match_close(code, d.end() - 1, "(", ")")
            if close > 0 and re.search(r"\bTied\s*<", code[d.end():close]):
                yield m.start(), d.group(1)
            continue
        # A lambda: [..](params) ... -> QCoro::Task<T>
        arrow = code[:m.start()].rstrip()
        if not arrow.endswith("->"):
            continue
        head = arrow[:-2].rstrip()
        head = re.sub(r"(?:\b(?:mutable|noexcept|constexpr)\s*)*$", "", head).rstrip()
        if head.endswith(")"):
            open_paren = match_open(code, len(head) - 1, "(", ")")
            if open_paren >= 0 and re.search(r"\bTied\s*<", code[open_paren:len(head)]):
                yield m.start(), "a lambda"


def guard_names(text):
    names = set()
    for m in re.finditer(GUARD_TYPE + r"\s*(?=<)", text):
        after = skip_template(text, m.end())
        if after < 0:
            continue
        d = re.compile(r"\s*(?:const\s*)?&?\s*(\w+)\s*[=({;,)]").match(text, after)
        if d:
            names.add(d.group(1))
    names |= set(re.findall(r"\b(\w+)\s*=\s*" + GUARD_TYPE + r"\s*[<(]", text))
    names |= set(re.findall(r"\bQPointer\s+(\w+)\s*[({=]", text))
    return names - {"const", "auto", "operator"}


def hand_checks(text, name):
    """Offsets in text where name is tested for life."""
    n = re.escape(name)
    patterns = [
        r"!\s*" + n + r"\b(?!\s*(?:->|\.(?!\s*isNull)|\(|\[|=[^=]|::))",
        r"\b" + n + r"\s*\.\s*isNull\s*\(",
        r"!\s*" + n + r"\s*\.\s*(?:data|get)\s*\(\s*\)",
        r"\b" + n + r"\s*(?:\.\s*(?:data|get)\s*\(\s*\)\s*)?[!=]=\s*nullptr",
        r"\bif\s*\(\s*" + n + r"\s*(?:\)|&&|\|\|)",
        r"(?:&&|\|\|)\s*" + n + r"\s*(?:\)|&&|\|\|)",
        r"(?:^|[=(,]\s*)" + n + r"\s*\?",
    ]
    for p in patterns:
        for m in re.finditer(p, text, re.M):
            yield m.start()


def hand_checked(code):
    """(offset, what) of every life test of a guarded pointer after a wait in a coroutine that is
    not a TiedTask."""
    found = functions(code)
    outer = [f for f in found if not any(g is not f and f in g.inner for g in found)]
    for f in found:
        own = own_text(code, f)
        first_wait = re.search(r"\bco_await\b", own)
        if not first_wait or re.search(r"\bTiedTask\s*<", f.returns):
            continue
        top = next((g for g in outer if g is f or f in g.inner), f)
        scope = code[f.params_open:f.params_close + 1] + code[top.params_open:top.body_close + 1]
        if f.is_lambda:
            capture = match_open(code, code.rfind("]", 0, f.params_open + 1), "[", "]")
            scope += code[capture:f.params_open]
        for name in sorted(guard_names(scope)):
            for k in hand_checks(own[first_wait.end():], name):
                yield f.body_open + first_wait.end() + k, name


def raw_owner_names(text):
    """Names declared in text as a raw pointer or reference to an owner type."""
    names = set(re.findall(r"\b" + OWNER_TYPE + r"\s*(?:const\s*)?[*&]\s*(\w+)\s*[=;,)({]", text))
    names |= set(AUTO_OWNER.findall(text))
    return names - {"const", "operator"}


def raw_owners_after_wait(code):
    """(offset, name) of every use, after the first wait, of a raw pointer or reference to a
    window, context or widget in a coroutine that is not a TiedTask."""
    found = functions(code)
    outer = [f for f in found if not any(g is not f and f in g.inner for g in found)]
    for f in found:
        own = own_text(code, f)
        first_wait = re.search(r"\bco_await\b", own)
        if not first_wait or re.search(r"\bTiedTask\s*<", f.returns):
            continue
        names = raw_owner_names(code[f.params_open:f.params_close + 1])
        names |= raw_owner_names(own[:first_wait.start()])
        if f.is_lambda:
            end = code.rfind("]", 0, f.params_open + 1)
            capture = code[match_open(code, end, "[", "]") + 1:end]
            top = next((g for g in outer if g is f or f in g.inner), f)
            enclosing = raw_owner_names(code[top.params_open:f.params_open])
            for name in re.findall(r"(?:^|,)\s*&?\s*(\w+)\s*(?=,|$)", capture):
                if name in enclosing:
                    names.add(name)
        # The awaited expression itself runs before the wait.
        statement_end = re.compile(r"[;{}]").search(own, first_wait.end())
        if not statement_end:
            continue
        after = statement_end.end()
        for name in sorted(names):
            use = re.search(r"\b" + re.escape(name) + r"\b(?!\s*::)", own[after:])
            if use:
                yield f.body_open + after + use.start(), name


def check(path, text):
    code = strip(text)
    findings = []
    for offset, name in tied_parameters(code):
        findings.append("%s:%d: %s returns a QCoro::Task but takes a Tied<> parameter: make it a "
                        "TiedTask" % (path, line_of(code, offset), name))
    for offset, name in hand_checked(code):
        findings.append("%s:%d: '%s' is tested for life after a wait in a coroutine that is not a "
                        "TiedTask: tie the task to it instead" % (path, line_of(code, offset), name))
    for offset, name in raw_owners_after_wait(code):
        findings.append("%s:%d: '%s' (a raw pointer or reference to a window, context or widget) is "
                        "used after a wait in a coroutine that is not a TiedTask: tie the task to "
                        "its owner instead" % (path, line_of(code, offset), name))
    return sorted(set(findings), key=lambda s: (s.split(":")[0], int(s.split(":")[1])))


SELF_TEST = [
    # (text, findings expected)
    ("QCoro::Task<void> f(Tied<WindowContext> c);", 1),
    ("QCoro::Task<std::optional<QRectF>> Foo::frame(int a,\n    Tied<WindowContext> c) { co_return {}; }", 1),
    ("auto l = [](Tied<FFI> ffi) -> QCoro::Task<void> { co_return; };", 1),
    ("auto l = [](Tied<FFI> ffi) mutable -> QCoro::Task<void> { co_return; };", 1),
    ("TiedTask<void> f(Tied<WindowContext> c);", 0),
    ("QCoro::Task<void> f(QPointer<WindowContext> c);", 0),
    ("// QCoro::Task<void> f(Tied<WindowContext> c);", 0),
    ('const char* s = "QCoro::Task<void> f(Tied<X> c);";', 0),
    ("QCoro::Task<int> f(QPointer<X> x) {\n  co_await g();\n  if (!x) co_return 0;\n  co_return 1;\n}", 1),
    ("QCoro::Task<int> f(X* p) {\n  QPointer<X> self(p);\n  co_await g();\n  if (self.isNull()) co_return 0;\n}", 1),
    ("QCoro::Task<> f(X* p) {\n  QPointer self(p);\n  co_await g();\n  if (self) self->go();\n}", 1),
    ("QCoro::Task<> f(X* p) {\n  QPointer<X> a(p), b;\n  co_await g();\n  if (ready && a) a->go();\n}", 1),
    ("QCoro::Task<> f(X* p) {\n  QPointer<X> s(p);\n  co_await g();\n  int v = s ? 1 : 2;\n}", 1),
    ("QCoro::Task<> f(X* p) {\n  QPointer<X> s(p);\n  co_await g();\n  if (s == nullptr) co_return;\n}", 1),
    ("QCoro::Task<> f(X* p) {\n  QPointer<X> s(p);\n  co_await g();\n  if (!s.data()) co_return;\n}", 1),
    ("void f(X* p) {\n  QPointer<X> s(p);\n  spawn([s]() -> QCoro::Task<> {\n    co_await g();\n"
     "    if (!s) co_return;\n  }());\n}", 1),
    ("void f(X* p) {\n  spawn([s = QPointer<X>(p)]() -> QCoro::Task<> {\n    co_await g();\n"
     "    if (!s) co_return;\n  }());\n}", 1),
    # A check before the first wait decides whether to start; one after is the TiedTask's job.
    ("QCoro::Task<> f(QPointer<X> s) {\n  if (!s) co_return;\n  co_await g();\n}", 0),
    ("TiedTask<> f(Tied<X> s) {\n  co_await g();\n  if (!s) co_return;\n}", 0),
    ("auto l = [](Tied<X> s) -> TiedTask<> {\n  co_await g();\n  if (!s) co_return;\n};", 0),
    # Not a life test: a use of the pointer, or a name that is no guarded pointer.
    ("QCoro::Task<> f(QPointer<X> s, bool ok) {\n  co_await g();\n  if (!s->ready()) co_return;\n"
     "  if (!ok) co_return;\n}", 0),
    # A check in a callback made inside the coroutine runs later, not after this wait.
    ("QCoro::Task<> f(QPointer<X> s) {\n  co_await g();\n  connect(a, b, [s] { if (s) s->go(); });\n}", 0),
    ("void f(QPointer<X> s) {\n  if (!s) return;\n  connect(a, b, [s] { if (!s) return; });\n}", 0),
    ("QCoro::Task<> f(QPointer<X> s) {\n  co_await g();\n  // if (!s) co_return;\n  log(\"if (!s)\");\n}", 0),
    # A raw pointer or reference to a window, context or widget used after a wait.
    ("QCoro::Task<> f(std::shared_ptr<S> s) {\n  WindowContext* ctx = s->context;\n  co_await g();\n"
     "  show(*ctx);\n}", 1),
    ("QCoro::Task<> f(QWidget* w) {\n  co_await g();\n  w->update();\n}", 1),
    ("QCoro::Task<int> f(RemotePage* page, int n) {\n  co_await g();\n  co_return page->count() + n;\n}", 1),
    ("QCoro::Task<> f(S s) {\n  auto* ctx = s.context;\n  co_await g();\n  use(ctx);\n}", 1),
    ("void f(WindowContext* ctx) {\n  spawn([ctx]() -> QCoro::Task<> {\n    co_await g();\n"
     "    use(*ctx);\n  }());\n}", 1),
    # Used only before the wait, in the awaited expression, or tied: sound.
    ("QCoro::Task<> f(WindowContext* ctx) {\n  Pendrell& c = core(*ctx);\n  co_await c.go(ctx->id());\n"
     "  co_await c.stop();\n}", 0),
    ("TiedTask<> f(Tied<WindowContext> ctx, QWidget* w) {\n  co_await g();\n  w->update();\n}", 0),
    ("QCoro::Task<> f(WindowContext* ctx) {\n  co_await g();\n  WindowContext::count();\n}", 0),
    ("QCoro::Task<> f(int ctx) {\n  co_await g();\n  use(ctx);\n}", 0),
]


def self_test():
    failed = 0
    for text, expected in SELF_TEST:
        got = check("t.cpp", text)
        if len(got) != expected:
            failed += 1
            print("check_tied_tasks self-test: %d findings (expected %d) in:\n%s\n%s\n" %
                  (len(got), expected, text, "\n".join(got)))
    return failed


def main():
    if "--self-test" in sys.argv[1:]:
        sys.exit(1 if self_test() else 0)
    args = [a for a in sys.argv[1:] if not a.startswith("-")]
    repo = args[0] if args and os.path.isdir(args[0]) else "."
    files = args[1:] if args and os.path.isdir(args[0]) else args
    if not files:
        files = subprocess.run(["git", "-C", repo, "ls-files", "app"], capture_output=True,
                               text=True, check=True).stdout.split()
    bad = 0
    for f in files:
        if not f.endswith((".cpp", ".h")) or f in ALLOWED:
            continue
        with open(os.path.join(repo, f), errors="replace") as handle:
            for finding in check(f, handle.read()):
                print(finding)
                bad += 1
    if self_test():
        bad += 1
    sys.exit(1 if bad else 0)


if __name__ == "__main__":
    main()
