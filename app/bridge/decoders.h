// Result decoders: a core value (codec value) into the operation's result type. A decoder checks
// the value's kind only; a value of another kind raises CoreTypeError.
#pragma once

#include <QList>
#include <QStringList>
#include <QVariant>
#include <optional>

#include "bridge/event_to_ui.h"

namespace orvanta::wire2api {

void wire2api_unit(const QVariant& value);
QString wire2api_String(const QVariant& value);
bool wire2api_bool(const QVariant& value);
std::optional<QString> wire2api_opt_String(const QVariant& value);
quint64 wire2api_usize(const QVariant& value);
double wire2api_f64(const QVariant& value);
QStringList wire2api_StringList(const QVariant& value);
qint32 wire2api_i32(const QVariant& value);
std::optional<bool> wire2api_opt_box_autoadd_bool(const QVariant& value);
std::optional<qint32> wire2api_opt_box_autoadd_i32(const QVariant& value);
EventToUI wire2api_event_to_ui(const QVariant& value);
// The reader of a session stream's posted items, run off the UI thread by the port: the copy of
// the item, with an event's JSON text read (see event_read.h). wire2api_event_to_ui takes both
// this and a plain copy.
QVariant readPostedEvent(QVariant message);
qint64 wire2api_i64(const QVariant& value);
std::optional<QList<qint32>> wire2api_opt_int_32_list(const QVariant& value);

// Helpers shared with the reply framing.
bool isNull(const QVariant& value);
const QVariantList& requireList(const QVariant& value, QVariantList& storage);
qint64 requireInt(const QVariant& value);
QString requireText(const QVariant& value);

}  // namespace orvanta::wire2api
