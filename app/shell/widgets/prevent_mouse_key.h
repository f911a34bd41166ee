// A wrapper that, while blocked, keeps pointer input from its child and keeps the child from
// taking the keyboard focus (a widget of the child that gets it anyway loses it again and hears
// no keys).
#pragma once

#include <QEvent>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <utility>

namespace orvanta {

// Lies over blocked content and takes every pointer event (mouse, wheel, tablet, touch and
// context menu), so none reaches what is below.
class PointerAbsorber : public QWidget {
 public:
  explicit PointerAbsorber(QWidget* parent);

 protected:
  bool event(QEvent* e) override;
};

class PreventMouseKey : public QWidget {
  Q_OBJECT
 public:
  PreventMouseKey(bool blocked, QWidget* child, QWidget* parent = nullptr);

  bool isBlocked() const { return blocked_; }
  void setBlocked(bool blocked);
  QWidget* child() const { return child_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> child_;
  QWidget* absorber_;
  bool blocked_ = false;
  // Focus policies of the child's widgets, put back when the block ends.
  QList<std::pair<QPointer<QWidget>, Qt::FocusPolicy>> savedPolicies_;
};

}  // namespace orvanta

namespace orvanta {

// child wrapped so that it takes no pointer input and no focus while blocked.
PreventMouseKey* preventMouseKeyBuilder(bool blocked, QWidget* child);

}  // namespace orvanta
