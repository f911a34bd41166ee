// The view around a window's whole app that can build it again: every role's root app lives in
// one, so that a reload (a language change, "rebuild") rebuilds the window. The views below that
// take part in the rebuild protocol (Rebuildable) re-read their models, depth first; content that
// holds such views keeps its state (a sub-window's tabs and their sessions survive), any other
// content is built anew from the builder. A builder that fails gives the error view (and a
// "Framework" record in the diagnostic log).
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

namespace orvanta {

// A view that re-reads what it shows when its whole window rebuilds.
class Rebuildable {
 public:
  virtual ~Rebuildable() = default;
  virtual void rebuild() = 0;
  // Whether the view keeps the content around it: a page does, so its window's content stays;
  // a dialog over the content rebuilds itself but leaves the content to be built again.
  virtual bool keepsContent() const { return true; }
};

class RefreshWrapper : public QWidget {
  Q_OBJECT
 public:
  using Builder = std::function<QWidget*()>;
  explicit RefreshWrapper(Builder builder, QWidget* parent = nullptr);

  // The nearest RefreshWrapper above widget; without one, says so on the debug output and
  // answers null.
  static RefreshWrapper* of(const QWidget* widget);

  // Writes the rebuild line, asks every Rebuildable view below to rebuild (once the window's UI
  // is up), translates again the fixed texts set with a key, synchronises the window's system
  // theme, then rebuilds itself: content without Rebuildable views that keep it is built again
  // (the old one goes on the next turn of the loop).
  void rebuild();

  QWidget* content() const { return content_; }

 private:
  void build();

  Builder builder_;
  QPointer<QWidget> content_;
};

}  // namespace orvanta
