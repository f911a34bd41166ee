// A view that shows nothing until a task has a value, then the builder's view for it. A task
// that completes without a value (nullopt) or fails leaves the view empty; the failure is
// logged.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QVBoxLayout>
#include <QWidget>
#include <exception>
#include <functional>
#include <optional>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"

namespace orvanta {

template <class T>
class FutureBuilder : public QWidget {
 public:
  using Builder = std::function<QWidget*(const T& value)>;

  FutureBuilder(QCoro::Task<std::optional<T>> future, Builder builder, QWidget* parent = nullptr)
      : QWidget(parent), builder_(std::move(builder)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    spawn(waitFor(QPointer<FutureBuilder>(this), std::move(future)),
          QStringLiteral("futureBuilder"));
  }

  // A value known already: the builder's view at once, with no turn of the loop between.
  FutureBuilder(const T& ready, Builder builder, QWidget* parent = nullptr)
      : QWidget(parent), builder_(std::move(builder)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (QWidget* child = builder_(ready)) {
      layout->addWidget(child);
      child_ = child;
    }
  }

  // The built view, or null while there is none.
  QWidget* builtChild() const { return child_; }

 private:
  static TiedTask<void> waitFor(Tied<FutureBuilder> self, QCoro::Task<std::optional<T>> future) {
    std::optional<T> value;
    try {
      value = co_await std::move(future);
    } catch (const OwnerGone&) {
      throw;
    } catch (...) {
      debugPrint(QStringLiteral("futureBuilder: ") + exceptionText(std::current_exception()));
      co_return;
    }
    if (!value) co_return;
    QWidget* child = self->builder_(*value);
    if (child == nullptr) co_return;
    self->layout()->addWidget(child);
    self->child_ = child;
  }

  Builder builder_;
  QPointer<QWidget> child_;
};

template <class T>
FutureBuilder<T>* futureBuilder(QCoro::Task<std::optional<T>> future,
                                typename FutureBuilder<T>::Builder builder) {
  return new FutureBuilder<T>(std::move(future), std::move(builder));
}

}  // namespace orvanta
