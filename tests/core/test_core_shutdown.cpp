// The core's threads end with the library. A program without the toolkit loads the stand-in core,
// leaves a session streaming, answers queued on the worker threads and an HTTP request waiting on
// a server that never answers, and exits. At exit, after the library's own teardown, no thread of
// the core is left (the core names its threads "pendrell-..."), and the core's tables still
// answer: a late caller (another library's teardown) finds them intact.
#include <arpa/inet.h>
#include <dirent.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "pendrell_abi.h"

namespace {

void* g_core = nullptr;

template <class Fn>
Fn symbol(const char* name) {
  void* address = dlsym(g_core, name);
  if (address == nullptr) {
    std::fprintf(stderr, "FAIL: no symbol %s\n", name);
    std::_Exit(1);
  }
  return reinterpret_cast<Fn>(address);
}

wire_uint_8_list* bytes(const std::string& text) {
  auto* list = symbol<new_uint_8_list_0_fn>("new_uint_8_list_0")(static_cast<int32_t>(text.size()));
  std::memcpy(list->ptr, text.data(), text.size());
  return list;
}

constexpr int64_t kFirstStreamPort = 2, kStreams = 4;
std::atomic<int> g_streamItems{0};

bool takeAll(int64_t port, PostedObject*) {
  if (port >= kFirstStreamPort && port < kFirstStreamPort + kStreams) ++g_streamItems;
  return true;
}

std::vector<std::string> coreThreads() {
  std::vector<std::string> found;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name.rfind("pendrell", 0) == 0) found.push_back(name + " (" + entry->d_name + ")");
  }
  closedir(dir);
  return found;
}

// Registered before the core is loaded, so it runs after the core's teardown.
void checkAfterTeardown() {
  const auto left = coreThreads();
  for (const auto& t : left)
    std::fprintf(stderr, "FAIL: core thread left at exit: %s\n", t.c_str());
  if (!left.empty()) std::_Exit(1);

  const auto isFixed = symbol<wire_main_is_option_fixed_fn>("wire_main_is_option_fixed");
  WireSyncReturn result = isFixed(bytes("fixed-key"));
  const bool ok = result != nullptr && result->kind == kPostedArray &&
                  result->value.as_array.length == 2 &&
                  result->value.as_array.values[0]->kind == kPostedBool &&
                  result->value.as_array.values[0]->value.as_bool != 0;
  symbol<free_WireSyncReturn_fn>("free_WireSyncReturn")(result);
  if (!ok) {
    std::fprintf(stderr, "FAIL: the fixed options are gone after the core's teardown\n");
    std::_Exit(1);
  }
  std::fprintf(stderr, "PASS\n");
}

}  // namespace

int main() {
  char dir[] = "/tmp/core-shutdown-XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  setenv("PENDRELL_CONFIG_DIR", dir, 1);
  std::ofstream(std::string(dir) + "/settings.json") << R"({"fixed": {"fixed-key": "on"}})";
  std::ofstream(std::string(dir) + "/simulated-peer.json")
      << R"({"width": 64, "height": 48, "fps": 120, "connect_delay_ms": 0})";

  std::atexit(checkAfterTeardown);
  g_core = dlopen(ORVANTA_CORE_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (g_core == nullptr) {
    std::fprintf(stderr, "FAIL: %s\n", dlerror());
    return 1;
  }
  symbol<store_post_cobject_fn>("store_post_cobject")(takeAll);

  // A server that takes the connection into its backlog and never answers.
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (bind(server, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(server, 4) != 0 ||
      getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("FAIL: loopback server");
    return 1;
  }
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  symbol<wire_main_http_request_fn>("wire_main_http_request")(1, bytes(url), bytes("GET"), nullptr,
                                                              bytes("{}"));

  // Sessions streaming frames at exit.
  const auto add = symbol<wire_session_add_sync_fn>("wire_session_add_sync");
  const auto start = symbol<wire_session_start_fn>("wire_session_start");
  const auto freeSync = symbol<free_WireSyncReturn_fn>("free_WireSyncReturn");
  for (int i = 0; i < kStreams; ++i) {
    const std::string id(16, static_cast<char>(i + 1));
    freeSync(add(bytes(id), bytes("peer-exit"), false, false, false, false, false, bytes(""), false,
                 bytes(""), false, nullptr));
    start(kFirstStreamPort + i, bytes(id), bytes("peer-exit"));
  }
  // Work queued for the core's worker threads.
  const auto getOption = symbol<wire_main_get_option_fn>("wire_main_get_option");
  for (int i = 0; i < 200; ++i) getOption(10 + i, bytes("fixed-key"));
  // Exits once the sessions stream (their six connection events have come).
  for (int waited = 0; g_streamItems < 6 * kStreams && waited < 10000; waited += 5) usleep(5000);
  if (g_streamItems < 6 * kStreams) {
    std::fprintf(stderr, "FAIL: the sessions did not stream\n");
    return 1;
  }
  return 0;
}
