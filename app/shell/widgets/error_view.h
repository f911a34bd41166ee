// What a window shows in place of a view that failed to build: a dark panel that asks the user to
// restart the program. The failure itself goes to the diagnostic log.
#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace orvanta {

inline constexpr QRgb kErrorViewBackground = 0xFF111827;
inline constexpr int kErrorViewPadding = 16;
inline constexpr int kErrorViewFontSize = 14;
inline constexpr double kErrorViewTextOpacity = 0.7;
inline constexpr char kErrorViewText[] =
    "Não foi possível carregar esta tela.\nFeche e abra o Orvanta novamente.";

class ErrorView : public QWidget {
  Q_OBJECT
 public:
  explicit ErrorView(QWidget* parent = nullptr);

  QLabel* label() const { return label_; }

 private:
  QLabel* label_;
};

}  // namespace orvanta
