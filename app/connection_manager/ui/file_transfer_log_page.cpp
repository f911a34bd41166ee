/*
 * Shows the file log of the window's global session as a column of cards. The constructor finds
 * the file model and listens for a change of the current job table; follow() then ties the page to
 * that table's change signal, and rebuild() deletes the old cards and makes new ones from its
 * rows. The cards keep no state of their own, so what is on screen reflects the model at the last
 * rebuild.
 */
#include "connection_manager/ui/file_transfer_log_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QVBoxLayout>

#include "connection_manager/model/cm_file_model.h"
#include "connection_manager/ui/cm_icons.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "shell/widgets/isolated_name.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

const QColor kLabelColor(0xFF8A8A8A);

// Builds the left part of a card, an icon over a small caption. The box has no parent here; it
// gets one when rebuild() adds it to the card's layout. The captions are translation keys as well
// as the English texts.
QWidget* actionColumn(WindowContext& context, CmFileAction action) {
  auto* box = new QWidget;
  box->setFixedWidth(50);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  QPixmap icon;
  QString label;
  switch (action) {
    case CmFileAction::remoteToLocal:
      icon = tintedAsset(QStringLiteral("assets/arrow.svg"), kLabelColor, 24);
      label = QStringLiteral("Send");
      break;
    case CmFileAction::localToRemote:
      icon = tintedAsset(QStringLiteral("assets/arrow.svg"), kLabelColor, 24, 180);
      label = QStringLiteral("Receive");
      break;
    case CmFileAction::remove:
      icon = cmIcon(QStringLiteral("delete"), kLabelColor, 24);
      label = QStringLiteral("Delete");
      break;
    case CmFileAction::createDir:
      icon = cmIcon(QStringLiteral("new_folder"), kLabelColor, 24);
      label = QStringLiteral("Create Folder");
      break;
    case CmFileAction::rename:
      icon = cmIcon(QStringLiteral("rename"), kLabelColor, 24);
      label = QStringLiteral("Rename");
      break;
    // The empty box keeps its width of 50, so the file name still lines up with those of the other
    // cards.
    case CmFileAction::none:
      return box;
  }
  auto* image = plainLabel(box);
  image->setPixmap(icon);
  image->setAlignment(Qt::AlignCenter);
  auto* text = plainLabel(translate(context, label), box);
  text->setObjectName(QStringLiteral("CmLogAction"));
  text->setAlignment(Qt::AlignCenter);
  text->setWordWrap(true);
  text->setStyleSheet(QStringLiteral("font-size:11px;"));
  column->addWidget(image);
  column->addWidget(text);
  return box;
}

}  // namespace

// A running transfer of known size gives Total and Speed; once it stops running, Total and its
// status text. A transfer of size 0 has no lines while it runs and only the status afterwards.
// Actions that aren't transfers get no status line.
QStringList cmFileLogLines(WindowContext& context, const CmFileLog& row) {
  QStringList lines;
  const bool running = row.state == JobState::inProgress;
  if (row.totalSize > 0)
    lines << translate(context, QStringLiteral("Total")) + QLatin1Char(' ') +
                 readableFileSize(double(row.totalSize));
  if (row.totalSize > 0 && running)
    lines << translate(context, QStringLiteral("Speed")) + QLatin1Char(' ') +
                 readableFileSize(double(row.speed)) + QStringLiteral("/s");
  const bool transfer =
      row.action == CmFileAction::remoteToLocal || row.action == CmFileAction::localToRemote;
  if (transfer && !running) lines << translate(context, row.display(context));
  return lines;
}

