/*
 * Turns the typed requests and answers of calls between windows into the values that travel, and
 * back, and routes each incoming call to its handler. The caller encodes a request, invokes the
 * method in the target window and decodes what returns. In the answering window, dispatch looks
 * the method up by name and awaits its entry, which decodes, runs the handler and encodes. The
 * exception type tells what went wrong: CallArgumentError and CallSkipped stand for a request and
 * are settled in dispatch, while CallAnswerError belongs to the decoding of an answer.
 */
#include "context/window_calls.h"

#include <iterator>
#include <string>
#include <vector>

#include "base/debug_print.h"
#include "context/screen_list.h"
#include "context/window_context.h"
#include "context/window_frame.h"
#include "plugin_calls.h"

namespace orvanta {

namespace calls {

namespace {

QString jsonText(const Json& json) {
  return QString::fromStdString(json.dump());
}

// nlohmann JSON holds UTF-8, and toStdString and fromStdString convert to and from UTF-8, so texts
// beyond ASCII survive the round trip.
std::string stdText(const QString& text) {
  return text.toStdString();
}

// Compares the stored type rather than asking whether it converts: toString would turn the number
// 5 into "5" and hide a mistyped argument. A null QString still has the text type and passes.
bool isText(const QVariant& value) {
  return value.metaType().id() == QMetaType::QString;
}

QString textArgument(const QVariant& value) {
  if (!isText(value)) throw CallArgumentError("the argument is not a text");
  return value.toString();
}

// The JSON object of a text argument.
Json objectArgument(const QVariant& value) {
  // With exceptions off, a malformed text gives a discarded value, which is not an object, so it
  // ends in the same error as a well-formed list or number.
  const Json json = Json::parse(stdText(textArgument(value)), nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) throw CallArgumentError("the argument is not a JSON object text");
  return json;
}

QString jsonString(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_string())
    throw CallArgumentError(std::string("\"") + key + "\" is not a text");
  return QString::fromStdString(it->get<std::string>());
}

int jsonInt(const Json& object, const char* key) {
  const auto it = object.find(key);
  // True for signed and unsigned integers alike, but not for 3.0 or the text "3", which are
  // refused rather than converted.
  if (it == object.end() || !it->is_number_integer())
    throw CallArgumentError(std::string("\"") + key + "\" is not an integer");
  return it->get<int>();
}

// A decimal integer text, as a whole (blanks around it aside).
std::optional<int> parseInteger(const QString& text) {
  // ok turns false for an empty text, for trailing characters as in "12a" and for a number outside
  // the range of int; " 12 " gives 12.
  bool ok = false;
  const int value = text.trimmed().toInt(&ok, 10);
  return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<WindowType> windowTypeByName(const QString& name) {
  // The bound is inclusive, so the index of Unknown is tried too. Names are compared with case,
  // and a name that matches none gives nullopt.
  for (int i = 0; i <= windowTypeIndex(WindowType::Unknown); ++i) {
    const WindowType type = windowTypeFromIndex(i);
    if (windowTypeName(type) == name) return type;
  }
  return std::nullopt;
}

// As strict as isText: the number 1 or the text "true" gives nullopt, although toBool would
// convert either.
std::optional<bool> optionalBool(const QVariant& value) {
  return value.metaType().id() == QMetaType::Bool ? std::optional<bool>(value.toBool())
                                                  : std::nullopt;
}

// In Qt 6 a variant that holds a null QString is not null itself, so such a text counts as given
// and not as absent.
bool isNull(const QVariant& value) {
  return !value.isValid() || value.isNull();
}

bool requiredBool(const QVariantMap& map, const char* key) {
  // map.value gives an invalid variant for a missing key, so a missing flag and a mistyped one are
  // refused by the same test.
  const std::optional<bool> value = optionalBool(map.value(QLatin1String(key)));
  if (!value) throw CallArgumentError(std::string("\"") + key + "\" is not a bool");
  return *value;
}

QString requiredText(const QVariantMap& map, const char* key) {
  const QVariant value = map.value(QLatin1String(key));
  if (!isText(value)) throw CallArgumentError(std::string("\"") + key + "\" is not a text");
  return value.toString();
}

// A value that may be null (or absent) but is of its type when given.
std::optional<bool> nullableBool(const QVariantMap& map, const char* key) {
  const QVariant value = map.value(QLatin1String(key));
  if (isNull(value)) return std::nullopt;
  const std::optional<bool> flag = optionalBool(value);
  if (!flag) throw CallArgumentError(std::string("\"") + key + "\" is not a bool or null");
  return flag;
}

std::optional<QString> nullableText(const QVariantMap& map, const char* key) {
  const QVariant value = map.value(QLatin1String(key));
  if (isNull(value)) return std::nullopt;
  if (!isText(value)) throw CallArgumentError(std::string("\"") + key + "\" is not a text or null");
  return value.toString();
}

QVariant optionalValue(const std::optional<QString>& value) {
  return value ? QVariant(*value) : QVariant();
}

QVariant optionalValue(const std::optional<bool>& value) {
  return value ? QVariant(*value) : QVariant();
}

QVariantMap mapArgument(const QVariant& value) {
  if (value.metaType().id() != QMetaType::QVariantMap)
    throw CallArgumentError("the argument is not a map");
  return value.toMap();
}

int windowIdArgument(const QVariant& value) {
  const std::optional<qint64> id =
      plugins::codec::integerOf(mapArgument(value).value(QStringLiteral("id")));
  if (!id) throw CallArgumentError("\"id\" is not an integer");
  return int(*id);
}

// An answer that is a text or null.
std::optional<QString> optionalTextAnswer(const QVariant& value) {
  if (value.isNull() || !value.isValid()) return std::nullopt;
  if (!isText(value)) throw CallAnswerError("the answer is not a text");
  return value.toString();
}

// Writes the edges, not the size. A rectangle at (100, 50) of 800 by 600 becomes l 100, t 50, r
// 900, b 650, since right() of a QRectF is left plus width, without the one less that QRect has.
Json ltrbJson(const QRectF& r) {
  Json j = Json::object();
  j["l"] = r.left();
  j["t"] = r.top();
  j["r"] = r.right();
  j["b"] = r.bottom();
  return j;
}

// Takes integers and floats alike, so 1280 and 1280.0 read the same.
double answerNumber(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number())
    throw CallAnswerError(std::string("\"") + key + "\" is not a number");
  return it->get<double>();
}

// Builds the rectangle from its two corners, undoing ltrbJson: (100, 50) and (900, 650) give 800
// by 600 again. It also reads the rectangle of a request, where OpenMonitorSession has to turn its
// error into one about arguments.
QRectF ltrbAnswer(const Json& object) {
  if (!object.is_object()) throw CallAnswerError("a frame is not a JSON object");
  return QRectF(QPointF(answerNumber(object, "l"), answerNumber(object, "t")),
                QPointF(answerNumber(object, "r"), answerNumber(object, "b")));
}

// The JSON list of a text answer.
Json listAnswer(const QVariant& value) {
  if (!isText(value)) throw CallAnswerError("the answer is not a text");
  Json json;
  try {
    // Parses with exceptions on, unlike objectArgument, so that the parser's own message can be
    // passed on in the error.
    json = Json::parse(stdText(value.toString()));
  } catch (const Json::exception& e) {
    // Any failure of the parser (a malformed text, a number out of range) is a bad answer.
    throw CallAnswerError(std::string("FormatException: ") + e.what());
  }
  if (!json.is_array()) throw CallAnswerError("the answer is not a JSON list");
  return json;
}

}  // namespace

// Works through nested values by recursion, with variantMapOf handling the objects and calling
// back here for their members. Null, like the other types without a case, ends as an invalid
// variant.
QVariant variantOf(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean:
      return value.get<bool>();
    case Json::value_t::number_integer:
      // The parser stores 5 as unsigned and -5 as signed, so both cases are needed, and both yield
      // qint64. The cast fixes the type in the variant, because std::int64_t is long on some
      // platforms where qint64 is long long.
      return QVariant(qint64(value.get<std::int64_t>()));
    case Json::value_t::number_unsigned:
      return QVariant(qint64(value.get<std::uint64_t>()));
    case Json::value_t::number_float:
      return value.get<double>();
    case Json::value_t::string:
      return QString::fromStdString(value.get<std::string>());
    case Json::value_t::array: {
      QVariantList list;
      for (const Json& item : value) list << variantOf(item);
      return list;
    }
    case Json::value_t::object:
      return variantMapOf(value);
    default:
      return QVariant();
  }
}

