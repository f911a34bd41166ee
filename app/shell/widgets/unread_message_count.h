// A red badge with a count of unread messages; hidden while the count is below 1 or absent.
#pragma once

#include <QPointer>
#include <QWidget>

#include "base/observable.h"

namespace orvanta {

class UnreadMessageCount : public QWidget {
  Q_OBJECT
 public:
  UnreadMessageCount(Observable<int>* count, int size = 16, int fontSize = 10,
                     QWidget* parent = nullptr);

  // The text shown, empty while hidden.
  QString text() const;
  QSize sizeHint() const override { return {size_, size_}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();

  QPointer<Observable<int>> count_;
  int size_;
  int fontSize_;
};

UnreadMessageCount* unreadMessageCountBuilder(Observable<int>* count, int size = 16,
                                              int fontSize = 10);

}  // namespace orvanta
