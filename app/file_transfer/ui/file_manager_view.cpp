/*
 * Shows one folder pane, local or remote, as a toolbar, a column header and a self-painted list.
 * Entries flow from the controller's directory through refreshList, which applies the search text
 * and fills listed_; the model points at that list and the delegate paints from it. Clicks go the
 * other way: the list hands them to the view, the view changes the controller's selection, and the
 * selection's change signal brings a repaint. Header and rows share one set of column widths, so
 * each change of them has to reach both.
 */
#include "file_transfer/ui/file_manager_view.h"

#include <QAbstractListModel>
#include <QDateTime>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "base/clock.h"
#include "base/debug_print.h"
#include "base/pool_work.h"
#include "base/spawn.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "file_transfer/model/file_controller.h"
#include "file_transfer/ui/file_pane_toolbar.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/peer_info.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/draggable_divider.h"
#include "shell/widgets/isolated_name.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/svg_color.h"

namespace orvanta {

namespace {

constexpr QRgb kSelectedRow = 0xFF2C8CFF;
constexpr QRgb kGreyText = 0xFF949494;
constexpr int kIconSize = 16;
// From this many rows on, the rows replaced by a new listing are let go off the UI thread.
constexpr qsizetype kReleasedOffThread = 2000;

// In milliseconds, as the result is compared with differences of the clock's nowMs.
int doubleClickTime(WindowContext& context) {
  return core(context).getDoubleClickTime();
}

// Blanks of a name become no-break spaces, so that the ellipsis never cuts at a blank.
QString noBreak(QString text) {
  return isolatedName(FileManagerView::shownName(text)).replace(QLatin1Char(' '), QChar(0x00A0));
}

}  // namespace

// Makes characters from U+F780 to U+F7FF, which lie in Unicode's private use area and have no
// standard glyph, readable as two hex digits: U+F7E9 less 0xF700 is 0xE9 and shows as \xe9. The
// result is for display; the entry keeps its real name, which paths and searches need.
QString FileManagerView::shownName(const QString& name) {
  QString out;
  out.reserve(name.size());
  for (const QChar c : name) {
    if (c.unicode() >= 0xF780 && c.unicode() <= 0xF7FF) {
      out += QStringLiteral("\\x%1").arg(c.unicode() - 0xF700, 2, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out;
}

// The listed entries as rows of one column; the delegate paints the three cells.
class FileListModel : public QAbstractListModel {
 public:
  explicit FileListModel(QObject* parent) : QAbstractListModel(parent) {}
  // Keeps a pointer to the caller's list, not a copy: the list must outlive its use here, and
  // after a change of its content setEntries has to be called again, even with the same address,
  // so that the reset tells the view about the new rows.
  void setEntries(const QList<EntryRef>* entries) {
    beginResetModel();
    entries_ = entries;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() || entries_ == nullptr ? 0 : int(entries_->size());
  }
  QVariant data(const QModelIndex&, int) const override { return {}; }
  // Gives null for a row out of range, such as the -1 of the invalid index under a click below the
  // last row, so callers test the entry and not the row.
  EntryRef entryAt(int row) const {
    return entries_ != nullptr && row >= 0 && row < entries_->size() ? entries_->at(row) : nullptr;
  }

 private:
  const QList<EntryRef>* entries_ = nullptr;
};

namespace {

// Painting and tooltips both take their rectangles from here, so the text under the pointer is the
// one whose tooltip appears.
struct RowCells {
  QRect box, icon, name, modified, size;
};

// Example for a row of 400 from x 0 with name and modified widths of 150: the icon takes 6 to 21,
// the name 27 to 148, modified 152 to 301, and the size 304 to 398. QRect::right() is the last
// pixel inside, hence the small offsets. The max calls keep narrow columns from giving negative
// widths.
RowCells cellsOf(const QRect& row, const FileManagerView::ColumnWidths& w) {
  RowCells c;
  c.box = row.adjusted(0, 1, 0, -1);
  const int nameWidth = int(w.name);
  const int modifiedWidth = int(w.modified);
  c.icon = QRect(row.left() + 6, row.center().y() - kIconSize / 2 + 1, kIconSize, kIconSize);
  c.name =
      QRect(c.icon.right() + 6, row.top(), std::max(0, nameWidth - kIconSize - 12), row.height());
  c.modified = QRect(row.left() + nameWidth + 2, row.top(), modifiedWidth, row.height());
  c.size = QRect(c.modified.right() + 3, row.top(),
                 std::max(0, row.right() - c.modified.right() - 3), row.height());
  return c;
}

class FileRowDelegate : public QStyledItemDelegate {
 public:
  FileRowDelegate(FileManagerView& view, FileListModel& model)
      : QStyledItemDelegate(&view), view_(view), model_(model) {}

  // The constant height allows the list's uniform item sizes and lets jumpToEntry compute a row's
  // offset by multiplication. FileListView relies on both.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {100, FileManagerView::kRowHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    const EntryRef entry = model_.entryAt(index.row());
    if (!entry) return;
    const ThemeData& theme = MyTheme::currentTheme(&view_);
    const bool selected = view_.isSelected(entry.get());
    const RowCells c = cellsOf(option.rect, view_.columnWidths());
    // The same painter goes on to the next row, so the hint, pen and fonts set below must be
    // undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(c.box), 5, 5);
    painter->fillPath(box, selected ? QColor::fromRgba(kSelectedRow) : theme.cardColor);
    // Outlines the row whose context menu is open, independently of the selection: opening the
    // menu does not select the row.
    if (view_.contextMarked() == entry) {
      painter->setPen(QPen(QColor::fromRgba(kSelectedRow), 1));
      painter->drawPath(box);
    }
    // Icon.
    if (entry->isDrive()) {
      QColor color = theme.colorScheme.onSurface;
      color.setAlphaF(0.7);
      painter->drawPixmap(c.icon, icon(QStringLiteral("assets/hard_drive.svg"), color));
    } else {
      painter->drawPixmap(c.icon, icon(entry->isFolder() ? QStringLiteral("assets/folder.svg")
                                                         : QStringLiteral("assets/file.svg"),
                                       theme.tabLabelColor));
    }
    // Name.
    QFont font = painter->font();
    painter->setFont(font);
    painter->setPen(selected ? QColor(Qt::white) : theme.colorScheme.onSurface);
    const QFontMetrics fm(font);
    painter->drawText(c.name, Qt::AlignVCenter | Qt::AlignLeft,
                      fm.elidedText(noBreak(entry->name), Qt::ElideRight, c.name.width()));
    // Modified and size.
    QColor grey = selected ? QColor(255, 255, 255, 178) : QColor::fromRgba(kGreyText);
    painter->setPen(grey);
    QFont small = font;
    small.setPixelSize(12);
    painter->setFont(small);
    painter->drawText(c.modified, Qt::AlignVCenter | Qt::AlignLeft,
                      QFontMetrics(small).elidedText(FileManagerView::modifiedText(*entry),
                                                     Qt::ElideRight, c.modified.width()));
    // Folders and drives leave the size cell blank; helpEvent shows no tooltip there for the same
    // reason.
    if (entry->isFile()) {
      small.setPixelSize(10);
      painter->setFont(small);
      painter->drawText(c.size, Qt::AlignVCenter | Qt::AlignLeft, readableFileSize(entry->size));
    }
    painter->restore();
  }

  // Shows the uncut text of the cell under the pointer, the name being the fallback outside the
  // other two cells. Blank text, such as a folder's size or a drive's modified time, gives no
  // tooltip and returns false.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    const EntryRef entry = model_.entryAt(index.row());
    if (!entry || event->type() != QEvent::ToolTip) return false;
    const RowCells c = cellsOf(option.rect, view_.columnWidths());
    QString text = isolatedName(FileManagerView::shownName(entry->name));
    if (c.modified.contains(event->pos()))
      text = FileManagerView::modifiedText(*entry);
    else if (c.size.contains(event->pos()))
      text = entry->isFile() ? readableFileSize(entry->size) : QString();
    if (text.trimmed().isEmpty()) return false;
    QToolTip::showText(event->globalPos(), plainToolTip(text), view);
    return true;
  }

 private:
  // Renders each pair of asset and colour once, since painting asks for an icon per row. The
  // colour with its alpha is part of the key, so after a theme change a new picture is made
  // instead of the old one being reused.
  QPixmap icon(const QString& asset, const QColor& color) const {
    const QString key = asset + color.name(QColor::HexArgb);
    auto it = icons_.find(key);
    if (it == icons_.end())
      it = icons_.insert(key, svgPicture(asset, QSize(kIconSize, kIconSize), color));
    return *it;
  }

  FileManagerView& view_;
  FileListModel& model_;
  mutable QHash<QString, QPixmap> icons_;
};

// The list: clicks go to the view's own rules (the toolkit's selection is not used); the pointer
// entering it gives it the keyboard focus for type-ahead.
class FileListView : public QListView {
 public:
  FileListView(FileManagerView& view, FileListModel& model) : view_(view), model_(model) {
    setObjectName(QStringLiteral("FileList"));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Makes the scroll bar count pixels instead of rows; jumpToEntry sets it to a pixel offset and
    // would land on the wrong row otherwise.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
  }

 protected:
  void enterEvent(QEnterEvent* event) override {
    QListView::enterEvent(event);
    setFocus();
  }
  // Does not call the base class, so the toolkit's own press handling stays out of the view's
  // click rules. A left press below the last row finds no entry and leaves the selection as it is.
  void mousePressEvent(QMouseEvent* event) override {
    const EntryRef entry = model_.entryAt(indexAt(event->position().toPoint()).row());
    if (event->button() == Qt::RightButton) secondaryDown_ = event->globalPosition().toPoint();
    if (event->button() == Qt::LeftButton && entry) view_.onRowClicked(entry, event->modifiers());
    event->accept();
  }
  // The menu opens on release, at the point where the right button went down; the row is the one
  // under the pointer at release.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::RightButton) {
      const EntryRef entry = model_.entryAt(indexAt(event->position().toPoint()).row());
      if (entry) view_.showContextMenu(entry, secondaryDown_);
    }
    event->accept();
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // The view times double clicks itself: the second press counts as a click.
    mousePressEvent(event);
  }

 private:
  FileManagerView& view_;
  FileListModel& model_;
  QPoint secondaryDown_;
};

}  // namespace

