// Texts a session gets from the peer or a server: a Windows peer's list of user sessions with
// the labels its choice shows (sessions of one name told apart by their ids), and the audit
// server's answer holding the connection's record id. Bad input raises an error, never more.
#include "fuzz_support.h"
#include "session/ffi_model.h"
#include "shell/dialogs/session_request_dialogs.h"

using namespace orvanta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  const bool sessions = data.ConsumeBool();
  const std::string text = data.ConsumeRemainingBytesAsString();
  if (sessions) {
    try {
      const QList<WindowsSession> list = parseWindowsSessions(QString::fromStdString(text));
      const QStringList labels = windowsSessionLabels(list);
      if (labels.size() != list.size()) __builtin_trap();
      for (qsizetype i = 0; i < list.size(); ++i) {
        if (!labels[i].startsWith(list[i].name)) __builtin_trap();
        // Two sessions of one name with different ids never look the same.
        for (qsizetype j = i + 1; j < list.size(); ++j)
          if (list[i].name == list[j].name && list[i].sid != list[j].sid && labels[i] == labels[j])
            __builtin_trap();
      }
    } catch (const std::exception&) {
    }
  } else {
    try {
      (void)auditGuidOf(QByteArray::fromStdString(text));
    } catch (const std::exception&) {
    }
  }
  return 0;
}
