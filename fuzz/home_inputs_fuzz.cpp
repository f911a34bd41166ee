// The home screen's outside inputs: the branding file (any bytes) and the core's recent-peer and
// online-query events (any "peers" text, any "onlines" and "offlines" texts).
#include <QJsonObject>

#include "common/branding.h"
#include "fuzz_support.h"
#include "models/recent_peers_model.h"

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
      RecentPeersModel model;
      model.load(QJsonObject{{"peers", fuzz::text(data, 4096)}});
      model.setOnlines(
          QJsonObject{{"onlines", fuzz::text(data, 512)}, {"offlines", fuzz::text(data, 512)}});
      (void)model.ids();
      break;
    }
  }
  return 0;
}
