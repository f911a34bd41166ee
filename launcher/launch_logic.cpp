/*
 * Works out how a launch proceeds and packs and unpacks the message between two launches, all as
 * plain functions without shared state. decide combines the instance answer with the arguments: it
 * either ends the launch with an exit code or fills in role, title and UI arguments through roleOf
 * and windowTitle. initialGeometry places the window and passes it through clampToWorkArea.
 * encodeHandOver writes the byte layout that scanHandOver measures and decodeHandOver reads, so
 * the three must change together.
 */
#include "launch_logic.h"

#include <algorithm>

namespace orvanta::launcher {

namespace {

bool startsWith(const std::string& text, std::string_view prefix) {
  return text.size() >= prefix.size() && std::string_view(text).substr(0, prefix.size()) == prefix;
}

// Expects a code point up to 0x10FFFF that is no surrogate; utf16ToUtf8 sees to that. For example
// 0x20AC takes the three-byte branch and becomes E2 82 AC.
void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char kHandOverMagic[] = {'O', 'R', 'V', 'H'};
constexpr uint8_t kHandOverVersion = 1;
constexpr size_t kHandOverHeader = 4 + 1 + 1 + 4;

// Least significant byte first, whatever the machine's own order: 258 becomes 02 01 00 00.
void putU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The caller checks that four bytes exist at this offset. The cast through uint8_t keeps bytes
// above 0x7F from being sign-extended into the higher ones.
uint32_t getU32(std::string_view bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i)
    v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return v;
}

}  // namespace

Role roleOf(const Arguments& launcherArgs) {
  if (launcherArgs.empty()) return Role::Main;
  if (startsWith(launcherArgs.front(), "--cm")) return Role::ConnectionManager;
  if (startsWith(launcherArgs.front(), "--install")) return Role::Install;
  return Role::Main;
}

std::string windowTitle(Role role) {
  std::string title = kWindowName;
  if (role == Role::ConnectionManager) title += kConnectionManagerSuffix;
  if (role == Role::Install) title += kInstallSuffix;
  return title;
}

bool showsOnTaskbar(Role role) {
  return role != Role::ConnectionManager;
}

// Looks through all arguments for an exact match, while roleOf looks at the first one's prefix. So
// {"x", "--cm"} bypasses the search with the Main role, and {"--cm-a"} is a connection manager for
// which the search still runs.
bool hasBypassArgument(const Arguments& launcherArgs) {
  return std::any_of(launcherArgs.begin(), launcherArgs.end(), [](const std::string& arg) {
    return std::find(std::begin(kSingleInstanceBypassArgs), std::end(kSingleInstanceBypassArgs),
                     arg) != std::end(kSingleInstanceBypassArgs);
  });
}

std::string utf16ToUtf8(const char16_t* text, size_t length) {
  if (text == nullptr) return {};
  std::string out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    const uint32_t unit = text[i];
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 >= length) return {};
      const uint32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) return {};
      // Example: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return {};
    } else {
      appendUtf8(out, unit);
    }
  }
  return out;
}

std::string strictUtf8(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    size_t extra = 0;
    uint32_t cp = 0;
    uint32_t min = 0;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
      return {};
    }
    // A sequence cut off at the end: E2 82 has i = 0, extra = 2 and size 2, so it is refused
    // before the loop reads past the view.
    if (i + extra >= bytes.size()) return {};
    for (size_t k = 1; k <= extra; ++k) {
      const auto c = static_cast<uint8_t>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return {};
      cp = (cp << 6) | (c & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
    i += extra + 1;
  }
  return std::string(bytes);
}

bool needsInstanceCheck(const Arguments& launcherArgs) {
  return !hasBypassArgument(launcherArgs);
}

bool claimsInstance(const Arguments& launcherArgs) {
  return roleOf(launcherArgs) == Role::Main;
}

Decision decide(const Arguments& launcherArgs, const CoreAnswer& core, Instance instance) {
  Decision d;
  if (core.consumed) {
    d.exitCode = 0;
    return d;
  }
  if (instance == Instance::Running && needsInstanceCheck(launcherArgs)) {
    d.action = launcherArgs.empty() ? InstanceAction::BringToFront : InstanceAction::HandOver;
    d.exitCode = 1;
    return d;
  }
  d.role = roleOf(launcherArgs);
  d.title = windowTitle(d.role);
  d.showOnTaskbar = showsOnTaskbar(d.role);
  d.uiArguments = launcherArgs;
  d.uiArguments.insert(d.uiArguments.end(), core.arguments.begin(), core.arguments.end());
  return d;
}

