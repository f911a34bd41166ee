// What the security dialogs read back from the core and from the user: the trusted-device list
// and the IP whitelist as typed (every entry it keeps is valid, and
// a refused text names a piece of it).
#include "fuzz_support.h"
#include "settings/model/ip_whitelist.h"
#include "settings/model/trusted_device.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const int which = data.ConsumeIntegralInRange<int>(0, 1);
  const QString text = QString::fromStdString(data.ConsumeRemainingBytesAsString());
  switch (which) {
    case 0: {
      const QList<TrustedDevice> devices = TrustedDevice::parseList(text);
      for (qsizetype i = 1; i < devices.size(); ++i)
        if (devices[i - 1].time < devices[i].time) __builtin_trap();
      for (const TrustedDevice& d : devices) (void)d.daysRemaining(1'750'000'000'000);
      break;
    }
    default: {
      const WhitelistParse parsed = parseWhitelist(text);
      for (const QString& entry : parsed.entries)
        if (!isWhitelistEntry(entry)) __builtin_trap();
      if (parsed.invalid && !text.contains(*parsed.invalid)) __builtin_trap();
      break;
    }
  }
  return 0;
}