// The result is sorted by key, as a QMap is, so the order of the JSON members is not kept. A value
// that is not an object gives an empty map instead of an error.
QVariantMap variantMapOf(const Json& object) {
  QVariantMap map;
  if (!object.is_object()) return map;
  for (auto it = object.begin(); it != object.end(); ++it)
    map.insert(QString::fromStdString(it.key()), variantOf(it.value()));
  return map;
}

// New sessions.
QVariant NewSessionCall::encodeRequest(const Json& message) {
  return jsonText(message);
}
Json NewSessionCall::decodeRequest(const QVariant& value) {
  return objectArgument(value);
}

// Active sessions.
QVariant ActiveSession::encodeRequest(const QString& peerId) {
  return peerId;
}
QString ActiveSession::decodeRequest(const QVariant& value) {
  return textArgument(value);
}
QVariant ActiveSession::encodeAnswer(const bool& shown) {
  return shown;
}
bool ActiveSession::decodeAnswer(const QVariant& value) {
  // Does not throw on a wrong type: a window that does not answer the method returns null from
  // dispatch, and that has to read as a plain "no" to a caller asking one window after another.
  return value.metaType().id() == QMetaType::Bool && value.toBool();
}

QVariant ActiveDisplaySession::encodeRequest(const DisplaySession& query) {
  Json json = Json::object();
  json["id"] = stdText(query.id);
  json["display"] = query.display;
  return jsonText(json);
}
DisplaySession ActiveDisplaySession::decodeRequest(const QVariant& value) {
  const Json json = objectArgument(value);
  DisplaySession query;
  query.id = jsonString(json, "id");
  // No display: a tab of any display.
  const auto it = json.find("display");
  // Only an absent or null display becomes -1. One of another type, such as the text "1", still
  // reaches jsonInt and is refused.
  query.display = it == json.end() || it->is_null() ? -1 : jsonInt(json, "display");
  return query;
}
QVariant ActiveDisplaySession::encodeAnswer(const bool& shown) {
  return shown;
}
bool ActiveDisplaySession::decodeAnswer(const QVariant& value) {
  return ActiveSession::decodeAnswer(value);
}

