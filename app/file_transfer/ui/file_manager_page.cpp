#include "file_transfer/ui/file_manager_page.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUuid>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "context/desktop_tab_controller.h"
#include "context/translation.h"
#include "context/wakelock_manager.h"
#include "context/window_context.h"
#include "file_transfer/model/file_controller.h"
#include "file_transfer/model/file_model.h"
#include "file_transfer/model/job_controller.h"
#include "file_transfer/ui/file_manager_view.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "session/shared_state.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/theme/my_theme.h"
#include "shell/theme/theme_follow.h"
#include "shell/widgets/isolated_name.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/svg_color.h"

namespace orvanta {

namespace {

// The rows made in one turn of the loop, and the time spent making them after which the rest
// wait for the next turn: a send of hundreds of files shows its rows over a few turns, and the
// window keeps answering meanwhile, also on a machine that makes rows slowly.
constexpr qsizetype kRowsPerTurn = 8;
constexpr qint64 kRowMakingNsPerTurn = 5'000'000;

// A box in the card colour with rounded corners (radius 15).
class Card : public QWidget {
 public:
  explicit Card(QWidget* child, QWidget* parent = nullptr) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(MyTheme::currentTheme(this).cardColor);
    painter.drawRoundedRect(rect(), 15, 15);
  }
};

// The rows' parts paint themselves rather than through style sheets: a sheet of its own on each
// part of hundreds of rows is read and applied once per part, and costs more than making the row.

// A square button in the accent colour (lighter under the pointer) with a white icon.
class JobButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(underMouse() ? QColor(0x00, 0x71, 0xff, 0xaa) : QColor(0x00, 0x71, 0xff));
    painter.drawRoundedRect(rect(), 4, 4);
    const QSize size = iconSize();
    const QRect box(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    icon().paint(&painter, box);
  }
  void enterEvent(QEnterEvent* event) override {
    QToolButton::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent* event) override {
    QToolButton::leaveEvent(event);
    update();
  }
};

// A running job's bar: a rounded track in the theme's hover colour, the done part in the accent
// colour, and the percentage in white over both.
class JobBar : public QProgressBar {
 public:
  explicit JobBar(QColor track) : track_(track) { setMaximumHeight(14); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(track_);
    painter.drawRoundedRect(rect(), 7, 7);
    const int span = maximum() - minimum();
    const double done = span > 0 ? double(value() - minimum()) / span : 0.0;
    const int doneWidth = int(width() * std::clamp(done, 0.0, 1.0));
    if (doneWidth > 0) {
      painter.setBrush(QColor(0x00, 0x71, 0xff));
      painter.drawRoundedRect(QRect(0, 0, doneWidth, height()), 7, 7);
    }
    if (isTextVisible()) {
      painter.setPen(Qt::white);
      painter.drawText(rect(), Qt::AlignCenter, text());
    }
  }

 private:
  QColor track_;
};

// A grey or red line of small text under a job's name.
void styleSmallText(QLabel& label, QColor color) {
  QFont font = label.font();
  font.setPixelSize(12);
  label.setFont(font);
  QPalette palette = label.palette();
  palette.setColor(QPalette::WindowText, color);
  label.setPalette(palette);
}

// Rows put into the list while this lives are shown at once, without laying the whole list out
// for each: a row shown later (Qt's default for a child added to a visible widget) lays out every
// row of the list as it shows, and a turn that adds or remakes many rows of a long list would lay
// it out once per row. The list is laid out once afterwards, on the loop's next layout request.
class RowsBeingAdded {
 public:
  explicit RowsBeingAdded(QLayout& list) : list_(list) { list_.setEnabled(false); }
  ~RowsBeingAdded() {
    for (QWidget* row : rows_)
      if (row) row->setVisible(true);
    list_.setEnabled(true);
    list_.update();
  }
  RowsBeingAdded(const RowsBeingAdded&) = delete;
  RowsBeingAdded& operator=(const RowsBeingAdded&) = delete;
  void add(QWidget* row) { rows_.emplace_back(row); }

