#include "shell/dialogs/password_strength.h"

#include <zxcvbn.h>

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "context/translation.h"

namespace orvanta {

namespace {

constexpr int kBarHeight = 8;
constexpr int kBarGap = 4;
constexpr int kLabelGap = 8;

}  // namespace

// zxcvbn answers the entropy of a password in bits: log2 of the guesses an attacker who knows the
// common patterns needs. Its own score bands put "very guessable" below 10^6 guesses
// (log2 = 19.93 bits) and "very unguessable" from 10^10 guesses (33.22 bits). The indicator's
// boundaries 0.33 and 0.67 are laid on those two points, linearly in bits between them:
//
//   bits  0 .. 19.93  ->  0    .. 0.33
//   bits 19.93 .. 33.22  ->  0.33 .. 0.67
//   bits 33.22 .. 64  ->  0.67 .. 1.0   (64 bits and more give 1.0)
//
// so weak is what zxcvbn scores 0 or 1, medium its scores 2 and 3, and strong its score 4.
double strengthFromBits(double bits) {
  bits = std::max(0.0, bits);
  const double low = 6.0 * std::log2(10.0);    // 10^6 guesses
  const double high = 10.0 * std::log2(10.0);  // 10^10 guesses
  const double top = 64.0;
  if (bits < low) return 0.33 * bits / low;
  if (bits < high) return 0.33 + 0.34 * (bits - low) / (high - low);
  return std::min(1.0, 0.67 + 0.33 * (bits - high) / (top - high));
}

double passwordStrength(const QString& password) {
  if (password.isEmpty()) return 0.0;
  QByteArray utf8 = password.toUtf8();
  const double bits = ZxcvbnMatch(utf8.constData(), nullptr, nullptr);
  utf8.fill('\0');
  return strengthFromBits(bits);
}

StrengthLevel strengthLevel(const QString& password, double s) {
  if (password.isEmpty()) return StrengthLevel::empty;
  if (s < PasswordStrengthIndicator::kLowerBoundary) return StrengthLevel::weak;
  if (s < PasswordStrengthIndicator::kUpperBoundary) return StrengthLevel::medium;
  return StrengthLevel::strong;
}

PasswordStrengthIndicator::PasswordStrengthIndicator(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(context) {
  setObjectName(QStringLiteral("password-strength"));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

PasswordStrengthIndicator::~PasswordStrengthIndicator() = default;

void PasswordStrengthIndicator::setPassword(const QString& password) {
  const StrengthLevel level = strengthLevel(password, passwordStrength(password));
  if (level == level_) return;
  level_ = level;
  updateGeometry();
  update();
}

QString PasswordStrengthIndicator::label() const {
  switch (level_) {
    case StrengthLevel::weak:
      return translate(context_, QStringLiteral("Weak"));
    case StrengthLevel::medium:
      return translate(context_, QStringLiteral("Medium"));
    case StrengthLevel::strong:
      return translate(context_, QStringLiteral("Strong"));
    case StrengthLevel::empty:
      break;
  }
  return {};
}

QList<QColor> PasswordStrengthIndicator::barColors() const {
  const QColor grey(Qt::gray);
  switch (level_) {
    case StrengthLevel::weak:
      return {QColor(Qt::yellow), grey, grey};
    case StrengthLevel::medium:
      return {QColor(Qt::blue), QColor(Qt::blue), grey};
    case StrengthLevel::strong:
      return {QColor(Qt::green), QColor(Qt::green), QColor(Qt::green)};
    case StrengthLevel::empty:
      break;
  }
  return {grey, grey, grey};
}

QSize PasswordStrengthIndicator::sizeHint() const {
  return {200, std::max(kBarHeight, fontMetrics().height())};
}

void PasswordStrengthIndicator::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QString text = label();
  const int labelWidth = text.isEmpty() ? 0 : fontMetrics().horizontalAdvance(text) + kLabelGap;
  const int barsWidth = std::max(0, width() - labelWidth);
  const int barWidth = std::max(0, (barsWidth - 2 * kBarGap) / 3);
  const int top = (height() - kBarHeight) / 2;
  const QList<QColor> colors = barColors();
  for (int i = 0; i < 3; ++i)
    p.fillRect(QRect(i * (barWidth + kBarGap), top, barWidth, kBarHeight), colors[i]);
  if (!text.isEmpty()) {
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(QRect(barsWidth + kLabelGap, 0, labelWidth - kLabelGap, height()),
               Qt::AlignVCenter | Qt::AlignLeft, text);
  }
}

}  // namespace orvanta
