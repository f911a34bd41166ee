/*
 * Turns the core's two reply forms into a value or a thrown error. A posted reply is a list led by
 * an action code; the end of a stream is thrown too, and CoreStream catches it as a normal end. A
 * synchronous result is a [value, success] pair that readSyncReturn copies out without freeing,
 * leaving callSync to call release afterwards.
 */
#include "bridge/core_bridge_base.h"

#include "bridge/decoders.h"
#include "codec.h"

namespace orvanta {

using namespace wire2api;

QVariant coreReplyValue(const QVariant& message) {
  QVariantList storage;
  const QVariantList& list = requireList(message, storage);
  if (list.isEmpty()) throw CoreTypeError(QStringLiteral("empty reply"));
  const qint64 action = requireInt(list[0]);
  switch (action) {
    case kReplySuccess:
      // A success with no payload, [0], reads as an invalid QVariant.
      return list.size() > 1 ? list[1] : QVariant();
    case kReplyError:
      // The details stay nullopt when the list ends before them, which keeps them apart from a
      // null that was sent.
      throw CoreCallError(requireText(list.value(1)), requireText(list.value(2)),
                          list.size() > 3 ? std::optional<QVariant>(list[3]) : std::nullopt);
    case kReplyStreamEnd:
      throw CoreStreamEnd();
    default:
      throw CoreProtocolError(QStringLiteral("Unsupported message, action=%1 raw=%2")
                                  .arg(action)
                                  .arg(codecText(message)));
  }
}

QVariant CoreBridgeBase::readSyncReturn(WireSyncReturn result) {
  auto abort = [](const QString& text) {
    return CoreCallError(QStringLiteral("EXECUTE_SYNC_ABORT"), text, QVariant(currentStackTrace()));
  };
  if (result == nullptr) throw abort(QStringLiteral("the core returned no result"));
  if (result->kind != kPostedArray || result->value.as_array.length != 2)
    throw abort(QStringLiteral("type '%1' is not a subtype of type 'List' of two elements")
                    .arg(codecKindName(copyPosted(result))));
  // The flag is checked first because it decides whether values[0] is the result or the error
  // text.
  const PostedObject* success = result->value.as_array.values[1];
  if (success == nullptr || success->kind != kPostedBool)
    throw abort(QStringLiteral("type '%1' is not a subtype of type 'bool'")
                    .arg(codecKindName(copyPosted(success))));
  QVariant value = copyPosted(result->value.as_array.values[0]);
  if (success->value.as_bool == 0) {
    if (value.metaType().id() != QMetaType::QString)
      throw abort(
          QStringLiteral("type '%1' is not a subtype of type 'String'").arg(codecKindName(value)));
    throw CoreCallError(QStringLiteral("EXECUTE_SYNC"), value.toString());
  }
  return value;
}

void CoreBridgeBase::release(WireSyncReturn result) {
  if (result == nullptr) return;
  // callSync also releases inside its catch blocks, where an exception from here would replace the
  // error being passed on.
  try {
    wire_.free_WireSyncReturn(result);
  } catch (const std::exception& e) {
    qWarning("could not release a synchronous result: %s", e.what());
  }
}

}  // namespace orvanta
