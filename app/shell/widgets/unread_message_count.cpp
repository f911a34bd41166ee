#include "shell/widgets/unread_message_count.h"

#include <QPainter>

namespace orvanta {

UnreadMessageCount::UnreadMessageCount(Observable<int>* count, int size, int fontSize,
                                       QWidget* parent)
    : QWidget(parent), count_(count), size_(size), fontSize_(fontSize) {
  setFixedSize(size, size);
  setAttribute(Qt::WA_TranslucentBackground);
  if (count != nullptr)
    connect(count, &ObservableBase::changed, this, &UnreadMessageCount::rebuild);
  rebuild();
}

QString UnreadMessageCount::text() const {
  if (!count_ || count_->value() < 1) return {};
  return QString::number(count_->value());
}

void UnreadMessageCount::rebuild() {
  setVisible(!text().isEmpty());
  update();
}

void UnreadMessageCount::paintEvent(QPaintEvent*) {
  const QString shown = text();
  if (shown.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(Qt::red));
  painter.drawEllipse(QRectF(0, 0, size_, size_));
  QFont font = painter.font();
  font.setPixelSize(fontSize_);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(QRectF(0, 0, size_, size_), Qt::AlignCenter | Qt::TextSingleLine, shown);
}

UnreadMessageCount* unreadMessageCountBuilder(Observable<int>* count, int size, int fontSize) {
  return new UnreadMessageCount(count, size, fontSize);
}

}  // namespace orvanta
