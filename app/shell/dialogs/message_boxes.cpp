/*
 * Builds a session's message boxes and hands them to the window's OverlayDialogManager. msgBox
 * first dismisses what is open, then reads icon, colour and buttons off the type text, partly by
 * exact match and partly by substring. The result is wrapped in a builder, which the manager runs
 * when the box is shown and again whenever the dialog is rebuilt, so builders capture values and
 * guarded pointers and translate their texts on each run. Callbacks that end a session go through
 * closeConnection, which uses the ConnectionCloser stored in the window context.
 */
#include "shell/dialogs/message_boxes.h"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include "base/assets.h"
#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/url_launcher.h"
#include "context/window_context.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/widgets/link_text.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

constexpr int kIconSize = 50;
constexpr int kIconGap = 16;
constexpr int kMaxContentWidth = 500;

// The SVG asset of an icon kind; its "currentColor" is the message box type's colour.
QString iconAsset(MsgBoxIconKind kind) {
  // A kind added to the enum needs its own case here; without one it ends at the empty string
  // below.
  switch (kind) {
    case MsgBoxIconKind::info:
      return QStringLiteral("assets/msgbox/info.svg");
    case MsgBoxIconKind::checkCircle:
      return QStringLiteral("assets/msgbox/check_circle.svg");
    case MsgBoxIconKind::cancel:
      return QStringLiteral("assets/msgbox/cancel.svg");
    case MsgBoxIconKind::adminShield:
      return QStringLiteral("assets/msgbox/admin_shield.svg");
    case MsgBoxIconKind::hourglass:
      return QStringLiteral("assets/msgbox/hourglass.svg");
    case MsgBoxIconKind::none:
      break;
  }
  return {};
}

// The icon of a message box, in the type's colour.
class MsgBoxIcon : public QWidget {
 public:
  MsgBoxIcon(MsgBoxIconKind kind, QColor color) {
    setObjectName(QStringLiteral("msgbox-icon"));
    // The class is local to this file, so these properties let other code read which icon and
    // colour were chosen.
    setProperty("iconKind", int(kind));
    setProperty("iconColor", color);
    setFixedSize(kIconSize, kIconSize);
    QFile file(assetPath(iconAsset(kind)));
    // Without the asset the renderer stays unloaded and paintEvent draws nothing, but the widget
    // keeps its fixed size, so the layout beside it does not change.
    if (!file.open(QIODevice::ReadOnly)) {
      debugPrint(QStringLiteral("message box icon missing: ") + file.fileName());
      return;
    }
    QByteArray svg = file.readAll();
    // The colour has to be in the text before load parses it. HexRgb drops the alpha: 0xFF32BEA6
    // is written as "#32bea6".
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    renderer_.load(svg);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!renderer_.isValid()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    renderer_.render(&p, QRectF(rect()));
  }

 private:
  QSvgRenderer renderer_;
};

QLabel* titleLabel(WindowContext& context, const QString& title) {
  auto* label = plainLabel(translate(context, title));
  label->setObjectName(QStringLiteral("msgbox-title"));
  QFont f = label->font();
  f.setPixelSize(21);
  label->setFont(f);
  label->setWordWrap(true);
  return label;
}

// close is taken by value so that the callable lives in the coroutine frame until the awaited task
// ends; the caller's closer may be gone by then.
QCoro::Task<void> runTerminalWindowClose(std::function<QCoro::Task<void>()> close) {
  try {
    co_await close();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("[closeConnection] Failed to close terminal window: ") +
               QString::fromUtf8(e.what()));
  }
}

// Tied to the window: the connection is closed even when the dialog layer went meanwhile.
TiedTask<void> disconnectInsecure(Tied<WindowContext> context,
                                  QPointer<OverlayDialogManager> manager, QUuid sessionId) {
  // The refusal is awaited before anything is closed, so closing the connection cannot overtake
  // it.
  co_await core(*context).sessionSetCommon(
      sessionId, QStringLiteral("continue-insecure-connection"), QStringLiteral("N"));
  // The manager may be destroyed during the await, so it is checked here and not at the start.
  if (manager) manager->dismissAll();
  closeConnection(*context);
}

