/*
 * Draws a themed push button that runs a stored action, and a variant that counts down. Setting
 * the action also sets the enabled state, and clicks go through runOnPressed, which the countdown
 * calls as well when it presses itself. Painting resolves a style from the button's options and
 * the current theme, then draws background, overlay, border, focus ring, icon and label in that
 * order. sizeHint and paintEvent share labelFont and the same padding figures, so a change to one
 * needs the other.
 */
#include "shell/dialogs/dialog_button.h"

#include <QPainter>
#include <QPainterPath>

#include "context/translation.h"
#include "shell/theme/my_theme.h"

namespace orvanta {

namespace {

constexpr int kHeight = 36;
constexpr int kHorizontalPadding = 16;
constexpr int kIconSize = 18;
constexpr int kIconGap = 8;

}  // namespace

// The icon is handed to QPushButton so that sizeHint and paintEvent can both ask icon().
// setOnPressed decides the first enabled state: an empty action leaves the button disabled.
DialogButton::DialogButton(const QString& label, std::function<void()> onPressed, Options options,
                           QWidget* parent)
    : QPushButton(label, parent), options_(std::move(options)) {
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  if (options_.icon) setIcon(*options_.icon);
  setOnPressed(std::move(onPressed));
  connect(this, &QPushButton::clicked, this, &DialogButton::runOnPressed);
}

void DialogButton::runOnPressed() {
  // The action may close the dialog and with it this button: keep a copy.
  const std::function<void()> action = onPressed_;
  if (action) action();
}

void DialogButton::setOnPressed(std::function<void()> onPressed) {
  onPressed_ = std::move(onPressed);
  setEnabled(bool(onPressed_));
}

// An outlined button takes the theme's outlined style as it is and ignores buttonStyle. A raised
// one starts from buttonStyle or the theme, and gets the primary colour and white where background
// or foreground is missing.
ThemeData::ButtonStyle DialogButton::effectiveStyle() const {
  const ThemeData& theme = MyTheme::currentTheme(this);
  if (options_.isOutline) return theme.outlinedButton;
  ThemeData::ButtonStyle style = options_.buttonStyle.value_or(theme.elevatedButton);
  if (!style.background) style.background = theme.colorScheme.primary;
  if (!style.foreground) style.foreground = QColor(Qt::white);
  return style;
}

QFont DialogButton::labelFont() const {
  QFont f = font();
  const double size = options_.style ? options_.style->size : 14;
  f.setPixelSize(int(size));
  if (options_.style && options_.style->bold) f.setBold(true);
  return f;
}

// A 40 px label gives 40 + 32 = 72, or 98 with an icon; a 20 px label gives 52, which is raised to
// the minimum of 64.
QSize DialogButton::sizeHint() const {
  const QFontMetrics metrics(labelFont());
  int width = metrics.horizontalAdvance(text()) + 2 * kHorizontalPadding;
  if (!icon().isNull()) width += kIconSize + kIconGap;
  return {std::max(width, 64), kHeight};
}

void DialogButton::paintEvent(QPaintEvent*) {
  const ThemeData& theme = MyTheme::currentTheme(this);
  const ThemeData::ButtonStyle style = effectiveStyle();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // Half a pixel of inset on each side centres a one-pixel border on the pixel grid and keeps it
  // inside the widget.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath shape;
  shape.addRoundedRect(box, style.radius, style.radius);

  QColor background = style.background.value_or(Qt::transparent);
  QColor foreground = style.foreground.value_or(theme.colorScheme.primary);
  if (!isEnabled()) {
    background = style.disabledBackground.value_or(
        options_.isOutline ? background : colorWithOpacity(Qt::black, 0.12));
    foreground = style.disabledForeground.value_or(colorWithOpacity(Qt::black, 0.38));
  }
  painter.fillPath(shape, background);
  if (isEnabled() && (underMouse() || isDown())) {
    const QColor overlay = isDown() ? QColor(0, 0, 0, 40) : QColor(0, 0, 0, 20);
    // An outlined button darkens, more strongly while held down; a raised one gets the same light
    // veil for hover and press.
    painter.fillPath(shape, options_.isOutline ? overlay : QColor(255, 255, 255, 30));
  }
  const QColor border = style.border.value_or(options_.isOutline ? colorWithOpacity(Qt::black, 0.12)
                                                                 : Qt::transparent);
  if (border.alpha() > 0) {
    painter.setPen(QPen(border, std::max(style.borderWidth, 1.0)));
    painter.drawPath(shape);
  }
  if (hasFocus()) {
    painter.setPen(QPen(theme.colorScheme.primary, 1.5));
    painter.drawPath(shape);
  }

  painter.setFont(labelFont());
  // A colour in the label's text style wins over the foreground, even while the button is
  // disabled.
  painter.setPen(options_.style && options_.style->color ? *options_.style->color : foreground);
  const QFontMetrics metrics(labelFont());
  const int textWidth = metrics.horizontalAdvance(text());
  const bool withIcon = !icon().isNull();
  const int contentWidth = textWidth + (withIcon ? kIconSize + kIconGap : 0);
  // Icon, gap and label are centred as one block: at width 98 with a 40 px label the block is 66
  // wide, so the icon starts at 16 and the text at 42.
  int x = (width() - contentWidth) / 2;
  if (withIcon) {
    icon().paint(&painter, QRect(x, (height() - kIconSize) / 2, kIconSize, kIconSize));
    x += kIconSize + kIconGap;
  }
  painter.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

DialogButton* dialogButton(WindowContext& context, const QString& label,
                           std::function<void()> onPressed, DialogButton::Options options) {
  return new DialogButton(translate(context, label), std::move(onPressed), std::move(options));
}

CountDownButton::CountDownButton(WindowContext& context, const QString& text,
                                 std::function<void()> onPressed, int submitTimeout,
                                 bool pressOnZero, QWidget* parent)
    : DialogButton(QString(), std::move(onPressed), Options{.isOutline = true}, parent),
      translated_(translate(context, text)),
      countdownSeconds_(submitTimeout),
      pressOnZero_(pressOnZero) {
  // The base was built with an empty label, so the first text, showing the full count, is set
  // here.
  relabel();
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &CountDownButton::tick);
  timer_.start();
}

void CountDownButton::relabel() {
  setText(translated_ + QStringLiteral(" (") + QString::number(countdownSeconds_) +
          QStringLiteral("s)"));
  updateGeometry();
}

// The press comes one tick after the label reaches zero: from 2, the ticks show 1, then 0, and the
// third stops the timer and runs the action. A button disabled by then only stops counting.
void CountDownButton::tick() {
  if (countdownSeconds_ > 0) {
    --countdownSeconds_;
    relabel();
    return;
  }
  timer_.stop();
  if (pressOnZero_ && hasOnPressed() && isEnabled()) runOnPressed();
}

}  // namespace orvanta