// The starting click time lies one second more than a double-click interval in the past, so the
// first click cannot count as a double click. The header calls back into the view while it is
// being built, so context_ and controller_ must be set before the body runs.
FileManagerView::FileManagerView(WindowContext& context, FileController& controller, FFI& ffi,
                                 QWidget* parent)
    : QWidget(parent),
      context_(context),
      controller_(controller),
      ffi_(&ffi),
      lastClickTime_(context.clock().nowMs() - doubleClickTime(context) - 1000),
      buffer_(context.clock()) {
  setObjectName(isLocal() ? QStringLiteral("LocalPane") : QStringLiteral("RemotePane"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(0);
  toolbar_ = new FilePaneToolbar(*this);
  column->addWidget(toolbar_);
  header_ = new FileListHeader(*this);
  column->addWidget(header_);
  model_ = new FileListModel(this);
  auto* list = new FileListView(*this, *model_);
  list->setModel(model_);
  list->setItemDelegate(new FileRowDelegate(*this, *model_));
  list_ = list;
  column->addWidget(list_, 1);
  new ListSearchActionListener(
      list_, buffer_, [this](const QString& t) { onTypeAheadNext(t); },
      [this](const QString& t) { onTypeAheadSearch(t); });

  connect(&controller_, &FileController::directoryChanged, this, &FileManagerView::refreshList);
  connect(&controller_, &FileController::sortChanged, header_, &FileListHeader::relayout);
  connect(&controller_.selectedItems(), &SelectedItems::changed, this,
          &FileManagerView::onSelectionChanged);
  connect(this, &FileManagerView::columnWidthsChanged, this, [this] {
    header_->relayout();
    list_->viewport()->update();
  });
  // The controller may already hold a directory and a selection from before the connections were
  // made, so both are fetched once by hand.
  refreshList();
  onSelectionChanged();
}

FileManagerView::~FileManagerView() = default;

bool FileManagerView::isLocal() const {
  return controller_.isLocal;
}

SelectedItems& FileManagerView::selectedItems() const {
  return controller_.selectedItems();
}

void FileManagerView::setLocationStatus(LocationStatus status) {
  if (status == locationStatus_) return;
  locationStatus_ = status;
  emit locationStatusChanged();
}

// The selection is cleared first, even for an unchanged text, so that no entry hidden by the new
// filter stays selected. The signal comes last, when the list already shows the new result.
void FileManagerView::onSearchText(const QString& text) {
  selectedItems().clear();
  if (text == searchText_) return;
  searchText_ = text;
  refreshList();
  emit searchTextChanged();
}

// Builds listed_ anew from the directory. The search matches anywhere in the name and respects
// case: "Doc" finds "MyDoc.txt" but not "docs". An empty search shares the directory's list
// instead of copying it entry by entry.
void FileManagerView::refreshList() {
  QList<EntryRef> listed;
  const QList<EntryRef>& all = controller_.directory().entries;
  if (searchText_.isEmpty()) {
    listed = all;
  } else {
    listed.reserve(all.size());
    for (const EntryRef& e : all)
      if (e->name.contains(searchText_, Qt::CaseSensitive)) listed << e;
  }
  // The old rows move into before instead of being dropped by an assignment, so that the place of
  // their release can be chosen: 1999 rows are freed here, 2000 go to a pool thread.
  QList<EntryRef> before = std::exchange(listed_, std::move(listed));
  model_->setEntries(&listed_);
  // The rows shown before may be the last hold on a big folder's entries.
  if (before.size() >= kReleasedOffThread) releaseOnPoolThread(std::move(before));
}

// The set holds bare pointers that the selection's own references keep alive, so it has to be
// rebuilt at each change of the selection and not patched later.
void FileManagerView::onSelectionChanged() {
  const QList<EntryRef>& items = selectedItems().items();
  selectedSet_.clear();
  selectedSet_.reserve(items.size());
  for (const EntryRef& e : items) selectedSet_.insert(e.get());
  list_->viewport()->update();
}

const QList<EntryRef>& FileManagerView::typeAheadEntries() const {
  return controller_.directory().entries;
}

// --- Columns ---------------------------------------------------------------------------------

void FileManagerView::handleColumnProportions(double windowWidth) {
  // The first call sets the starting widths: a window of 1200 gives 1200 * 0.115 = 138 for the
  // first three fields and 46 for the last. Later calls scale what is there, so proportions the
  // user dragged survive.
  if (!lastWindowWidth_) {
    lastWindowWidth_ = windowWidth;
    const double w = windowWidth * 0.115;
    widths_ = ColumnWidths{w, w, w, w / 3};
    emit columnWidthsChanged();
    return;
  }
  // An unchanged width needs no signal, and a last width of 0 would make the division below fail.
  if (windowWidth == *lastWindowWidth_ || *lastWindowWidth_ <= 0) return;
  // The minimum grows with the columns: from 1200 to 1800 the scale is 1.5 and 138 becomes 207.
  const double scale = windowWidth / *lastWindowWidth_;
  widths_.minimum *= scale;
  widths_.name *= scale;
  widths_.modified *= scale;
  widths_.size *= scale;
  lastWindowWidth_ = windowWidth;
  emit columnWidthsChanged();
}

// Moves width from one column to its neighbour, so their sum stays the same. A step that would
// bring either to the minimum or below is refused whole: with 200 and 180 and a minimum of 138, dx
// 30 gives 230 and 150, while dx 42 would leave 138 on the right and changes nothing.
bool FileManagerView::onDrag(double& left, double& right, double dx, double minimum) {
  if (left + dx <= minimum || right - dx <= minimum) return false;
  left = std::max(left + dx, minimum);
  right = std::max(right - dx, minimum);
  return true;
}

// Border 0 lies between name and modified, border 1 between modified and size, the numbers
// FileListHeader gives its dividers. A positive dx widens the column on the left.
void FileManagerView::dragColumnBorder(int border, double dx) {
  const bool moved = border == 0 ? onDrag(widths_.name, widths_.modified, dx, widths_.minimum)
                                 : onDrag(widths_.modified, widths_.size, dx, widths_.minimum);
  if (moved) emit columnWidthsChanged();
}

// Measures the top-level window, not the pane, so the columns follow the window's size.
void FileManagerView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  handleColumnProportions(window()->width());
}

// The pane may have been put into another window without being resized itself, so the width is
// checked again when it is shown; an equal width returns early.
void FileManagerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  handleColumnProportions(window()->width());
}

