// The home screen's outside inputs: the branding file (any bytes) and the core's recent-peer list
// (any "peers" text).
#include <QJsonObject>

#include "fuzz_support.h"
#include "session/peer_model.h"
#include "shell/theme/branding.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::ensureApplication();
  FuzzedDataProvider data(bytes, size);
  switch (data.ConsumeIntegralInRange<int>(0, 1)) {
    case 0: {
      QStringList problems;
      const std::string file = data.ConsumeRemainingBytesAsString();
      const Branding b = parseBranding(QByteArray(file.data(), qsizetype(file.size())), &problems);
      (void)mailLink(b.emailGeneral);
      (void)closingLineFor(b, 2026);
      break;
    }
    default: {
      for (const PeerRef& peer : decodePeers(fuzz::text(data, 4096))) (void)peer->id;
      break;
    }
  }
  return 0;
}