// Tabs and coordinates.
QVariant GetRemoteList::encodeRequest(const NoArgs&) {
  return {};
}
NoArgs GetRemoteList::decodeRequest(const QVariant&) {
  return {};
}
QVariant GetRemoteList::encodeAnswer(const std::optional<QStringList>& keys) {
  return keys ? QVariant(keys->join(QLatin1Char(','))) : QVariant();
}
std::optional<QStringList> GetRemoteList::decodeAnswer(const QVariant& value) {
  const std::optional<QString> text = optionalTextAnswer(value);
  return text ? std::optional<QStringList>(text->split(QLatin1Char(','))) : std::nullopt;
}

QVariant RemoteWindowCoords::encodeRequest(const NoArgs&) {
  // OtherRemoteWindowCoords uses the same method name but expects a window id in the text. Its
  // decoder skips an empty text, so a window answering with that codec would return null to this
  // request.
  return QString();
}
NoArgs RemoteWindowCoords::decodeRequest(const QVariant&) {
  return {};
}
QVariant RemoteWindowCoords::encodeAnswer(const std::optional<QString>& coords) {
  return coords ? QVariant(*coords) : QVariant();
}
std::optional<QString> RemoteWindowCoords::decodeAnswer(const QVariant& value) {
  return optionalTextAnswer(value);
}

