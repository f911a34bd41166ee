// Translation tables (one file per language beside the library), the language list and version
// numbers.
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <unordered_map>

#include "control.h"
#include "json_text.h"
#include "settings.h"
#include "stores.h"

namespace pendrell::core {

namespace {

struct Language {
  std::string code;
  std::string name;
  std::unordered_map<std::string, std::string> texts;
};

struct Tables {
  std::vector<Language> languages;  // English first
  const Language* find(const std::string& code) const {
    for (const auto& l : languages) {
      if (l.code == code) return &l;
    }
    return nullptr;
  }
  // The table of a locale or language code: its own code first ("pt_PT"), else the first table
  // of the same language ("pt", "pt_BR" and "pt-BR.UTF-8" all find "pt_PT").
  const Language* forLocale(const std::string& locale) const;
};

Tables loadTables() {
  Tables tables;
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(dataDir() / "lang", ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() == ".json") files.push_back(it->path());
  }
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    const bool ea = a.stem() == "en", eb = b.stem() == "en";
    return ea != eb ? ea : a.stem() < b.stem();
  });
  for (const auto& path : files) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const Json doc = parseJsonText(buffer.str());
    if (!doc.is_object() || !doc.contains("texts") || !doc["texts"].is_object()) {
      std::fprintf(stderr, "pendrell: translation table %s is not usable\n", path.c_str());
      continue;
    }
    Language lang;
    lang.code = path.stem().string();
    const auto name = doc.find("name");
    lang.name = name != doc.end() && name->is_string() ? name->get<std::string>() : lang.code;
    for (const auto& [key, text] : doc["texts"].items()) {
      if (text.is_string()) lang.texts.emplace(key, text.get<std::string>());
    }
    tables.languages.push_back(std::move(lang));
  }
  return tables;
}

const Tables& tables() {
  static const Tables& all = *new Tables(loadTables());
  return all;
}

// "pt_BR", "pt-BR.UTF-8" and "PT" all give "pt".
std::string languageOf(const std::string& locale) {
  std::string code;
  for (char c : locale) {
    if (c == '_' || c == '-' || c == '.' || c == '@') break;
    code.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  return code;
}

const Language* Tables::forLocale(const std::string& locale) const {
  if (const Language* exact = find(locale)) return exact;
  const std::string language = languageOf(locale);
  if (language.empty()) return nullptr;
  for (const auto& l : languages) {
    if (languageOf(l.code) == language) return &l;
  }
  return nullptr;
}

int64_t versionNumber(const std::string& v) {
  int64_t number = 0;
  size_t pos = 0;
  for (int part = 0; part < 4; ++part) {
    int64_t value = 0;
    while (pos < v.size() && std::isdigit(static_cast<unsigned char>(v[pos]))) {
      value = std::min<int64_t>(value * 10 + (v[pos] - '0'), 999);
      ++pos;
    }
    number = number * 1000 + value;
    // Skip what follows the digits up to the next dot ("4-beta").
    while (pos < v.size() && v[pos] != '.') ++pos;
    if (pos < v.size()) ++pos;
  }
  return number;
}

// Each key the UI asked for in a language without a text for it, once per language. A text that
// falls back to English, or to the key itself, is a fault of the tables that no scan of the
// sources finds when the key is put together at run time: each one is told on the error output
// ("pendrell: untranslated key: KEY (LANG)") and kept for the tests.
struct Untranslated {
  std::mutex mutex;
  std::set<std::pair<std::string, std::string>> seen;
  Json list = Json::array();
};

Untranslated& untranslated() {
  static Untranslated& record = *new Untranslated;
  return record;
}

void recordUntranslated(const std::string& key, const std::string& lang) {
  if (key.empty()) return;
  Untranslated& record = untranslated();
  const std::lock_guard lock(record.mutex);
  if (!record.seen.emplace(key, lang).second) return;
  // Bounded: a caller that makes up keys without end fills no memory.
  if (record.list.size() < 10000) record.list.push_back(Json{{"key", key}, {"lang", lang}});
  // One line each, whatever the key holds (a peer's message may be asked for too).
  std::string shown = key.substr(0, 200);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  std::fprintf(stderr, "pendrell: untranslated key: %s (%s)\n", shown.c_str(), lang.c_str());
}

}  // namespace

Json untranslatedKeys() {
  Untranslated& record = untranslated();
  const std::lock_guard lock(record.mutex);
  return record.list;
}

void clearUntranslatedKeys() {
  Untranslated& record = untranslated();
  const std::lock_guard lock(record.mutex);
  record.seen.clear();
  record.list = Json::array();
}

void registerTranslations(Registry& r) {
  r.onSync(Op::translate, [](const Args& a) -> Json {
    const std::string& key = a.text(0);
    // The user's choice of language wins over the system's locale.
    std::string lang = stores().local.get("lang");
    if (lang.empty() || lang == "default") lang = a.text(1);
    const Tables& t = tables();
    const Language* own = t.forLocale(lang);
    const Language* english = t.find("en");
    // A language without a table of its own reads English.
    if (own == nullptr) own = english;
    for (const Language* table : {own, english}) {
      if (table == nullptr) continue;
      auto it = table->texts.find(key);
      if (it == table->texts.end()) continue;
      if (table != own) recordUntranslated(key, own->code);
      return it->second;
    }
    recordUntranslated(key, own != nullptr ? own->code : lang);
    return key;
  });

  r.onAsync(Op::main_get_langs, [](const Args&) -> Json {
    Json list = Json::array();
    for (const auto& l : tables().languages) list.push_back(Json::array({l.code, l.name}));
    return list.dump();
  });

  r.onSync(Op::version_to_number, [](const Args& a) -> Json { return versionNumber(a.text(0)); });
  r.onSync(Op::is_support_multi_ui_session, [](const Args& a) -> Json {
    return versionNumber(a.text(0)) >=
           versionNumber(settingText("system", "multi_ui_session_version", "1.2.4"));
  });
}

}  // namespace pendrell::core
