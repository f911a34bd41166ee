// Turning JSON values into posted objects and handing them to the UI's post entry.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "pendrell_abi.h"

namespace pendrell::core {

// Builds a PostedObject tree: null, bool, integers (int64), doubles, texts, arrays, and binary
// values with subtype kTypedInt32 as int32 typed data. Objects are posted as their JSON text.
PostedObject* toPosted(const nlohmann::ordered_json& value);
void freePosted(PostedObject* object);

void setPostEntry(PostCObjectFn entry);
// Posts the message to the port and releases it; false when no UI took it.
bool post(int64_t port, const nlohmann::ordered_json& message);
// Posts the success reply without a value ([0, null]), built in place: the answer of every
// pointer move.
bool postSuccessWithoutValue(int64_t port);

// Posts the stream item [success, [0, text]] (a session event) built in place around the text
// itself: the UI copies what it is posted before the call returns, and a folder's listing is
// megabytes that would otherwise be copied once more.
bool postEventTextItem(int64_t port, const std::string& text);

// A NUL-terminated copy of text in memory from malloc: whoever takes it releases it with free().
char* copyText(const std::string& text);

// A JSON value that posts as an int32 typed-data list.
nlohmann::ordered_json int32List(const std::vector<int32_t>& values);

}  // namespace pendrell::core
