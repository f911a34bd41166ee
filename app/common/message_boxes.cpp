/*
 * Builds message boxes whose icon, colour and buttons follow from the type string. msgBox clears
 * the open dialogs, then either hands over to the insecure-connection box or passes the dialog
 * manager a builder that puts the content and buttons together. The button handlers run later, so
 * they hold QPointers and check them before use. An OK without its own handler usually ends in
 * closeConnection, which uses the ConnectionCloser that setConnectionCloser put into the window's
 * locator.
 */
#include "message_boxes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "common/translation.h"
#include "common/widgets/custom_alert_dialog.h"
#include "common/widgets/dialog_button.h"
#include "common/widgets/link_text.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/window_context.h"
#include "models/platform_ffi.h"
#include "utils/debug_print.h"
#include "utils/spawn.h"
#include "utils/tied_task.h"
#include "utils/url_launcher.h"

namespace orvanta {

namespace {

constexpr int kIconSize = 50;
constexpr int kIconGap = 16;
constexpr int kMaxContentWidth = 500;

// The icon of a message box, drawn in the type's colour.
class MsgBoxIcon : public QWidget {
 public:
  MsgBoxIcon(MsgBoxIconKind kind, QColor color) : kind_(kind), color_(color) {
    setObjectName(QStringLiteral("msgbox-icon"));
    // Kind and colour are also dynamic properties, so they can be read through QObject although
    // this class is local to the file.
    setProperty("iconKind", int(kind));
    setProperty("iconColor", color);
    setFixedSize(kIconSize, kIconSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Drawn on a 24-unit grid, like the usual icon sets.
    const double s = kIconSize / 24.0;
    // The scale is 50 / 24, about 2.08, so the circle of radius 10 comes out about 42 pixels wide
    // in the 50-pixel widget.
    p.scale(s, s);
    p.setPen(Qt::NoPen);
    p.setBrush(color_);
    const QPen white(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (kind_) {
      case MsgBoxIconKind::info:
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 7.5), 1.3, 1.3);
        p.drawRoundedRect(QRectF(10.9, 10.2, 2.2, 7.6), 1, 1);
        break;
      case MsgBoxIconKind::checkCircle:
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(white);
        p.setBrush(Qt::NoBrush);
        p.drawPolyline(QPolygonF({QPointF(7.2, 12.3), QPointF(10.6, 15.6), QPointF(16.8, 9.0)}));
        break;
      case MsgBoxIconKind::cancel:
        p.drawEllipse(QPointF(12, 12), 10, 10);
        p.setPen(white);
        p.drawLine(QPointF(8.5, 8.5), QPointF(15.5, 15.5));
        p.drawLine(QPointF(15.5, 8.5), QPointF(8.5, 15.5));
        break;
      case MsgBoxIconKind::adminShield: {
        QPainterPath shield;
        shield.moveTo(12, 1.5);
        shield.lineTo(20.5, 5);
        shield.lineTo(20.5, 11);
        shield.cubicTo(20.5, 16.5, 16.8, 21, 12, 22.5);
        shield.cubicTo(7.2, 21, 3.5, 16.5, 3.5, 11);
        shield.lineTo(3.5, 5);
        shield.closeSubpath();
        p.drawPath(shield);
        // The shield was filled with the type's colour; the head and shoulders follow in white and
        // must be drawn after it to stay visible.
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(12, 9.5), 2.6, 2.6);
        QPainterPath body;
        body.moveTo(7.4, 17.2);
        body.cubicTo(8.2, 14.6, 10, 13.6, 12, 13.6);
        body.cubicTo(14, 13.6, 15.8, 14.6, 16.6, 17.2);
        body.cubicTo(15.3, 18.6, 13.7, 19.4, 12, 19.4);
        body.cubicTo(10.3, 19.4, 8.7, 18.6, 7.4, 17.2);
        p.drawPath(body);
        break;
      }
      case MsgBoxIconKind::hourglass: {
        p.drawRect(QRectF(5, 2, 14, 2));
        p.drawRect(QRectF(5, 20, 14, 2));
        p.setPen(QPen(color_, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath glass;
        glass.moveTo(7, 4);
        glass.lineTo(17, 4);
        glass.lineTo(17, 7.5);
        glass.lineTo(13.2, 12);
        glass.lineTo(17, 16.5);
        glass.lineTo(17, 20);
        glass.lineTo(7, 20);
        glass.lineTo(7, 16.5);
        glass.lineTo(10.8, 12);
        glass.lineTo(7, 7.5);
        glass.closeSubpath();
        p.drawPath(glass);
        p.setPen(Qt::NoPen);
        p.setBrush(color_);
        // Only the upper bulb is filled, from y 6 down to y 10, just above the neck at y 12.
        p.drawPolygon(QPolygonF({QPointF(8.6, 6), QPointF(15.4, 6), QPointF(12, 10)}));
        break;
      }
      case MsgBoxIconKind::none:
        break;
    }
  }

 private:
  MsgBoxIconKind kind_;
  QColor color_;
};

QLabel* titleLabel(WindowContext& context, const QString& title) {
  auto* label = new QLabel(translate(context, title));
  label->setObjectName(QStringLiteral("msgbox-title"));
  QFont f = label->font();
  f.setPixelSize(21);
  label->setFont(f);
  label->setWordWrap(true);
  return label;
}

// The function is taken by value so that it lives in the coroutine frame until the close has
// ended. A standard exception is logged here and goes no further.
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
  // The refusal is awaited before the connection is closed, so the session still exists when the
  // answer is given. The manager may go during the wait, hence the check below.
  co_await context->platformFFI().ffiBind().sessionSetCommon(
      sessionId, QStringLiteral("continue-insecure-connection"), QStringLiteral("N"));
  if (manager) manager->dismissAll();
  closeConnection(*context);
}

void showInsecureConnectionBox(OverlayDialogManager& manager, const QUuid& sessionId,
                               const QString& type, const QString& title, const QString& text,
                               const QString& tag) {
  QPointer<OverlayDialogManager> guarded(&manager);
  auto disconnect = [guarded, sessionId] {
    if (!guarded) return;
    spawn(disconnectInsecure(&guarded->context(), guarded, sessionId),
          QStringLiteral("insecure connection"));
  };
  // Unlike the disconnect path, this does not wait for the answer to be taken before it dismisses
  // the dialogs, as the connection goes on.
  auto proceed = [guarded, sessionId] {
    if (!guarded) return;
    spawn(guarded->context().platformFFI().ffiBind().sessionSetCommon(
              sessionId, QStringLiteral("continue-insecure-connection"), QStringLiteral("Y")),
          QStringLiteral("insecure connection"));
    guarded->dismissAll();
  };
  DialogBuilder builder = [type, title, text, proceed, disconnect](DialogHandle& dialog) {
    WindowContext& context = dialog.context();
    // Submitting and cancelling the dialog both disconnect; going on with the insecure connection
    // takes a press of the Continue button.
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .content = msgboxContent(context, type, title, text),
        .actions = {dialogButton(context, QStringLiteral("Continue"), proceed, {.isOutline = true}),
                    dialogButton(context, QStringLiteral("Disconnect"), disconnect)},
        .maxContentWidth = kMaxContentWidth,
        .onSubmit = disconnect,
        .onCancel = disconnect,
    });
  };
  spawn(manager.show(std::move(builder), {.tag = tag}), QStringLiteral("msgBox"));
}

}  // namespace

