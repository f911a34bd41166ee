// The hint in a remote-desktop window's tab bar while the selected tab's session is in relative
// mouse mode: a mouse icon and how to leave the mode. Empty otherwise.
#pragma once

#include <QPointer>
#include <QWidget>

namespace orvanta {

class DesktopTabController;
class WindowContext;

class RelativeMouseModeHint : public QWidget {
  Q_OBJECT
 public:
  RelativeMouseModeHint(WindowContext& context, DesktopTabController& controller,
                        QWidget* parent = nullptr);

  // Whether the hint shows now.
  bool shown() const { return shown_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  QPointer<WindowContext> context_;
  QPointer<DesktopTabController> controller_;
  QString text_;
  bool shown_ = false;
};

}  // namespace orvanta
