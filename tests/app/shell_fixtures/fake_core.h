// A fake of the core for the shell's tests: one FakeCore holds what the process-wide core would
// (options, build switches, the global event streams of every window) and a FakeBridge per
// window answers that window's calls from it. Asynchronous answers come on a later turn of the
// loop, as the real core's do. mainChangeTheme and mainChangeLanguage broadcast the "theme" and
// "language" events to every window's stream, as the core does.
#pragma once

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "base/delay.h"
#include "base/platform/device_info.h"
#include "base/platform/windows_version.h"
#include "bridge/core_errors.h"
#include "bridge/decoders.h"
#include "bridge/operation_catalog.h"
#include "engine.h"
#include "pendrell_stub.h"
#include "receive_port.h"

namespace orvanta::testing {

// Posts one stream item [0, text] to a port through the real post entry.
inline bool postStreamText(int64_t port, const QString& text) {
  // The message is built from locals alone: item points into utf8, values points at action and
  // item. None of them outlives this call, so utf8 has to be a named variable here rather than a
  // temporary of toUtf8().
  QByteArray utf8 = text.toUtf8();
  PostedObject action{};
  action.kind = kPostedInt64;
  action.value.as_int64 = kReplySuccess;
  PostedObject item{};
  item.kind = kPostedString;
  item.value.as_string = utf8.data();
  // The order matters: the reply code comes first and the text second.
  PostedObject* values[2] = {&action, &item};
  PostedObject message{};
  message.kind = kPostedArray;
  message.value.as_array.length = 2;
  message.value.as_array.values = values;
  return postCObject(port, &message);
}

// Compact output puts the object on one line without spaces, and QJsonObject keeps its keys
// sorted, so name "theme" with dark "true" becomes {"dark":"true","name":"theme"}.
inline QString jsonText(const QJsonObject& object) {
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The state that the bridges of several windows share. Each FakeBridge keeps a reference to it, so
// it has to outlive the bridges' calls; a test sets the stores up directly and reads calls
// afterwards.
struct FakeCore {
  struct GlobalStream {
    // One started stream. The QPointer turns null when its engine is destroyed; the entry stays in
    // streams, and broadcast passes it over.
    QPointer<Engine> engine;
    int64_t port = 0;
    QString appType;
  };

  // Stores.
  QHash<QString, QString> options;
  QHash<QString, QString> localOptions;
  QHash<QString, QString> common;
  QHash<QString, QString> buildin;
  QHash<QString, QString> peerOptions;  // "id/key"
  QSet<QString> fixedOptions;
  QHash<QString, std::optional<QString>> sessionUiOptions;  // "session/key"
  // Build switches and identity.
  bool customClient = false;
  // Counts the answers given, not the attempts: a call that fails through failing is in calls but
  // does not raise it.
  int customClientReads = 0;
  QStringList appNames{QStringLiteral("Orvanta")};  // answered in turn, the last one repeated
  // Also the position in appNames for the next answer, so setting it back to 0 plays the names
  // from the start again.
  int appNameReads = 0;
  bool superUser = true;
  // Input source: what the core reads back, whatever was set.
  QString inputSource = QStringLiteral("Input source 1");
  // Takes the place of inputSource on each mainSetInputSource. With both at their defaults a set
  // changes nothing that can be read back; a test that wants the change to take effect puts the
  // new value here first.
  QString inputSourceAfterSet = QStringLiteral("Input source 1");
  // Mouse time: the answer of main_get_mouse_time.
  double mouseTime = 0;
  // Frames.
  QHash<int, quint64> frameSizes;

  // Every call in order: "op(arg, arg)".
  QStringList calls;
  // Operations that fail with a core error.
  QSet<QString> failing;
  QList<GlobalStream> streams;

  // Logs the call before it may throw, so a failed operation still shows in calls. The overrides
  // call this first, which means that a failing operation leaves the stores as they were. An
  // operation without arguments is logged with empty brackets, as "cm_init()".
  void record(const QString& op, const QStringList& args = {}) {
    calls << op + QLatin1Char('(') + args.join(QStringLiteral(", ")) + QLatin1Char(')');
    if (failing.contains(op))
      throw CoreCallError(QStringLiteral("FAKE"), op + QStringLiteral(" failed"));
  }
  // The bracket in the prefix keeps longer names out: "main_get_option" must not also return the
  // entries of "main_get_option_sync".
  QStringList callsOf(const QString& op) const {
    QStringList out;
    for (const QString& c : calls)
      if (c.startsWith(op + QLatin1Char('('))) out << c;
    return out;
  }

  // Posts an event to every open global stream.
  void broadcast(const QJsonObject& event) {
    for (const GlobalStream& s : std::as_const(streams))
      if (s.engine) postStreamText(s.port, jsonText(event));
  }
  // The pointer leads into streams, so it is good only until the next stream is added or the list
  // changes. An engine that started several streams gets its earliest one.
  const GlobalStream* streamOf(const Engine* engine) const {
    for (const GlobalStream& s : streams)
      if (s.engine == engine) return &s;
    return nullptr;
  }
};

// Answers one window from the shared FakeCore. An override logs its call and, where it reads or
// writes a store, does that before it waits; only the end of the call comes later. QCoro tasks
// start running when called, so the log and the stores are up to date as soon as the call returns,
// even if nobody has awaited it yet.
class FakeBridge : public PendrellStub {
 public:
  FakeBridge(FakeCore& core, Engine& engine) : core_(core), engine_(&engine) {}

  CoreStream<QString> startGlobalEventStream(const QString& appType) override {
    core_.record(QStringLiteral("start_global_event_stream"), {appType});
    FakeCore* core = &core_;
    QPointer<Engine> engine = engine_;
    // The call is logged at once, but the window joins streams only when this function is run with
    // a port; broadcasts before that do not reach it. It captures the core and the engine, not the
    // bridge.
    CoreTask<QString> task{core_ops::start_global_event_stream,
                           [core, engine, appType](int64_t port) {
                             core->streams.append({engine, port, appType});
                           },
                           &wire2api::wire2api_String};
    return CoreStream<QString>(engine_->ports(), std::move(task));
  }

  QCoro::Task<void> cmInit() override {
    core_.record(QStringLiteral("cm_init"));
    co_await answerLater();
  }
  QCoro::Task<void> mainDeviceId(const QString& id) override {
    core_.record(QStringLiteral("main_device_id"), {id});
    co_await answerLater();
  }
  QCoro::Task<void> mainDeviceName(const QString& name) override {
    core_.record(QStringLiteral("main_device_name"), {name});
    co_await answerLater();
  }
  QCoro::Task<void> mainSetHomeDir(const QString& home) override {
    core_.record(QStringLiteral("main_set_home_dir"), {home});
    co_await answerLater();
  }
  QCoro::Task<void> mainInit(const QString& appDir, const QString& config) override {
    core_.record(QStringLiteral("main_init"), {appDir, config});
    co_await answerLater();
  }

  QString translate(const QString& name, const QString& locale) override {
    core_.record(QStringLiteral("translate"), {name, locale});
    // A chosen language shows in the text, so that a test sees which one a text is in.
    const QString lang = core_.localOptions.value(QStringLiteral("lang"));
    // With no language stored, "Close" gives "<Close>"; with "pt_PT" stored under "lang" it gives
    // "<pt_PT:Close>". The locale argument is logged but has no effect on the text.
    return QStringLiteral("<") + (lang.isEmpty() ? QString() : lang + QLatin1Char(':')) + name +
           QStringLiteral(">");
  }
  qint64 versionToNumber(const QString& v) override {
    core_.record(QStringLiteral("version_to_number"), {v});
    qint64 n = 0;
    // Three decimal digits per part: "1.2.3" goes 1, 1002, 1002003. Results compare properly only
    // between versions with the same number of parts, each below 1000. A part that is not a number
    // counts as 0.
    for (const QString& part : v.split(QLatin1Char('.'))) n = n * 1000 + part.toLongLong();
    return n;
  }
  bool isCustomClient() override {
    core_.record(QStringLiteral("is_custom_client"));
    ++core_.customClientReads;
    return core_.customClient;
  }
  QString mainGetAppNameSync() override {
    core_.record(QStringLiteral("main_get_app_name_sync"));
    // Stops at the last name: with two names, reads 0, 1 and 2 take indexes 0, 1 and 1. An empty
    // list gives index -1, which the next line turns into an empty text.
    const int i = std::min<int>(core_.appNameReads++, int(core_.appNames.size()) - 1);
    return i < 0 ? QString() : core_.appNames[i];
  }

  QCoro::Task<QString> mainGetOption(const QString& key) override {
    core_.record(QStringLiteral("main_get_option"), {key});
    // Copied before the wait, so the answer is the value at the time of the call, even if the
    // option changes before the answer arrives.
    const QString value = core_.options.value(key);
    co_await answerLater();
    co_return value;
  }
  QString mainGetOptionSync(const QString& key) override {
    core_.record(QStringLiteral("main_get_option_sync"), {key});
    return core_.options.value(key);
  }
  QCoro::Task<void> mainSetOption(const QString& key, const QString& value) override {
    core_.record(QStringLiteral("main_set_option"), {key, value});
    // Stored before the wait, so a synchronous read straight after the call already sees the new
    // value.
    core_.options.insert(key, value);
    co_await answerLater();
  }
  QString mainGetLocalOption(const QString& key) override {
    core_.record(QStringLiteral("main_get_local_option"), {key});
    return core_.localOptions.value(key);
  }
  QCoro::Task<void> mainSetLocalOption(const QString& key, const QString& value) override {
    core_.record(QStringLiteral("main_set_local_option"), {key, value});
    core_.localOptions.insert(key, value);
    co_await answerLater();
  }
  QString mainGetPeerOptionSync(const QString& id, const QString& key) override {
    core_.record(QStringLiteral("main_get_peer_option_sync"), {id, key});
    return core_.peerOptions.value(id + QLatin1Char('/') + key);
  }
  QString mainGetBuildinOption(const QString& key) override {
    core_.record(QStringLiteral("main_get_buildin_option"), {key});
    return core_.buildin.value(key);
  }
  bool mainIsOptionFixed(const QString& key) override {
    core_.record(QStringLiteral("main_is_option_fixed"), {key});
    return core_.fixedOptions.contains(key);
  }
  QCoro::Task<QString> mainGetCommon(const QString& key) override {
    core_.record(QStringLiteral("main_get_common"), {key});
    const QString value = core_.common.value(key);
    co_await answerLater();
    co_return value;
  }
  QCoro::Task<bool> mainCheckSuperUserPermission() override {
    core_.record(QStringLiteral("main_check_super_user_permission"));
    const bool answer = core_.superUser;
    co_await answerLater();
    co_return answer;
  }
  QCoro::Task<void> mainCheckMouseTime() override {
    core_.record(QStringLiteral("main_check_mouse_time"));
    co_await answerLater();
  }
  QCoro::Task<double> mainGetMouseTime() override {
    core_.record(QStringLiteral("main_get_mouse_time"));
    const double answer = core_.mouseTime;
    co_await answerLater();
    co_return answer;
  }
  QCoro::Task<void> mainChangeTheme(const QString& dark) override {
    core_.record(QStringLiteral("main_change_theme"), {dark});
    co_await answerLater();
    // Sent after the wait, so the event leaves on a later turn than the call. The calling window's
    // own stream gets it too.
    core_.broadcast(QJsonObject{{QStringLiteral("name"), QStringLiteral("theme")},
                                {QStringLiteral("dark"), dark}});
  }
  QCoro::Task<QString> mainGetLangs() override {
    core_.record(QStringLiteral("main_get_langs"));
    co_await answerLater();
    co_return QStringLiteral(R"([["en","English"],["pt_PT","Português"]])");
  }
  // Relayed to every window as the core does.
  QCoro::Task<void> mainChangeLanguage(const QString& lang) override {
    core_.record(QStringLiteral("main_change_language"), {lang});
    co_await answerLater();
    // Only the event goes out; the stored "lang" option that translate reads is left alone, and
    // changes through mainSetLocalOption.
    core_.broadcast(QJsonObject{{QStringLiteral("name"), QStringLiteral("language")},
                                {QStringLiteral("lang"), lang}});
  }
  // The file panes read the double-click interval when they are made.
  qint32 getDoubleClickTime() override {
    core_.record(QStringLiteral("get_double_click_time"));
    return 500;
  }
  QString mainGetInputSource() override {
    core_.record(QStringLiteral("main_get_input_source"));
    return core_.inputSource;
  }
  QCoro::Task<void> mainSetInputSource(const QUuid& sessionId, const QString& value) override {
    core_.record(QStringLiteral("main_set_input_source"),
                 {sessionId.toString(QUuid::WithoutBraces), value});
    // The requested value is found only in calls; what is read back from now on is the answer the
    // test prepared.
    core_.inputSource = core_.inputSourceAfterSet;
    co_await answerLater();
  }
  QCoro::Task<std::optional<QString>> sessionGetUiOption(const QUuid& sessionId,
                                                         const QString& key) override {
    core_.record(QStringLiteral("session_get_ui_option"),
                 {sessionId.toString(QUuid::WithoutBraces), key});
    // A key that was never stored gives nullopt, which stays distinct from a stored empty text.
    // The session part of the key is the UUID without braces, so a test has to store it in that
    // form.
    const std::optional<QString> value = core_.sessionUiOptions.value(
        sessionId.toString(QUuid::WithoutBraces) + QLatin1Char('/') + key);
    co_await answerLater();
    co_return value;
  }

  quint64 sessionGetRgbaSize(const QUuid& sessionId, quint64 display) override {
    core_.record(QStringLiteral("session_get_rgba_size"),
                 {sessionId.toString(QUuid::WithoutBraces), QString::number(display)});
    // A display without an entry has size 0.
    return core_.frameSizes.value(int(display));
  }
  void sessionNextRgba(const QUuid& sessionId, quint64 display) override {
    core_.record(QStringLiteral("session_next_rgba"),
                 {sessionId.toString(QUuid::WithoutBraces), QString::number(display)});
  }
  void sessionRegisterPixelbufferTexture(const QUuid& sessionId, quint64 display,
                                         quint64 ptr) override {
    core_.record(
        QStringLiteral("session_register_pixelbuffer_texture"),
        {sessionId.toString(QUuid::WithoutBraces), QString::number(display), QString::number(ptr)});
  }
  void sessionRegisterGpuTexture(const QUuid& sessionId, quint64 display, quint64 ptr) override {
    core_.record(
        QStringLiteral("session_register_gpu_texture"),
        {sessionId.toString(QUuid::WithoutBraces), QString::number(display), QString::number(ptr)});
  }

 private:
  // Answers come on a later turn of the loop, as the core's do; false when the bridge (and with
  // it, possibly, its FakeCore) went meanwhile, so that nothing of it is touched then.
  QCoro::Task<void> answerLater() { return laterTurn(alive_); }
  // Static, with the weak pointer passed by value, so that the suspended coroutine holds nothing
  // of the bridge. When the bridge has gone, the throw unwinds the awaiting override at its
  // co_await, and the code after it, such as a broadcast through core_, does not run.
  static QCoro::Task<void> laterTurn(std::weak_ptr<int> alive) {
    co_await delay(std::chrono::milliseconds(0));
    if (alive.expired())
      throw CoreCallError(QStringLiteral("FAKE"), QStringLiteral("the window's bridge is gone"));
  }

  FakeCore& core_;
  QPointer<Engine> engine_;
  // Only its lifetime counts, not its value: it ends with the bridge, and the weak pointers held
  // by waiting answers expire. It must not be shared with anything that outlives the bridge.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Device information that a test chooses; an empty answer fails.
class FakeDeviceInfo : public DeviceInfo {
 public:
  // The two values fail independently: an empty computer name leaves documentsDirectory() working.
  FakeDeviceInfo(QString documents, QString computer)
      : documents_(std::move(documents)), computer_(std::move(computer)) {}
  QString documentsDirectory() override {
    if (documents_.isEmpty()) throw std::runtime_error("no documents folder here");
    return documents_;
  }
  QString computerName() override {
    if (computer_.isEmpty()) throw std::runtime_error("no computer name here");
    return computer_;
  }

 private:
  QString documents_;
  QString computer_;
};

// For the path in which the build number cannot be read: the query throws instead of returning a
// number.
class FailingWindowsBuild : public WindowsBuildQuery {
 public:
  int getWindowsTargetBuildNumber() override { throw std::runtime_error("RtlGetVersion failed"); }
};

}  // namespace orvanta::testing
