// Per-peer shared states: tags, initial values, what init keeps and what it resets, removal,
// and the connection type.
#include <QTest>

#include "session/shared_state.h"

using namespace orvanta;

// Each slot builds its own ServiceLocator or ConnectionType on the stack, so no test depends on
// what another left behind.
class TestSharedState : public QObject {
  Q_OBJECT

 private slots:
  void initCreatesEveryKindWithItsTag() {
    ServiceLocator store;
    const QString id = QStringLiteral("123456789");
    initSharedStates(store, id);
    // Ten is one value for each kind found below. The connection type and the remote count have
    // their own init and are not part of it, though their tags are compared too: tag() builds a
    // name without needing a registered value.
    QCOMPARE(store.size(), size_t(10));
    QCOMPARE(PrivacyModeState::find(store, id).value(), QString());
    QVERIFY(!BlockInputState::find(store, id).value());
    QCOMPARE(CurrentDisplayState::find(store, id).value(), 0);
    QVERIFY(KeyboardEnabledState::find(store, id).value());
    QVERIFY(!ShowRemoteCursorState::find(store, id).value());
    QVERIFY(!ShowRemoteCursorLockState::find(store, id).value());
    QVERIFY(!RemoteCursorMovedState::find(store, id).value());
    QCOMPARE(FingerprintState::find(store, id).value(), QString());
    QVERIFY(!PeerBoolOption::find(store, id, "zoom-cursor").value());
    QCOMPARE(UnreadChatCountState::find(store, id).value(), 0);
    // The tags other parts find them by.
    const QList<std::pair<QString, QString>> tags = {
        {PrivacyModeState::tag(id), "privacy_mode_123456789"},
        {BlockInputState::tag(id), "block_input_123456789"},
        {CurrentDisplayState::tag(id), "current_display_123456789"},
        {KeyboardEnabledState::tag(id), "keyboard_enabled_123456789"},
        {ShowRemoteCursorState::tag(id), "show_remote_cursor_123456789"},
        {ShowRemoteCursorLockState::tag(id), "show_remote_cursor_lock_123456789"},
        {RemoteCursorMovedState::tag(id), "remote_cursor_moved_123456789"},
        {FingerprintState::tag(id), "fingerprint_123456789"},
        {PeerBoolOption::tag(id, "zoom-cursor"), "peer_{zoom-cursor}_123456789"},
        {UnreadChatCountState::tag(id), "unread_chat_count_123456789"},
        {ConnectionTypeState::tag(id), "connection_type_123456789"},
        {RemoteCountState::tag(), "remote_count_"}};
    for (const auto& [tag, expected] : tags) QCOMPARE(tag, expected);
    // The tag is written out here instead of coming from tag(), which proves the value really is
    // stored under that text and under the type Observable<bool>.
    QVERIFY(store.isRegistered<Observable<bool>>("block_input_123456789"));
  }

  // Every value set before the second init differs from its initial one, so a reset can be told
  // from a value that was never touched.
  void secondInitResetsAllButPrivacyAndConnectionType() {
    ServiceLocator store;
    const QString id = QStringLiteral("42");
    initSharedStates(store, id);
    // initSharedStates does not create the connection type; without this separate init the find
    // further down would have nothing to return.
    ConnectionTypeState::init(store, id);
    PrivacyModeState::find(store, id).setValue("privacy_mode_impl_mag");
    BlockInputState::find(store, id).setValue(true);
    CurrentDisplayState::find(store, id).setValue(2);
    KeyboardEnabledState::find(store, id).setValue(false);
    FingerprintState::find(store, id).setValue("ab:cd");
    UnreadChatCountState::find(store, id).setValue(5);
    PeerBoolOption::find(store, id, "zoom-cursor").setValue(true);
    ConnectionTypeState::find(store, id).setSecure(true);
    // The address is kept to compare after the second init. If init replaced the object instead of
    // writing into it, views bound to the old one would miss the reset.
    Observable<bool>* blockInput = &BlockInputState::find(store, id);

    initSharedStates(store, id);
    ConnectionTypeState::init(store, id);
    QCOMPARE(PrivacyModeState::find(store, id).value(), QStringLiteral("privacy_mode_impl_mag"));
    QVERIFY(!BlockInputState::find(store, id).value());
    QCOMPARE(CurrentDisplayState::find(store, id).value(), 0);
    QVERIFY(KeyboardEnabledState::find(store, id).value());
    QCOMPARE(FingerprintState::find(store, id).value(), QString());
    QCOMPARE(UnreadChatCountState::find(store, id).value(), 0);
    QVERIFY(!PeerBoolOption::find(store, id, "zoom-cursor").value());
    QCOMPARE(ConnectionTypeState::find(store, id).secure().value(), QStringLiteral("secure"));
    // Reset in place: a view that holds the value sees the reset.
    QCOMPARE(&BlockInputState::find(store, id), blockInput);
  }

