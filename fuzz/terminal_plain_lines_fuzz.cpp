// The emulator's fast road for plain lines against the library's own: two emulators take the
// same output, cut into the same writes, one with the plain-line paths on and one with them off;
// their history, screen, cursor and every cell must come out the same. The output is built from
// pieces that steer it onto the fast road (lines of text with CR LF, lone line feeds, cuts
// between CR and LF, lines longer than the screen, floods of lines past the screen) mixed with
// the modes and sequences that must turn it aside (scroll regions, autowrap, character sets,
// strings, renditions, double-width rows, the alternate screen).
#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "fuzz_support.h"
#include "terminal/model/terminal_emulator.h"

using namespace orvanta;

namespace {

// What steers the output: pieces the fuzzer picks by number.
QByteArray piece(FuzzedDataProvider& provider) {
  static const char* const kSequences[] = {"\r\n",
                                           "\n",
                                           "\r",
                                           "\x1b[31m",
                                           "\x1b[0m",
                                           "\x1b[7m",
                                           "\x1b[3;8r",
                                           "\x1b[r",
                                           "\x1b[?7l",
                                           "\x1b[?7h",
                                           "\x1b(0",
                                           "\x1b(B",
                                           "\x1b)0\x0e",
                                           "\x0f",
                                           "\x1b]2;t",
                                           "\x07",
                                           "\x1bP1$r",
                                           "\x1b\\",
                                           "\x1b#6",
                                           "\x1b#8",
                                           "\x1b[?1049h",
                                           "\x1b[?1049l",
                                           "\x1b[H",
                                           "\x1b[2J",
                                           "\x1b[5;1H",
                                           "\x1b[K",
                                           "\x1b[?69h",
                                           "\x1b[5;30s",
                                           "\x1b[?69l",
                                           "\x1b"
                                           "c",
                                           "\x1b[!p",
                                           "\x1b[2S",
                                           "\x1b[3T",
                                           "\x1b"
                                           "7",
                                           "\x1b"
                                           "8",
                                           "\xe2\x82",
                                           "\xac",
                                           "\xc3\xa9",
                                           "e\xcc\x81",
                                           "\x1b[1b",
                                           "\x1b[3b",
                                           "\t",
                                           "\x08",
                                           "\x1b[?3h",
                                           "\x1b[?6h",
                                           "\x1b[?6l",
                                           "\x1b[L",
                                           "\x1b[M",
                                           "\x1b[@",
                                           "\x1b[P",
                                           "\x1b[4h",
                                           "\x1b[4l",
                                           "\x1b[41m",
                                           "\x1b[5m"};
  constexpr int kCount = int(sizeof kSequences / sizeof kSequences[0]);
  const int kind = provider.ConsumeIntegralInRange(0, kCount + 3);
  if (kind < kCount) return QByteArray(kSequences[kind]);
  if (kind == kCount) {
    // Lines of text: many of them, of a width the fuzzer picks.
    const int lines = provider.ConsumeIntegralInRange(1, 200);
    const int width = provider.ConsumeIntegralInRange(0, 130);
    QByteArray out;
    for (int i = 0; i < lines; ++i) {
      QByteArray line = QByteArray::number(i);
      while (line.size() < width) line += char('a' + line.size() % 26);
      out += line.left(std::max(width, 1)) + "\r\n";
    }
    return out;
  }
  if (kind == kCount + 1) {
    // Blank-padded text: spaces the pen wrote.
    return QByteArray(provider.ConsumeIntegralInRange(1, 200), ' ') + "x";
  }
  // Raw bytes.
  return QByteArray::fromStdString(
      provider.ConsumeRandomLengthString(provider.ConsumeIntegralInRange(1, 64)));
}

QString cellText(const TerminalEmulator::Cell& c) {
  return QStringLiteral("%1+%2/%3/%4/%5%6%7%8%9%10%11%12%13")
      .arg(uint(c.ch))
      .arg(uint(c.marks[0]))
      .arg(c.fg, 0, 16)
      .arg(c.defaultBg ? QStringLiteral("-") : QString::number(c.bg, 16))
      .arg(int(c.width))
      .arg(c.reverse ? "r" : "")
      .arg(c.bold ? "b" : "")
      .arg(c.underline ? "u" : "")
      .arg(c.italic ? "i" : "")
      .arg(c.strike ? "s" : "")
      .arg(c.dim ? "d" : "")
      .arg(c.blink ? "k" : "")
      .arg(c.conceal ? "c" : "");
}

[[noreturn]] void differ(const char* what, int line, const QString& fast, const QString& library) {
  std::fprintf(stderr,
               "plain-line paths differ from the library: %s at line %d\n fast:    %s\n"
               " library: %s\n",
               what, line, qPrintable(fast), qPrintable(library));
  std::abort();
}

void compare(const TerminalEmulator& fast, const TerminalEmulator& library) {
  if (fast.historyLines() != library.historyLines())
    differ("history", -1, QString::number(fast.historyLines()),
           QString::number(library.historyLines()));
  if (fast.cursor() != library.cursor())
    differ("cursor", -1, QStringLiteral("%1,%2").arg(fast.cursor().x()).arg(fast.cursor().y()),
           QStringLiteral("%1,%2").arg(library.cursor().x()).arg(library.cursor().y()));
  for (int line = 0; line < fast.totalLines(); ++line) {
    for (int col = 0; col < fast.columns(); ++col) {
      const TerminalEmulator::Cell x = fast.cell(line, col);
      const TerminalEmulator::Cell y = library.cell(line, col);
      const auto fields = [](const TerminalEmulator::Cell& c) {
        return std::tuple(c.ch, c.marks, c.fg, c.defaultBg, c.defaultBg ? 0u : c.bg, c.width,
                          c.reverse, c.bold, c.underline, c.italic, c.strike, c.dim, c.blink,
                          c.conceal);
      };
      if (fields(x) == fields(y)) continue;
      const QString a = cellText(x);
      const QString b = cellText(y);
      if (a != b)
        differ("cell", line, fast.lineText(line) + QStringLiteral(" | ") + a,
               library.lineText(line) + QStringLiteral(" | ") + b);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ensureApplication();
  FuzzedDataProvider provider(data, size);
  const int history = provider.ConsumeIntegralInRange(0, 300);
  const int columns = provider.ConsumeIntegralInRange(2, 90);
  const int rows = provider.ConsumeIntegralInRange(1, 30);
  TerminalEmulator fast(history);
  TerminalEmulator library(history);
  library.setPlainLinePaths(false);
  for (TerminalEmulator* t : {&fast, &library}) t->resize(columns, rows, 8, 16);
  // Writes: each made of a few pieces, cut where the fuzzer says.
  std::vector<QByteArray> writes;
  qsizetype total = 0;
  while (provider.remaining_bytes() > 0 && total < 128 * 1024) {
    QByteArray write;
    const int pieces = provider.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < pieces && provider.remaining_bytes() > 0; ++i) write += piece(provider);
    total += write.size();
    writes.push_back(std::move(write));
    if (provider.ConsumeIntegralInRange(0, 15) == 0) {
      // A resize between writes: lines come back from the history, or go to it.
      const int c = provider.ConsumeIntegralInRange(2, 90);
      const int r = provider.ConsumeIntegralInRange(1, 30);
      for (const QByteArray& w : writes) {
        fast.writeUtf8(w);
        library.writeUtf8(w);
      }
      writes.clear();
      compare(fast, library);
      for (TerminalEmulator* t : {&fast, &library}) t->resize(c, r, 8, 16);
      compare(fast, library);
    }
  }
  for (const QByteArray& w : writes) {
    fast.writeUtf8(w);
    library.writeUtf8(w);
  }
  compare(fast, library);
  return 0;
}