QVariant OtherRemoteWindowCoords::encodeRequest(const int& callerWindowId) {
  return QString::number(callerWindowId);
}
int OtherRemoteWindowCoords::decodeRequest(const QVariant& value) {
  const std::optional<int> id = parseInteger(textArgument(value));
  // The empty message makes this a silent skip: dispatch logs one line per non-empty part of the
  // message, finds none, and answers null.
  if (!id) throw CallSkipped("");
  return *id;
}
QVariant OtherRemoteWindowCoords::encodeAnswer(const QStringList& coords) {
  Json list = Json::array();
  // Each entry is added as a JSON string and not parsed, even where it is a JSON text itself, so
  // the reader gets back the same texts with their quotes and commas.
  for (const QString& c : coords) list.push_back(stdText(c));
  return jsonText(list);
}
// A null answer, such as dispatch gives for a skipped request, is not a list and raises
// CallAnswerError in the caller.
QStringList OtherRemoteWindowCoords::decodeAnswer(const QVariant& value) {
  QStringList coords;
  for (const Json& item : listAnswer(value)) {
    if (!item.is_string()) throw CallAnswerError("an item is not a text");
    coords << QString::fromStdString(item.get<std::string>());
  }
  return coords;
}

// Window state.
QVariant SetFullscreen::encodeRequest(const bool& fullscreen) {
  return fullscreen ? QStringLiteral("true") : QStringLiteral("false");
}
bool SetFullscreen::decodeRequest(const QVariant& value) {
  // Only the exact text "true" switches full screen on; "True" or an empty text means off, while a
  // value that is not a text is refused.
  return textArgument(value) == QLatin1String("true");
}

QVariant Rebuild::encodeRequest(const NoArgs&) {
  return {};
}
NoArgs Rebuild::decodeRequest(const QVariant&) {
  return {};
}

QVariant RestoreTerminalSessions::encodeRequest(const QString& json) {
  return json;
}
QString RestoreTerminalSessions::decodeRequest(const QVariant& value) {
  return textArgument(value);
}

QVariant OnDestroy::encodeRequest(const NoArgs&) {
  return {};
}
NoArgs OnDestroy::decodeRequest(const QVariant&) {
  return {};
}

QVariant GetCachedSessionData::encodeRequest(const CachedSessionQuery& query) {
  Json json = Json::object();
  json["id"] = stdText(query.id);
  json["close"] = query.close;
  return jsonText(json);
}
CachedSessionQuery GetCachedSessionData::decodeRequest(const QVariant& value) {
  const Json json = objectArgument(value);
  CachedSessionQuery query;
  query.id = jsonString(json, "id");
  const auto close = json.find("close");
  // Unlike the display in ActiveDisplaySession, close has no default: a request without it is
  // refused.
  if (close == json.end() || !close->is_boolean())
    throw CallArgumentError("\"close\" is not a bool");
  query.close = close->get<bool>();
  return query;
}
QVariant GetCachedSessionData::encodeAnswer(const QString& data) {
  // The null case is spelled out because a variant built from a null QString would travel as a
  // text. An empty but non-null text is sent as data.
  return data.isNull() ? QVariant() : QVariant(data);
}
QString GetCachedSessionData::decodeAnswer(const QVariant& value) {
  // Null becomes a null QString again, so the caller can tell "none kept" from an empty text with
  // isNull().
  return optionalTextAnswer(value).value_or(QString());
}

QVariant Show::encodeRequest(const int& windowId) {
  return QVariantMap{{QStringLiteral("id"), windowId}};
}
int Show::decodeRequest(const QVariant& value) {
  return windowIdArgument(value);
}
QVariant Hide::encodeRequest(const int& windowId) {
  return QVariantMap{{QStringLiteral("id"), windowId}};
}
int Hide::decodeRequest(const QVariant& value) {
  return windowIdArgument(value);
}