  void peerBoolOptionRunsItsCallbackOnEveryInit() {
    ServiceLocator store;
    int runs = 0;
    PeerBoolOption::init(store, "7", "zoom-cursor", [&runs] {
      ++runs;
      return true;
    });
    QVERIFY(PeerBoolOption::find(store, "7", "zoom-cursor").value());
    // The second init runs the callback again, so runs reaches 2, but its true result is not
    // taken: the existing value goes back to false. Only the init that creates the value uses the
    // result.
    PeerBoolOption::init(store, "7", "zoom-cursor", [&runs] {
      ++runs;
      return true;
    });
    QCOMPARE(runs, 2);
    QVERIFY(!PeerBoolOption::find(store, "7", "zoom-cursor").value());
  }

  void removeIsQuietAndFindAfterItFails() {
    ServiceLocator store;
    // Removing a peer that was never initialised must neither throw nor register anything.
    removeSharedStates(store, "never");
    QCOMPARE(store.size(), size_t(0));
    initSharedStates(store, "1");
    initSharedStates(store, "2");
    removeSharedStates(store, "1");
    // Two peers make 20 values; removing "1" takes its ten and leaves the ten of "2".
    QCOMPARE(store.size(), size_t(10));
    QVERIFY_THROWS_EXCEPTION(ServiceNotFoundError, BlockInputState::find(store, "1"));
    QVERIFY_THROWS_EXCEPTION(ServiceNotFoundError, PeerBoolOption::find(store, "1", "zoom-cursor"));
    QVERIFY(!BlockInputState::find(store, "2").value());
    // No connection type was ever registered for "2", so this passes simply by not throwing.
    ConnectionTypeState::remove(store, "2");
  }

  // A value is looked up by type and tag together, so the second put under "x" does not overwrite
  // the first, and removing the int leaves the bool registered.
  void sameTagDifferentTypesAreDifferentValues() {
    ServiceLocator store;
    store.put(std::make_shared<Observable<int>>(3), "x");
    store.put(std::make_shared<Observable<bool>>(true), "x");
    QCOMPARE(store.find<Observable<int>>("x").value(), 3);
    QVERIFY(store.find<Observable<bool>>("x").value());
    QVERIFY(store.remove<Observable<int>>("x"));
    QVERIFY(store.isRegistered<Observable<bool>>("x"));
  }

  void connectionType() {
    ConnectionType type;
    QVERIFY(!type.isValid());
    type.setSecure(false);
    type.setDirect(false);
    QCOMPARE(type.secure().value(), QStringLiteral("insecure"));
    QCOMPARE(type.direct().value(), QStringLiteral("_relay"));
    // The stream type was never set: still not valid.
    QVERIFY(!type.isValid());
    // Even a null text counts as set: validity asks whether all three parts were given, not
    // whether they hold characters.
    type.setStreamType(QString());
    QVERIFY(type.isValid());
    type.setSecure(true);
    type.setDirect(true);
    // Joining both texts checks two things at once: the result can equal "secure" only if a direct
    // connection adds no text, where a relayed one gives "_relay".
    QCOMPARE(type.secure().value() + type.direct().value(), QStringLiteral("secure"));
  }

  // Unlike the per-peer states, this one takes no id. It starts at 1, and a repeated init takes it
  // from 3 back to 1.
  void remoteCount() {
    ServiceLocator store;
    RemoteCountState::init(store);
    QCOMPARE(RemoteCountState::find(store).value(), 1);
    RemoteCountState::find(store).setValue(3);
    RemoteCountState::init(store);
    QCOMPARE(RemoteCountState::find(store).value(), 1);
  }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file;
// without it the meta-object code would be missing at link time.
QTEST_MAIN(TestSharedState)
#include "test_shared_state.moc"
