/*
 * Loads the library's settings and answers lookups by section and key. The shipped file and the
 * config folder's file are merged on the first call of settings() and stay fixed from then on. The
 * typed getters go through member(), which tries the run-time overrides first and the merged files
 * second. Only the overrides change later, so they alone have a mutex.
 */
#include "settings.h"

#include <dlfcn.h>

#include <mutex>
#include <optional>

#include "json_text.h"
#include "option_store.h"

namespace pendrell::core {

namespace fs = std::filesystem;

Json readSettingsFile(const fs::path& path, bool reportMissing) {
  // Only a regular file of a sane size: a FIFO or a device in its place would hold the start.
  const BoundedRead read = readBoundedFile(path, kMaxStoreFileBytes);
  if (read.result != BoundedRead::ok) {
    if (reportMissing || read.result != BoundedRead::missing) {
      std::fprintf(stderr, "pendrell: cannot read %s%s; ignored\n", path.c_str(),
                   read.result == BoundedRead::notRegular ? " (not a regular file)"
                   : read.result == BoundedRead::tooLarge ? " (too large)"
                                                          : "");
    }
    return Json::object();
  }
  Json doc = parseJsonText(read.content);
  if (!doc.is_object()) {
    // Named, never quoted: the file may hold secrets.
    std::fprintf(stderr, "pendrell: %s is not a JSON object; ignored\n", path.c_str());
    return Json::object();
  }
  return doc;
}

namespace {

Json load() {
  Json merged = readSettingsFile(dataDir() / "settings.json", true);
  const fs::path overlay = configDir() / "settings.json";
  std::error_code ec;
  // A missing overlay is normal, so it is tested first and draws no message; the error code keeps
  // a failing test from throwing. In the patch a null removes a key, nested objects merge and
  // arrays are replaced whole.
  if (fs::exists(overlay, ec)) merged.merge_patch(readSettingsFile(overlay, true));
  return merged;
}

// Settings that the test-control API replaced while the library runs, by section and key. Never
// destroyed, like the settings themselves.
std::mutex& overridesMutex() {
  static std::mutex& m = *new std::mutex;
  return m;
}
Json& overrides() {
  static Json& o = *new Json(Json::object());
  return o;
}

std::optional<Json> member(const char* section, const char* key) {
  {
    // The lock ends before settings() is called, so the first load reads its files without holding
    // it. The value is returned as a copy, since an override may be replaced once the lock is
    // gone.
    std::lock_guard lock(overridesMutex());
    const Json& o = overrides();
    auto s = o.find(section);
    if (s != o.end()) {
      auto it = s->find(key);
      if (it != s->end()) return *it;
    }
  }
  const Json& all = settings();
  auto s = all.find(section);
  if (s == all.end() || !s->is_object()) return std::nullopt;
  auto it = s->find(key);
  if (it == s->end()) return std::nullopt;
  return *it;
}

}  // namespace

fs::path dataDir() {
  Dl_info info{};
  // The address of this very function leads to the library that holds it: /opt/a/libx.so gives
  // /opt/a/pendrell. If that fails, the folder is relative to the working directory.
  if (::dladdr(reinterpret_cast<void*>(&dataDir), &info) != 0 && info.dli_fname != nullptr) {
    return fs::path(info.dli_fname).parent_path() / "pendrell";
  }
  return fs::path("pendrell");
}

const Json& settings() {
  // Never destroyed: the worker threads read it while the process exits.
  static const Json& all = *new Json(load());
  return all;
}

std::string settingText(const char* section, const char* key, const std::string& fallback) {
  const std::optional<Json> v = member(section, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

bool settingBool(const char* section, const char* key, bool fallback) {
  const std::optional<Json> v = member(section, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// An integer is required: 3.0 in the file parses as a float and gives the fallback.
int64_t settingInt(const char* section, const char* key, int64_t fallback) {
  const std::optional<Json> v = member(section, key);
  return v && v->is_number_integer() ? v->get<int64_t>() : fallback;
}

Json settingJson(const char* section, const char* key, const Json& fallback) {
  const std::optional<Json> v = member(section, key);
  return v ? *v : fallback;
}

void overrideSetting(const std::string& section, const std::string& key, const Json& value) {
  std::lock_guard lock(overridesMutex());
  Json& o = overrides();
  if (value.is_discarded()) {
    // Indexing an absent section would create it as null, and erasing a key from null throws,
    // hence the test.
    if (o.contains(section)) o[section].erase(key);
    return;
  }
  o[section][key] = value;
}

}  // namespace pendrell::core