// Both answers set the same key in the core: "Y" goes on with the session, "N" is followed by
// closing the connection. Enter and Escape share the Disconnect callback, so accepting takes the
// Continue button itself.
void showInsecureConnectionBox(OverlayDialogManager& manager, const QUuid& sessionId,
                               const QString& type, const QString& title, const QString& text,
                               const QString& tag) {
  QPointer<OverlayDialogManager> guarded(&manager);
  auto disconnect = [guarded, sessionId] {
    if (!guarded) return;
    spawn(disconnectInsecure(&guarded->context(), guarded, sessionId),
          QStringLiteral("insecure connection"));
  };
  auto proceed = [guarded, sessionId] {
    if (!guarded) return;
    // Not awaited: the box goes at once while the call is still running, unlike in
    // disconnectInsecure, where the box stays until the call is done.
    spawn(core(guarded->context())
              .sessionSetCommon(sessionId, QStringLiteral("continue-insecure-connection"),
                                QStringLiteral("Y")),
          QStringLiteral("insecure connection"));
    guarded->dismissAll();
  };
  DialogBuilder builder = [type, title, text, proceed, disconnect](DialogHandle& dialog) {
    WindowContext& context = dialog.context();
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = msgboxContent(context, type, title, text),
        .actions = {dialogButton(context, QStringLiteral("Continue"), proceed, {.isOutline = true}),
                    dialogButton(context, QStringLiteral("Disconnect"), disconnect)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = disconnect,
        .onCancel = disconnect,
    });
  };
  // The task of show ends only when the dialog is closed, so it is spawned and this function
  // returns with the box still open.
  spawn(manager.show(std::move(builder), {.tag = tag}), QStringLiteral("msgBox"));
}

// An error's submit closes the connection, except in the windows of a kind that keeps it.
bool closesOnError(WindowContext& context) {
  const WindowKind* kind = windowKindOfRole(context.currentDesktopType());
  // A role without a known kind counts as one that closes.
  return kind == nullptr || kind->closesOnError;
}

}  // namespace

QString msgBoxTag(const QUuid& sessionId, const QString& type, const QString& title,
                  const QString& text, const QString& link) {
  // Built from the untranslated texts, so the tag does not change with the language. An empty link
  // still leaves its dash: type "error", title "T" and text "x" give "<session id>-error-T-x-".
  return QStringList{sessionId.toString(QUuid::WithoutBraces), type, title, text, link}.join(
      QLatin1Char('-'));
}

MsgBoxIconKind msgBoxIconKind(const QString& type) {
  // The order of the tests decides for types that match several: one containing both "info" and
  // "error" gets the info icon, one containing "success" and "error" the check mark.
  if (type.contains(QLatin1String("info"))) return MsgBoxIconKind::info;
  if (type == QLatin1String("on-uac") || type == QLatin1String("on-foreground-elevated"))
    return MsgBoxIconKind::adminShield;
  if (type == QLatin1String("wait-uac") || type == QLatin1String("wait-remote-accept-nook"))
    return MsgBoxIconKind::hourglass;
  if (type.contains(QLatin1String("success"))) return MsgBoxIconKind::checkCircle;
  if (type.contains(QLatin1String("error")) || type == QLatin1String("re-input-password"))
    return MsgBoxIconKind::cancel;
  return MsgBoxIconKind::none;
}

// Success is tested before error, as in msgBoxIconKind, so icon and colour agree for such types.
// The two password types tested first have a colour but no icon kind, so msgboxContent does not
// use it.
QColor msgBoxColor(const QString& type) {
  if (type == QLatin1String("input-password") || type == QLatin1String("custom-os-password"))
    return QColor::fromRgba(0xFFAD448E);
  if (type.contains(QLatin1String("success"))) return QColor::fromRgba(0xFF32BEA6);
  if (type.contains(QLatin1String("error")) || type == QLatin1String("re-input-password"))
    return QColor::fromRgba(0xFFE04F5F);
  return QColor::fromRgba(0xFF2C8CFF);
}

QString translateMsgBoxText(WindowContext& context, const QString& text) {
  static const QLatin1String separator(": ");
  // "Failed to connect: timeout" has the separator at index 17 and is translated in parts; a
  // "Failed" text without ": " goes on to the rules below.
  if (text.startsWith(QLatin1String("Failed")) && text.indexOf(separator, 1) >= 1)
    return translateEachPart(context, text, separator);
  const QStringList words = text.split(QLatin1Char(' '));
  // "login_tip 42" becomes the translation of "login_tip", a space and the translation of "42";
  // the + 1 skips the space between them. A lone "login_tip" is translated whole at the end.
  if (words.size() >= 2 && words.first().endsWith(QLatin1String("_tip"))) {
    return translate(context, words.first()) + QLatin1Char(' ') +
           translate(context, text.mid(words.first().size() + 1));
  }
  return translate(context, text);
}