FileTransferLogPage::FileTransferLogPage(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(QStringLiteral("FileTransferLogPage"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(8, 8, 8, 8);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(5);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  // Without a global session model_ stays null, and rebuild() then leaves the page blank, without
  // even the "No transfers" card.
  if (FFI* global = context.globalFFI()) {
    model_ = &global->model<CmFileModel>();
    connect(model_, &CmFileModel::currentChanged, this, &FileTransferLogPage::follow);
  }
  follow();
}

// The old table's connection goes first, or changes to a table no longer shown would still rebuild
// the page. On the first call the connection is empty and disconnecting it does nothing. The
// direct rebuild() is needed because a newly current table may not signal until its next change.
void FileTransferLogPage::follow() {
  disconnect(tableConnection_);
  if (model_)
    tableConnection_ = connect(&model_->currentJobTable(), &CmFileLogTable::changed, this,
                               &FileTransferLogPage::rebuild);
  rebuild();
}

// The layout's parent widget is the scroll area's content, which owns the cards. The placeholder
// for an empty log has another object name and so isn't returned.
QList<QWidget*> FileTransferLogPage::cards() const {
  return column_->parentWidget()->findChildren<QWidget*>(QStringLiteral("CmLogCard"),
                                                         Qt::FindDirectChildrenOnly);
}

void FileTransferLogPage::rebuild() {
  // Taking an item out of a layout deletes neither the item nor its widget, so both are deleted
  // here. The stretch at the end has no widget, and deleting null is harmless. Deleting at once
  // rather than later means cards() finds no old cards after a rebuild.
  while (QLayoutItem* item = column_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  if (!context_ || !model_) return;
  WindowContext& ctx = *context_;
  const QList<CmFileLog>& rows = model_->currentJobTable().rows;
  // The selectors go by object name so that the background and the rounded corners apply to the
  // card itself and not to the labels inside it.
  const QString cardStyle =
      QStringLiteral("#CmLogCard,#CmLogEmpty{background:rgba(128,128,128,30);border-radius:15px;}");
  if (rows.isEmpty()) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("CmLogEmpty"));
    card->setStyleSheet(cardStyle);
    auto* column = new QVBoxLayout(card);
    column->addStretch(1);
    auto* image = plainLabel(card);
    image->setPixmap(tintedAsset(QStringLiteral("assets/transfer.svg"), kLabelColor, 40));
    image->setAlignment(Qt::AlignCenter);
    column->addWidget(image);
    column->addSpacing(10);
    auto* text = plainLabel(translate(ctx, QStringLiteral("No transfers in progress")), card);
    text->setAlignment(Qt::AlignCenter);
    text->setStyleSheet(QStringLiteral("color:#8a8a8a;font-size:16px;"));
    column->addWidget(text);
    column->addStretch(1);
    // With stretch 1 the placeholder fills the page, and its inner stretches centre the icon and
    // text. The return skips the closing stretch, which is meant for a list of cards.
    column_->addWidget(card, 1);
    return;
  }
  for (const CmFileLog& row : rows) {
    auto* card = new QFrame;
    card->setObjectName(QStringLiteral("CmLogCard"));
    card->setStyleSheet(cardStyle);
    auto* line = new QHBoxLayout(card);
    line->setContentsMargins(15, 10, 10, 10);
    line->setSpacing(16);
    line->addWidget(actionColumn(ctx, row.action), 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* name = plainLabel(isolatedName(row.fileName), card);
    name->setObjectName(QStringLiteral("CmLogName"));
    name->setWordWrap(true);
    // A label guesses the format by default; plain text makes a file name that looks like HTML
    // appear as it is written.
    name->setTextFormat(Qt::PlainText);
    texts->addWidget(name);
    for (const QString& text : cmFileLogLines(ctx, row)) {
      auto* label = plainLabel(text, card);
      label->setObjectName(QStringLiteral("CmLogLine"));
      label->setStyleSheet(QStringLiteral("color:grey;font-size:12px;"));
      texts->addWidget(label);
    }
    // The size check also guards the divisions below against zero.
    if (row.totalSize > 0 && row.state == JobState::inProgress) {
      auto* bar = new QProgressBar(card);
      bar->setObjectName(QStringLiteral("CmLogProgress"));
      // A thousand steps let the bar move in tenths of a percent while the text shows whole
      // percents: 683 of 2048 bytes sets the bar to 333 and the text to "33%".
      bar->setRange(0, 1000);
      bar->setValue(int(1000.0 * double(row.finishedSize) / double(row.totalSize)));
      bar->setAlignment(Qt::AlignCenter);
      // The text is worked out here instead of using the bar's own placeholders. The percent sign
      // at its end has no letter after it, so the bar shows it unchanged.
      bar->setFormat(
          QString::number(100.0 * double(row.finishedSize) / double(row.totalSize), 'f', 0) +
          QStringLiteral("%"));
      bar->setStyleSheet(
          QStringLiteral("QProgressBar{border-radius:8px;background:#d0d0d0;height:16px;}"
                         "QProgressBar::chunk{border-radius:8px;background:#0071ff;}"));
      texts->addWidget(bar);
    }
    line->addLayout(texts, 1);
    column_->addWidget(card);
  }
  // Takes up the spare height, so that a few cards stay at the top instead of spreading over the
  // page.
  column_->addStretch(1);
}

}  // namespace orvanta