// The main window's calls.
QVariant Connect::encodeRequest(const ConnectRequest& request) {
  const ConnectOptions& options = request.options;
  QVariantMap args;
  args.insert(QStringLiteral("id"), request.id);
  // Each kind's flag by its name in the table.
  for (const WindowKind& kind : windowKinds()) {
    // kindFlag gives a null pointer for a kind without a flag in the options, and no key is
    // written for it. decodeRequest walks the same table with the same test, so the keys written
    // and the keys demanded stay equal.
    if (const bool* flag = options.kindFlag(kind.windowType))
      args.insert(QLatin1String(kind.connectFlag), *flag);
  }
  args.insert(QStringLiteral("isRDP"), options.isRDP);
  // An unset option goes out as null and comes back unset, which keeps "no password given" apart
  // from an empty password.
  args.insert(QStringLiteral("password"), optionalValue(options.password));
  args.insert(QStringLiteral("isSharedPassword"), optionalValue(options.isSharedPassword));
  args.insert(QStringLiteral("forceRelay"), request.forceRelay);
  args.insert(QStringLiteral("connToken"), optionalValue(options.connToken));
  return args;
}
ConnectRequest Connect::decodeRequest(const QVariant& value) {
  const QVariantMap a = mapArgument(value);
  ConnectRequest request;
  request.id = requiredText(a, "id");
  // A flag that is absent or not a bool refuses the call: opening a session of a kind the caller
  // did not ask for would be worse than opening none.
  ConnectOptions& options = request.options;
  for (const WindowKind& kind : windowKinds()) {
    if (bool* flag = options.kindFlag(kind.windowType)) *flag = requiredBool(a, kind.connectFlag);
  }
  options.isRDP = requiredBool(a, "isRDP");
  options.password = nullableText(a, "password");
  options.isSharedPassword = nullableBool(a, "isSharedPassword");
  // Null or absent reads as false here, unlike the kind flags above, but a value of another type
  // is still refused.
  request.forceRelay = nullableBool(a, "forceRelay").value_or(false);
  options.connToken = nullableText(a, "connToken");
  return request;
}

QVariant OpenMonitorSession::encodeRequest(const MonitorSession& session) {
  Json msg = Json::object();
  msg["window_id"] = session.windowId;
  msg["peer_id"] = stdText(session.peerId);
  msg["display"] = session.display;
  msg["display_count"] = session.displayCount;
  msg["window_type"] = session.windowType;
  // Left out when there is no rectangle; the decoder takes a missing key and an explicit null
  // alike.
  if (session.screenRect) msg["screen_rect"] = ltrbJson(*session.screenRect);
  return jsonText(msg);
}
MonitorSession OpenMonitorSession::decodeRequest(const QVariant& value) {
  const Json json = objectArgument(value);
  MonitorSession session;
  session.windowId = jsonInt(json, "window_id");
  session.peerId = jsonString(json, "peer_id");
  session.display = jsonInt(json, "display");
  session.displayCount = jsonInt(json, "display_count");
  session.windowType = jsonInt(json, "window_type");
  const auto rect = json.find("screen_rect");
  if (rect != json.end() && !rect->is_null()) {
    try {
      session.screenRect = ltrbAnswer(*rect);
    } catch (const CallAnswerError& e) {
      // dispatch settles only CallArgumentError and CallSkipped, so a CallAnswerError would pass
      // it by and miss the bad-arguments reply. The rewrapped message reads, for example,
      // "screen_rect": "l" is not a number.
      throw CallArgumentError(std::string("\"screen_rect\": ") + e.what());
    }
  }
  return session;
}