void FileManagerView::rebuild() {
  refreshList();
  onSelectionChanged();
  header_->relayout();
  toolbar_->rebuild();
}

// --- Header ----------------------------------------------------------------------------------

void FileManagerView::onHeaderTap(SortBy column) {
  // A tap on the sorted column flips its direction, a tap on another starts ascending: sorted by
  // name ascending, name gives descending and size gives size ascending. The header's arrow
  // follows through the controller's sortChanged.
  const bool ascending = controller_.sortBy() == column ? !controller_.sortAscending() : true;
  controller_.changeSortStyle(column, ascending);
}

// --- Clicks ----------------------------------------------------------------------------------

bool FileManagerView::checkDoubleClick(const EntryRef& entry) {
  // Time and entry are recorded at each click, so only two successive clicks on the same entry can
  // pair. With an interval of 500, A at 0 and A at 300 is a double click; A at 0, B at 100, A at
  // 200 is not, as B came between.
  const qint64 now = context_.clock().nowMs();
  const qint64 elapsed = now - lastClickTime_;
  lastClickTime_ = now;
  if (entry == lastClickedEntry_) return elapsed < doubleClickTime(context_);
  lastClickedEntry_ = entry;
  return false;
}

// The double-click check comes before the modifiers, so a quick second click opens the entry even
// with Ctrl or Shift held. The first click has already selected it, which is why the selection is
// cleared here.
void FileManagerView::onRowClicked(const EntryRef& entry, Qt::KeyboardModifiers modifiers) {
  if (!entry) return;
  if (checkDoubleClick(entry)) {
    spawn(controller_.openDirectory(entry->path), QStringLiteral("openDirectory"));
    selectedItems().clear();
    return;
  }
  onSelectedChanged(selectedItems(), listed_, entry, modifiers);
}