 private:
  QLayout& list_;
  std::vector<QPointer<QWidget>> rows_;
};

QToolButton* jobButton(const QString& tooltip, const QString& asset, std::function<void()> press) {
  auto* button = new JobButton;
  button->setObjectName(tooltip);
  setPlainToolTip(button, tooltip);
  button->setIcon(svgIcon(asset, 16, QColor(Qt::white)));
  button->setIconSize(QSize(16, 16));
  button->setFixedSize(26, 26);
  QObject::connect(button, &QToolButton::clicked, button, std::move(press));
  return button;
}

// What the window keeps for a closed page, once its session has closed; nothing when the window
// went meanwhile.
TiedTask<void> forgetFileManagerPage(Tied<WindowContext> ctx, QString key, QString peer,
                                     QPointer<DesktopTabController> tabs) {
  ctx->wakelockManager().disable(key);
  // A tab of the same peer opened meanwhile keeps the states.
  if (tabs && tabs->tab(peer)) co_return;
  removeSharedStates(ctx->locator(), peer);
}

}  // namespace

FileManagerPage::FileManagerPage(WindowContext& context, Options options, QWidget* parent)
    : QWidget(parent),
      context_(&context),
      options_(std::move(options)),
      pageKey_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  setObjectName(QStringLiteral("FileManagerPage"));
  setAutoFillBackground(true);
  // The per-peer states that the session's events update.
  initSharedStates(context.locator(), options_.id);
  ffi_ = std::make_shared<FFI>(context);
  FFI::StartOptions start;
  start.isFileTransfer = true;
  start.password = options_.password;
  start.isSharedPassword = options_.isSharedPassword;
  start.forceRelay = options_.forceRelay;
  start.connToken = options_.connToken;
  spawn(ffi_->start(options_.id, std::move(start)), QStringLiteral("session start"));

  FileModel& model = ffi_->model<FileModel>();
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 4, 4, 4);
  local_ = new FileManagerView(context, model.localController(), *ffi_);
  remote_ = new FileManagerView(context, model.remoteController(), *ffi_);
  for (FileManagerView* view : {local_, remote_}) {
    view->setAcceptDrops(true);
    view->installEventFilter(this);
  }
  row->addWidget(local_, 3);
  row->addWidget(remote_, 3);
  statusScroll_ = new QScrollArea;
  statusScroll_->setObjectName(QStringLiteral("JobList"));
  statusScroll_->setWidgetResizable(true);
  statusScroll_->setFrameShape(QFrame::NoFrame);
  statusList_ = new QWidget;
  statusLayout_ = new QVBoxLayout(statusList_);
  statusLayout_->setContentsMargins(0, 0, 0, 0);
  statusLayout_->setSpacing(5);
  statusScroll_->setWidget(statusList_);
  connect(statusScroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
          &FileManagerPage::scrollToNewest);
  connect(statusScroll_->verticalScrollBar(), &QScrollBar::actionTriggered, this,
          [this] { followNewest_ = false; });
  row->addWidget(statusScroll_, 2);
  connect(&model.jobController(), &JobController::tableChanged, this,
          &FileManagerPage::scheduleStatusUpdate);
  // The rows' icons and bars are drawn in the theme's colours: anew after each switch of it.
  followTheme(context.theme(), this, [this] { rebuildStatusList(); });

  QPointer<WindowContext> ctx = context_;
  // The waiting box goes up at once, over this page only: the session's events are queued ahead
  // of the first frame, and the peer's description (which closes the box) may come first.
  ffi_->dialogManager().setOverlayState(this);
  // The loading box translates its text itself.
  ffi_->dialogManager().showLoading(QStringLiteral("Connecting..."), [ctx] {
    if (ctx) closeConnection(*ctx);
  });
  // After the first frame: the window hears which peer its selected tab shows.
  QTimer::singleShot(0, this, [this, ctx] {
    if (ctx && options_.tabController && options_.tabController->onSelected)
      options_.tabController->onSelected(options_.id);
  });
  context.wakelockManager().enable(pageKey_);
  debugPrint(QStringLiteral("File manager page init success with id ") + options_.id);
  connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
          &FileManagerPage::didChangeAppLifecycleState);
}