QVariant MoveTabToNewWindow::encodeRequest(const MovedTab& tab) {
  return QStringList{QString::number(tab.windowId), tab.peerId, tab.sessionId,
                     windowTypeName(tab.type)}
      .join(QLatin1Char(','));
}
MovedTab MoveTabToNewWindow::decodeRequest(const QVariant& value) {
  const QString text = textArgument(value);
  // For example "7,p,s" gives three parts: the window id reads as 7, but the kind is missing, and
  // the failure names the range 0..2 and the index 3.
  const QStringList parts = text.split(QLatin1Char(','));
  // Both parts are read and each failure is told, so that one bad call shows all it lacks.
  QStringList failures;
  const std::optional<int> windowId = parseInteger(parts.value(0));
  if (!windowId)
    failures << "Failed to parse window id '" + text +
                    "': FormatException: Invalid radix-10 number: \"" + parts.value(0) + "\"";
  std::optional<WindowType> type;
  if (parts.size() < 4) {
    failures << "Failed to parse window type '" + text +
                    "': RangeError (index): Invalid value: Not in inclusive range 0.." +
                    QString::number(parts.size() - 1) + ": 3";
  } else {
    // Indexing is allowed here because the branch above has taken the texts with fewer than four
    // parts.
    type = windowTypeByName(parts[3]);
    if (!type)
      failures << "Failed to parse window type '" + text +
                      "': Invalid argument (name): No enum value with that name: \"" + parts[3] +
                      "\"";
  }
  // The newline separates the failures for dispatch, which logs each as its own line. Past this
  // point both optionals are set, since each unset one has added a failure, so they can be
  // dereferenced below.
  if (!failures.isEmpty()) throw CallSkipped(failures.join(QLatin1Char('\n')).toStdString());
  return MovedTab{*windowId, parts.value(1), parts.value(2), *type};
}

QVariant GetScreenList::encodeRequest(const NoArgs&) {
  return QString();
}
NoArgs GetScreenList::decodeRequest(const QVariant&) {
  return {};
}
QVariant GetScreenList::encodeAnswer(const QList<ScreenInfo>& screens) {
  Json list = Json::array();
  for (const ScreenInfo& s : screens) {
    Json item = Json::object();
    item["frame"] = ltrbJson(s.frame);
    item["visibleFrame"] = ltrbJson(s.visibleFrame);
    item["scaleFactor"] = s.scaleFactor;
    list.push_back(std::move(item));
  }
  return jsonText(list);
}
QList<ScreenInfo> GetScreenList::decodeAnswer(const QVariant& value) {
  QList<ScreenInfo> screens;
  for (const Json& item : listAnswer(value)) {
    // Checked first because value() and the scale lookup below are meant for an object, and
    // value() raises the library's own type error on anything else.
    if (!item.is_object()) throw CallAnswerError("a screen is not a JSON object");
    const auto scale = item.find("scaleFactor");
    // A missing frame is replaced by a null JSON value, which ltrbAnswer refuses, so both frames
    // are required. Only the scale has a fallback: missing or not a number, it is 1.0.
    screens << ScreenInfo{ltrbAnswer(item.value("frame", Json())),
                          ltrbAnswer(item.value("visibleFrame", Json())),
                          scale != item.end() && scale->is_number() ? scale->get<double>() : 1.0};
  }
  return screens;
}

QVariant GetWindowInfo::encodeRequest(const NoArgs&) {
  return QString();
}
NoArgs GetWindowInfo::decodeRequest(const QVariant&) {
  return {};
}
QVariant GetWindowInfo::encodeAnswer(const std::optional<ScreenInfo>& screen) {
  // "No screen" travels as an empty text, not as null. decodeAnswer depends on the difference: the
  // empty text gives nullopt, while null raises CallAnswerError.
  if (!screen) return QString();
  Json item = Json::object();
  item["frame"] = ltrbJson(screen->frame);
  item["visibleFrame"] = ltrbJson(screen->visibleFrame);
  item["scaleFactor"] = screen->scaleFactor;
  return jsonText(item);
}
std::optional<ScreenInfo> GetWindowInfo::decodeAnswer(const QVariant& value) {
  if (!isText(value)) throw CallAnswerError("the answer is not a text");
  if (value.toString().isEmpty()) return std::nullopt;
  // One screen is a list of one, as far as the reader is concerned.
  const QList<ScreenInfo> screens =
      GetScreenList::decodeAnswer(QString(QLatin1Char('[') + value.toString() + QLatin1Char(']')));
  // Wrapping in brackets would also let "{...},{...}" parse, as two screens, and a blank text, as
  // none, so the count has to be checked.
  if (screens.size() != 1) throw CallAnswerError("the answer is not one screen");
  return screens.first();
}

