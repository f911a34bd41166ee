// The main window's home page. When it starts it installs the main window's handler of calls from
// the other windows (active windows, connect, displays in windows of their own, moved tabs,
// coordinates, the screen list, rebuild) and registers the main window's listener of the active
// windows, and listens for later program links (a second launch's link or arguments) while it
// lives. Its content is a field for a peer id and the connect button.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

#include "common/uri_links.h"
#include "common/window_calls.h"
#include "method_channel.h"

class QLineEdit;
class QPushButton;

namespace orvanta {

class WindowContext;

class DesktopHomePage : public QWidget {
  Q_OBJECT
 public:
  explicit DesktopHomePage(WindowContext& context, QWidget* parent = nullptr);

  QLineEdit* idField() const { return idField_; }
  QPushButton* connectButton() const { return connectButton_; }

  // The main window's answers to the calls of other windows.
  static WindowCallTable mainWindowCalls(WindowContext& context);

 private:
  QPointer<WindowContext> context_;
  QLineEdit* idField_;
  QPushButton* connectButton_;
  UniLinksSubscription uniLinks_;
};

}  // namespace orvanta
