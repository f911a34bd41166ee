#include "shell/frame/refresh_wrapper.h"

#include <QVBoxLayout>
#include <functional>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/error_hooks.h"
#include "context/state_global.h"
#include "context/window_context.h"
#include "context/window_kinds.h"
#include "shell/frame/global_key.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/error_view.h"
#include "shell/widgets/translated_text.h"

namespace orvanta {

RefreshWrapper::RefreshWrapper(Builder builder, QWidget* parent)
    : QWidget(parent), builder_(std::move(builder)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  build();
}

RefreshWrapper* RefreshWrapper::of(const QWidget* widget) {
  for (QWidget* w = widget ? widget->parentWidget() : nullptr; w != nullptr;
       w = w->parentWidget()) {
    if (auto* wrapper = qobject_cast<RefreshWrapper*>(w)) return wrapper;
  }
  debugPrint(QStringLiteral(
      "RefreshWrapperState not exists in this context, perhaps RefreshWrapper is not exists?"));
  return nullptr;
}

void RefreshWrapper::build() {
  QWidget* content = nullptr;
  try {
    content = builder_ ? builder_() : nullptr;
  } catch (...) {
    // A view that fails to build: the error goes the framework's way (console and diagnostic
    // log), the window shows the error view in its place.
    reportFrameworkError(std::current_exception());
    content = new ErrorView;
  }
  if (content == nullptr) return;
  layout()->addWidget(content);
  content_ = content;
}

void RefreshWrapper::rebuild() {
  WindowContext* context = WindowContext::of(this);
  const std::optional<WindowType> kind = context ? context->bootWindowType() : std::nullopt;
  const QString name = !kind || *kind == WindowType::Main
                           ? QStringLiteral("main")
                           : QString::number(context->stateGlobal().windowId());
  debugPrint(QStringLiteral("=====Global State Rebuild (win-") + name + QStringLiteral(")====="));
  // Depth first: a view before the views inside it. Guarded: a view's rebuild may remove others.
  QList<QPointer<QObject>> views;
  const std::function<void(QObject*)> collect = [&](QObject* object) {
    if (dynamic_cast<Rebuildable*>(object) != nullptr) views << object;
    for (QObject* child : object->children())
      if (child->isWidgetType()) collect(child);
  };
  if (content_) collect(content_);
  // The fixed texts of the views that stay: in the language chosen now.
  if (context != nullptr && content_) retranslateTexts(*context, content_);
  bool kept = false;
  for (const QPointer<QObject>& view : views)
    if (auto* rebuildable = dynamic_cast<Rebuildable*>(view.data()))
      kept = kept || rebuildable->keepsContent();
  if (context != nullptr && context->globalKey().currentWidget() != nullptr) {
    for (const QPointer<QObject>& view : views)
      if (auto* rebuildable = dynamic_cast<Rebuildable*>(view.data())) rebuildable->rebuild();
  }
  if (context != nullptr)
    spawn(context->theme().updateSystemWindowTheme(), QStringLiteral("rebuild"));
  if (kept) {
    update();
    return;
  }
  if (content_) {
    // The rebuild may come from inside the old content: let it finish first.
    QWidget* old = content_;
    layout()->removeWidget(old);
    old->hide();
    old->deleteLater();
  }
  build();
}

}  // namespace orvanta