// Ctrl toggles the one entry, Shift builds a range, and a plain click picks the entry alone.
// Ranges and plain clicks leave drives out; a plain click on a drive passes an empty list.
void FileManagerView::onSelectedChanged(SelectedItems& selected, const QList<EntryRef>& listed,
                                        const EntryRef& entry, Qt::KeyboardModifiers modifiers) {
  if (modifiers & Qt::ControlModifier) {
    if (selected.items().contains(entry))
      selected.remove(entry);
    else
      selected.add(entry);
    return;
  }
  if (modifiers & Qt::ShiftModifier) {
    // Looking up positions in a hash keeps a large selection in a large folder linear; searching
    // the list for each selected entry would be quadratic.
    QHash<const Entry*, qsizetype> position;
    position.reserve(listed.size());
    for (qsizetype i = 0; i < listed.size(); ++i) position.insert(listed[i].get(), i);
    // The range spans the clicked row and all selected rows that are listed: with 3 and 5
    // selected, a click on 8 gives 3 to 8 and a click on 1 gives 1 to 5. A click inside the span
    // does not shrink it. If nothing is found, low stays -1 and the range empty.
    qsizetype low = position.value(entry.get(), -1);
    qsizetype high = low;
    for (const EntryRef& e : selected.items()) {
      const auto it = position.constFind(e.get());
      if (it == position.cend()) continue;
      low = low < 0 ? *it : std::min(low, *it);
      high = std::max(high, *it);
    }
    QList<EntryRef> range;
    if (low >= 0) {
      for (qsizetype i = low; i <= high; ++i)
        if (!listed[i]->isDrive()) range << listed[i];
    }
    selected.selectAll(range);
    return;
  }
  selected.selectAll(entry->isDrive() ? QList<EntryRef>{} : QList<EntryRef>{entry});
}

