// A shown main-kind window over the stand-in core (loaded through the real ABI, with a temporary
// config folder), its global session object and dialog layer; the core's test-control calls
// that the settings and install tests use; and a bridge that forwards every operation to the
// core while a test may replace a few.
#pragma once

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "bridge/core_library.h"
#include "bridge/pendrell_impl.h"
#include "engine.h"
#include "forwarding_bridge.h"
#include "pendrell_test_control.h"
#include "session/ffi.h"
#include "shell/context/platform_ffi.h"
#include "shell/context/window_context.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/frame/global_key.h"
#include "shell_fixtures/shell_window.h"
#include "task_wait.h"

namespace orvanta::testing {

// The test-control calls of the stand-in core.
struct CoreControl {
  explicit CoreControl(const CoreLibrary& lib) {
#define RESOLVE(name) name = reinterpret_cast<decltype(&::name)>(lib.lookup(#name))
    RESOLVE(pendrell_test_set_setting);
    RESOLVE(pendrell_test_ui_actions);
    RESOLVE(pendrell_test_clear_ui_actions);
    RESOLVE(pendrell_test_set_connect_status);
    RESOLVE(pendrell_test_free);
    RESOLVE(pendrell_test_untranslated_keys);
    RESOLVE(pendrell_test_clear_untranslated_keys);
#undef RESOLVE
  }
  // value: JSON text, or null to restore the file's value.
  void set(const char* section, const char* key, const char* value) const {
    pendrell_test_set_setting(section, key, value);
  }
  QString uiActions() const {
    char* text = pendrell_test_ui_actions();
    const QString out = QString::fromUtf8(text);
    pendrell_test_free(text);
    return out;
  }
  decltype(&::pendrell_test_set_setting) pendrell_test_set_setting;
  decltype(&::pendrell_test_ui_actions) pendrell_test_ui_actions;
  decltype(&::pendrell_test_clear_ui_actions) pendrell_test_clear_ui_actions;
  decltype(&::pendrell_test_set_connect_status) pendrell_test_set_connect_status;
  decltype(&::pendrell_test_free) pendrell_test_free;
  decltype(&::pendrell_test_untranslated_keys) pendrell_test_untranslated_keys;
  decltype(&::pendrell_test_clear_untranslated_keys) pendrell_test_clear_untranslated_keys;

  // The keys asked for in lang (a table's code) that its table has no text for, since the last
  // clear.
  QStringList untranslated(const QString& lang) const {
    char* text = pendrell_test_untranslated_keys();
    const QJsonArray list = QJsonDocument::fromJson(QByteArray(text)).array();
    pendrell_test_free(text);
    QStringList keys;
    for (const QJsonValue& v : list)
      if (v[QLatin1String("lang")].toString() == lang) keys << v[QLatin1String("key")].toString();
    return keys;
  }
  void clearUntranslated() const {
    pendrell_test_clear_untranslated_keys();
  }
};

using BridgeWrapper = CoreBridgeWrapper;

struct CorePageWindow {
  std::unique_ptr<ShellWindow> shell;

  WindowContext& ctx() { return shell->ctx(); }
  QWidget* root() { return shell->window.get(); }
  Pendrell& core() { return orvanta::core(ctx()); }

  // The topmost visible dialog.
  CustomAlertDialog* dialog() {
    CustomAlertDialog* last = nullptr;
    for (auto* d : root()->findChildren<CustomAlertDialog*>())
      if (d->isVisible()) last = d;
    return last;
  }
  DialogButton* button(const QString& label) {
    if (CustomAlertDialog* d = dialog())
      for (const auto& a : d->actions())
        if (auto* b = qobject_cast<DialogButton*>(a.data()); b && b->text() == label) return b;
    return nullptr;
  }
  bool waitDialog() {
    return waitUntil([this] { return dialog() != nullptr; });
  }
  bool waitClosed() {
    return waitUntil([this] { return dialog() == nullptr; });
  }
  void dismissAll() {
    if (FFI* ffi = ctx().globalFFI()) ffi->dialogManager().dismissAll();
  }
};

inline std::unique_ptr<CorePageWindow> makeCorePageWindow(const QString& library,
                                                          BridgeWrapper wrap = {},
                                                          QSize size = QSize(1100, 800)) {
  auto w = std::make_unique<CorePageWindow>();
  w->shell = std::make_unique<ShellWindow>();
  ShellWindow& s = *w->shell;
  s.engine = std::make_unique<Engine>();
  s.window = std::make_unique<QWidget>();
  s.window->resize(size);
  s.engine->setWindow(s.window.get());
  // Every feature's pages, as the entry gives them to the shell.
  registerAllPages();
  s.context = WindowContext::create(*s.engine);
  s.context->setCurrentDesktopType(DesktopType::main);
  s.context->globalKey().setCurrentWidget(s.window.get());
  s.ffi().setCoreLibraryPath(library);
  if (wrap) {
    s.ffi().setBridgeFactory(
        [wrap](Engine& engine, const CoreLibrary& lib) -> std::unique_ptr<Pendrell> {
          return wrap(std::make_unique<PendrellImpl>(engine, lib));
        });
  }
  waitTask(s.ffi().init(QStringLiteral("main")));
  s.context->initGlobalFFI();
  s.window->show();
  return w;
}

// A temporary config folder for the stand-in core with settings (a JSON object text) over the
// shipped ones; set before the core is first loaded.
inline void useCoreConfig(QTemporaryDir& dir, const QByteArray& settings) {
  qputenv("PENDRELL_CONFIG_DIR", dir.path().toUtf8());
  QFile file(dir.path() + QStringLiteral("/settings.json"));
  if (file.open(QIODevice::WriteOnly)) file.write(settings);
}

}  // namespace orvanta::testing
