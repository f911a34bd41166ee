/*
 * Holds a tab's toolbar flags and keeps them in step with their stored forms. The pin is read from
 * a UI option in the constructor, while the collapse and hide flags belong to the session and wait
 * for init, which sets initialized once they are settled. The switch methods change the observable
 * flag at once and leave the storing to run on its own or to be awaited.
 */
#include "remote/ui/toolbar_state.h"

#include <QJsonDocument>
#include <QJsonObject>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"

namespace orvanta {

ToolbarState::ToolbarState(WindowContext& context, QObject* parent)
    : QObject(parent), context_(&context) {
  QString text;
  try {
    text = readOption(context, kRemoteMenubarState);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("Failed to decode toolbar state ") + QString::fromUtf8(e.what()));
    return;
  }
  // Nothing stored yet is the normal first start, so it prints no message.
  if (text.isEmpty()) return;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  QString failure;
  if (error.error != QJsonParseError::NoError) {
    failure = error.errorString();
  } else if (doc.isObject()) {
    // Valid JSON that is no object, or an object without "pin", leaves the pin off silently; only
    // a "pin" of another kind, such as "yes", is reported.
    const QJsonValue pin = doc.object().value(QStringLiteral("pin"));
    if (pin.isBool()) {
      pin_.setValue(pin.toBool());
    } else if (!pin.isUndefined()) {
      failure = QStringLiteral("\"pin\" is not a boolean");
    }
  }
  if (!failure.isEmpty()) debugPrint(QStringLiteral("Failed to decode toolbar state ") + failure);
}

TiedTask<void> ToolbarState::init(QUuid sessionId) {
  if (initialized.value() || initializing_ || !context_) co_return;
  // Set before the first suspension, so a second call made during the reads returns at once.
  initializing_ = true;
  Pendrell& core = orvanta::core(*context_);
  std::exception_ptr failure;
  try {
    // Both reads are under way before either is awaited.
    QCoro::Task<std::optional<bool>> collapseRead =
        loadSessionToggle(core, sessionId, kToggleCollapseToolbar);
    QCoro::Task<std::optional<bool>> hideRead =
        loadSessionToggle(core, sessionId, kToggleHideToolbar);
    const std::optional<bool> collapsed = co_await std::move(collapseRead);
    const std::optional<bool> hidden = co_await std::move(hideRead);
    // Both flags are set only after both reads succeed: if either fails, neither changes. A toggle
    // without a value counts as off.
    collapse.setValue(collapsed.value_or(false));
    hide.setValue(hidden.value_or(false));
  } catch (const OwnerGone&) {
    // Leaves without touching a member, unlike the handler below, after which the state is still
    // written.
    throw;
  } catch (...) {
    failure = std::current_exception();
  }
  initializing_ = false;
  // Comes after the flags, so whoever watches initialized finds them final, and before the
  // rethrow, so a failed read doesn't leave the toolbar waiting.
  initialized.setValue(true);
  if (failure) std::rethrow_exception(failure);
}

void ToolbarState::switchCollapse(const QUuid& sessionId) {
  if (context_) {
    spawn(flipSessionToggle(core(*context_), sessionId, kToggleCollapseToolbar),
          QStringLiteral("collapse_toolbar"));
  }
  // Happens even without a context; the change then lasts only as long as this object.
  collapse.setValue(!collapse.value());
}

void ToolbarState::switchHide(const QUuid& sessionId) {
  if (context_) {
    spawn(flipSessionToggle(core(*context_), sessionId, kToggleHideToolbar),
          QStringLiteral("hide-toolbar"));
  }
  hide.setValue(!hide.value());
}

TiedTask<void> ToolbarState::switchPin() {
  pin_.setValue(!pin_.value());
  if (!context_) co_return;
  // Writes the pin as just flipped, in the form the constructor parses.
  co_await writeOption(
      *context_, kRemoteMenubarState,
      pin_.value() ? QStringLiteral("{\"pin\":true}") : QStringLiteral("{\"pin\":false}"));
}

}  // namespace orvanta
