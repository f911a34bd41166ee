/*
 * Gives settings tabs one scroll area whose page is replaced as a whole at each rebuild, with the
 * derived class filling the column through buildCards(). A rebuild is put off while the tab is
 * hidden or one of its drop-downs is open, and two flags remember what is owed. Writes run as
 * spawned tasks that end in a rebuild or in the caller's own refresh.
 */
#include "settings/ui/settings_tab_base.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/window_context.h"
#include "settings/ui/settings_controls.h"

namespace orvanta {

// Leaves the scroll area empty: a virtual call from a base constructor would not reach the derived
// buildCards(), so the first rebuild() has to come later.
SettingsTabBase::SettingsTabBase(WindowContext& context, const QString& name, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(name);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(scroll_);
}

void SettingsTabBase::rebuild() {
  if (!context_) return;
  // isHidden() is also true for a widget that has not been shown yet, so the explicit flag and
  // existing content are tested too; the first build thus goes through.
  if (isHidden() && testAttribute(Qt::WA_WState_ExplicitShowHide) && content_) {
    stale_ = true;
    return;
  }
  stale_ = false;
  // A drop-down of the tab that is open (a language chosen while the theme's choice is being
  // written) keeps its list and its choice: the tab is built again once the list has closed.
  if (QWidget* popup = QApplication::activePopupWidget(); popup != nullptr && content_) {
    for (QObject* o = popup; o != nullptr; o = o->parent()) {
      if (o == content_) {
        // One timer at a time: it tries again after 50 ms, and requests made meanwhile share it.
        if (!rebuildWaiting_) {
          rebuildWaiting_ = true;
          QTimer::singleShot(50, this, [this] {
            rebuildWaiting_ = false;
            rebuild();
          });
        }
        return;
      }
    }
  }
  styleSettingsScrollBars(*context_, scroll_);
  const int scrolled = scroll_->verticalScrollBar()->value();
  auto* page = new QWidget;
  page->setObjectName(objectName() + QStringLiteral("-content"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(20, 16, 20, 15);
  column->setSpacing(12);
  try {
    buildCards(*context_, column);
  } catch (const std::exception& e) {
    // A core call that fails leaves the cards built so far.
    debugPrint(objectName() + QStringLiteral(" build failed: ") + QString::fromUtf8(e.what()));
  }
  column->addStretch(1);
  if (QWidget* old = scroll_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  scroll_->setWidget(page);
  content_ = page;
  QTimer::singleShot(0, scroll_,
                     [bar = QPointer<QScrollBar>(scroll_->verticalScrollBar()), scrolled] {
                       if (bar) bar->setValue(scrolled);
                     });
}

void SettingsTabBase::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (stale_) rebuild();
}

void SettingsTabBase::writeThenRebuild(std::function<QCoro::Task<void>()> write,
                                       const QString& what) {
  spawn(runWrite(std::move(write), what, nullptr), what);
}

void SettingsTabBase::writeThenShow(std::function<QCoro::Task<void>()> write, const QString& what,
                                    std::function<void()> show) {
  spawn(runWrite(std::move(write), what, std::move(show)), what);
}

// OwnerGone is passed on, as no tab is left to refresh. Other failures are logged and the refresh
// still runs, so the controls return to what is stored.
TiedTask<void> SettingsTabBase::runWrite(std::function<QCoro::Task<void>()> write, QString what,
                                         std::function<void()> show) {
  try {
    co_await write();
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(what + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
  }
  if (show) {
    show();
  } else {
    rebuild();
  }
}

}  // namespace orvanta