QVariant BumpMouse::encodeRequest(const MouseBump& bump) {
  return QVariantMap{{QStringLiteral("dx"), bump.dx}, {QStringLiteral("dy"), bump.dy}};
}
MouseBump BumpMouse::decodeRequest(const QVariant& value) {
  const QVariantMap map = mapArgument(value);
  const std::optional<qint64> dx = plugins::codec::integerOf(map.value(QStringLiteral("dx")));
  const std::optional<qint64> dy = plugins::codec::integerOf(map.value(QStringLiteral("dy")));
  if (!dx || !dy) throw CallArgumentError("\"dx\" and \"dy\" are not integers");
  return MouseBump{int(*dx), int(*dy)};
}
QVariant BumpMouse::encodeAnswer(const bool& moved) {
  return moved;
}
bool BumpMouse::decodeAnswer(const QVariant& value) {
  // Stricter than ActiveSession: null is an error here and does not read as false.
  if (value.metaType().id() != QMetaType::Bool) throw CallAnswerError("the answer is not a bool");
  return value.toBool();
}

QVariant MainWindowOnTop::encodeRequest(const NoArgs&) {
  // Some calls without arguments send an empty text and others null; their decoders ignore the
  // value, so either form is accepted.
  return QString();
}
NoArgs MainWindowOnTop::decodeRequest(const QVariant&) {
  return {};
}
QVariant RefreshCurrentUser::encodeRequest(const NoArgs&) {
  return QString();
}
NoArgs RefreshCurrentUser::decodeRequest(const QVariant&) {
  return {};
}

QVariant GetSessionIdList::encodeRequest(const NoArgs&) {
  return {};
}
NoArgs GetSessionIdList::decodeRequest(const QVariant&) {
  return {};
}
QVariant GetSessionIdList::encodeAnswer(const QString& list) {
  return list;
}
QString GetSessionIdList::decodeAnswer(const QVariant& value) {
  // A null answer and an empty list of sessions both come back as an empty text.
  return optionalTextAnswer(value).value_or(QString());
}

QVariant DisableGrabKeyboard::encodeRequest(const NoArgs&) {
  return {};
}
NoArgs DisableGrabKeyboard::decodeRequest(const QVariant&) {
  return {};
}

namespace {

// Expands to one table row with its trailing comma, so a call gets into the table by being named
// in ORVANTA_WINDOW_CALLS, and needs kName and kAnsweredBy for that.
#define ORVANTA_CALL_INFO(Call) CallInfo{Call::kName, Call::kAnsweredBy},
const CallInfo kCalls[] = {ORVANTA_WINDOW_CALLS(ORVANTA_CALL_INFO)};
#undef ORVANTA_CALL_INFO

std::vector<CallInfo> makeAllCalls() {
  std::vector<CallInfo> all;
  // kAllWindowKinds is in index order, as the table is: each kind answers its own call.
  for (size_t i = 0; i < std::size(kAllWindowKinds); ++i) {
    const char* method = newSessionMethodOf(kAllWindowKinds[i]);
    // An empty method name marks a kind without a new-session call, the same test that
    // callNewSession makes. The span refers to the one element inside kAllWindowKinds and copies
    // nothing.
    if (*method != '\0') all.push_back({method, std::span(&kAllWindowKinds[i], 1)});
  }
  all.insert(all.end(), std::begin(kCalls), std::end(kCalls));
  return all;
}

}  // namespace

std::span<const CallInfo> allCalls() {
  // Built on the first call and kept until the program ends, so the returned span stays valid for
  // callers that hold on to it.
  static const std::vector<CallInfo> all = makeAllCalls();
  return all;
}

}  // namespace calls