FileManagerPage::~FileManagerPage() {
  disconnect(qGuiApp, nullptr, this, nullptr);
  // The views go before the models they read.
  delete local_;
  delete remote_;
  local_ = remote_ = nullptr;
  ffi_->dialogManager().setOverlayState(nullptr);
  spawn(
      [](std::shared_ptr<FFI> session, QPointer<WindowContext> ctx, QString key, QString peer,
         QPointer<DesktopTabController> tabs) -> QCoro::Task<void> {
        // The file model stores the panes' folders through the session before it closes.
        co_await session->model<FileModel>().close();
        co_await session->close();
        session->dialogManager().dismissAll();
        co_await forgetFileManagerPage(ctx, key, peer, tabs);
      }(ffi_, context_, pageKey_, options_.id, options_.tabController),
      QStringLiteral("file manager page dispose"));
}

void FileManagerPage::didChangeAppLifecycleState(Qt::ApplicationState state) {
  if (state == Qt::ApplicationActive) rebuildStatusList();
}

void FileManagerPage::rebuild() {
  rebuildStatusList();
}

namespace {

// A running transfer's bar: a finished size beyond the total (a file grown meanwhile) shows a
// full bar.
void showProgress(QProgressBar& bar, const JobProgress& job) {
  const double fraction =
      job.totalSize < 1 ? 0.0 : std::min(1.0, double(job.finishedSize) / double(job.totalSize));
  // A bar's new value is painted with the window's next paint, not at once as a progress bar
  // does by itself: a burst of reports changes many bars in one turn.
  bar.setUpdatesEnabled(false);
  bar.setValue(int(fraction * 1000));
  bar.setFormat(job.percentText());
  bar.setUpdatesEnabled(true);
}

// The whole text of a job's name label, which shows it elided.
constexpr const char* kFullNameProperty = "fullName";

// A failed job says why under its status (a full disk, a refused folder, links left out); a
// cancel needs no reason.
bool hasErrorReason(const JobProgress& job) {
  return job.state == JobState::error && !job.err.isEmpty() && job.err != QLatin1String("cancel");
}

}  // namespace

void FileManagerPage::recordShown(size_t at, const JobProgress& job, QWidget* row) {
  if (shownJobs_.size() <= at) shownJobs_.resize(at + 1);
  shownJobs_[at] = ShownJob{job.id,
                            job.type,
                            job.state,
                            job.isRemote,
                            job.jobName,
                            job.err,
                            job.progressSeen,
                            job.fileNum,
                            job.numEntries,
                            job.finishedSize,
                            job.totalSize,
                            row,
                            row->findChild<QLabel*>(QStringLiteral("JobStatus")),
                            row->findChild<QProgressBar*>(QStringLiteral("JobProgress"))};
}

void FileManagerPage::scheduleStatusUpdate() {
  if (statusUpdateScheduled_) return;
  statusUpdateScheduled_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        statusUpdateScheduled_ = false;
        updateStatusList();
      },
      Qt::QueuedConnection);
}