// The same message for the same session gives the same tag. An empty part keeps its place: type
// "error", title "A", text "B" and no link end the tag in "-error-A-B-".
QString msgBoxTag(const QUuid& sessionId, const QString& type, const QString& title,
                  const QString& text, const QString& link) {
  return QStringList{sessionId.toString(QUuid::WithoutBraces), type, title, text, link}.join(
      QLatin1Char('-'));
}

// The first match wins, so the order matters: a type with both "info" and "error" in it gets the
// info icon, and one with "success" and "error" the check mark. A type such as "restarting"
// matches nothing and has no icon.
MsgBoxIconKind msgBoxIconKind(const QString& type) {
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

// The values are 0xAARRGGBB. Success is tested before error, as for the icon, so that the two
// agree; types without a colour of their own, those with the info, shield or hourglass icon among
// them, get the last one.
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
  // A text such as "Failed to connect: timeout" goes to translateEachPart with the separator,
  // since the text as a whole need not be a translation key.
  if (text.startsWith(QLatin1String("Failed")) && text.indexOf(separator, 1) >= 1)
    return translateEachPart(context, text, separator);
  const QStringList words = text.split(QLatin1Char(' '));
  // The leading key and the rest are translated apart. In "login_tip Try again" the first word has
  // 9 characters, so the rest starts at 10 and "Try again" is looked up as one key. A lone
  // "login_tip" has no second word and takes the plain path below.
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
  const QString shown = translateMsgBoxText(context, text);
  auto* body = new LinkText(context, shown, 15);
  body->setObjectName(QStringLiteral("msgbox-text"));
  column->addWidget(body);
  row->addLayout(column, 1);
  // As wide as the longest line needs, up to the dialog's largest width; wrapped beyond it.
  int needed = 0;
  // Lines are measured after translation and in the body's own font, because the wrapped label
  // alone would not ask for the width of its longest line.
  for (const QString& line : shown.split(QLatin1Char('\n')))
    needed = std::max(needed, QFontMetrics(body->font()).horizontalAdvance(line));
  needed = std::max(needed, QFontMetrics(heading->font()).horizontalAdvance(heading->text()));
  if (kind != MsgBoxIconKind::none) needed += kIconSize + kIconGap;
  // With an icon, a longest line of 300 pixels needs 300 + 50 + 16, and with the 2 extra pixels
  // the minimum is 368. A line of 600 pixels is held to 500 and wraps.
  content->setMinimumWidth(std::min(kMaxContentWidth, needed + 2));
  return content;
}