QWidget* msgboxContent(WindowContext& context, const QString& type, const QString& title,
                       const QString& text) {
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("msgbox-content"));
  auto* outer = new QVBoxLayout(content);
  outer->setContentsMargins(0, 0, 0, 12);
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  outer->addLayout(row);
  const MsgBoxIconKind kind = msgBoxIconKind(type);
  // Without an icon the gap is left out too, so the text starts at the left edge.
  if (kind != MsgBoxIconKind::none) {
    auto* icon = new MsgBoxIcon(kind, msgBoxColor(type));
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addSpacing(kIconGap);
  }
  auto* column = new QVBoxLayout;
  column->setSpacing(0);
  QLabel* heading = titleLabel(context, title);
  column->addWidget(heading);
  column->addSpacing(10);
  // Translated once and kept, because the width below must be measured on the text as shown, not
  // on its key.
  const QString shown = translateMsgBoxText(context, text);
  auto* body = new LinkText(context, shown, 15);
  body->setObjectName(QStringLiteral("msgbox-text"));
  column->addWidget(body);
  // The stretch gives the column all the width that the icon and gap leave.
  row->addLayout(column, 1);
  // As wide as the longest line needs, up to the dialog's largest width; wrapped beyond it.
  int needed = 0;
  // Lines are measured one by one because the widest one decides. With lines of 300 and 220, a
  // heading of 180 and an icon, the width is 300 + 50 + 16 + 2 = 368; a line of 480 would need 548
  // and is held to 500.
  for (const QString& line : shown.split(QLatin1Char('\n')))
    needed = std::max(needed, QFontMetrics(body->font()).horizontalAdvance(line));
  needed = std::max(needed, QFontMetrics(heading->font()).horizontalAdvance(heading->text()));
  if (kind != MsgBoxIconKind::none) needed += kIconSize + kIconGap;
  content->setMinimumWidth(std::min(kMaxContentWidth, needed + 2));
  return content;
}