// Returns null without a menu for a drive, a session that is gone, or a reported version below
// 1.3.0. A returned menu deletes itself on closing, so callers must not keep the pointer beyond
// that.
QMenu* FileManagerView::showContextMenu(const EntryRef& entry, const QPoint& globalPos) {
  if (!entry || entry->isDrive() || !ffi_) return nullptr;
  const QString version = ffi_->ffiModel().pi().version;
  if (versionCmp(context_, version, QStringLiteral("1.3.0")) < 0) return nullptr;
  auto* menu = new QMenu(this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QPointer<FileManagerView> self(this);
  // The action captures the entry itself, so it needs neither contextMarked_, which is reset when
  // the menu hides, nor a row number that a refresh of the list could shift.
  menu->addAction(translate(context_, QStringLiteral("Rename")), this, [self, entry] {
    if (self)
      spawn(self->controller_.renameAction(entry, self->isLocal()), QStringLiteral("rename"));
  });
  contextMarked_ = entry;
  list_->viewport()->update();
  connect(menu, &QMenu::aboutToHide, this, [this] {
    contextMarked_.reset();
    list_->viewport()->update();
  });
  // popup returns at once while the menu stays open, so the mark is removed by the aboutToHide
  // connection and not after this call.
  menu->popup(globalPos);
  return menu;
}

// --- Type-ahead ------------------------------------------------------------------------------

void FileManagerView::onTypeAheadSearch(const QString& text) {
  debugPrint(QStringLiteral("searching for ") + text);
  selectedItems().clear();
  // Takes the first match in the directory's order. Only the name is lowercased, so text must
  // arrive in lower case: "re" finds "Readme.md", "Re" finds nothing. Without a match the
  // selection stays empty.
  for (const EntryRef& e : typeAheadEntries()) {
    if (e->name.toLower().startsWith(text)) {
      jumpToEntry(e);
      return;
    }
  }
}

void FileManagerView::onTypeAheadNext(const QString& text) {
  debugPrint(QStringLiteral("searching next for ") + text);
  const QList<EntryRef>& entries = typeAheadEntries();
  // The search starts behind the first selected entry and wraps once. For "a" in apple, avocado,
  // banana: from apple it goes to avocado, from avocado it passes banana and restarts at apple. A
  // sole match finds itself again. With the last entry selected, the first pass is empty and the
  // restart does the work.
  qsizetype start = 0;
  if (!selectedItems().items().isEmpty()) {
    const qsizetype at = entries.indexOf(selectedItems().items().first());
    if (at < 0) return;
    start = at + 1;
  }
  const auto matches = [&](const EntryRef& e) { return e->name.toLower().startsWith(text); };
  auto it = std::find_if(entries.begin() + start, entries.end(), matches);
  if (it == entries.end()) {
    debugPrint(QStringLiteral("restart search from head"));
    it = std::find_if(entries.begin(), entries.end(), matches);
  }
  if (it == entries.end()) {
    selectedItems().clear();
    return;
  }
  jumpToEntry(*it);
}

void FileManagerView::jumpToEntry(const EntryRef& entry) {
  const qsizetype index = typeAheadEntries().indexOf(entry);
  selectedItems().clear();
  if (index < 0) {
    debugPrint(QStringLiteral("entry is not valid: ") + (entry ? entry->path : QString()));
    return;
  }
  QScrollBar* bar = list_->verticalScrollBar();
  // Scrolls the row to the top of the list; near the end the clamp stops at the scroll bar's
  // maximum and the row sits lower.
  bar->setValue(std::clamp(int(index) * kRowHeight, bar->minimum(), bar->maximum()));
  selectedItems().add(entry);
  debugPrint(QStringLiteral("focused on ") + entry->name);
}

// modifiedTime counts seconds since the epoch, not milliseconds, and is shown in local time: 0
// reads 1970-01-01 00:00:00 where local time is UTC. A drive gets one blank, which helpEvent trims
// away.
QString FileManagerView::modifiedText(const Entry& entry) {
  if (entry.isDrive()) return QStringLiteral(" ");
  return QDateTime::fromSecsSinceEpoch(entry.modifiedTime)
             .toLocalTime()
             .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
         QStringLiteral("   ");
}

// --- The header widget -----------------------------------------------------------------------

namespace {

// A clickable title that shortens itself to its width. The full text is kept apart because the
// label holds the cut one, from which a wider column could not be refilled. The ignored width
// policy keeps the text from dictating the column's width.
class HeaderColumn : public QLabel {
 public:
  HeaderColumn(std::function<void()> onTap) : onTap_(std::move(onTap)) {
    setTextFormat(Qt::PlainText);
    setContentsMargins(4, 0, 0, 0);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  }
  void setFullText(const QString& text) {
    full_ = text;
    elide();
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release within the label, so pulling the pointer off it before letting go cancels
    // the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
      onTap_();
  }
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    elide();
  }

 private:
  void elide() {
    // The 4 is the left margin set in the constructor, which the text cannot use.
    setText(fontMetrics().elidedText(full_, Qt::ElideRight, std::max(0, width() - 4)));
  }
  std::function<void()> onTap_;
  QString full_;
};

}  // namespace

