// What the connection-manager window reads about its clients: the file-transfer log's four
// report kinds (an object or a list each, through the whole log model of a session object on
// the stand-in core), the client records and their avatars (chosen by the connecting peer), and
// the path test of the log's pruning. A bad report costs one log line and keeps what was done.
#include <stdlib.h>

#include <QWidget>

#include "connection_manager/model/client.h"
#include "connection_manager/model/cm_file_model.h"
#include "connection_manager/ui/client_card.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "core_window.h"
#include "engine.h"
#include "fuzz_support.h"
#include "session/ffi.h"

using namespace orvanta;

namespace {

FFI& sessionObject() {
  static FFI* made = [] {
    WindowContext* ctx = &fuzz::makeCoreWindow(DesktopType::cm, QStringLiteral("cm"), "cm");
    return &ctx->initGlobalFFI();
  }();
  return *made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  static const char* const kKinds[] = {"transfer", "remove", "create_dir", "rename"};
  const int which = data.ConsumeIntegralInRange<int>(0, 5);
  const int shownConn = data.ConsumeIntegralInRange<int>(0, 3);
  const QString path = fuzz::text(data, 64);
  const QString text = fuzz::text(data, 8192);
  if (which < 4) {
    // A fresh log model each time, so that the logs do not pile up across inputs.
    CmFileModel model(sessionObject());
    model.updateCurrentClientId(shownConn);
    for (int round = 0; round < 2; ++round)
      model.onFileTransferLog(EventMap{{kKinds[which], text.toStdString()}});
    // A report that is not even text.
    model.onFileTransferLog(EventMap{{kKinds[which], shownConn}});
    fuzz::drainEvents();
  } else if (which == 4) {
    try {
      const std::shared_ptr<Client> client = Client::fromJson(decodeJson(text));
      (void)decodeAvatar(client->avatar);
    } catch (const std::exception&) {
    }
    if (const auto image = decodeAvatar(text); image && image->isNull()) __builtin_trap();
  } else {
    if (isBelowPath(text, path) && !text.startsWith(path)) __builtin_trap();
  }
  return 0;
}
