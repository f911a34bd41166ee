// The upper part of a file pane: the title row with the platform picture of the pane's side, the
// navigation row (Back, Parent directory, the location bar with its breadcrumb, typed path or
// search text, Search or Clear, Refresh) and the action row (Home, Create Folder, Delete, More
// and the button that sends the selection to the other pane), with the new-folder dialog.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "base/tied_task.h"

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;

namespace orvanta {

class FileManagerView;

// One crumb of the breadcrumb: its text and the path it opens; thisPC marks the "This PC" crumb.
struct BreadCrumb {
  QString label;
  QString path;
  bool thisPC = false;
  bool operator==(const BreadCrumb&) const = default;
};

class FilePaneToolbar : public QWidget {
  Q_OBJECT
 public:
  explicit FilePaneToolbar(FileManagerView& view, QWidget* parent = nullptr);

  // The crumbs of a path: "This PC" for "/" of a Windows-style pane, else one per segment.
  static QList<BreadCrumb> breadCrumbItems(const QString& path, bool isWindows);

  // Re-reads the controller (selection, options, folder) and the view's location status.
  void rebuild();

  QLineEdit* locationField() const { return location_; }
  QWidget* locationBar() const { return bar_; }
  QToolButton* searchButton() const { return search_; }
  QPushButton* sendButton() const { return send_; }
  QToolButton* deleteButton() const { return delete_; }
  QList<QPushButton*> crumbButtons() const { return crumbs_; }
  QLabel* platformPicture() const { return platform_; }

  // The breadcrumb's drop-down (the drive list is read first on a Windows-style pane); the menu
  // once shown.
  TiedTask<QMenu*> showBreadDropDown();
  // The pane menu of "More".
  QMenu* showMoreMenu(const QPoint& globalPos);
  // Taps on the location bar outside its controls, and on the search button.
  void tapLocationBar();
  void tapSearchButton();
  // The new-folder dialog (not awaited by the button).
  QCoro::Task<void> showNewFolderDialog();
  // What the dialog's submit does with a name: empty nothing, valid creates the folder; answers
  // the error text to show ("" for none).
  QString submitNewFolder(const QString& name);
  void sendSelection();
  void deleteSelection();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildBread();
  void updateLocation();
  void updateActions();
  void onLocationFocusChanged(bool hasFocus);
  void loadPlatform();
  void breadCrumbScrollToEnd();

  FileManagerView& view_;
  QLabel* platform_ = nullptr;
  QWidget* bar_ = nullptr;
  QStackedWidget* barStack_ = nullptr;
  QScrollArea* breadScroll_ = nullptr;
  QWidget* breadRow_ = nullptr;
  QHBoxLayout* breadLayout_ = nullptr;
  QList<QPushButton*> crumbs_;
  QLineEdit* location_ = nullptr;
  QLabel* locationIcon_ = nullptr;
  QToolButton* search_ = nullptr;
  QToolButton* delete_ = nullptr;
  QPushButton* send_ = nullptr;
};

}  // namespace orvanta
