// The strength of a password as a number from 0 to 1, and the three-bar indicator that shows it:
// weak below 0.33, medium from 0.33, strong from 0.67.
#pragma once

#include <QString>
#include <QWidget>

namespace orvanta {

class WindowContext;

// The estimate of zxcvbn, mapped onto 0..1 (see strengthFromBits for the mapping).
double passwordStrength(const QString& password);
// zxcvbn's entropy in bits mapped onto 0..1.
double strengthFromBits(double bits);

enum class StrengthLevel { empty, weak, medium, strong };
// The level of password whose strength is s (s is not looked at for an empty password).
StrengthLevel strengthLevel(const QString& password, double s);

class PasswordStrengthIndicator : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kLowerBoundary = 0.33;
  static constexpr double kUpperBoundary = 0.67;

  explicit PasswordStrengthIndicator(WindowContext& context, QWidget* parent = nullptr);
  ~PasswordStrengthIndicator() override;

  // Recomputes the strength and redraws.
  void setPassword(const QString& password);
  StrengthLevel level() const { return level_; }
  // The translated label ("Weak", "Medium", "Strong"), empty for an empty password.
  QString label() const;
  // The colours of the three bars.
  QList<QColor> barColors() const;

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  WindowContext& context_;
  StrengthLevel level_ = StrengthLevel::empty;
};

}  // namespace orvanta
