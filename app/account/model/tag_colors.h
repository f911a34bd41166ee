// The colour a tag of the legacy address book gets when it has none: a palette colour named by
// the tag, else one chosen by the tag's text, avoiding colours already used where it can.
#pragma once

#include <QList>
#include <QString>
#include <array>

namespace orvanta {

// The palette in its order: red, green, blue, orange, purple, grey, cyan, lime, teal, pink,
// indigo, brown (the 500 shades, pink's 200 shade), as 32-bit ARGB.
inline constexpr std::array<qint64, 12> kTagPalette = {
    0xFFF44336, 0xFF4CAF50, 0xFF2196F3, 0xFFFF9800, 0xFF9C27B0, 0xFF9E9E9E,
    0xFF00BCD4, 0xFFCDDC39, 0xFF009688, 0xFFF48FB1, 0xFF3F51B5, 0xFF795548};
inline constexpr qint64 kTagYellow = 0xFFFFEB3B;

// A palette name (or "yellow") in any case gives that colour whatever is used. Otherwise the sum
// of the name's UTF-16 code units modulo 12 picks a palette colour; when that one is among
// usedColors, the first palette colour not used is taken instead (the picked one when all are).
qint64 str2color2(const QString& name, const QList<qint64>& usedColors);

}  // namespace orvanta
