// Small states of a connection that parts with no reference to each other share: each lives as
// an observable value in the window's keyed store under a tag made of a prefix and the peer ID.
// Every kind offers tag, init, find and remove (the store's delete). Each window has its own
// store, so windows never share these values.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "base/observable.h"
#include "base/service_locator.h"

namespace orvanta {

// The rules shared by the kinds that hold one observable value per peer. Kind gives kPrefix,
// initial() and kKeepOnInit (init keeps an existing value instead of resetting it).
template <class Kind, class T>
class PeerObservableState {
 public:
  using Value = Observable<T>;

  static QString tag(const QString& id) { return QLatin1String(Kind::kPrefix) + id; }

  static void init(ServiceLocator& store, const QString& id) {
    const QString key = tag(id);
    if (!store.isRegistered<Value>(key)) {
      store.put<Value>(std::make_shared<Value>(Kind::initial()), key);
      return;
    }
    if constexpr (!Kind::kKeepOnInit) store.find<Value>(key).setValue(Kind::initial());
  }
  // Raises ServiceNotFoundError when the state does not exist.
  static Value& find(ServiceLocator& store, const QString& id) {
    return store.find<Value>(tag(id));
  }
  // Quiet when the state does not exist.
  static void remove(ServiceLocator& store, const QString& id) { store.remove<Value>(tag(id)); }
};

// The active privacy mode's implementation key, empty while privacy mode is off.
struct PrivacyModeState : PeerObservableState<PrivacyModeState, QString> {
  static constexpr char kPrefix[] = "privacy_mode_";
  static constexpr bool kKeepOnInit = true;
  static QString initial() { return {}; }
};

struct BlockInputState : PeerObservableState<BlockInputState, bool> {
  static constexpr char kPrefix[] = "block_input_";
  static constexpr bool kKeepOnInit = false;
  static bool initial() { return false; }
};

struct CurrentDisplayState : PeerObservableState<CurrentDisplayState, int> {
  static constexpr char kPrefix[] = "current_display_";
  static constexpr bool kKeepOnInit = false;
  static int initial() { return 0; }
};

struct KeyboardEnabledState : PeerObservableState<KeyboardEnabledState, bool> {
  static constexpr char kPrefix[] = "keyboard_enabled_";
  static constexpr bool kKeepOnInit = false;
  static bool initial() { return true; }
};

struct ShowRemoteCursorState : PeerObservableState<ShowRemoteCursorState, bool> {
  static constexpr char kPrefix[] = "show_remote_cursor_";
  static constexpr bool kKeepOnInit = false;
  static bool initial() { return false; }
};

struct ShowRemoteCursorLockState : PeerObservableState<ShowRemoteCursorLockState, bool> {
  static constexpr char kPrefix[] = "show_remote_cursor_lock_";
  static constexpr bool kKeepOnInit = false;
  static bool initial() { return false; }
};

struct RemoteCursorMovedState : PeerObservableState<RemoteCursorMovedState, bool> {
  static constexpr char kPrefix[] = "remote_cursor_moved_";
  static constexpr bool kKeepOnInit = false;
  static bool initial() { return false; }
};

struct FingerprintState : PeerObservableState<FingerprintState, QString> {
  static constexpr char kPrefix[] = "fingerprint_";
  static constexpr bool kKeepOnInit = false;
  static QString initial() { return {}; }
};

struct UnreadChatCountState : PeerObservableState<UnreadChatCountState, int> {
  static constexpr char kPrefix[] = "unread_chat_count_";
  static constexpr bool kKeepOnInit = false;
  static int initial() { return 0; }
};

// A per-peer toolbar switch mirrored for the remote page and the cursor menu ("zoom-cursor").
class PeerBoolOption {
 public:
  using Value = Observable<bool>;
  static QString tag(const QString& id, const QString& option);
  // A new state starts with initGetter's answer; an existing one runs initGetter and is reset
  // to false.
  static void init(ServiceLocator& store, const QString& id, const QString& option,
                   const std::function<bool()>& initGetter);
  static Value& find(ServiceLocator& store, const QString& id, const QString& option);
  static void remove(ServiceLocator& store, const QString& id, const QString& option);
};

inline constexpr char kInvalidValueStr[] = "InvalidValueStr";

// The security and path of a connection; its icon is "assets/" + secure + direct + ".svg".
class ConnectionType : public QObject {
  Q_OBJECT
 public:
  ConnectionType();

  Observable<QString>& secure() { return secure_; }
  Observable<QString>& direct() { return direct_; }
  Observable<QString>& streamType() { return streamType_; }

  void setSecure(bool value);
  void setDirect(bool value);
  void setStreamType(const QString& value);
  // None of the three is still unset.
  bool isValid() const;

 private:
  Observable<QString> secure_;
  Observable<QString> direct_;
  Observable<QString> streamType_;
};

class ConnectionTypeState {
 public:
  static QString tag(const QString& id);
  // Keeps an existing value.
  static void init(ServiceLocator& store, const QString& id);
  static ConnectionType& find(ServiceLocator& store, const QString& id);
  static void remove(ServiceLocator& store, const QString& id);
};

// The number of tabs of the window's remote-desktop tab page; one per window, no peer.
class RemoteCountState {
 public:
  using Value = Observable<int>;
  static QString tag();
  static void init(ServiceLocator& store);
  static Value& find(ServiceLocator& store);
};

// Creates (or resets) the peer's states when its remote or camera page is created.
void initSharedStates(ServiceLocator& store, const QString& id);
// Removes them when the page goes; quiet for states that do not exist.
void removeSharedStates(ServiceLocator& store, const QString& id);

}  // namespace orvanta
