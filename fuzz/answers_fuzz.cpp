// Texts the UI reads back from the core or a server: the core's HTTP answer
// {"status_code", "headers", "body"} and its body decode, a stored window frame, a peer's stored
// record that a tab label reads its host name from, and the redaction of any text for a log line.
#include "base/redact.h"
#include "context/http_service.h"
#include "context/last_window_position.h"
#include "fuzz_support.h"
#include "shell/frame/tabbar_widget.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const int which = data.ConsumeIntegralInRange<int>(0, 3);
  const QString text = QString::fromStdString(data.ConsumeRemainingBytesAsString());
  switch (which) {
    case 0:
      try {
        const HttpResponse response = parseCoreHttpAnswer(text);
        (void)decode_http_response(response);
      } catch (const std::exception& e) {
        (void)e.what();
      }
      break;
    case 1:
      if (const auto position = LastWindowPosition::loadFromString(text))
        (void)position->toString();
      break;
    case 3: {
      const QString label = desktopTabLabel(QStringLiteral("123456789"), QString(), text);
      if (!label.startsWith(QStringLiteral("123456789"))) __builtin_trap();
      break;
    }
    default:
      (void)redactSecrets(text);
      (void)redactLink(text);
      break;
  }
  return 0;
}
