// A remote shell's output straight into the terminal emulator, at a size of the fuzzer's
// choosing and with a short or no history, written whole or cut into pieces anywhere: the guard
// in front of the emulator library must hand it nothing it cannot take, whatever the peer sends.
// The screen, the history and a selection over all of it are read back; the replies the library
// makes go nowhere.
#include <QPoint>

#include "fuzz_support.h"
#include "terminal/model/terminal_emulator.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ensureApplication();
  FuzzedDataProvider provider(data, size);
  TerminalEmulator terminal(provider.ConsumeIntegralInRange(0, 40));
  int replies = 0;
  terminal.onOutput = [&](const QString&) { ++replies; };
  terminal.resize(provider.ConsumeIntegralInRange(1, 300), provider.ConsumeIntegralInRange(1, 120),
                  8, 16);
  const int piece = provider.ConsumeIntegralInRange(0, 64);
  const QByteArray bytes = QByteArray::fromStdString(provider.ConsumeRemainingBytesAsString());
  if (piece == 0) {
    terminal.writeUtf8(bytes);
  } else {
    for (qsizetype at = 0; at < bytes.size(); at += piece) terminal.writeUtf8(bytes.mid(at, piece));
  }
  for (int line = 0; line < terminal.totalLines(); ++line) (void)terminal.lineText(line);
  terminal.setSelection(QPoint(0, 0), QPoint(terminal.columns() - 1, terminal.totalLines() - 1));
  (void)terminal.selectedText();
  return 0;
}
