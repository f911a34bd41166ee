/*
 * Masks secrets in JSON texts, codec values and command-line arguments and returns the result as a
 * new value. One key test serves JSON objects and codec maps alike, and texts found in codec
 * values or arguments go through the JSON path, so a secret inside a JSON string nested in a map
 * is reached too.
 */
#include "redact.h"

#include <QSet>
#include <nlohmann/json.hpp>

#include "codec.h"

namespace orvanta {

namespace {

using Json = nlohmann::ordered_json;

// Replaces the secret members of every object in json; true when something was replaced.
bool redactJson(Json& json) {
  bool changed = false;
  if (json.is_object()) {
    for (auto& [key, value] : json.items()) {
      // A null stays visible as "nothing set"; any other value under a secret key is replaced
      // whole, without descending into it.
      if (isSecretKey(QString::fromStdString(key)) && !value.is_null()) {
        value = kRedacted;
        changed = true;
      } else {
        // The recursive call must stand left of the ||: the other way round, the first replacement
        // would short-circuit the rest and leave later siblings unmasked.
        changed = redactJson(value) || changed;
      }
    }
  } else if (json.is_array()) {
    for (Json& item : json) changed = redactJson(item) || changed;
  }
  return changed;
}

}  // namespace

bool isSecretKey(const QString& key) {
  static const QSet<QString> keys{QStringLiteral("password"), QStringLiteral("connToken"),
                                  QStringLiteral("access_token"), QStringLiteral("token")};
  return keys.contains(key);
}

QString redactJsonText(const QString& text) {
  const QString trimmed = text.trimmed();
  if (!trimmed.startsWith(QLatin1Char('{')) && !trimmed.startsWith(QLatin1Char('['))) return text;
  Json json = Json::parse(text.toStdString(), nullptr, /*allow_exceptions=*/false);
  // Without a replacement the original text is returned, spacing included; dump() would write it
  // compactly.
  if (json.is_discarded() || !redactJson(json)) return text;
  return QString::fromStdString(json.dump());
}

QVariant redactSecrets(const QVariant& value) {
  switch (value.metaType().id()) {
    case QMetaType::QString:
      return redactJsonText(value.toString());
    case QMetaType::QVariantList: {
      QVariantList list = value.toList();
      for (QVariant& item : list) item = redactSecrets(item);
      return list;
    }
    case QMetaType::QVariantMap: {
      QVariantMap map = value.toMap();
      for (auto it = map.begin(); it != map.end(); ++it) {
        if (isSecretKey(it.key()) && !it.value().isNull()) {
          it.value() = QString::fromLatin1(kRedacted);
        } else {
          it.value() = redactSecrets(it.value());
        }
      }
      return map;
    }
    default:
      return value;
  }
}

QString redactedText(const QVariant& value) {
  return codecText(redactSecrets(value));
}

QStringList redactArguments(const QStringList& arguments) {
  QStringList out;
  out.reserve(arguments.size());
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    // Looks back at the original argument, so "--password", "x" becomes "--password", "***".
    if (i > 0 && arguments[i - 1] == QLatin1String("--password")) {
      out << QString::fromLatin1(kRedacted);
    } else {
      out << redactJsonText(arguments[i]);
    }
  }
  return out;
}

}  // namespace orvanta
