/*
 * Blocks input to a child widget in two ways at once. A transparent absorber in the same grid
 * cell, raised above the child, swallows pointer events, while the child and its descendants lose
 * their focus policy and have their keys filtered. setBlocked switches both together and restores
 * the saved policies on release.
 */
#include "shell/widgets/prevent_mouse_key.h"

#include <QEvent>
#include <QGridLayout>

namespace orvanta {

namespace {

bool isPointerEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::ContextMenu:
      return true;
    default:
      return false;
  }
}

}  // namespace

PointerAbsorber::PointerAbsorber(QWidget* parent) : QWidget(parent) {
  // The background stays unpainted, so the child remains visible underneath.
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

bool PointerAbsorber::event(QEvent* e) {
  if (!isPointerEvent(e->type())) return QWidget::event(e);
  // An ignored pointer event would travel on to the parent widget; accepting it ends it here.
  e->accept();
  return true;
}

PreventMouseKey::PreventMouseKey(bool blocked, QWidget* child, QWidget* parent)
    : QWidget(parent), child_(child), absorber_(new PointerAbsorber(this)) {
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  if (child != nullptr) layout->addWidget(child, 0, 0);
  layout->addWidget(absorber_, 0, 0);
  absorber_->raise();
  // setBlocked returns early when the state is unchanged, so the absorber has to start hidden.
  absorber_->hide();
  setBlocked(blocked);
}

void PreventMouseKey::setBlocked(bool blocked) {
  if (blocked == blocked_) return;
  blocked_ = blocked;
  absorber_->setVisible(blocked);
  if (blocked) absorber_->raise();
  if (!child_) return;
  if (blocked) {
    // findChildren leaves out child_ itself, hence the prepend. The list is taken at the moment of
    // blocking.
    QList<QWidget*> widgets = child_->findChildren<QWidget*>();
    widgets.prepend(child_);
    for (QWidget* w : widgets) {
      if (w->hasFocus()) w->clearFocus();
      savedPolicies_.append({QPointer<QWidget>(w), w->focusPolicy()});
      w->setFocusPolicy(Qt::NoFocus);
      w->installEventFilter(this);
    }
  } else {
    for (const auto& [w, policy] : std::as_const(savedPolicies_)) {
      // The widget was destroyed while blocked.
      if (!w) continue;
      w->setFocusPolicy(policy);
      w->removeEventFilter(this);
    }
    savedPolicies_.clear();
  }
}

bool PreventMouseKey::eventFilter(QObject* watched, QEvent* event) {
  if (!blocked_) return QWidget::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::FocusIn:
      // Focus given by code: hand it back on the next turn.
      if (auto* w = qobject_cast<QWidget*>(watched))
        QMetaObject::invokeMethod(w, &QWidget::clearFocus, Qt::QueuedConnection);
      return false;
    // A widget focused by code keeps the focus until the queued clearFocus runs; keys arriving in
    // between stop here.
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

}  // namespace orvanta

namespace orvanta {

// The result has no parent, so the caller has to place or delete it.
PreventMouseKey* preventMouseKeyBuilder(bool blocked, QWidget* child) {
  return new PreventMouseKey(blocked, child);
}

}  // namespace orvanta
