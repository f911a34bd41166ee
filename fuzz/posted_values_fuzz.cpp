// Values the core posts, as the receive side copies them and the bridge reads them: the reply
// framing, every result decoder, the codec's text of any value (error texts and log lines) and
// its redacted form.
#include "base/redact.h"
#include "bridge/core_bridge_base.h"
#include "bridge/decoders.h"
#include "codec.h"
#include "fuzz_support.h"

using namespace orvanta;

namespace {

template <class Decode>
void tryDecode(Decode decode) {
  try {
    decode();
  } catch (const std::exception& e) {
    (void)e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const fuzz::PostedTree tree(data);
  const QVariant value = tree.copy();
  (void)codecText(value);
  (void)codecKindName(value);
  (void)redactedText(value);
  tryDecode([&] { (void)codecText(coreReplyValue(value)); });
  using namespace wire2api;
  tryDecode([&] { wire2api_unit(value); });
  tryDecode([&] { (void)wire2api_String(value); });
  tryDecode([&] { (void)wire2api_bool(value); });
  tryDecode([&] { (void)wire2api_opt_String(value); });
  tryDecode([&] { (void)wire2api_usize(value); });
  tryDecode([&] { (void)wire2api_f64(value); });
  tryDecode([&] { (void)wire2api_StringList(value); });
  tryDecode([&] { (void)wire2api_i32(value); });
  tryDecode([&] { (void)wire2api_opt_box_autoadd_bool(value); });
  tryDecode([&] { (void)wire2api_opt_box_autoadd_i32(value); });
  tryDecode([&] { (void)qHash(wire2api_event_to_ui(value)); });
  tryDecode([&] { (void)wire2api_i64(value); });
  tryDecode([&] { (void)wire2api_opt_int_32_list(value); });
  return 0;
}
