/*
 * Key presses on the focus widget reach handleKey through the event filter; the buffer judges them
 * by time and content, and one of the two callbacks runs with the gathered text. The listener
 * holds the buffer by reference, so the buffer must outlive it.
 */
#include "shell/widgets/list_search_action_listener.h"

#include <QKeyEvent>

#include "base/clock.h"

namespace orvanta {

TimeoutStringBuffer::TimeoutStringBuffer(const Clock& clock)
    : clock_(clock), lastInputMs_(clock.nowMs()) {}

ListSearchAction TimeoutStringBuffer::input(const QString& typed) {
  const QString s = typed.toLower();
  const qint64 now = clock_.nowMs();
  const qint64 elapsed = now - lastInputMs_;
  lastInputMs_ = now;
  // Exactly 1500 ms still continues the text. Within the limit, "a" then "a" keeps "a" and asks
  // for the next match, while "a", "b", "b" gathers "abb" and searches, since a repeat is compared
  // with the whole text.
  if (elapsed > kTimeoutMs) {
    text_ = s;
    return ListSearchAction::search;
  }
  if (s == text_) return ListSearchAction::next;
  text_ += s;
  return ListSearchAction::search;
}

ListSearchActionListener::ListSearchActionListener(QWidget* focusWidget,
                                                   TimeoutStringBuffer& buffer, Callback onNext,
                                                   Callback onSearch)
    : QObject(focusWidget),
      focusWidget_(focusWidget),
      buffer_(buffer),
      onNext_(std::move(onNext)),
      onSearch_(std::move(onSearch)) {
  focusWidget->installEventFilter(this);
  // A widget already on screen sends no Show event for the filter to catch, so the focus is taken
  // here. focused_ keeps later shows from taking it again.
  if (focusWidget->isVisible()) {
    focused_ = true;
    focusWidget->setFocus();
  }
}

bool ListSearchActionListener::handleKey(const QKeyEvent& event) {
  if (event.type() != QEvent::KeyPress) return false;
  // Shortcuts carry control characters or modifiers; only printing characters count.
  if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  const QString text = event.text();
  if (text.isEmpty() || !text.at(0).isPrint()) return false;
  const ListSearchAction action = buffer_.input(text);
  const QString current = buffer_.text();
  if (action == ListSearchAction::next) {
    if (onNext_) onNext_(current);
  } else if (onSearch_) {
    onSearch_(current);
  }
  return true;
}

bool ListSearchActionListener::eventFilter(QObject* watched, QEvent* event) {
  if (watched == focusWidget_) {
    if (event->type() == QEvent::Show && !focused_) {
      focused_ = true;
      focusWidget_->setFocus();
    } else if (event->type() == QEvent::KeyPress) {
      return handleKey(*static_cast<QKeyEvent*>(event));
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace orvanta
