/*
 * Builds a filled panel with one centred, wrapping label, coloured through palettes rather than a
 * style sheet.
 */
#include "shell/widgets/error_view.h"
#include "shell/widgets/plain_text.h"

#include <QLabel>
#include <QPalette>
#include <QVBoxLayout>

namespace orvanta {

ErrorView::ErrorView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ErrorView"));
  // A plain child widget does not fill itself with its Window colour by default; without this the
  // background set below would not show.
  setAutoFillBackground(true);
  QPalette panel = palette();
  panel.setColor(QPalette::Window, QColor::fromRgba(kErrorViewBackground));
  setPalette(panel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kErrorViewPadding, kErrorViewPadding, kErrorViewPadding,
                             kErrorViewPadding);
  label_ = plainLabel(QString::fromUtf8(kErrorViewText), this);
  label_->setAlignment(Qt::AlignCenter);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  // Starts from the font the label already has, so line decorations it may carry are cleared
  // explicitly.
  QFont font = label_->font();
  font.setPixelSize(kErrorViewFontSize);
  font.setUnderline(false);
  font.setStrikeOut(false);
  font.setOverline(false);
  label_->setFont(font);
  QPalette text = label_->palette();
  QColor white(Qt::white);
  white.setAlphaF(float(kErrorViewTextOpacity));
  text.setColor(QPalette::WindowText, white);
  label_->setPalette(text);
  layout->addWidget(label_, 1);
}

}  // namespace orvanta