void msgBox(const QUuid& sessionId, const QString& type, const QString& title, const QString& text,
            const QString& link, OverlayDialogManager& dialogManager, MsgBoxOptions options) {
  // Done before the new box is shown, since dismissing afterwards would take that one away too.
  dialogManager.dismissAll();
  const QString tag = msgBoxTag(sessionId, type, title, text, link);
  // This box has fixed buttons and handlers: the options are not used, and the link only enters
  // the tag.
  if (type.contains(QLatin1String("insecure-connection"))) {
    showInsecureConnectionBox(dialogManager, sessionId, type, title, text, tag);
    return;
  }

  QPointer<OverlayDialogManager> manager(&dialogManager);
  QPointer<WindowContext> context(&dialogManager.context());
  const std::function<void()> onSubmit = options.onSubmit;
  // The dialogs go first, so a dialog that onSubmit opens is not dismissed with them. A given
  // onSubmit replaces the default entirely; without it the connection is closed, except for
  // "custom" types and in a port-forward window.
  auto submit = [manager, context, type, onSubmit] {
    if (manager) manager->dismissAll();
    if (onSubmit) {
      onSubmit();
    } else if (!type.contains(QLatin1String("custom")) && context &&
               context->currentDesktopType() != DesktopType::portForward) {
      closeConnection(*context);
    }
  };
  // Cancel and Close only take the dialogs away; the connection stays as it is.
  auto cancel = [manager] {
    if (manager) manager->dismissAll();
  };

  // "connecting" and "success" must match exactly, while "nook" counts anywhere in the type. So
  // "connecting" has Cancel but no OK, and "error" has OK but no Cancel.
  const bool hasOk = !(type == QLatin1String("connecting") || type == QLatin1String("success") ||
                       type.contains(QLatin1String("nook")));
  // A value given by the caller overrides the type, so even an error box can have a Cancel button.
  const bool hasCancel = options.hasCancel.value_or(!type.contains(QLatin1String("error")) &&
                                                    !type.contains(QLatin1String("nocancel")) &&
                                                    type != QLatin1String("restarting"));
  const bool hasClose = type.contains(QLatin1String("hasclose"));
  // The title is compared before translation, so the button depends on the caller passing exactly
  // this English key, together with a callback and a timeout.
  const bool hasReconnect = options.reconnect && title == QLatin1String("Connection Error") &&
                            options.reconnectTimeout.has_value();
  const bool hasJumpLink = !link.isEmpty();

  // Capturing by value also copies the strings behind the reference parameters, so the builder
  // does not depend on the caller's arguments once msgBox has returned.
  DialogBuilder builder = [=](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    // Collected in reverse, each placed before the ones before it.
    QList<QWidget*> buttons;
    if (hasOk) {
      // With a timeout, the countdown button submits by itself at zero, so the box can run
      // onSubmit or close the connection without the user.
      if (options.submitTimeout) {
        buttons.prepend(new CountDownButton(ctx, QStringLiteral("OK"), submit,
                                            *options.submitTimeout, /*pressOnZero=*/true));
      } else {
        buttons.prepend(dialogButton(ctx, QStringLiteral("OK"), submit));
      }
    }
    // Each prepend puts its button to the front; with all five present the order is JumpLink,
    // Reconnect, Close, Cancel, OK.
    if (hasCancel)
      buttons.prepend(dialogButton(ctx, QStringLiteral("Cancel"), cancel, {.isOutline = true}));
    if (hasClose) buttons.prepend(dialogButton(ctx, QStringLiteral("Close"), cancel));
    if (hasReconnect) {
      // Created without a handler because the handler needs a pointer to the button itself; it is
      // set once the button exists.
      auto* reconnectButton =
          new CountDownButton(ctx, QStringLiteral("Reconnect"), {}, *options.reconnectTimeout,
                              /*pressOnZero=*/false);
      QPointer<CountDownButton> button(reconnectButton);
      const auto reconnect = options.reconnect;
      reconnectButton->setOnPressed([button, manager, sessionId, reconnect] {
        // Disabled before the callback runs, so a second press cannot start another reconnect from
        // this button.
        if (button) button->setEnabled(false);
        if (manager) reconnect(*manager, sessionId, false);
      });
      buttons.prepend(reconnectButton);
    }
    if (hasJumpLink) {
      const QPointer<WindowContext> guarded(&ctx);
      buttons.prepend(dialogButton(ctx, QStringLiteral("JumpLink"), [guarded, link] {
        // A link that does not start with "http" still gets its button, but pressing it opens
        // nothing.
        if (guarded && link.startsWith(QLatin1String("http"))) openUrl(*guarded, link);
      }));
    }
    // The dialog gets a submit or cancel handler only along with the OK or Cancel button. A Close
    // button alone does not set onCancel.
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
  // Guarded pointers, because the widgets belong to the first dialog once it is built and are
  // deleted with it.
  for (QWidget* button : buttons) actions << button;
  DialogBuilder builder = [title, body, actions](DialogHandle& dialog) -> QWidget* {
    QList<QWidget*> shown;
    // Buttons that are gone are left out, and content that is gone is replaced by an empty widget,
    // so a later build never touches a deleted one.
    for (const auto& action : actions)
      if (action) shown << action.data();
    // Copied because the cancel handler runs after the builder has returned, when the reference
    // parameter can no longer be relied on.
    DialogHandle handle = dialog;
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = titleLabel(dialog.context(), title),
        .content = body ? body.data() : new QWidget,
        .actions = shown,
        .maxContentWidth = kMaxContentWidth,
        .onCancel = [handle]() mutable { handle.close(); },
    });
  };
  spawn(dialogManager.show(std::move(builder)), QStringLiteral("msgBoxCommon"));
}

// A null closer withdraws the registered one; closeConnection then finds none and does nothing.
void setConnectionCloser(WindowContext& context, std::shared_ptr<ConnectionCloser> closer) {
  if (!closer) {
    context.locator().remove<ConnectionCloser>(QString(), /*force=*/true);
    return;
  }
  context.locator().put(std::move(closer));
}

void closeConnection(WindowContext& context, const std::optional<QString>& id) {
  const std::shared_ptr<ConnectionCloser> closer = context.locator().get<ConnectionCloser>();
  if (!closer) return;
  // The terminal window's closer takes precedence: closeBy is not called and the id goes unused.
  // It runs as a spawned task, so closeConnection returns before the window is closed.
  if (closer->closeTerminalWindow) {
    spawn(runTerminalWindowClose(closer->closeTerminalWindow), QStringLiteral("closeConnection"));
    return;
  }
  if (closer->closeBy) closer->closeBy(id);
}

}  // namespace orvanta
