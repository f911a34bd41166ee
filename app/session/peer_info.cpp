/*
 * Answers questions about the displays a peer reported, and turns the peer's JSON into display and
 * resolution values. The readers at the end return plain values and store nothing in a PeerInfo;
 * the PeerInfo queries compute their answer from its public fields on each call, so they follow a
 * change of currentDisplay or displays at once. Indexes are checked on use, because currentDisplay
 * can be -1 or lie past the end of the list.
 */
#include "session/peer_info.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/debug_print.h"

namespace orvanta {

namespace {

// A scale below 1.0 counts as 1.0, and so does NaN, for which the comparison is false. Callers can
// therefore divide by the result.
double effectiveScale(double scale) {
  return scale > 1.0 ? scale : 1.0;
}

// An integer of a display map: a JSON integer within int's range.
int intOf(const EventMap& value, const char* key) {
  if (!value.is_number_integer())
    throw EventValueError(std::string("\"") + key + "\" is not an integer");
  // Read as a wide integer first, so that 3000000000 is refused instead of being narrowed to a
  // different int.
  const auto n = value.get<long long>();
  if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
    throw EventValueError(std::string("\"") + key + "\" is out of range");
  return static_cast<int>(n);
}

double numberOf(const EventMap& value, const char* key) {
  if (!value.is_number()) throw EventValueError(std::string("\"") + key + "\" is not a number");
  const double n = value.get<double>();
  // A position that is not finite would spoil the edges that getDisplayRect and unionRect compute
  // from it.
  if (!std::isfinite(n)) throw EventValueError(std::string("\"") + key + "\" is not finite");
  return n;
}

}  // namespace

bool Display::isOriginalResolution() const {
  const double s = effectiveScale(scale);
  // The original size is multiplied by the scale and rounded before comparing: 1280 at scale 1.5
  // matches a width of 1920. An unreported original of -1 gives a negative product, which no
  // positive size matches.
  return width == std::lround(originalWidth * s) && height == std::lround(originalHeight * s);
}

QString Resolution::toString() const {
  return QStringLiteral("Resolution(%1,%2)").arg(width).arg(height);
}

PeerInfo::PeerInfo(QObject* parent) : QObject(parent) {}

bool PeerInfo::isWayland() const {
  const auto it = platformAdditions.find("is_wayland");
  return it != platformAdditions.end() && it->is_boolean() && it->get<bool>();
}

bool PeerInfo::isHeadless() const {
  const auto it = platformAdditions.find("headless");
  return it != platformAdditions.end() && it->is_boolean() && it->get<bool>();
}

bool PeerInfo::isInstalled() const {
  // Only a Windows peer can count as not installed; for it a missing or non-boolean flag means
  // false.
  if (platform != QLatin1String("Windows")) return true;
  const auto it = platformAdditions.find("is_installed");
  return it != platformAdditions.end() && it->is_boolean() && it->get<bool>();
}

bool PeerInfo::isAmyuniIdd() const {
  return eventText(platformAdditions, "idd_impl") == QStringLiteral("amyuni_idd");
}

bool PeerInfo::isPendrellIdd() const {
  return eventText(platformAdditions, "idd_impl") == QStringLiteral("pendrell_idd");
}

int PeerInfo::amyuniVirtualDisplayCount() const {
  const auto it = platformAdditions.find("amyuni_virtual_displays");
  if (it == platformAdditions.end() || !it->is_number_integer()) return 0;
  // Clamped before the narrowing cast: -3 becomes 0 and 1000 becomes 64.
  return static_cast<int>(std::clamp<long long>(it->get<long long>(), 0, 64));
}

QList<int> PeerInfo::PendrellVirtualDisplays() const {
  QList<int> out;
  const auto it = platformAdditions.find("pendrell_virtual_displays");
  if (it == platformAdditions.end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    if (v.is_number_integer()) out << static_cast<int>(v.get<long long>());
  }
  return out;
}

QList<Display> PeerInfo::getCurDisplays() const {
  const QList<Display>& all = displays.value();
  // With three displays, -1 gives all three, 1 gives one and 3 gives none.
  if (currentDisplay == -1) return all;
  if (currentDisplay >= 0 && currentDisplay < all.size()) return {all[currentDisplay]};
  return {};
}

std::optional<Display> PeerInfo::tryGetDisplay() const {
  const QList<Display>& all = displays.value();
  if (all.isEmpty()) return std::nullopt;
  if (currentDisplay < 0 || currentDisplay >= all.size()) return all.first();
  return all[currentDisplay];
}

std::optional<Display> PeerInfo::tryGetDisplayIfNotAllDisplay(std::optional<int> index) const {
  // Only an absent index is replaced by the current display; an explicit -1 stays -1 and gives
  // nothing.
  const int i = index.value_or(currentDisplay);
  const QList<Display>& all = displays.value();
  if (i < 0 || i >= all.size()) return std::nullopt;
  return all[i];
}

// While all displays are shown the first one decides, because tryGetDisplay falls back to it.
// Without displays the answer is false.
bool PeerInfo::cursorEmbedded() const {
  const auto d = tryGetDisplay();
  return d && d->cursorEmbedded;
}

double PeerInfo::scaleOfDisplay(int index) const {
  const QList<Display>& all = displays.value();
  if (index < 0 || index >= all.size()) return 1.0;
  return effectiveScale(all[index].scale);
}

std::optional<EdgeRect> PeerInfo::getDisplayRect(int index) const {
  const auto d = tryGetDisplayIfNotAllDisplay(index);
  if (!d) return std::nullopt;
  // The size is not divided by the scale here: x -1920 with width 1920 gives a right edge of 0.
  return EdgeRect{d->x, d->y, d->x + d->width, d->y + d->height};
}

// An absent key keeps the default from Display, such as -1 for the original size. A null position
// or size is not absent and raises.
Display evtToDisplay(const EventMap& map) {
  if (!map.is_object()) throw EventValueError("a display is not a JSON object");
  Display d;
  if (auto it = map.find("x"); it != map.end()) d.x = numberOf(*it, "x");
  if (auto it = map.find("y"); it != map.end()) d.y = numberOf(*it, "y");
  if (auto it = map.find("width"); it != map.end()) d.width = intOf(*it, "width");
  if (auto it = map.find("height"); it != map.end()) d.height = intOf(*it, "height");
  // Only the integer 1 sets the flag; a JSON true reads as false and does not raise.
  if (auto it = map.find("cursor_embedded"); it != map.end())
    d.cursorEmbedded = it->is_number_integer() && it->get<long long>() == 1;
  if (auto it = map.find("original_width"); it != map.end())
    d.originalWidth = intOf(*it, "original_width");
  if (auto it = map.find("original_height"); it != map.end())
    d.originalHeight = intOf(*it, "original_height");
  d.scale = 1.0;
  if (auto it = map.find("scaled_width"); it != map.end()) {
    // Its text form read as an integer: 1280 and "1280" are read, 1280.5 is not.
    const QString text =
        it->is_string() ? fromStd(it->get_ref<const std::string&>()) : fromStd(it->dump());
    const std::optional<int> scaledWidth = parseDecimalInt(text);
    if (scaledWidth && *scaledWidth > 0 && d.width > 0) {
      // A width of 1920 with a scaled width of 1280 gives 1.5; a scaled width of 2560 would give
      // 0.75 and is raised to 1.0. The width must have been read by now, as it is the dividend.
      d.scale = std::max(double(d.width) / double(*scaledWidth), 1.0);
    } else {
      // An unusable scaled width is only logged and the scale stays 1.0, so the display itself is
      // still accepted.
      debugPrint(QStringLiteral("Invalid scaled_width (%1) or width (%2), using default scale 1.0")
                     .arg(text)
                     .arg(d.width));
    }
  }
  return d;
}

QList<Display> displaysFromText(const QString& text) {
  const EventMap list = decodeJson(text);
  if (!list.is_array()) throw EventValueError("the displays are not a JSON list");
  QList<Display> out;
  // One bad item fails the whole list, since its exception leaves the loop before anything is
  // returned.
  for (const auto& item : list) out << evtToDisplay(item);
  return out;
}

QList<Resolution> parseResolutions(const QString& text) {
  EventMap value = decodeJson(text);
  if (value.is_object()) {
    const auto it = value.find("resolutions");
    // The conditional copies the list out before value, which owns it, is overwritten. A missing
    // key leaves null, which the list check below refuses.
    value = it == value.end() ? EventMap() : *it;
  }
  if (!value.is_array()) throw EventValueError("the resolutions are not a list");
  QList<Resolution> out;
  for (const auto& item : value) {
    // Unlike a bad display, an unusable item is dropped and the others are kept.
    if (!item.is_object()) continue;
    const auto w = item.find("width");
    const auto h = item.find("height");
    if (w == item.end() || h == item.end() || !w->is_number_integer() || !h->is_number_integer())
      continue;
    const auto width = w->get<long long>();
    const auto height = h->get<long long>();
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() ||
        height > std::numeric_limits<int>::max())
      continue;
    out << Resolution{static_cast<int>(width), static_cast<int>(height)};
  }
  // Heights decide only between equal widths: 1920x1200, 1920x1080, then 1280x1024. Duplicates
  // stay.
  std::stable_sort(out.begin(), out.end(), [](const Resolution& a, const Resolution& b) {
    return a.width != b.width ? a.width > b.width : a.height > b.height;
  });
  return out;
}

std::optional<EdgeRect> unionRect(const QList<Display>& displays, bool scaled) {
  if (displays.isEmpty()) return std::nullopt;
  // The edges start reversed so that the first display replaces all four. lowest() is needed
  // because min() of a double is a tiny positive number, which would win over negative right and
  // bottom edges.
  EdgeRect r{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
             std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
  for (const Display& d : displays) {
    const double s = scaled ? effectiveScale(d.scale) : 1.0;
    // Only the size is scaled, then cut to whole pixels: 1000 at scale 1.5 gives 666. The position
    // stays as reported.
    const int w = static_cast<int>(d.width / s);
    const int h = static_cast<int>(d.height / s);
    r.left = std::min(r.left, d.x);
    r.top = std::min(r.top, d.y);
    r.right = std::max(r.right, d.x + w);
    r.bottom = std::max(r.bottom, d.y + h);
  }
  return r;
}

}  // namespace orvanta
