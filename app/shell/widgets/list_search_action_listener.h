// Type-ahead search in a list: the buffer gathers the letters typed in quick succession (a pause
// of more than 1500 ms starts anew) and says whether to look for the first match of the text or
// the next match of the same text; the listener feeds it the characters typed on its focus
// widget and calls the list's callbacks.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

namespace orvanta {

class Clock;

enum class ListSearchAction { search, next };

class TimeoutStringBuffer {
 public:
  static constexpr qint64 kTimeoutMs = 1500;

  explicit TimeoutStringBuffer(const Clock& clock);

  ListSearchAction input(const QString& typed);
  const QString& text() const { return text_; }

 private:
  const Clock& clock_;
  QString text_;
  qint64 lastInputMs_;
};

// Listens on focusWidget (and asks for the focus the first time it is shown). The buffer belongs
// to the list's owner, which keeps it across rebuilds of the list.
class ListSearchActionListener : public QObject {
  Q_OBJECT
 public:
  using Callback = std::function<void(const QString& text)>;
  ListSearchActionListener(QWidget* focusWidget, TimeoutStringBuffer& buffer, Callback onNext,
                           Callback onSearch);

  // Feeds one key event; true when it carried a character (and a callback ran).
  bool handleKey(const QKeyEvent& event);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> focusWidget_;
  TimeoutStringBuffer& buffer_;
  Callback onNext_;
  Callback onSearch_;
  bool focused_ = false;
};

}  // namespace orvanta
