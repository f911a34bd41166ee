// The single-instance hand-over message of a second launch, as the running program reads it off
// its socket: the framing scan on any prefix, then the decoder; a decoded message encodes back
// to the same bytes.
#include <cstdint>
#include <string_view>

#include "launch_logic.h"

using namespace orvanta::launcher;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(bytes), size);
  size_t messageSize = 0;
  const HandOverScan scan = scanHandOver(input, &messageSize);
  if (scan == HandOverScan::Complete && messageSize > size) __builtin_trap();
  if (const std::optional<HandOver> message = decodeHandOver(input)) {
    if (decodeHandOver(encodeHandOver(*message)) != message) __builtin_trap();
  }
  return 0;
}
