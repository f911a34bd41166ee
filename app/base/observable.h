// Observable values: a value that tells its listeners when it changes, so that the views that
// read it can update. One per piece of state; Qt signals carry the change.
#pragma once

#include <QObject>
#include <utility>

namespace orvanta {

class ObservableBase : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  void changed();
};

template <class T>
class Observable : public ObservableBase {
 public:
  explicit Observable(T initial = T{}, QObject* parent = nullptr)
      : ObservableBase(parent), value_(std::move(initial)) {}

  const T& value() const { return value_; }
  operator const T&() const { return value_; }

  // Stores value; listeners hear of it only when it differs from the current one.
  void setValue(T value) {
    if (value == value_) return;
    value_ = std::move(value);
    emit changed();
  }
  Observable& operator=(T value) {
    setValue(std::move(value));
    return *this;
  }

  // Changes a copy in place (a map, a list) and stores it when it differs.
  template <class Fn>
  void update(Fn&& fn) {
    T copy = value_;
    fn(copy);
    setValue(std::move(copy));
  }

  // Tells the listeners again without a change.
  void refresh() { emit changed(); }

 private:
  T value_;
};

}  // namespace orvanta
