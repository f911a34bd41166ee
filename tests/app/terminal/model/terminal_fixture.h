// A terminal window's fixture: a window (id 1) on a fake core that records the terminal
// operations and lets the test post the session's events, with a recording sub-window host that
// sees the window's calls to itself.
#pragma once

#include <QHash>
#include <QSet>
#include <QStringList>
#include <memory>

#include "base/delay.h"
#include "shell_fixtures/shell_window.h"
#include "shell_fixtures/window_fixtures.h"

namespace orvanta::testing {

// Plays the core's side of terminal sessions, with one shared core object as the state that a test
// sets and inspects. Adding a session stores its peer, and starting it stores the port of its
// event stream; postSessionEvent needs that port, so a session must be started before events can
// be posted to it. The terminal operations only record their arguments and finish: no "opened" or
// "closed" event follows by itself, the test supplies those. Bridge and factory refer to the core
// without owning it, so it must outlive the window.
struct TerminalCore : WindowFakeCore {
  // Session id -> the port of its event stream.
  QHash<QUuid, int64_t> sessionPorts;
  QSet<QString> persistentPeers;  // whose session toggle "terminal-persistent" is on
  QHash<QString, QString> aliases;
  // Session id to peer id, filled by sessionAddSync. Entries stay after a close, so calls on a
  // closed session still resolve to their peer.
  QHash<QUuid, QString> peerOf;
  // Calls that never answer (the open's and close's time-outs).
  bool openHangs = false;
  bool closeHangs = false;
  // A connection with an audit record (its id; empty: none), whose end may ask for a note.
  QString auditGuid;

  QStringList terminalCalls() const {
    QStringList out;
    // Only the name before the parenthesis is matched: "session_open_terminal(1, 30, 100)" counts,
    // while "session_add_sync(123456789, terminal)" does not, though its arguments contain the
    // word.
    for (const QString& c : calls)
      if (c.section(QLatin1Char('('), 0, 0).contains(QLatin1String("terminal"))) out << c;
    return out;
  }
};

// Adds the session and terminal operations; WindowFakeBridge keeps answering the others. Both
// refer to the same core, so their calls land in one list, in call order.
class TerminalBridge : public WindowFakeBridge {
 public:
  TerminalBridge(TerminalCore& core, Engine& engine)
      : WindowFakeBridge(core, engine), t_(core), engine_(&engine) {}

  QString sessionAddSync(const QUuid& id, const QString& peer, bool, bool, bool, bool,
                         bool terminal, const QString&, bool, const QString&, bool,
                         const std::optional<QString>&) override {
    // The session id is left out of the record, so a test can compare the whole text without
    // knowing the id.
    t_.record(QStringLiteral("session_add_sync"),
              {peer, terminal ? QStringLiteral("terminal") : QStringLiteral("other")});
    t_.peerOf.insert(id, peer);
    return {};
  }
  CoreStream<EventToUI> sessionStart(const QUuid& id, const QString&) override {
    // The lambda captures the core rather than this bridge, so it does not depend on the bridge's
    // lifetime. Starting the same session again replaces its port. Posted messages go through the
    // real decoder named here, which is why postSessionEvent builds them in wire form.
    TerminalCore* core = &t_;
    CoreTask<EventToUI> task{core_ops::session_start,
                             [core, id](int64_t port) { core->sessionPorts.insert(id, port); },
                             &wire2api::wire2api_event_to_ui};
    return CoreStream<EventToUI>(engine_->ports(), std::move(task));
  }
  QString sessionGetAuditServerSync(const QUuid&, const QString&) override {
    return t_.auditGuid.isEmpty() ? QString() : QStringLiteral("http://127.0.0.1:9/audit");
  }
  QString sessionGetAuditGuid(const QUuid&) override { return t_.auditGuid; }
  QString sessionGetLastAuditNote(const QUuid&) override { return {}; }
  bool willSessionCloseCloseSession(const QUuid&) override { return true; }
  bool mainHasGpuTextureRender() override { return false; }
  bool mainGetUseTextureRender() override { return false; }
  QCoro::Task<std::optional<qint32>> sessionGetTrackpadSpeed(const QUuid&) override {
    co_await delay(std::chrono::milliseconds(0));
    co_return std::nullopt;
  }
  QCoro::Task<void> sessionClose(const QUuid& id) override {
    // Recorded by peer, looked up from the session id.
    t_.record(QStringLiteral("session_close"), {t_.peerOf.value(id)});
    co_await delay(std::chrono::milliseconds(0));
  }
  QCoro::Task<void> sessionOpenTerminal(const QUuid&, qint32 id, quint32 rows,
                                        quint32 cols) override {
    // Rows come before columns: a screen 100 wide and 30 high is recorded as
    // "session_open_terminal(1, 30, 100)".
    t_.record(QStringLiteral("session_open_terminal"),
              {QString::number(id), QString::number(rows), QString::number(cols)});
    // The 60 s outlast the model's 5 s time-out, so the caller gives up first. The flag is read at
    // the call; changing it later does not affect a call already waiting.
    co_await delay(std::chrono::milliseconds(t_.openHangs ? 60000 : 0));
  }
  QCoro::Task<void> sessionSendTerminalInput(const QUuid&, qint32 id,
                                             const QString& data) override {
    t_.record(QStringLiteral("session_send_terminal_input"), {QString::number(id), data});
    co_await delay(std::chrono::milliseconds(0));
  }
  QCoro::Task<void> sessionResizeTerminal(const QUuid&, qint32 id, quint32 rows,
                                          quint32 cols) override {
    t_.record(QStringLiteral("session_resize_terminal"),
              {QString::number(id), QString::number(rows), QString::number(cols)});
    co_await delay(std::chrono::milliseconds(0));
  }
  QCoro::Task<void> sessionCloseTerminal(const QUuid&, qint32 id) override {
    t_.record(QStringLiteral("session_close_terminal"), {QString::number(id)});
    co_await delay(std::chrono::milliseconds(t_.closeHangs ? 60000 : 0));
  }
  bool sessionGetToggleOptionSync(const QUuid& id, const QString& key) override {
    // The toggle belongs to the peer, not the session, so every session of one peer reads the same
    // state.
    return key == QLatin1String("terminal-persistent") &&
           t_.persistentPeers.contains(t_.peerOf.value(id));
  }
  QCoro::Task<void> sessionToggleOption(const QUuid& id, const QString& key) override {
    t_.record(QStringLiteral("session_toggle_option"), {key});
    const QString peer = t_.peerOf.value(id);
    // Flips the peer's membership: the first toggle turns it on, the second off. This happens
    // before the suspension, so a synchronous read right after the call already sees the new
    // state.
    if (t_.persistentPeers.contains(peer)) {
      t_.persistentPeers.remove(peer);
    } else {
      t_.persistentPeers.insert(peer);
    }
    co_await delay(std::chrono::milliseconds(0));
  }
  QString mainGetPeerOptionSync(const QString& id, const QString& key) override {
    return key == QLatin1String("alias") ? t_.aliases.value(id) : QString();
  }
  QString mainGetPeerSync(const QString&) override { return QString(); }