// Not a coroutine itself: it logs and looks up at once, then hands a copy of the entry to the
// static dispatchIn. A handler that is suspended therefore depends neither on this table object
// nor on the entry staying in the hash.
QCoro::Task<QVariant> WindowCallTable::dispatch(MethodCall call, int fromWindowId) const {
  // The logger is an empty function until one is set, and calling it then would throw. It runs
  // before the lookup, so methods without a handler are logged as well.
  if (*logger_) (*logger_)(call, fromWindowId);
  // An unknown method yields an empty function, which dispatchIn tests for.
  Entry entry = entries_->value(call.method);
  return dispatchIn(std::move(entry), std::move(call), fromWindowId);
}

QCoro::Task<QVariant> WindowCallTable::dispatchIn(Entry entry, MethodCall call, int fromWindowId) {
  // An unknown method is answered null, as a window without an answer always was: callers ask
  // every window of a kind and read null as "no".
  if (!entry) co_return QVariant();
  const QString from = QString::number(fromWindowId);
  QString skipped;
  QString badArguments;
  try {
    // The entry is a coroutine, so an error of its decoder surfaces when its task is awaited; the
    // await must stay inside the try. Exceptions of other types, such as those a handler lets out,
    // go on to the awaiting caller.
    co_return co_await entry(std::move(call.arguments), fromWindowId);
  } catch (const calls::CallSkipped& e) {
    skipped = QString::fromUtf8(e.what());
  } catch (const calls::CallArgumentError& e) {
    badArguments = QString::fromUtf8(e.what());
  }
  // Tests isNull and not isEmpty: an error with an empty message gives an empty but non-null text
  // and must still be answered as an error.
  if (!badArguments.isNull()) {
    // Only call.arguments was moved from above, so call.method can still be used.
    const QString message = call.method + QStringLiteral(": ") + badArguments;
    debugPrint(QStringLiteral("Bad arguments of call ") + message +
               QStringLiteral(" from window ") + from);
    throw MethodCallError(QString::fromLatin1(calls::kBadArgumentsError), message);
  }
  // One log line per thing the request lacks.
  for (const QString& line : skipped.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) debugPrint(line);
  co_return QVariant();
}

namespace {

QCoro::Task<void> noNewSession(WindowType kind) {
  throw std::logic_error("no new-session call for the window kind " +
                         std::to_string(windowTypeIndex(kind)));
  // Never reached, but it makes the function a coroutine: the exception is then kept in the
  // returned task and raised where the caller awaits it, not at the call itself.
  co_return;
}

}  // namespace

QCoro::Task<void> callNewSession(WindowContext& context, WindowType kind, int targetWindowId,
                                 calls::Json message) {
  const char* method = newSessionMethodOf(kind);
  if (*method == '\0') return noNewSession(kind);
  // The message is encoded to text before the method is invoked, so the returned task does not
  // refer to the message parameter.
  return calls::detail::decodeAnswerOf<calls::NewSessionCall>(
      DesktopMultiWindow::invokeMethod(context, targetWindowId, QString::fromLatin1(method),
                                       calls::NewSessionCall::encodeRequest(message)));
}

namespace {

// Lets the lambda in install return a task without being a coroutine. A coroutine lambda reaches
// its captures through the closure object, which has to outlive every suspension.
QCoro::Task<QVariant> nullAnswer() {
  co_return QVariant();
}

}  // namespace

void WindowCallTable::install(WindowContext& context, QObject* owner) const {
  // The copy holds the shared pointers to the entries and the logger, so they live as long as the
  // installed handler, even if the table it was made from is destroyed.
  const WindowCallTable table = *this;
  // Remembered apart from the guard, because a null guard alone could mean either that no owner
  // was given or that the owner is gone.
  const bool owned = owner != nullptr;
  const QPointer<QObject> guard(owner);
  DesktopMultiWindow::setMethodHandler(context,
                                       [table, owned, guard](MethodCall call, int fromWindowId) {
                                         if (owned && !guard) return nullAnswer();
                                         return table.dispatch(std::move(call), fromWindowId);
                                       });
}

}  // namespace orvanta
