#include "stores.h"

namespace pendrell::core {

Stores& stores() {
  // Never destroyed: a worker may still flush while the process exits.
  static Stores& all = *new Stores;
  return all;
}

}  // namespace pendrell::core

namespace pendrell::core {

void onStoreWrite(Registry& registry, Op op, std::vector<StoreBase*> flushed,
                  std::function<Json(const Args&)> apply) {
  registry.onAsyncReply(
      op, [flushed = std::move(flushed), apply = std::move(apply)](const Args& args, Reply reply) {
        Json value = apply(args);
        runOnWorker([flushed, reply, value = std::move(value)] {
          try {
            for (StoreBase* store : flushed) store->flush();
            reply.ok(value);
          } catch (const std::exception& e) {
            reply.error("STORE_WRITE", e.what());
          }
        });
      });
}

}  // namespace pendrell::core