void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager& dialogManager, MsgBoxOptions options) {
  // Comes before the branch below so that the insecure connection box replaces the open dialogs as
  // well.
  dialogManager.dismissAll();
  const QString tag = msgBoxTag(sessionId, type, title, text, link);
  if (type.contains(QLatin1String("insecure-connection"))) {
    showInsecureConnectionBox(dialogManager, sessionId, type, title, text, tag);
    return;
  }

  QPointer<OverlayDialogManager> manager(&dialogManager);
  // Guarded apart from the manager, since a manager can outlive its window and submit needs the
  // context after the dismissal.
  QPointer<WindowContext> context(&dialogManager.context());
  const std::function<void()> onSubmit = options.onSubmit;
  // Dismissing comes first, so a dialog opened by onSubmit is not swept away with this one.
  // Without onSubmit, a "custom" type is only dismissed; for other types closesOnError is asked,
  // whether or not the type is an error.
  auto submit = [manager, context, type, onSubmit] {
    if (manager) manager->dismissAll();
    if (onSubmit) {
      onSubmit();
    } else if (!type.contains(QLatin1String("custom")) && context && closesOnError(*context)) {
      closeConnection(*context);
    }
  };
  auto cancel = [manager] {
    if (manager) manager->dismissAll();
  };

  // "connecting" and "success" must match exactly, while "nook" may stand anywhere:
  // "wait-remote-accept-nook" has no OK, "custom-success" has one.
  const bool hasOk = !(type == QLatin1String("connecting") || type == QLatin1String("success") ||
                       type.contains(QLatin1String("nook")));
  // A value set in the options wins over the type: "error" with hasCancel true does show Cancel.
  const bool hasCancel = options.hasCancel.value_or(!type.contains(QLatin1String("error")) &&
                                                    !type.contains(QLatin1String("nocancel")) &&
                                                    type != QLatin1String("restarting"));
  const bool hasClose = type.contains(QLatin1String("hasclose"));
  // The title is compared as its untranslated key. The other two conditions let the builder call
  // reconnect and dereference the timeout without checking again.
  const bool hasReconnect = options.reconnect && title == QLatin1String("Connection Error") &&
                            options.reconnectTimeout.has_value();
  const bool hasJumpLink = !link.isEmpty();

  // Which buttons exist was settled above and is captured by value, so a rebuild keeps the same
  // set. Countdown buttons are created anew with their full timeout.
  DialogBuilder builder = [=](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    // Collected in reverse, each placed before the ones before it.
    QList<QWidget*> buttons;
    if (hasOk) {
      if (options.submitTimeout) {
        buttons.prepend(new CountDownButton(ctx, QStringLiteral("OK"), submit,
                                            *options.submitTimeout, /*pressOnZero=*/true));
      } else {
        buttons.prepend(dialogButton(ctx, QStringLiteral("OK"), submit));
      }
    }
    if (hasCancel)
      buttons.prepend(dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}));
    if (hasClose) buttons.prepend(dialogButton(ctx, QStringLiteral("Close"), cancel));
    if (hasReconnect) {
      // Created with an empty callback because the real one needs a pointer to the button itself;
      // setOnPressed supplies it afterwards.
      auto* reconnectButton =
          new CountDownButton(ctx, QStringLiteral("Reconnect"), {}, *options.reconnectTimeout,
                              /*pressOnZero=*/false);
      QPointer<CountDownButton> button(reconnectButton);
      const auto reconnect = options.reconnect;
      reconnectButton->setOnPressed([button, manager, sessionId, reconnect] {
        // This callback leaves the box open, so disabling the button keeps a second press from
        // starting another reconnect.
        if (button) button->setEnabled(false);
        if (manager) reconnect(*manager, sessionId, false);
      });
      buttons.prepend(reconnectButton);
    }
    if (hasJumpLink) {
      const QPointer<WindowContext> guarded(&ctx);
      buttons.prepend(dialogButton(ctx, QStringLiteral("JumpLink"), [guarded, link] {
        // The button appears for any link that is not empty, but a press opens only one beginning
        // with lower case "http". The box stays open.
        if (guarded && link.startsWith(QLatin1String("http"))) openUrl(*guarded, link);
      }));
    }
    // A key whose button is absent gets an empty function. Close alone does not bind Escape, since
    // onCancel follows hasCancel.
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = msgboxContent(ctx, type, title, text),
        .actions = buttons,
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = hasOk ? std::function<void()>(submit) : std::function<void()>(),
        .onCancel = hasCancel ? std::function<void()>(cancel) : std::function<void()>(),
    });
  };
  spawn(dialogManager.show(std::move(builder), {.tag = tag}), QStringLiteral("msgBox"));
}

void msgBoxCommon(OverlayDialogManager& dialogManager, const QString& title, QWidget* content,
                  const QList<QWidget*>& buttons) {
  // The dialog takes the widgets on its one build; a later build has only what is left of them.
  QPointer<QWidget> body(content);
  QList<QPointer<QWidget>> actions;
  for (QWidget* button : buttons) actions << button;
  DialogBuilder builder = [title, body, actions](DialogHandle& dialog) -> QWidget* {
    QList<QWidget*> shown;
    for (const auto& action : actions)
      if (action) shown << action.data();
    // The handle passed in lives only as long as the build call, so the Escape callback keeps its
    // own copy. The lambda is mutable because close is not a const method.
    DialogHandle handle = dialog;
    // An empty widget takes the place of content that has been deleted.
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = titleLabel(dialog.context(), title),
        .content = body ? body.data() : new QWidget,
        .actions = shown,
        .maxContentWidth = kMaxContentWidth,
        .onCancel = [handle]() mutable { handle.close(); },
    });
  };
  // No tag is given, so the manager numbers the dialog. Nothing is dismissed beforehand, and such
  // a box can lie over others.
  spawn(dialogManager.show(std::move(builder)), QStringLiteral("msgBoxCommon"));
}

void setConnectionCloser(WindowContext& context, std::shared_ptr<ConnectionCloser> closer) {
  context.setConnectionCloser(std::move(closer));
}

void closeConnection(WindowContext& context, const std::optional<QString>& id) {
  // The copied pointer keeps the closer alive through the call, even if closing replaces the one
  // in the context.
  const std::shared_ptr<ConnectionCloser> closer = context.connectionCloser();
  if (!closer) return;
  // The terminal callback takes precedence over closeBy, and the id is then ignored.
  if (closer->closeTerminalWindow) {
    spawn(runTerminalWindowClose(closer->closeTerminalWindow), QStringLiteral("closeConnection"));
    return;
  }
  if (closer->closeBy) closer->closeBy(id);
}

}  // namespace orvanta