void FileManagerPage::updateStatusList() {
  if (!context_) return;
  const QList<JobProgress>& table = ffi_->model<FileModel>().jobController().jobTable;
  // The rows shown must be the table's first jobs, in its order (new jobs come at its end).
  bool inStep =
      !table.isEmpty() && !shownJobs_.empty() && shownJobs_.size() <= size_t(table.size());
  for (size_t i = 0; inStep && i < shownJobs_.size(); ++i)
    inStep =
        shownJobs_[i].id == table[qsizetype(i)].id && shownJobs_[i].row && shownJobs_[i].status;
  if (!inStep) {
    rebuildStatusList();
    return;
  }
  RowsBeingAdded adding(*statusLayout_);
  for (size_t i = 0; i < shownJobs_.size(); ++i) {
    const JobProgress& current = table[qsizetype(i)];
    ShownJob& shown = shownJobs_[i];
    const bool running = current.type == JobType::transfer && current.state == JobState::inProgress;
    const bool sameRow = current.type == shown.type && current.state == shown.state &&
                         current.isRemote == shown.isRemote && current.jobName == shown.jobName &&
                         current.err == shown.err && (!running || shown.bar);
    // Most rows of a long list are unchanged at each turn.
    if (sameRow && current.progressSeen == shown.progressSeen && current.fileNum == shown.fileNum &&
        current.numEntries == shown.numEntries && current.finishedSize == shown.finishedSize &&
        current.totalSize == shown.totalSize)
      continue;
    JobProgress job = current;
    shown.progressSeen = job.progressSeen;
    shown.fileNum = job.fileNum;
    shown.numEntries = job.numEntries;
    shown.finishedSize = job.finishedSize;
    shown.totalSize = job.totalSize;
    if (sameRow) {
      const QString status = job.getStatus(*context_);
      if (shown.status->text() != status) {
        shown.status->setText(status);
        setPlainToolTip(shown.status, status);
      }
      if (shown.bar) showProgress(*shown.bar, job);
      continue;
    }
    if (endRowInPlace(shown, job)) continue;
    // The row goes on the next turn of the loop: its own button may have asked for this.
    QWidget* old = shown.row;
    QWidget* row = jobRow(job);
    statusLayout_->insertWidget(statusLayout_->indexOf(old), row);
    adding.add(row);
    statusLayout_->removeWidget(old);
    old->hide();
    old->deleteLater();
    recordShown(i, job, row);
  }
  // New jobs before the stretch at the list's end.
  const qsizetype shown = qsizetype(shownJobs_.size());
  QElapsedTimer making;
  making.start();
  qsizetype i = shown;
  for (const qsizetype end = std::min(table.size(), shown + kRowsPerTurn);
       i < end && (i == shown || making.nsecsElapsed() < kRowMakingNsPerTurn); ++i) {
    QWidget* row = jobRow(table[i]);
    statusLayout_->insertWidget(statusLayout_->count() - 1, row);
    adding.add(row);
    recordShown(size_t(i), table[i], row);
  }
  if (i < table.size()) scheduleStatusUpdate();
  if (i > shown) scheduleScrollToNewest();
}

void FileManagerPage::scheduleScrollToNewest() {
  // New jobs come at the list's end: the list follows its end, as its rows get their places on
  // the next turns of the loop, until the user scrolls it.
  followNewest_ = true;
  QMetaObject::invokeMethod(
      this,
      [self = QPointer<FileManagerPage>(this)] {
        if (self) self->scrollToNewest();
      },
      Qt::QueuedConnection);
}

void FileManagerPage::scrollToNewest() {
  if (!followNewest_ || !statusScroll_) return;
  QScrollBar* bar = statusScroll_->verticalScrollBar();
  bar->setValue(bar->maximum());
}

bool FileManagerPage::endRowInPlace(ShownJob& shown, JobProgress& job) {
  const bool wasRunning = shown.type == JobType::transfer && shown.state == JobState::inProgress;
  const bool sameJob =
      job.type == shown.type && job.isRemote == shown.isRemote && job.jobName == shown.jobName;
  const bool ended =
      job.state == JobState::done || (job.state == JobState::error && !hasErrorReason(job));
  if (!wasRunning || !sameJob || !ended || !shown.bar || !shown.status) return false;
  auto* column = shown.row->findChild<QVBoxLayout*>(QStringLiteral("JobColumn"));
  const int at = column ? column->indexOf(shown.bar.data()) : -1;
  // The bar with the spaces made around it.
  if (at < 1 || at + 1 >= column->count() || !column->itemAt(at - 1)->spacerItem() ||
      !column->itemAt(at + 1)->spacerItem())
    return false;
  for (const int i : {at + 1, at, at - 1}) delete column->takeAt(i);
  QProgressBar* bar = shown.bar;
  bar->hide();
  bar->deleteLater();
  const QString status = job.getStatus(*context_);
  shown.status->setText(status);
  setPlainToolTip(shown.status, status);
  shown.state = job.state;
  shown.err = job.err;
  shown.bar = nullptr;
  return true;
}

