// The root view of every sub-window kind: the kind's tab page (from its page factory in the
// window-kind table) inside the sub-window's resize edges.
#pragma once

#include <QVariantMap>
#include <QWidget>

namespace orvanta {

class WindowContext;
struct WindowKind;

class SubWindowScreen : public QWidget {
  Q_OBJECT
 public:
  SubWindowScreen(WindowContext& context, const WindowKind& kind, QVariantMap params,
                  QWidget* parent = nullptr);
};

}  // namespace orvanta
