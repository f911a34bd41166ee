// The content of one terminal tab: one remote terminal of one peer in a terminal view. The page
// takes the peer's shared terminal session, makes and registers the terminal's model, waits with
// "Connecting..." until the session is connected, pads its view so that whole rows fill the
// height, takes the keyboard focus when its tab is selected, copies and pastes with the right
// button, and gives the session back when it goes.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "context/desktop_tab_controller.h"

namespace orvanta {

class DesktopTabController;
class FFI;
class TerminalModel;
class TerminalView;
class WindowContext;

class TerminalPage : public QWidget, public TabSessionPage {
  Q_OBJECT
 public:
  struct Options {
    QString id;
    std::optional<QString> password;
    QPointer<DesktopTabController> tabController;
    std::optional<bool> forceRelay;
    std::optional<bool> isSharedPassword;
    std::optional<QString> connToken;
    int terminalId = 1;
    QString tabKey;
  };

  TerminalPage(WindowContext& context, Options options, QWidget* parent = nullptr);
  ~TerminalPage() override;

  const Options& options() const { return options_; }
  FFI* ffi() const { return ffi_.get(); }
  // The terminal's session (no camera here).
  FFI* tabSession(bool isCamera) const override { return isCamera ? nullptr : ffi_.get(); }
  TerminalModel* terminalModel() const { return terminalModel_; }
  TerminalView* view() const { return view_; }
  std::optional<double> cellHeight() const { return cellHeight_; }

  // The padding of a view of height available with cells of cellHeight: 5 left and right; above
  // and below half of what whole rows leave over (2 when that cannot be worked out).
  struct Padding {
    double left, top, right, bottom;
    bool operator==(const Padding&) const = default;
  };
  static Padding computePadding(double available, std::optional<double> cellHeight);

  // The right button: copies the selection (and clears it), or pastes the clipboard.
  void secondaryTap();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void onViewResize(int columns, int rows, int cellWidth, int cellHeight);
  void requestFocus();
  void onTabStateChanged();
  void applyPadding();
  void onTerminalClosed();

  QPointer<WindowContext> context_;
  Options options_;
  std::shared_ptr<FFI> ffi_;
  TerminalModel* terminalModel_ = nullptr;
  TerminalView* view_ = nullptr;
  bool focusable_ = false;
  std::optional<double> cellHeight_;
};

}  // namespace orvanta
