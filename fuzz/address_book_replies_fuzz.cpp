// Replies of the account server's address-book and group requests: a body decoded as an object
// or a list, an action reply, a shared profile, a tag, a legacy blob, a compressed body, and the
// tag colour of a text. Each either fails with its error or gives a value; nothing else.
#include "account/model/ab_protocol.h"
#include "account/model/legacy_ab.h"
#include "account/model/tag_colors.h"
#include "context/http_service.h"
#include "fuzz_support.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const int which = data.ConsumeIntegralInRange<int>(0, 6);
  const int status = data.ConsumeIntegralInRange<int>(100, 599);
  const std::string text = data.ConsumeRemainingBytesAsString();
  const QString body = QString::fromUtf8(text.data(), qsizetype(text.size()));
  try {
    switch (which) {
      case 0:
        (void)jsonDecodeRespMap(body, status).dump();
        break;
      case 1:
        (void)jsonDecodeRespList(body, status).dump();
        break;
      case 2: {
        HttpResponse reply;
        reply.statusCode = status;
        reply.bodyBytes = QByteArray::fromStdString(text);
        (void)jsonDecodeActionResp(reply);
        break;
      }
      case 3:
      case 4: {
        const AbJson json = AbJson::parse(text, nullptr, false);
        if (json.is_discarded()) break;
        if (which == 3) {
          (void)AbProfile::fromJson(json);
        } else {
          const LegacyBlob blob = LegacyBlob::read(json);
          for (const PeerRef& peer : blob.peers) (void)peer->toCustomJson(true).dump();
        }
        break;
      }
      case 5: {
        HttpResponse reply;
        reply.statusCode = status;
        reply.headers.insert(QStringLiteral("content-encoding"), QStringLiteral("gzip"));
        reply.bodyBytes = QByteArray::fromStdString(text);
        inflateResponseBody(reply);
        break;
      }
      default: {
        QList<qint64> used(kTagPalette.begin(), kTagPalette.begin() + (status % 13));
        const qint64 colour = str2color2(body, used);
        if ((colour >> 24) != 0xFF) __builtin_trap();
        break;
      }
    }
  } catch (const AbRequestError&) {
  } catch (const PeerDecodeError&) {
  } catch (const HttpError&) {
  }
  return 0;
}