void FileManagerPage::rebuildStatusList() {
  shownJobs_.clear();
  // The rows go on the next turn of the loop: a row's own button may have asked for this.
  while (QLayoutItem* item = statusLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  if (!context_) return;
  const ThemeData& theme = context_->theme().current();
  const QList<JobProgress>& table = ffi_->model<FileModel>().jobController().jobTable;
  if (table.isEmpty()) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->addStretch(1);
    auto* picture = plainLabel();
    picture->setAlignment(Qt::AlignCenter);
    picture->setPixmap(
        svgPicture(QStringLiteral("assets/transfer_jobs.svg"), QSize(40, 40), theme.tabLabelColor));
    column->addWidget(picture);
    column->addSpacing(10);
    auto* text = plainLabel(translate(*context_, QStringLiteral("No transfers in progress")));
    text->setObjectName(QStringLiteral("NoTransfers"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QFont font = text->font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    text->setFont(font);
    column->addWidget(text);
    column->addStretch(1);
    statusLayout_->addWidget(new Card(box), 1);
    return;
  }
  RowsBeingAdded adding(*statusLayout_);
  QElapsedTimer making;
  making.start();
  qsizetype made = 0;
  while (made < std::min(table.size(), kRowsPerTurn) &&
         (made == 0 || making.nsecsElapsed() < kRowMakingNsPerTurn)) {
    QWidget* row = jobRow(table[made]);
    statusLayout_->addWidget(row);
    adding.add(row);
    recordShown(size_t(made), table[made], row);
    ++made;
  }
  statusLayout_->addStretch(1);
  // The other rows come with the next turns, as new jobs do.
  if (made < table.size()) scheduleStatusUpdate();
}

QWidget* FileManagerPage::jobRow(const JobProgress& constJob) {
  JobProgress job = constJob;
  WindowContext& context = *context_;
  const ThemeData& theme = context.theme().current();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("JobRow"));
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(10, 12, 12, 12);
  auto* icon = plainLabel();
  const bool isDelete = job.type != JobType::transfer;
  icon->setPixmap(svgPicture(
      isDelete ? QStringLiteral("assets/trash.svg") : QStringLiteral("assets/arrow_forward.svg"),
      QSize(20, 20), theme.tabLabelColor, !isDelete && job.isRemote ? 2 : 0));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setObjectName(QStringLiteral("JobColumn"));
  auto* name = plainLabel();
  name->setObjectName(QStringLiteral("JobName"));
  // The path as the panes show its names; the label's text is an elided form of it.
  const QString shownName = isolatedName(FileManagerView::shownName(job.jobName));
  name->setProperty(kFullNameProperty, shownName);
  setPlainToolTip(name, shownName);
  name->setMinimumWidth(10);
  name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The end of the path stays visible.
  name->setText(shownName);
  name->installEventFilter(this);
  column->addWidget(name);
  auto* status = plainLabel(job.getStatus(context));
  status->setObjectName(QStringLiteral("JobStatus"));
  setPlainToolTip(status, status->text());
  styleSmallText(*status, QColor(0x94, 0x94, 0x94));
  column->addSpacing(6);
  column->addWidget(status);
  // A failed job says why (a full disk, a refused folder, links left out), in the core's words.
  if (hasErrorReason(job)) {
    auto* reason = new QLabel(FileManagerView::shownName(translate(context, job.err)));
    reason->setObjectName(QStringLiteral("JobError"));
    reason->setTextFormat(Qt::PlainText);
    reason->setWordWrap(true);
    reason->setMinimumWidth(10);
    reason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    styleSmallText(*reason, QColor(0xff, 0x5c, 0x5c));
    column->addSpacing(4);
    column->addWidget(reason);
  }
  if (job.type == JobType::transfer && job.state == JobState::inProgress) {
    auto* bar = new JobBar(theme.hoverColor);
    bar->setObjectName(QStringLiteral("JobProgress"));
    bar->setRange(0, 1000);
    showProgress(*bar, job);
    bar->setAlignment(Qt::AlignCenter);
    bar->setTextVisible(true);
    column->addSpacing(8);
    column->addWidget(bar);
    column->addSpacing(8);
  }
  row->addLayout(column, 1);
  QPointer<FileManagerPage> self(this);
  const int id = job.id;
  if (job.state == JobState::paused) {
    row->addWidget(jobButton(translate(context, QStringLiteral("Resume")),
                             QStringLiteral("assets/refresh.svg"),
                             [self, id] {
                               if (self)
                                 self->ffi_->model<FileModel>().jobController().resumeJob(id);
                             }),
                   0, Qt::AlignTop);
  }
  row->addWidget(
      jobButton(translate(context, QStringLiteral("Delete")), QStringLiteral("assets/clear.svg"),
                [self, id] {
                  if (!self) return;
                  // The row goes at once, whatever its state; the core is told after.
                  JobController& jobs = self->ffi_->model<FileModel>().jobController();
                  jobs.removeRow(id);
                  spawn(jobs.cancelJob(id), QStringLiteral("cancelJob"));
                }),
      0, Qt::AlignTop);
  return new Card(content);
}

QList<EntryRef> FileManagerPage::droppedEntries(const QStringList& paths) {
  QList<EntryRef> items;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    auto entry = std::make_shared<Entry>();
    entry->path = path;
    entry->name = info.fileName();
    entry->modifiedTime = 0;
    if (info.isDir()) {
      entry->entryType = 1;
      entry->size = 0;
    } else {
      if (!info.exists() || !info.isFile())
        throw std::runtime_error(("Cannot retrieve length of file " + path).toStdString());
      entry->entryType = 4;
      entry->size = info.size();
    }
    items << entry;
  }
  return items;
}

