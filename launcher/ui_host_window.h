// The launcher's top-level window: it hosts the main window's UI engine (engine 0), registers the
// native plugins and the host channel on it, equips every sub-window's engine with the texture
// plugins, and ends the message loop when it closes. Created hidden: the UI shows it through the
// main-window control plugin.
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>

#include "engine.h"
#include "engine_host.h"
#include "launch_logic.h"
#include "launcher_platform.h"

namespace orvanta::launcher {

// The UI engine's start description: the entry's arguments.
struct Project {
  QStringList entryArguments;
};

// The work areas of Qt's screens (logical pixels).
class QtWorkAreas : public WorkAreas {
 public:
  std::optional<Rect> nearestToPoint(int32_t x, int32_t y) const override;
  std::optional<Rect> nearestToRect(Rect rect) const override;
};

class UiHostWindow : public QWidget {
  Q_OBJECT
 public:
  explicit UiHostWindow(Project project, std::shared_ptr<CursorControl> cursor = nullptr);
  ~UiHostWindow() override;

  // Sets title, geometry and taskbar entry, then starts the engine in the window; false when
  // the engine cannot run the app (no app entry).
  bool create(const QString& title, Geometry geometry, bool showOnTaskbar);
  void setQuitOnClose(bool quit) { quitOnClose_ = quit; }
  Engine* engine() const { return engine_.get(); }

  // A later launch's message: bring the window to the front, or pass its arguments to the
  // deep-link plugin.
  void receiveHandOver(const HandOver& message);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool onCreate();
  void onDestroy();

  Project project_;
  std::shared_ptr<CursorControl> cursor_;
  std::unique_ptr<Engine> engine_;
  bool quitOnClose_ = false;
  bool foregroundOnShow_ = false;
  bool reportFirstPaint_ = false;
  // The first paint has been seen (and marked).
  bool painted_ = false;
};

}  // namespace orvanta::launcher
