// The rest of the fuzz bytes written to a terminal as a remote shell's output: at a size of the
// fuzzer's choosing, whole or cut into pieces anywhere (control sequences split over writes),
// then the screen, the history and a selection over all of it read back.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QPoint>

#include "fuzz_support.h"
#include "terminal/model/terminal_emulator.h"

namespace orvanta::fuzz {

inline void writeShellOutput(TerminalEmulator& terminal, FuzzedDataProvider& provider) {
  terminal.resize(provider.ConsumeIntegralInRange(1, 300), provider.ConsumeIntegralInRange(1, 120),
                  8, 16);
  // 0: in one write.
  const int piece = provider.ConsumeIntegralInRange(0, 64);
  drainEvents();
  const QByteArray bytes = QByteArray::fromStdString(provider.ConsumeRemainingBytesAsString());
  if (piece == 0) {
    terminal.writeUtf8(bytes);
  } else {
    for (qsizetype at = 0; at < bytes.size(); at += piece) terminal.writeUtf8(bytes.mid(at, piece));
  }
  for (int line = 0; line < terminal.totalLines(); ++line) (void)terminal.lineText(line);
  terminal.setSelection(QPoint(0, 0), QPoint(terminal.columns() - 1, terminal.totalLines() - 1));
  (void)terminal.selectedText();
}

}  // namespace orvanta::fuzz