Geometry clampToWorkArea(Geometry g, Rect area) {
  const int64_t x = std::max<int64_t>(g.x, area.left);
  const int64_t y = std::max<int64_t>(g.y, area.top);
  // With right = 500 and x = 10 a width of 800 becomes 490. An origin beyond the right edge leaves
  // a negative rest, which the clamp raises to 0.
  const int64_t width =
      std::clamp<int64_t>(std::min<int64_t>(g.width, int64_t{area.right} - x), 0, INT32_MAX);
  const int64_t height =
      std::clamp<int64_t>(std::min<int64_t>(g.height, int64_t{area.bottom} - y), 0, INT32_MAX);
  return Geometry{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
                  static_cast<int32_t>(height)};
}

Geometry initialGeometry(const WorkAreas& areas) {
  const Rect origin = areas.nearestToPoint(0, 0).value_or(kFallbackWorkArea);
  Geometry g{
      static_cast<int32_t>(std::min<int64_t>(int64_t{origin.left} + kInitialOffset, INT32_MAX)),
      static_cast<int32_t>(std::min<int64_t>(int64_t{origin.top} + kInitialOffset, INT32_MAX)),
      kInitialWidth, kInitialHeight};
  const Rect at{g.x, g.y,
                static_cast<int32_t>(std::min<int64_t>(int64_t{g.x} + g.width, INT32_MAX)),
                static_cast<int32_t>(std::min<int64_t>(int64_t{g.y} + g.height, INT32_MAX))};
  // Looked up a second time, by the whole rectangle, because the offset window may lie nearest to
  // another monitor than (0, 0) does.
  return clampToWorkArea(g, areas.nearestToRect(at).value_or(kFallbackWorkArea));
}

// Ten header bytes, then a four-byte length before each argument: a single "ab" takes 10 + 4 + 2 =
// 16 bytes.
std::string encodeHandOver(const HandOver& message) {
  std::string out(kHandOverMagic, sizeof kHandOverMagic);
  out += static_cast<char>(kHandOverVersion);
  out += static_cast<char>(message.action == InstanceAction::HandOver ? 1 : 0);
  putU32(out, static_cast<uint32_t>(message.arguments.size()));
  for (const std::string& arg : message.arguments) {
    putU32(out, static_cast<uint32_t>(arg.size()));
    out += arg;
  }
  return out;
}

HandOverScan scanHandOver(std::string_view bytes, size_t* messageSize) {
  // Compares as many bytes as have arrived, so a wrong start is Broken at once while a correct
  // partial one, or no bytes, goes on to NeedMore.
  const size_t head = std::min(bytes.size(), sizeof kHandOverMagic);
  if (bytes.substr(0, head) != std::string_view(kHandOverMagic, head)) return HandOverScan::Broken;
  if (bytes.size() < kHandOverHeader) return HandOverScan::NeedMore;
  if (static_cast<uint8_t>(bytes[4]) != kHandOverVersion || static_cast<uint8_t>(bytes[5]) > 1)
    return HandOverScan::Broken;
  const uint32_t count = getU32(bytes, 6);
  if (count > kHandOverMaxArguments) return HandOverScan::Broken;
  size_t at = kHandOverHeader;
  for (uint32_t i = 0; i < count; ++i) {
    if (bytes.size() < at + 4) return HandOverScan::NeedMore;
    const uint32_t length = getU32(bytes, at);
    // Tested before waiting for the bytes, so an oversized length is refused from its prefix
    // alone. The first test also keeps the sum from wrapping where size_t has 32 bits.
    if (length > kHandOverMaxBytes || at + 4 + length > kHandOverMaxBytes)
      return HandOverScan::Broken;
    at += 4 + length;
    if (bytes.size() < at) return HandOverScan::NeedMore;
  }
  if (messageSize != nullptr) *messageSize = at;
  return HandOverScan::Complete;
}

std::optional<HandOver> decodeHandOver(std::string_view bytes) {
  size_t size = 0;
  // Bytes after the message count as malformed here, so the listener cuts to the scanned size
  // first. After this check the reads below need no bounds tests.
  if (scanHandOver(bytes, &size) != HandOverScan::Complete || size != bytes.size())
    return std::nullopt;
  HandOver message;
  message.action = bytes[5] == 1 ? InstanceAction::HandOver : InstanceAction::BringToFront;
  const uint32_t count = getU32(bytes, 6);
  size_t at = kHandOverHeader;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = getU32(bytes, at);
    message.arguments.emplace_back(bytes.substr(at + 4, length));
    at += 4 + length;
  }
  return message;
}

}  // namespace orvanta::launcher
