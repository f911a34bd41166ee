// A shown main-kind window over the stand-in core (the test's StandInCore, loaded through the
// real ABI), its global session object and dialog layer, with the helpers the page and dialog
// tests share; and a bridge that forwards every operation to the core while a test may replace a
// few.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QSize>
#include <QStringList>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "bridge/core_library.h"
#include "bridge/pendrell_impl.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "engine.h"
#include "forwarding_bridge.h"
#include "session/ffi.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/frame/global_key.h"
#include "shell_fixtures/shell_window.h"
#include "stand_in_core.h"
#include "task_wait.h"

namespace orvanta::testing {

using BridgeWrapper = CoreBridgeWrapper;

struct CorePageWindow {
  std::unique_ptr<ShellWindow> shell;
  // The window's clock when it was made with a manual one.
  ManualClock* clock = nullptr;

  WindowContext& ctx() { return shell->ctx(); }
  QWidget* root() { return shell->window.get(); }
  Pendrell& core() { return orvanta::core(ctx()); }

  // Adds page to the window's layout and shows it.
  template <class T>
  T* show(T* page) {
    auto* layout = root()->layout() ? root()->layout() : new QVBoxLayout(root());
    layout->addWidget(page);
    page->show();
    return page;
  }
  // Closes every dialog and deletes every page shown in the window.
  void clearPages() {
    dismissAll();
    for (QWidget* child : root()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
  }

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
  // Clicks the dialog's enabled button of that label.
  void press(const QString& label) {
    DialogButton* b = button(label);
    QVERIFY2(b != nullptr, qPrintable(label));
    QVERIFY2(b->isEnabled(), qPrintable(label));
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // A child of the open dialog.
  template <class W>
  W* find(const QString& name = QString()) {
    CustomAlertDialog* d = dialog();
    return d ? d->findChild<W*>(name) : nullptr;
  }
  QList<QLineEdit*> edits() {
    CustomAlertDialog* d = dialog();
    return d ? d->findChildren<QLineEdit*>() : QList<QLineEdit*>();
  }
  // The texts of the visible error labels of the open dialog.
  QStringList errors() {
    QStringList out;
    if (CustomAlertDialog* d = dialog())
      for (auto* l : d->findChildren<QLabel*>())
        if ((l->objectName() == QLatin1String("field-error") ||
             l->objectName() == QLatin1String("dialog-error")) &&
            l->isVisible())
          out << l->text();
    return out;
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

// The newest child of in with that name: a rebuilt page keeps its old content, hidden, until the
// next turn of the loop.
template <class W = QWidget>
W* newestChild(QWidget* in, const QString& name) {
  W* found = nullptr;
  for (W* w : in->findChildren<W*>(name))
    if (w->isVisible() || found == nullptr) found = w;
  return found;
}

struct CorePageWindowOptions {
  QSize size = QSize(1100, 800);
  // Wraps the window's bridge.
  BridgeWrapper wrap;
  // The window runs on a manual clock (CorePageWindow::clock) instead of the system's.
  bool manualClock = false;
};

// The window on core, which the test has loaded.
inline std::unique_ptr<CorePageWindow> makeCorePageWindow(const StandInCore& core,
                                                          CorePageWindowOptions options = {}) {
  auto w = std::make_unique<CorePageWindow>();
  w->shell = std::make_unique<ShellWindow>();
  ShellWindow& s = *w->shell;
  s.engine = std::make_unique<Engine>();
  s.window = std::make_unique<QWidget>();
  s.window->resize(options.size);
  s.engine->setWindow(s.window.get());
  s.context = WindowContext::create(*s.engine);
  if (options.manualClock) {
    auto clock = std::make_unique<ManualClock>();
    w->clock = clock.get();
    s.context->setClock(std::move(clock));
  }
  s.context->setCurrentDesktopType(DesktopType::main);
  s.context->globalKey().setCurrentWidget(s.window.get());
  s.ffi().setCoreLibraryPath(core.libraryPath());
  if (BridgeWrapper wrap = options.wrap) {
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

}  // namespace orvanta::testing
