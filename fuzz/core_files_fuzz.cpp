// Every file the core reads from its config folder, with any content: the option stores (plain
// and by owner), the simulated peer's settings, a settings file merged over the shipped ones,
// and JSON kept inside a store (peer records, trusted devices). None of them may throw, crash or
// keep the next start from working.
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "json_text.h"
#include "option_store.h"
#include "settings.h"
#include "simulated_peer.h"

using namespace pendrell::core;
namespace fs = std::filesystem;

namespace {

const fs::path& configFolder() {
  static const fs::path folder = [] {
    char pattern[] = "/tmp/orvanta-fuzz-core-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) __builtin_trap();
    ::setenv("PENDRELL_CONFIG_DIR", made, 1);
    return fs::path(made);
  }();
  return folder;
}

void writeFile(const fs::path& path, const uint8_t* bytes, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const fs::path& folder = configFolder();
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove(entry.path(), ec);
  const uint8_t which = bytes[0] % 5;
  ++bytes;
  --size;
  switch (which) {
    case 0: {
      writeFile(folder / "global_options.json", bytes, size);
      // Loaded twice, as by two starts: a file set aside by the first is gone for the second.
      // Writes are left out: their sync to the disk would take most of the run.
      (void)OptionStore("global_options.json").find("key");
      (void)OptionStore("global_options.json").find("key");
      break;
    }
    case 1: {
      writeFile(folder / "peer_options.json", bytes, size);
      KeyedOptionStore store("peer_options.json");
      for (const std::string& owner : store.owners()) (void)store.entries(owner);
      break;
    }
    case 2: {
      writeFile(folder / "simulated-peer.json", bytes, size);
      const PeerSettings settings = peerSettingsFor("123456789");
      if (settings.displays.empty() || settings.displays.size() > 8) __builtin_trap();
      break;
    }
    case 3: {
      writeFile(folder / "settings.json", bytes, size);
      Json merged = Json::object({{"system", Json::object({{"key", "value"}})}});
      merged.merge_patch(readSettingsFile(folder / "settings.json", true));
      (void)merged.dump();
      break;
    }
    default: {
      const Json stored =
          parseJsonText(std::string_view(reinterpret_cast<const char*>(bytes), size));
      const Json copy = stored;
      if (!stored.is_discarded() && copy != stored) __builtin_trap();
      if (!stored.is_discarded()) (void)stored.dump(-1, ' ', false, Json::error_handler_t::replace);
      break;
    }
  }
  return 0;
}
