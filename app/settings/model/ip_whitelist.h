// The IP whitelist as the user types it: entries separated by blanks, commas, semicolons or line
// breaks; each an IPv4 or IPv6 address with an optional prefix length. Parsed as addresses (no
// pattern with nested repetition), in time linear in the text.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

namespace orvanta {

// An IPv4 address in dotted decimal (four numbers 0..255 without leading zeros) with an optional
// "/1" to "/32", or an IPv6 address with an optional "/1" to "/128"; nothing else (no zone, no
// blanks, no "/0").
bool isWhitelistEntry(QStringView entry);

struct WhitelistParse {
  // The entries in the order typed (empty for an empty text).
  QStringList entries;
  // The first piece that is no entry, when there is one.
  std::optional<QString> invalid;
};

// Splits the trimmed text at every run of separators and checks each piece.
WhitelistParse parseWhitelist(const QString& text);

// The stored text (entries joined with ",") as the editor shows it: one entry a line; empty when
// stored is the build's value for "no whitelist".
QString whitelistEditorText(const QString& stored, const QString& defaultValue);

}  // namespace orvanta
