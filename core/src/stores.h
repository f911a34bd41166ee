// The core's option stores, one object each for the whole process. Families of operations reach
// them here; each store loads its file on first use.
#pragma once

#include <functional>

#include "option_store.h"
#include "runtime.h"

namespace pendrell::core {

struct Stores {
  OptionStore global{"global_options.json"};
  OptionStore local{"local_options.json"};
  OptionStore userDefault{"user_default_options.json"};
  OptionStore localUi{"local_ui_options.json"};
  // Miscellaneous values: the transfer job-id counter, the keyboard layout type, voice-call
  // devices, the printer and RDP-sharing states.
  OptionStore common{"common_values.json"};
  OptionStore cmConfig{"cm_config.json"};
  // The account caches, each one text kept verbatim under the key "text".
  OptionStore abCache{"ab_cache.json"};
  OptionStore groupCache{"group_cache.json"};
  // Own identity and secrets; the file is readable by the user alone, like every store file.
  OptionStore identity{"identity.json"};

  // By peer id.
  KeyedOptionStore peer{"peer_options.json"};
  KeyedOptionStore peerUi{"peer_ui_options.json"};
  // The stored peer records (JSON objects as text) under the key "record".
  KeyedOptionStore peerRecords{"peers.json"};
  // What the sessions keep, by the session's peer id: per-session UI options and session
  // toggles outlive the session, so that the next session to the peer starts with them.
  KeyedOptionStore sessionUi{"session_ui_options.json"};
  KeyedOptionStore sessionToggles{"session_toggles.json"};
};

Stores& stores();

// Runs flush on a worker, then answers reply with value; with a "STORE_WRITE" error instead when a
// store file cannot be written (the value stays in memory). afterReply runs on the same worker
// once the reply went.
void replyWhenFlushed(const Reply& reply, std::function<void()> flush, Json value = nullptr,
                      std::function<void()> afterReply = {});

// An asynchronous operation that writes: apply runs at once on the calling thread, so the new
// value is visible before the reply and writes keep the order of the calls; the stores are
// flushed on a worker, and the reply (result's value, or an error when a file cannot be written)
// goes once the value is on disk; the folder is synced after the reply.
void onStoreWrite(Registry& registry, Op op, std::vector<StoreBase*> flushed,
                  std::function<Json(const Args&)> apply);

}  // namespace pendrell::core