bool FileManagerPage::handleDragDone(const QStringList& paths, bool isLocal) {
  if (isLocal || paths.isEmpty()) return false;
  QList<EntryRef> items;
  try {
    items = droppedEntries(paths);
  } catch (const std::exception& e) {
    debugPrint(QString::fromUtf8(e.what()));
    return false;
  }
  FileModel& model = ffi_->model<FileModel>();
  spawn(model.localController().sendFiles(items, true, model.remoteController().directoryData()),
        QStringLiteral("sendFiles"));
  return true;
}

bool FileManagerPage::eventFilter(QObject* watched, QEvent* event) {
  auto* view = qobject_cast<FileManagerView*>(watched);
  if (view != nullptr && (view == local_ || view == remote_)) {
    if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
      auto* drag = static_cast<QDropEvent*>(event);
      if (drag->mimeData()->hasUrls()) {
        drag->acceptProposedAction();
        return true;
      }
    } else if (event->type() == QEvent::Drop) {
      auto* drop = static_cast<QDropEvent*>(event);
      QStringList paths;
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
      drop->acceptProposedAction();
      handleDragDone(paths, view->isLocal());
      return true;
    }
  }
  if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
    if (auto* label = qobject_cast<QLabel*>(watched);
        label != nullptr && label->objectName() == QLatin1String("JobName")) {
      // Rows are laid out again whenever the list grows; the name is elided again only when its
      // width (or its full text) changed since.
      // The name itself, not the tooltip: that holds the name escaped when it looks like markup.
      const QString full = label->property(kFullNameProperty).toString();
      const QString key = QString::number(label->width()) + QLatin1Char(':') + full;
      if (label->property("elidedFor").toString() != key) {
        label->setProperty("elidedFor", key);
        label->setText(label->fontMetrics().elidedText(full, Qt::ElideLeft, label->width()));
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvanta
