// HTTP requests that the core performs for the UI (libcurl). The core knows a request by its URL
// text: main_get_http_status answers " " while the oldest request of that URL runs, then its
// response (once), or null when it failed. Requests of the same URL are answered in the order they
// were made. Every request has a time limit, so every poll ends. Nothing of a request (URL,
// headers, body) is logged: headers carry access tokens. Each request runs on a thread of its
// own; finished threads are joined when the next request comes, and when the library unloads the
// running requests are cut short and every thread is joined.
// libcurl, with the thirty-odd libraries under it, is loaded with the first request rather than
// with the core: loading them all costs the program's start tens of milliseconds, and most runs
// make no request at all.
#include <curl/curl.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <thread>

#include "json_text.h"
#include "settings.h"

namespace pendrell::core {

namespace {

struct Request {
  std::string url;
  std::string method;
  std::optional<std::string> body;
  std::string header;
  // Written by the request's thread, read under Http::mutex_ once finished is set.
  std::atomic<bool> finished{false};
  bool failed = false;
  std::string response;  // the JSON text
};

// libcurl's functions that the requests use, from the library loaded at run time. Only its
// declarations are compiled in; the calls below go through these.
struct Curl {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_perform) easy_perform = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;

  // Loads the library (by its ABI's name, which has stayed the same since 2006) once and for good:
  // a request may still run on another thread while the process exits. Null, with a line on the
  // standard error, when it or one of its functions is missing; every request then fails.
  static const Curl* get() {
    static const Curl* curl = load();
    return curl;
  }

 private:
  static const Curl* load() {
    constexpr char kName[] = "libcurl.so.4";
    void* library = ::dlopen(kName, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* why = ::dlerror();
      std::fprintf(stderr, "pendrell: cannot load %s (%s); HTTP requests fail\n", kName,
                   why ? why : "not found");
      return nullptr;
    }
    auto* curl = new Curl;
    bool complete = true;
    const auto bind = [&](auto& slot, const char* name) {
      slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(::dlsym(library, name));
      if (slot == nullptr) {
        std::fprintf(stderr, "pendrell: %s has no %s; HTTP requests fail\n", kName, name);
        complete = false;
      }
    };
    bind(curl->global_init, "curl_global_init");
    bind(curl->easy_init, "curl_easy_init");
    bind(curl->easy_setopt, "curl_easy_setopt");
    bind(curl->easy_perform, "curl_easy_perform");
    bind(curl->easy_getinfo, "curl_easy_getinfo");
    bind(curl->easy_cleanup, "curl_easy_cleanup");
    bind(curl->slist_append, "curl_slist_append");
    bind(curl->slist_free_all, "curl_slist_free_all");
    if (!complete || curl->global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      delete curl;
      return nullptr;
    }
    return curl;
  }
};

struct Collected {
  std::string body;
  Json headers = Json::object();
};

// Set when the library unloads: the requests still running give up.
std::atomic<bool> g_stopping{false};

int onProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return g_stopping.load() ? 1 : 0;
}

// The largest response body taken: the account server's answers are far smaller. Past it the
// transfer stops (a short count ends it with a write error) and the request fails.
constexpr size_t kMaxBody = 8 * 1024 * 1024;

size_t onBody(char* data, size_t size, size_t count, void* user) {
  std::string& body = static_cast<Collected*>(user)->body;
  if (body.size() + size * count > kMaxBody) return 0;
  body.append(data, size * count);
  return size * count;
}

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* c = static_cast<Collected*>(user);
  const std::string line(data, size * count);
  if (line.rfind("HTTP/", 0) == 0) {
    c->headers = Json::object();  // a new response (after a redirect or a 100 Continue)
    return size * count;
  }
  const auto colon = line.find(':');
  if (colon == std::string::npos) return size * count;
  const std::string name = trimmed(line.substr(0, colon));
  const std::string value = trimmed(line.substr(colon + 1));
  if (name.empty()) return size * count;
  if (c->headers.contains(name) && c->headers[name].is_string()) {
    c->headers[name] = c->headers[name].get<std::string>() + ", " + value;
  } else {
    c->headers[name] = value;
  }
  return size * count;
}

bool safeHeaderText(const std::string& s) {
  return s.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

// Runs one request to its end; false when it failed.
bool perform(const Curl& lib, Request& r) {
  std::string method;
  for (char c : r.method)
    method.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
  if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE") return false;

  const Json headerJson = parseJsonText(r.header);
  if (!headerJson.is_object()) return false;
  curl_slist* headers = nullptr;
  bool asksForEncoding = false;
  for (const auto& [name, value] : headerJson.items()) {
    if (!value.is_string()) continue;
    const std::string v = value.get<std::string>();
    std::string lower;
    for (char c : name)
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    if (lower == "accept-encoding") asksForEncoding = true;
    if (name.empty() || !safeHeaderText(name) || name.find(':') != std::string::npos ||
        !safeHeaderText(v)) {
      lib.slist_free_all(headers);
      return false;
    }
    headers = lib.slist_append(headers, (name + ": " + v).c_str());
  }

  CURL* curl = lib.easy_init();
  if (curl == nullptr) {
    lib.slist_free_all(headers);
    return false;
  }
  Collected collected;
  lib.easy_setopt(curl, CURLOPT_URL, r.url.c_str());
  lib.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  lib.easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  lib.easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  lib.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  lib.easy_setopt(curl, CURLOPT_TIMEOUT_MS,
                  static_cast<long>(settingInt("system", "http_timeout_ms", 30000)));
  lib.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                  static_cast<long>(settingInt("system", "http_connect_timeout_ms", 10000)));
  lib.easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // A compressed body that the caller asked for is handed on inflated: the answer carries the
  // body as text.
  if (asksForEncoding) lib.easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
  lib.easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
  lib.easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
  lib.easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
  lib.easy_setopt(curl, CURLOPT_HEADERDATA, &collected);
  // Called at least once a second, also while waiting: an unload ends the request within that.
  lib.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  lib.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onProgress);
  if (method == "GET") {
    lib.easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    if (method != "POST") lib.easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    const std::string& body = r.body ? *r.body : std::string();
    if (r.body || method == "POST") {
      lib.easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      lib.easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
  }
  const CURLcode code = lib.easy_perform(curl);
  long status = 0;
  lib.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  lib.easy_cleanup(curl);
  lib.slist_free_all(headers);
  if (code != CURLE_OK) return false;

  Json response = Json::object();
  response["status_code"] = status;
  response["headers"] = std::move(collected.headers);
  response["body"] = std::move(collected.body);
  r.response = response.dump(-1, ' ', false, Json::error_handler_t::replace);
  return true;
}

class Http {
 public:
  static Http& instance() {
    // Never destroyed: a poll may still come while the process exits. Made after libcurl's
    // set-up, so the requests stop before the libraries under libcurl are torn down.
    static Http& http = *new Http;
    static const AtUnload stop([] { http.stop(); });
    return http;
  }

  void start(std::shared_ptr<Request> request) {
    std::lock_guard lock(mutex_);
    pending_[request->url].push_back(request);
    reap();
    if (g_stopping) {
      request->failed = true;
      request->finished = true;
      return;
    }
    threads_.emplace_back([this, request] {
      nameThread("http");
      bool ok = false;
      try {
        const Curl* curl = Curl::get();
        ok = curl != nullptr && perform(*curl, *request);
      } catch (const std::exception&) {
        ok = false;
      }
      std::lock_guard lock(mutex_);
      request->failed = !ok;
      request->finished = true;
      done_.push_back(std::this_thread::get_id());
    });
  }

  // " " while the oldest request of url runs; then its response once, or null.
  Json status(const std::string& url) {
    std::lock_guard lock(mutex_);
    auto it = pending_.find(url);
    if (it == pending_.end() || it->second.empty()) return nullptr;
    std::shared_ptr<Request> oldest = it->second.front();
    if (!oldest->finished) return " ";
    it->second.pop_front();
    if (it->second.empty()) pending_.erase(it);
    if (oldest->failed) return nullptr;
    return oldest->response;
  }

 private:
  // libcurl is set up (loaded and initialised) before the first request's thread starts.
  Http() { Curl::get(); }

  // Cuts the running requests short and joins every thread.
  void stop() {
    g_stopping = true;
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      threads.swap(threads_);
      done_.clear();
    }
    for (auto& t : threads) t.join();
  }

  // Joins the threads that have finished. Called with mutex_ held.
  void reap() {
    for (auto id : done_) {
      auto t = std::find_if(threads_.begin(), threads_.end(),
                            [id](const std::thread& th) { return th.get_id() == id; });
      if (t == threads_.end()) continue;
      t->join();
      threads_.erase(t);
    }
    done_.clear();
  }

  std::mutex mutex_;
  std::map<std::string, std::deque<std::shared_ptr<Request>>> pending_;
  std::vector<std::thread> threads_;
  std::vector<std::thread::id> done_;
};

}  // namespace

void registerHttp(Registry& r) {
  // The request is known from the moment the call arrives, so a poll sent right after it finds it.
  r.onAsyncReply(Op::main_http_request, [](const Args& a, Reply reply) {
    auto request = std::make_shared<Request>();
    request->url = a.text(0);
    request->method = a.text(1);
    request->body = a.optText(2);
    request->header = a.text(3);
    Http::instance().start(std::move(request));
    runOnWorker([reply] { reply.ok(nullptr); });
  });
  r.onAsync(Op::main_get_http_status,
            [](const Args& a) -> Json { return Http::instance().status(a.text(0)); });
}

}  // namespace pendrell::core
