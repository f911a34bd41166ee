/*
 * Keeps a connection's shared values in the window's keyed store, so that code holding only the
 * store and a peer ID reaches the same observable. An init must come before find, which raises for
 * a tag that is not registered. A later init reuses the registered object and at most sets its
 * value, so references and observers taken earlier still work. The connection type and the tab
 * count are not covered by initSharedStates and removeSharedStates; they need their own init
 * calls.
 */
#include "session/shared_state.h"

namespace orvanta {

namespace {
constexpr char kZoomCursor[] = "zoom-cursor";
}  // namespace

QString PeerBoolOption::tag(const QString& id, const QString& option) {
  // The braces are literal text: option "zoom-cursor" of peer 123 gives "peer_{zoom-cursor}_123".
  return QStringLiteral("peer_{") + option + QStringLiteral("}_") + id;
}

void PeerBoolOption::init(ServiceLocator& store, const QString& id, const QString& option,
                          const std::function<bool()>& initGetter) {
  const QString key = tag(id, option);
  if (!store.isRegistered<Value>(key)) {
    store.put<Value>(std::make_shared<Value>(initGetter()), key);
    return;
  }
  initGetter();
  store.find<Value>(key).setValue(false);
}

PeerBoolOption::Value& PeerBoolOption::find(ServiceLocator& store, const QString& id,
                                            const QString& option) {
  return store.find<Value>(tag(id, option));
}

void PeerBoolOption::remove(ServiceLocator& store, const QString& id, const QString& option) {
  store.remove<Value>(tag(id, option));
}

// The marker text, not an empty one, stands for "unset", because setDirect(true) stores an empty
// text as a real value.
ConnectionType::ConnectionType()
    : secure_(QString::fromLatin1(kInvalidValueStr)),
      direct_(QString::fromLatin1(kInvalidValueStr)),
      streamType_(QString::fromLatin1(kInvalidValueStr)) {}

void ConnectionType::setSecure(bool value) {
  secure_ = value ? QStringLiteral("secure") : QStringLiteral("insecure");
}

void ConnectionType::setDirect(bool value) {
  // This is the middle of the icon name: a secure relayed connection gives
  // "assets/secure_relay.svg", a secure direct one "assets/secure.svg".
  direct_ = value ? QString() : QStringLiteral("_relay");
}

void ConnectionType::setStreamType(const QString& value) {
  streamType_ = value;
}

bool ConnectionType::isValid() const {
  const QLatin1String invalid(kInvalidValueStr);
  return secure_.value() != invalid && direct_.value() != invalid && streamType_.value() != invalid;
}

QString ConnectionTypeState::tag(const QString& id) {
  return QStringLiteral("connection_type_") + id;
}

void ConnectionTypeState::init(ServiceLocator& store, const QString& id) {
  const QString key = tag(id);
  if (!store.isRegistered<ConnectionType>(key))
    store.put<ConnectionType>(std::make_shared<ConnectionType>(), key);
}

ConnectionType& ConnectionTypeState::find(ServiceLocator& store, const QString& id) {
  return store.find<ConnectionType>(tag(id));
}

void ConnectionTypeState::remove(ServiceLocator& store, const QString& id) {
  store.remove<ConnectionType>(tag(id));
}

QString RemoteCountState::tag() {
  return QStringLiteral("remote_count_");
}

void RemoteCountState::init(ServiceLocator& store) {
  if (!store.isRegistered<Value>(tag())) {
    store.put<Value>(std::make_shared<Value>(1), tag());
    return;
  }
  // Sets the value in the registered object instead of putting a new one, so its observers see the
  // count return to 1.
  store.find<Value>(tag()).setValue(1);
}

RemoteCountState::Value& RemoteCountState::find(ServiceLocator& store) {
  return store.find<Value>(tag());
}

// Called again for the same peer, this resets every state here except the privacy mode, whose kind
// keeps its value.
void initSharedStates(ServiceLocator& store, const QString& id) {
  PrivacyModeState::init(store, id);
  BlockInputState::init(store, id);
  CurrentDisplayState::init(store, id);
  KeyboardEnabledState::init(store, id);
  ShowRemoteCursorState::init(store, id);
  ShowRemoteCursorLockState::init(store, id);
  RemoteCursorMovedState::init(store, id);
  FingerprintState::init(store, id);
  PeerBoolOption::init(store, id, QLatin1String(kZoomCursor), [] { return false; });
  UnreadChatCountState::init(store, id);
}

// Must name the same states as initSharedStates; one left out would stay in the store under the
// peer's tag.
void removeSharedStates(ServiceLocator& store, const QString& id) {
  PrivacyModeState::remove(store, id);
  BlockInputState::remove(store, id);
  CurrentDisplayState::remove(store, id);
  ShowRemoteCursorState::remove(store, id);
  ShowRemoteCursorLockState::remove(store, id);
  KeyboardEnabledState::remove(store, id);
  RemoteCursorMovedState::remove(store, id);
  FingerprintState::remove(store, id);
  PeerBoolOption::remove(store, id, QLatin1String(kZoomCursor));
  UnreadChatCountState::remove(store, id);
}

}  // namespace orvanta
