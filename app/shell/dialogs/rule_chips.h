// The chips of a text's rules: one chip per rule, in rule order, labelled with the rule's name
// and coloured by whether the text passes it; the chips wrap onto further lines (4 between chips,
// 8 between lines).
#pragma once

#include <QList>
#include <QString>
#include <QWidget>
#include <utility>

namespace orvanta {

class RuleChips : public QWidget {
  Q_OBJECT
 public:
  // A chip's label and whether its rule passes.
  using Chip = std::pair<QString, bool>;

  explicit RuleChips(QWidget* parent = nullptr);

  void setChips(const QList<Chip>& chips);
  const QList<Chip>& chips() const { return chips_; }

  static QColor passedText() { return QColor::fromRgba(0xFF0A9471); }
  static QColor passedBackground() { return QColor::fromRgba(0xFFD0F7ED); }
  static QColor failedText() { return QColor::fromRgba(0xFFC6569D); }
  static QColor failedBackground() { return QColor::fromRgba(0xFFF7CDE8); }

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Keeps the widget as tall as its wrapped chips need at its width: the dialog's scrolling body
  // sizes its content by the minimum heights, not by height-for-width.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fitHeight();
  // Each chip's rectangle when laid out in width.
  QList<QRect> layoutChips(int width) const;
  QSize chipSize(const QString& label) const;

  QList<Chip> chips_;
};

}  // namespace orvanta
