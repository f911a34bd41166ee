// The frame of every dialog: an optional title, the content (scrolling when it does not fit),
// a row of actions, and the keys: Escape runs the cancel action, Enter (or the keypad's Enter)
// the submit action, or presses the focused button once Tab has moved the focus onto one; Tab
// moves the focus to the next control of the dialog. The frame takes the focus when it is shown.
#pragma once

#include <QFrame>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <functional>
#include <optional>

class QAbstractButton;
class QScrollArea;

namespace orvanta {

class CustomAlertDialog : public QFrame {
  Q_OBJECT
 public:
  struct Options {
    QWidget* title = nullptr;
    std::optional<QMargins> titlePadding;
    QWidget* content = nullptr;
    QList<QWidget*> actions;
    // The largest width of the content (every dialog passes 500).
    std::optional<int> maxContentWidth;
    std::function<void()> onSubmit;
    std::function<void()> onCancel;
  };

  explicit CustomAlertDialog(Options options, QWidget* parent = nullptr);

  bool hasSubmit() const { return bool(onSubmit_); }
  bool hasCancel() const { return bool(onCancel_); }
  QWidget* content() const { return content_; }
  const QList<QPointer<QWidget>>& actions() const { return actions_; }

  QSize sizeHint() const override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool isFrameKey(const QKeyEvent* event) const;
  // The enabled button of this dialog that has the focus, if any.
  QAbstractButton* focusedButton() const;
  // The scroll bars in the colours of the theme of the window the dialog is in.
  void applyTheme();

  std::function<void()> onSubmit_;
  std::function<void()> onCancel_;
  QPointer<QWidget> content_;
  QList<QPointer<QWidget>> actions_;
  QScrollArea* body_ = nullptr;
  bool tabbed_ = false;
};

}  // namespace orvanta