 private:
  TerminalCore& t_;
  QPointer<Engine> engine_;
};

// A terminal window (id 1) on a TerminalCore, with its host.
struct TerminalWindow {
  std::unique_ptr<ShellWindow> shell;
  std::unique_ptr<RecordingHost> host;

  WindowContext& ctx() const { return shell->ctx(); }
};

inline std::unique_ptr<TerminalWindow> makeTerminalWindow(TerminalCore& core) {
  auto w = std::make_unique<TerminalWindow>();
  ShellWindowOptions options;
  options.desktopType = DesktopType::terminal;
  options.bootWindowId = 1;
  options.appType = QStringLiteral("terminal");
  // Init must wait until the TerminalBridge factory has replaced the plain one that
  // makeShellWindow installs.
  options.init = false;
  w->shell = makeShellWindow(core, options);
  TerminalCore* fake = &core;
  w->shell->ffi().setBridgeFactory(
      [fake](Engine& engine, const CoreLibrary&) -> std::unique_ptr<Pendrell> {
        return std::make_unique<TerminalBridge>(*fake, engine);
      });
  waitTask(w->shell->ffi().init(QStringLiteral("terminal")));
  w->shell->ctx().globalKey().setCurrentWidget(w->shell->window.get());
  // The id 1 has to equal bootWindowId above: the host forwards calls aimed at its own id to this
  // engine's handler, and hands other targets to its answer script. Being made after init, it
  // records nothing that init sent.
  w->host = std::make_unique<RecordingHost>(*w->shell->engine, 1);
  return w;
}

// Posts a session event (a JSON object's text) on the session's stream, as the item [0, text].
inline bool postSessionEvent(TerminalCore& core, const QUuid& session, const QString& json) {
  // A named buffer, because the text node below points into it; a temporary would be gone before
  // the post.
  QByteArray utf8 = json.toUtf8();
  // The whole message reads [kReplySuccess, [0, text]]: this status is the outer array's first
  // element and the item its second. All nodes live on this stack frame and point at one another,
  // so they are valid only until the function returns.
  PostedObject action{};
  action.kind = kPostedInt64;
  action.value.as_int64 = kReplySuccess;
  PostedObject tag{};
  tag.kind = kPostedInt64;
  tag.value.as_int64 = 0;
  PostedObject text{};
  text.kind = kPostedString;
  text.value.as_string = utf8.data();
  PostedObject* itemValues[2] = {&tag, &text};
  PostedObject item{};
  item.kind = kPostedArray;
  item.value.as_array.length = 2;
  item.value.as_array.values = itemValues;
  PostedObject* values[2] = {&action, &item};
  PostedObject message{};
  message.kind = kPostedArray;
  message.value.as_array.length = 2;
  message.value.as_array.values = values;
  // A session that was never started has no entry, and the lookup then gives port 0. The result
  // tells whether the post was accepted, not that the event has been handled; a test still has to
  // wait for its effect.
  return postCObject(core.sessionPorts.value(session), &message);
}

}  // namespace orvanta::testing
