// The view around a window's whole app that can build it again: every role's root app lives in
// one, so that a reload (a language change, "rebuild") builds the window's content anew. A
// builder that fails gives the error view (and a "Framework" record in the diagnostic log).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace orvanta {

class RefreshWrapper : public QWidget {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*()>;
  explicit RefreshWrapper(Builder builder, QWidget* parent = nullptr);

  // The nearest RefreshWrapper above widget; without one, says so on the debug output and
  // answers null.
  static RefreshWrapper* of(const QWidget* widget);

  // Builds the content again (the old one goes on the next turn of the loop) and synchronises
  // the window's system theme.
  void rebuild();

  QWidget* content() const { return content_; }

 private:
  void build();

  Builder builder_;
  QPointer<QWidget> content_;
};

}  // namespace orvanta
