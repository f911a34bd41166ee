#include "stores.h"

namespace pendrell::core {

Stores& stores() {
  // Never destroyed: a worker may still flush while the process exits.
  static Stores& all = *new Stores;
  return all;
}

void replyWhenFlushed(const Reply& reply, std::function<void()> flush, Json value,
                      std::function<void()> afterReply) {
  runOnWorker([reply, flush = std::move(flush), value = std::move(value),
               afterReply = std::move(afterReply)] {
    try {
      flush();
      reply.ok(value);
    } catch (const std::exception& e) {
      reply.error("STORE_WRITE", e.what());
    }
    if (afterReply) afterReply();
  });
}

void onStoreWrite(Registry& registry, Op op, std::vector<StoreBase*> flushed,
                  std::function<Json(const Args&)> apply) {
  registry.onAsyncReply(
      op, [flushed = std::move(flushed), apply = std::move(apply)](const Args& args, Reply reply) {
        Json value = apply(args);
        // The caller waits for the files, not for the folder's sync (a second journal commit on
        // most file systems), which follows the reply.
        auto flush = [flushed] {
          for (StoreBase* store : flushed) store->flush(false);
        };
        auto syncFolders = [flushed] {
          for (StoreBase* store : flushed) store->syncFolder();
        };
        replyWhenFlushed(reply, std::move(flush), std::move(value), std::move(syncFolders));
      });
}

}  // namespace pendrell::core
