// The stand-in's settings file: the build's switches, built-in options, fixed options and the
// answers about the local system that this machine cannot give. The shipped file lies beside the
// library ("pendrell/settings.json"); a "settings.json" in the config folder, when present, is
// merged over it (a JSON merge patch), which is how a test varies a setting.
#pragma once

#include <filesystem>
#include <string>

#include "runtime.h"

namespace pendrell::core {

// The merged settings, read once at first use.
const Json& settings();
// One settings file: its object, or an empty one (reported by name) when the file is missing
// (and reportMissing), is not JSON or is not an object.
Json readSettingsFile(const std::filesystem::path& path, bool reportMissing);
// The folder of the shipped data files (settings, translation tables).
std::filesystem::path dataDir();

// A member of a section of the settings, with a default for a missing or mistyped one.
std::string settingText(const char* section, const char* key, const std::string& fallback = {});
bool settingBool(const char* section, const char* key, bool fallback = false);
int64_t settingInt(const char* section, const char* key, int64_t fallback = 0);
Json settingJson(const char* section, const char* key, const Json& fallback = nullptr);
// Replaces one setting while the library runs (the test-control API); a discarded value
// removes the replacement. Settings that a service caches at its start keep their first value.
void overrideSetting(const std::string& section, const std::string& key, const Json& value);

}  // namespace pendrell::core
