/*
 * Picks a tag's colour: a known colour name gets its own colour, other names hash to a palette
 * entry and move on when it is taken.
 */
#include "account/model/tag_colors.h"

namespace orvanta {

namespace {

// Entry i names kTagPalette[i], so both lists must keep the same order.
constexpr std::array<const char*, 12> kPaletteNames = {"red",    "green", "blue",   "orange",
                                                       "purple", "grey",  "cyan",   "lime",
                                                       "teal",   "pink",  "indigo", "brown"};

}  // namespace

qint64 str2color2(const QString& name, const QList<qint64>& usedColors) {
  const QString lower = name.toLower();
  for (size_t i = 0; i < kPaletteNames.size(); ++i)
    if (lower == QLatin1String(kPaletteNames[i])) return kTagPalette[i];
  if (lower == QLatin1String("yellow")) return kTagYellow;
  quint64 sum = 0;
  for (QChar unit : name) sum += unit.unicode();
  const qint64 candidate = kTagPalette[sum % kTagPalette.size()];
  if (!usedColors.contains(candidate)) return candidate;
  for (qint64 colour : kTagPalette)
    if (!usedColors.contains(colour)) return colour;
  // With the whole palette in use, the hashed colour repeats.
  return candidate;
}

}  // namespace orvanta
