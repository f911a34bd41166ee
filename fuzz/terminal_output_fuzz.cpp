// A remote shell's output straight into the terminal emulator, with a short or no history: the
// guard in front of the emulator library must hand it nothing it cannot take, whatever the peer
// sends. The replies the library makes go nowhere.
#include "fuzz_support.h"
#include "terminal/model/terminal_emulator.h"
#include "terminal_output.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::ensureApplication();
  FuzzedDataProvider provider(data, size);
  TerminalEmulator terminal(provider.ConsumeIntegralInRange(0, 40));
  terminal.onOutput = [](const QString& reply) { (void)reply.size(); };
  fuzz::writeShellOutput(terminal, provider);
  return 0;
}