FileListHeader::FileListHeader(FileManagerView& view, QWidget* parent)
    : QWidget(parent), view_(view) {
  setFixedHeight(FileManagerView::kHeaderHeight);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The order fixes the indexes of columns_: columnWidget and relayout rely on 0 being name, 1
  // modified and 2 size, and i also serves as the border number for dragColumnBorder.
  const SortBy order[] = {SortBy::name, SortBy::modified, SortBy::size};
  for (int i = 0; i < 3; ++i) {
    const SortBy column = order[i];
    auto* label = new HeaderColumn([&view, column] { view.onHeaderTap(column); });
    label->setObjectName(QStringLiteral("Header") + sortByText(column));
    columns_ << label;
    // The first two take their widths from the view; the last one takes the rest.
    if (i < 2) label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(label, i == 2 ? 1 : 0);
    if (i < 2) {
      row->addWidget(new DraggableDivider(DraggableDivider::Options{
          .onPointerMove = [&view, i](double dx) { view.dragColumnBorder(i, dx); },
          .padding = QMargins(1, 1, 1, 1),
      }));
    }
  }
  relayout();
}

QWidget* FileListHeader::columnWidget(SortBy column) const {
  switch (column) {
    case SortBy::name:
      return columns_[0];
    case SortBy::modified:
      return columns_[1];
    case SortBy::size:
      return columns_[2];
    default:
      return nullptr;
  }
}

