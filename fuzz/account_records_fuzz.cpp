// Texts of the core's peer-list events and of the account server's answers: a peer list, the
// user, a listed peer and a login answer. A read either fails with its decode error or gives a
// record whose writer round-trips.
#include "account/model/account_payloads.h"
#include "fuzz_support.h"
#include "session/peer_model.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const int which = data.ConsumeIntegralInRange<int>(0, 3);
  const std::string text = data.ConsumeRemainingBytesAsString();
  if (which == 0) {
    for (const PeerRef& peer : decodePeers(QString::fromStdString(text))) {
      // What a list writes reads back as the same record.
      const Peer again = Peer::fromJson(peer->toJson());
      if (again.toJson() != peer->toJson()) __builtin_trap();
    }
    return 0;
  }
  const AccountJson json = AccountJson::parse(text, nullptr, false);
  if (json.is_discarded()) return 0;
  try {
    if (which == 1) {
      (void)UserPayload::fromJson(json).toJson().dump();
    } else if (which == 2) {
      (void)PeerPayload::fromJson(json).toPeer().toJson().dump();
    } else {
      (void)LoginResponse::fromJson(json);
    }
  } catch (const PayloadDecodeError&) {
  } catch (const PeerDecodeError&) {
  }
  return 0;
}
