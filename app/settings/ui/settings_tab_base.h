// What the General, Display, Printer and About tabs share: a scrollable column (15 pixels free at
// the bottom) whose content is built anew, every value read again, at each rebuild, keeping the
// scroll position. A rebuild of the whole window (a language change) rebuilds the tab too.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>
#include <functional>

#include "base/tied_task.h"
#include "context/window_context.h"
#include "shell/frame/refresh_wrapper.h"

class QScrollArea;
class QVBoxLayout;

namespace orvanta {

class WindowContext;

class SettingsTabBase : public QWidget, public Rebuildable {
  Q_OBJECT
 public:
  // Builds the content again from what the core holds now (at once; the old content goes on
  // the next turn of the loop). A tab its page hides (another tab is chosen) is built again
  // when it shows instead: a window's rebuild (a language change) builds the tab in view alone.
  void rebuild() override;
  QWidget* content() const { return content_; }
  WindowContext* context() const { return context_; }
  // Awaits the write (a failure goes to the debug output), then rebuilds the tab while it lives.
  void writeThenRebuild(std::function<QCoro::Task<void>()> write, const QString& what);
  // The same with show in place of the rebuild: for a write whose outcome a few controls show
  // (read again by show), where building every card anew would only cost time.
  void writeThenShow(std::function<QCoro::Task<void>()> write, const QString& what,
                     std::function<void()> show);

 protected:
  SettingsTabBase(WindowContext& context, const QString& name, QWidget* parent);
  void showEvent(QShowEvent* event) override;
  // Adds the tab's cards to column.
  virtual void buildCards(WindowContext& context, QVBoxLayout* column) = 0;

 private:
  TiedTask<void> runWrite(std::function<QCoro::Task<void>()> write, QString what,
                          std::function<void()> show);

  QPointer<WindowContext> context_;
  QScrollArea* scroll_;
  QPointer<QWidget> content_;
  // A rebuild waits for an open drop-down of the tab to close.
  bool rebuildWaiting_ = false;
  // A rebuild asked for while hidden, done when the tab shows.
  bool stale_ = false;
};

}  // namespace orvanta
