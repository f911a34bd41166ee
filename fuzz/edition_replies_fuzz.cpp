// The edition account's outside inputs: a reply body under any content type, the configured
// API address, and the stored contact list.
#include "account/model/orvanta_auth_service.h"
#include "fuzz_support.h"
#include "home/model/orvanta_contatos.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  fuzz::ensureApplication();
  FuzzedDataProvider data(bytes, size);
  switch (data.ConsumeIntegralInRange<int>(0, 2)) {
    case 0: {
      const QString contentType = fuzz::text(data, 128);
      const std::string body = data.ConsumeRemainingBytesAsString();
      if (auto object = OrvantaAuthService::decodeBody(
              QByteArray(body.data(), qsizetype(body.size())), contentType))
        (void)OrvantaAuthService::toReply(*object);
      break;
    }
    case 1:
      (void)parseOrvantaApiBase(fuzz::text(data, 1024));
      break;
    default:
      (void)OrvantaContacts::parseIds(fuzz::text(data, 4096));
      break;
  }
  return 0;
}
