// One pane of the file-transfer page, local or remote, bound to one pane controller of the file
// model: the pane's toolbar and location bar on top, under it the file list with its column
// header (sort arrow, draggable column borders), rows with their formats, the click rules
// (double click, Ctrl, Shift over the listed rows; drives are never selected), the row context
// menu (Rename, for peers from 1.3.0) and type-ahead. Every file operation is the controller's.
#pragma once

#include <QHash>
#include <QList>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "file_transfer/model/file_directory.h"
#include "session/ffi.h"
#include "shell/frame/refresh_wrapper.h"
#include "shell/widgets/list_search_action_listener.h"

class QMenu;

namespace orvanta {

class FFI;
class FileController;
class FileListHeader;
class FileListModel;
class FilePaneToolbar;
class WindowContext;

enum class LocationStatus { bread, pathLocation, fileSearchBar };

class FileManagerView : public QWidget, public Rebuildable {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 30;
  static constexpr int kHeaderHeight = 25;

  FileManagerView(WindowContext& context, FileController& controller, FFI& ffi,
                  QWidget* parent = nullptr);
  ~FileManagerView() override;

  WindowContext& context() const { return context_; }
  FileController& controller() const { return controller_; }
  FFI* ffi() const { return ffi_.data(); }
  bool isLocal() const;
  SelectedItems& selectedItems() const;

  // The location bar's state (used by the toolbar).
  LocationStatus locationStatus() const { return locationStatus_; }
  void setLocationStatus(LocationStatus status);
  const QString& searchText() const { return searchText_; }
  // Clears the selection and sets the search text.
  void onSearchText(const QString& text);

  // The rows shown: the folder's entries, only those whose name holds the search text.
  const QList<EntryRef>& listedEntries() const { return listed_; }
  QListView* list() const { return list_; }
  FileListHeader* header() const { return header_; }
  FilePaneToolbar* toolbar() const { return toolbar_; }

  // Column widths.
  struct ColumnWidths {
    double name = 0, modified = 0, size = 0, minimum = 0;
  };
  const ColumnWidths& columnWidths() const { return widths_; }
  // At the first call each width is 0.115 of the window's width (the minimum a third of that);
  // later a different width scales all four.
  void handleColumnProportions(double windowWidth);
  // One drag step on the border between two columns: ignored when either would not stay above
  // minimum; otherwise left grows and right shrinks by dx, each kept at least minimum.
  static bool onDrag(double& left, double& right, double dx, double minimum);
  void dragColumnBorder(int border, double dx);

  // The header's tap on a column: the current column flips its direction, another is ascending.
  void onHeaderTap(SortBy column);

  // A primary click on a row, with the keys held.
  void onRowClicked(const EntryRef& entry, Qt::KeyboardModifiers modifiers);
  // Whether this click on entry completes a double click (and remembers the click).
  bool checkDoubleClick(const EntryRef& entry);
  // The single-click selection rules: Ctrl toggles (drives never added), else Shift takes the
  // listed rows from the first to the last of the selected and the clicked one (drives left out),
  // else the entry alone (a drive: nothing).
  static void onSelectedChanged(SelectedItems& selected, const QList<EntryRef>& listed,
                                const EntryRef& entry, Qt::KeyboardModifiers modifiers);

  // The row context menu for entry, shown at globalPos; null when there is none to show.
  QMenu* showContextMenu(const EntryRef& entry, const QPoint& globalPos);
  EntryRef contextMarked() const { return contextMarked_; }

  // Type-ahead.
  TimeoutStringBuffer& typeAheadBuffer() { return buffer_; }
  void onTypeAheadSearch(const QString& text);
  void onTypeAheadNext(const QString& text);
  void jumpToEntry(const EntryRef& entry);

  // Whether entry is selected (constant time; for painting).
  bool isSelected(const Entry* entry) const { return selectedSet_.contains(entry); }

  // A name as the list shows it: the bytes of a file name that were no UTF-8, which travel as
  // the characters U+F780 to U+F7FF, show as \xNN. The entry keeps the name as it travels.
  static QString shownName(const QString& name);
  // The modified cell of a row: local time "yyyy-MM-dd HH:mm:ss" and three blanks; a blank for
  // a drive.
  static QString modifiedText(const Entry& entry);

  void rebuild() override;

 signals:
  void locationStatusChanged();
  void searchTextChanged();
  void columnWidthsChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void refreshList();
  void onSelectionChanged();
  // The entries that type-ahead walks: the whole folder, search filter or not.
  const QList<EntryRef>& typeAheadEntries() const;

  WindowContext& context_;
  FileController& controller_;
  QPointer<FFI> ffi_;
  LocationStatus locationStatus_ = LocationStatus::bread;
  QString searchText_;
  QList<EntryRef> listed_;
  QSet<const Entry*> selectedSet_;
  ColumnWidths widths_;
  std::optional<double> lastWindowWidth_;
  qint64 lastClickTime_ = 0;
  EntryRef lastClickedEntry_;
  EntryRef contextMarked_;
  TimeoutStringBuffer buffer_;
  FilePaneToolbar* toolbar_ = nullptr;
  FileListHeader* header_ = nullptr;
  QListView* list_ = nullptr;
  FileListModel* model_ = nullptr;
};

// The column header: Name, a divider, Modified, a divider, Size.
class FileListHeader : public QWidget {
  Q_OBJECT
 public:
  explicit FileListHeader(FileManagerView& view, QWidget* parent = nullptr);
  void relayout();
  // The label of a column as shown ("Name ▲").
  QString labelText(SortBy column) const;
  QWidget* columnWidget(SortBy column) const;

 private:
  FileManagerView& view_;
  QList<QWidget*> columns_;
};

}  // namespace orvanta