// Only the column sorted by gets an arrow, up for ascending and down for descending.
QString FileListHeader::labelText(SortBy column) const {
  QString text = translate(view_.context(), sortByText(column));
  if (view_.controller().sortBy() == column)
    text +=
        view_.controller().sortAscending() ? QStringLiteral(" \u25B2") : QStringLiteral(" \u25BC");
  return text;
}

// Renews widths and texts together, so it serves changed widths, a changed sort and a rebuild
// alike.
void FileListHeader::relayout() {
  const FileManagerView::ColumnWidths& w = view_.columnWidths();
  // The row's cells start 2 after the name column and the divider takes 3.
  columns_[0]->setFixedWidth(std::max(0, int(w.name) - 1));
  // With both widths at 150, the labels are 149 wide: the second starts at 149 + 3 = 152 and the
  // third at 152 + 149 + 3 = 304, the same x positions cellsOf gives the rows. A change on one
  // side needs the other adjusted.
  columns_[1]->setFixedWidth(std::max(0, int(w.modified) - 1));
  const SortBy order[] = {SortBy::name, SortBy::modified, SortBy::size};
  for (int i = 0; i < 3; ++i)
    static_cast<HeaderColumn*>(columns_[i])->setFullText(labelText(order[i]));
}

}  // namespace orvanta
