// The buttons of dialogs and message boxes: dialogButton with a translated label, outlined or
// raised (no elevation), disabled without a press action; and the count-down button, which
// shows the seconds left and may press itself at zero.
#pragma once

#include <QIcon>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <optional>

#include "shell/theme/theme_data.h"

namespace orvanta {

class WindowContext;

class DialogButton : public QPushButton {
  Q_OBJECT
 public:
  struct Options {
    bool isOutline = false;
    std::optional<QIcon> icon;
    // The label's text style.
    std::optional<ThemeData::TextStyle> style;
    // The raised button's style; its elevation is always 0.
    std::optional<ThemeData::ButtonStyle> buttonStyle;
  };

  // label is shown as given (dialogButton translates it).
  DialogButton(const QString& label, std::function<void()> onPressed, Options options,
               QWidget* parent = nullptr);

  bool isOutline() const { return options_.isOutline; }
  void setOnPressed(std::function<void()> onPressed);
  bool hasOnPressed() const { return bool(onPressed_); }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Runs the press action, if any.
  void runOnPressed();

 private:
  ThemeData::ButtonStyle effectiveStyle() const;
  QFont labelFont() const;

  std::function<void()> onPressed_;
  Options options_;
};

// The shared dialog button: the label is a translation key.
DialogButton* dialogButton(WindowContext& context, const QString& label,
                           std::function<void()> onPressed, DialogButton::Options options = {});

// An outlined button labelled "<translated text> (<n>s)" that counts down once a second from
// submitTimeout to 0, then stops and, with pressOnZero and a press action, presses itself. The
// count stops when the button goes away.
class CountDownButton : public DialogButton {
  Q_OBJECT
 public:
  CountDownButton(WindowContext& context, const QString& text, std::function<void()> onPressed,
                  int submitTimeout, bool pressOnZero, QWidget* parent = nullptr);

  int countdownSeconds() const { return countdownSeconds_; }
  bool counting() const { return timer_.isActive(); }

 private:
  void tick();
  void relabel();

  QString translated_;
  int countdownSeconds_;
  bool pressOnZero_;
  QTimer timer_;
};

}  // namespace orvanta
