#include "shell/widgets/combo_box.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "shell/theme/my_theme.h"

namespace orvanta {

namespace {

constexpr int kHeight = 42;
constexpr int kMarginBelow = 5;
constexpr double kRadius = 8;
const QColor kDisabledBorder = QColor::fromRgba(0xFFCCCCCC);

}  // namespace

ComboBox::ComboBox(Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("combo-box"));
  setFixedHeight(kHeight + kMarginBelow);
  box_ = new QComboBox(this);
  box_->setFrame(false);
  box_->setEnabled(options_.enabled);
  box_->setFixedHeight(kHeight);
  box_->setIconSize(QSize(20, 20));
  QFont font = box_->font();
  font.setPixelSize(15);
  box_->setFont(font);
  box_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  box_->addItems(options_.values);
  restyle();
  const qsizetype at = options_.keys.indexOf(options_.initialKey);
  const int selected = at < 0 ? 0 : int(at);
  if (selected < options_.values.size()) {
    box_->setCurrentIndex(selected);
    shown_.setValue(options_.values[selected]);
  }
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, kMarginBelow);
  layout->addWidget(box_);
  connect(box_, &QComboBox::activated, this, &ComboBox::pick);
}

void ComboBox::pick(int index) {
  if (index < 0 || index >= options_.values.size()) return;
  const QString& value = options_.values[index];
  if (value == shown_.value()) return;
  shown_.setValue(value);
  // With duplicate texts, the key of the first one.
  const qsizetype first = options_.values.indexOf(value);
  box_->setCurrentIndex(int(first));
  if (options_.onChanged && first < options_.keys.size()) options_.onChanged(options_.keys[first]);
}

void ComboBox::restyle() {
  // A box whose owner gives it the ground of its place (a settings card) keeps that.
  if (box_->property(kOwnGroundProperty).toBool()) return;
  // The ground and the shown text in the theme of the box's place: a see-through box shows
  // black where a dialog lies over a native surface (a remote screen's), and under a style sheet
  // the box does not take the window's palette.
  const ThemeData& theme = MyTheme::currentTheme(this);
  const QColor text = theme.bodyMedium.color.value_or(palette().color(QPalette::WindowText));
  box_->setStyleSheet(
      QStringLiteral("QComboBox { background: %1; color: %2;"
                     " padding-left: 15px; }"
                     "QComboBox::drop-down { border: none; width: 35px; }")
          .arg(theme.dialogBackground.name(QColor::HexArgb), text.name(QColor::HexArgb)));
}

void ComboBox::changeEvent(QEvent* event) {
  // A new window or a switch of its theme reaches the box as a new palette.
  if (event->type() == QEvent::PaletteChange) restyle();
  QWidget::changeEvent(event);
}

void ComboBox::showEvent(QShowEvent* event) {
  restyle();
  QWidget::showEvent(event);
}

void ComboBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor border = options_.enabled ? MyTheme::color(this).comboBoxBorder : kDisabledBorder;
  painter.setPen(QPen(border, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(QRectF(0.5, 0.5, width() - 1, kHeight - 1), kRadius, kRadius);
}

}  // namespace orvanta
