#include "settings.h"

#include <dlfcn.h>

#include <fstream>
#include <sstream>

#include "json_text.h"
#include "option_store.h"

namespace pendrell::core {

namespace fs = std::filesystem;

Json readSettingsFile(const fs::path& path, bool reportMissing) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (reportMissing) std::fprintf(stderr, "pendrell: cannot read %s\n", path.c_str());
    return Json::object();
  }
  std::stringstream buffer;
  buffer << in.rdbuf();
  Json doc = parseJsonText(buffer.str());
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
  if (fs::exists(overlay, ec)) merged.merge_patch(readSettingsFile(overlay, true));
  return merged;
}

const Json* member(const char* section, const char* key) {
  const Json& all = settings();
  auto s = all.find(section);
  if (s == all.end() || !s->is_object()) return nullptr;
  auto it = s->find(key);
  return it == s->end() ? nullptr : &*it;
}

}  // namespace

fs::path dataDir() {
  Dl_info info{};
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
  const Json* v = member(section, key);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

bool settingBool(const char* section, const char* key, bool fallback) {
  const Json* v = member(section, key);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

int64_t settingInt(const char* section, const char* key, int64_t fallback) {
  const Json* v = member(section, key);
  return v && v->is_number_integer() ? v->get<int64_t>() : fallback;
}

Json settingJson(const char* section, const char* key, const Json& fallback) {
  const Json* v = member(section, key);
  return v ? *v : fallback;
}

}  // namespace pendrell::core
