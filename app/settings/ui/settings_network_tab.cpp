/*
 * Builds a scrollable page of connection settings and the dialog that edits the proxy. The page is
 * not updated in place: rebuild() reads the options again, makes a whole new page and swaps it in,
 * both after a switch is written and after an unlock. Rows that depend on the server in use come
 * later, from a coroutine that checks the tab's generation number before it adds them. The proxy
 * dialog runs on its own path: the stored values are read, the dialog is shown, and a submit tests
 * the address, stores the three texts and closes.
 */
#include "settings/ui/settings_network_tab.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/redact.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "settings/ui/settings_controls.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/dialogs/secret_text.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/prevent_mouse_key.h"

namespace orvanta {

namespace {

// One row of the Network card: icon, title, an optional help sign with a tooltip, and an
// optional trailing switch or tap action.
class NetworkRow : public QWidget {
 public:
  // The tap action is kept only for an enabled row, so a disabled one gets neither the hand cursor
  // nor a reaction to clicks. The enabled flag also greys the title, but it does not reach a
  // switch added later, which takes its own flag.
  NetworkRow(const QString& name, QStyle::StandardPixmap icon, const QString& title,
             const QString& tooltip, std::function<void()> onTap, bool enabled)
      : onTap_(enabled ? std::move(onTap) : nullptr) {
    setObjectName(name);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 6, 4, 6);
    auto* glyph = plainLabel();
    glyph->setPixmap(style()->standardIcon(icon).pixmap(20, 20));
    row->addWidget(glyph);
    title_ = plainLabel(title);
    title_->setObjectName(QStringLiteral("network-row-title"));
    QFont f = title_->font();
    f.setPixelSize(15);
    title_->setFont(f);
    title_->setEnabled(enabled);
    row->addWidget(title_);
    if (!tooltip.isEmpty()) {
      auto* help = plainLabel();
      help->setObjectName(QStringLiteral("help-icon"));
      help->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(14, 14));
      setPlainToolTip(help, tooltip);
      setPlainToolTip(title_, tooltip);
      row->addWidget(help);
    }
    // The stretch goes in last, so a switch that addSwitch() appends afterwards lands at the right
    // edge.
    row->addStretch(1);
    layout_ = row;
    if (onTap_) setCursor(Qt::PointingHandCursor);
  }
  // Adds a switch that shows the stored value, not the clicked one. With on = false, a click has
  // already ticked the box when the handler runs; the handler unticks it and calls onChange(true).
  // The box shows the new value once the write has succeeded and rebuild() has made a new row, so
  // after a failed write it still matches what is stored.
  QCheckBox* addSwitch(bool on, bool enabled, std::function<void(bool)> onChange) {
    auto* sw = new QCheckBox;
    sw->setObjectName(QStringLiteral("network-switch"));
    sw->setChecked(on);
    sw->setEnabled(enabled);
    // The clicked signal is used because setChecked() does not emit it; with toggled, putting the
    // box back would call this handler again.
    connect(sw, &QCheckBox::clicked, this, [sw, on, onChange](bool checked) {
      sw->setChecked(on);
      onChange(checked);
    });
    layout_->addWidget(sw);
    return sw;
  }

 protected:
  // A tap counts on release, with the left button and the pointer still inside the row, so a press
  // can be called off by dragging away.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (onTap_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
      onTap_();
  }

 private:
  // Empty when the row has no action or is disabled.
  std::function<void()> onTap_;
  QLabel* title_;
  QHBoxLayout* layout_;
};

// The line is drawn as the widget's background, which needs autoFillBackground. The grey has alpha
// 0x50 of 0xFF, about 31 percent, so the colour of the card shows through.
QWidget* networkDivider() {
  auto* line = new QWidget;
  line->setObjectName(QStringLiteral("network-divider"));
  line->setFixedHeight(1);
  line->setAutoFillBackground(true);
  QPalette palette = line->palette();
  palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80, 0x50));
  line->setPalette(palette);
  return line;
}

// Stores one switch's value, then rebuilds the tab so that the row is read back from the options.
// If the write throws, the rebuild is skipped and the switch stays at the old value that
// addSwitch() put back.
TiedTask<void> writeBool(Tied<NetworkTab> tab, BoolOption option, bool value) {
  WindowContext* context = tab->context();
  if (context == nullptr) co_return;
  co_await writeOption(*context, option, value);
  tab->rebuild();
}

// Fills holder with rows 4 and 5 once the core says a server other than the public one is used.
TiedTask<void> fillServerRows(Tied<NetworkTab> tab, QPointer<QWidget> holder, int generation,
                              bool unlocked) {
  WindowContext* context = tab->context();
  if (context == nullptr) co_return;
  // Stands until the core answers; a failed query ends the coroutine below, so the extra rows are
  // then left out just as on the public server.
  bool isPublic = true;
  try {
    isPublic = co_await core(*context).mainIsUsingPublicServer();
  } catch (const OwnerGone&) {
    // OwnerGone is passed on to the caller and is not logged as a failed query.
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_is_using_public_server failed: ") + errorText(e));
    co_return;
  }
  // A null holder alone would not catch every outdated answer: rebuild() removes the old page with
  // deleteLater(), so its holder can still exist for a moment. The number settles it: an answer
  // asked for at generation 3 is dropped once the tab is at 4.
  if (isPublic || !holder || tab->generation() != generation) co_return;
  // Relies on rebuild() giving the holder a QVBoxLayout; with another kind of layout the cast
  // would give null.
  auto* column = qobject_cast<QVBoxLayout*>(holder->layout());
  // The switch handlers run long after this coroutine has ended, so they hold a guarded pointer
  // and check it at each click.
  QPointer<NetworkTab> self(tab.get());
  column->addWidget(networkDivider());
  // The title follows the lock alone, while the switch is also disabled when the option is fixed.
  // A fixed option on an unlocked tab therefore has a normal title beside a grey switch.
  auto* tlsRow = new NetworkRow(
      kAllowInsecureTlsFallback.keyText(), QStyle::SP_MessageBoxWarning,
      translate(*context, QStringLiteral("Allow insecure TLS fallback")),
      translate(*context, QStringLiteral("allow-insecure-tls-fallback-tip")), {}, unlocked);
  tlsRow->addSwitch(
      readOption(*context, kAllowInsecureTlsFallback),
      unlocked && !isOptionFixed(*context, kAllowInsecureTlsFallback), [self](bool v) {
        if (self)
          spawn(writeBool(self.data(), kAllowInsecureTlsFallback, v), QStringLiteral("tls"));
      });
  column->addWidget(tlsRow);
  // The divider belongs to the UDP row and is left out with it, so the card does not end in a
  // line.
  if (!core(*context).isOutgoingOnly()) {
    column->addWidget(networkDivider());
    const QString udpTip = translate(*context, QStringLiteral("disable-udp-tip")) +
                           QStringLiteral("\n\n") +
                           translate(*context, QStringLiteral("server-oss-not-support-tip"));
    auto* udp =
        new NetworkRow(kDisableUdp.keyText(), QStyle::SP_DriveNetIcon,
                       translate(*context, QStringLiteral("Disable UDP")), udpTip, {}, unlocked);
    udp->addSwitch(readOption(*context, kDisableUdp),
                   unlocked && !isOptionFixed(*context, kDisableUdp), [self](bool v) {
                     if (self) spawn(writeBool(self.data(), kDisableUdp, v), QStringLiteral("udp"));
                   });
    column->addWidget(udp);
  }
}

// The proxy dialog -------------------------------------------------------------------------------

struct ProxyState {
  // Set by submitProxy() and checked before a new submit starts. It is cleared when an attempt
  // fails; after a success it stays set, so nothing can be sent again while the dialog closes.
  bool inProgress = false;
};

// Tests the address, stores the proxy and closes the dialog. A rejected address or a failed call
// leaves the dialog open with a message, and the fields keep their text for another try. An empty
// address skips the test and is stored as it is.
TiedTask<void> submitProxy(Tied<SecretContent> view, QLineEdit* address, QLineEdit* user,
                           QLineEdit* password, QLabel* error, QProgressBar* progress,
                           DialogHandle handle, std::shared_ptr<ProxyState> state) {
  WindowContext& context = handle.context();
  setError(error, QString());
  state->inProgress = true;
  progress->show();
  // All three fields are read before the first co_await, so typing during the test does not change
  // what gets stored.
  const QString proxy = address->text().trimmed();
  const QString name = user->text().trimmed();
  // Not const, because wipeText() has to change it once it is no longer needed.
  QString secret = password->text().trimmed();
  // Capturing by reference holds across the co_awaits, since the coroutine's parameters and locals
  // live in its frame.
  const auto stop = [&](const QString& message) {
    setError(error, message);
    state->inProgress = false;
    progress->hide();
  };
  try {
    if (!proxy.isEmpty()) {
      const QString answer =
          co_await core(context).mainTestIfValidServer(proxyTestAddress(proxy), false);
      const QString translated = answer.isEmpty() ? QString() : translate(context, answer);
      if (!translated.isEmpty()) {
        wipeText(secret);
        stop(translated);
        co_return;
      }
    }
    co_await core(context).mainSetSocks(proxy, name, secret);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("storing the proxy failed: ") + errorText(e));
    wipeText(secret);
    stop(translate(context, QStringLiteral("Failed")));
    co_return;
  }
  wipeText(secret);
  // Wiped before close(), while the dialog still holds the view.
  view->wipe();
  handle.close();
}

// Reads everything the dialog needs first, then hands a builder to the dialog manager. A failed
// read is logged and the dialog still opens, with empty fields.
TiedTask<void> showProxyDialog(Tied<WindowContext> ctx) {
  QStringList socks;
  try {
    socks = co_await core(*ctx).mainGetSocks();
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_get_socks failed: ") + errorText(e));
  }
  // The builder indexes entries 0 to 2 (address, username, password), so a failed read or a list
  // of another length is replaced by three empty texts.
  if (socks.size() != 3) socks = {QString(), QString(), QString()};
  const bool fixed = isOptionFixed(*ctx, kProxyUrl);
  int maxLength = 128;
  try {
    // The limit is applied before the cast to int: 4294967296 becomes 32767, where a bare cast
    // would give 0 and leave a password field that takes no text. If the call throws, 128 stays.
    maxLength = int(std::min<quint64>(core(*ctx).mainMaxEncryptLen(), 32767));
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_max_encrypt_len failed: ") + errorText(e));
  }
  OverlayDialogManager* manager = globalDialogManager(*ctx, "changeSocks5Proxy");
  if (manager == nullptr) co_return;
  // Captures copies, because the builder may run after this coroutine has returned.
  DialogBuilder builder = [socks, fixed, maxLength](DialogHandle& dialog) -> QWidget* {
    WindowContext& context = dialog.context();
    auto* content = new SecretContent;
    content->setObjectName(QStringLiteral("proxy-content"));
    content->setMinimumWidth(500);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 8);
    auto* grid = new QGridLayout;
    grid->setColumnMinimumWidth(0, 140);
    const auto label = [](const QString& text) {
      auto* l = plainLabel(text);
      l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      return l;
    };
    auto* serverLabel = new QWidget;
    auto* serverRow = new QHBoxLayout(serverLabel);
    serverRow->setContentsMargins(0, 0, 0, 0);
    serverRow->addStretch(1);
    serverRow->addWidget(plainLabel(translate(context, QStringLiteral("Server"))));
    auto* help = plainLabel();
    help->setPixmap(content->style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(14, 14));
    setPlainToolTip(help, translate(context, QStringLiteral("default_proxy_tip")));
    serverRow->addWidget(help);
    grid->addWidget(serverLabel, 0, 0);
    auto* address = new QLineEdit(socks[0]);
    address->setObjectName(QStringLiteral("proxy-address"));
    auto* addressBox = new QWidget;
    auto* addressColumn = new QVBoxLayout(addressBox);
    addressColumn->setContentsMargins(0, 0, 0, 0);
    addressColumn->addWidget(address);
    QLabel* error = errorLabel(content);
    addressColumn->addWidget(error);
    grid->addWidget(addressBox, 0, 1);
    grid->addWidget(label(translate(context, QStringLiteral("Username")) + QStringLiteral(":")), 1,
                    0);
    auto* user = new QLineEdit(socks[1]);
    user->setObjectName(QStringLiteral("proxy-username"));
    grid->addWidget(user, 1, 1);
    grid->addWidget(label(translate(context, QStringLiteral("Password")) + QStringLiteral(":")), 2,
                    0);
    auto* password = new QLineEdit(socks[2]);
    password->setObjectName(QStringLiteral("proxy-password"));
    password->setEchoMode(QLineEdit::Password);
    // QLineEdit also cuts text it already holds to this length, so it applies to the stored
    // password as well as to typing.
    password->setMaxLength(maxLength);
    QAction* eye = password->addAction(content->style()->standardIcon(QStyle::SP_DialogNoButton),
                                       QLineEdit::TrailingPosition);
    eye->setObjectName(QStringLiteral("proxy-eye"));
    eye->setToolTip(QStringLiteral("hidden"));
    // The variable hidden holds the state before the click, while icon and tooltip describe the
    // state after it. On the first click it is true: the text becomes readable, and the tooltip
    // changes to "shown".
    QObject::connect(eye, &QAction::triggered, password, [password, eye, content] {
      const bool hidden = password->echoMode() == QLineEdit::Password;
      password->setEchoMode(hidden ? QLineEdit::Normal : QLineEdit::Password);
      eye->setIcon(content->style()->standardIcon(hidden ? QStyle::SP_DialogYesButton
                                                         : QStyle::SP_DialogNoButton));
      eye->setToolTip(hidden ? QStringLiteral("shown") : QStringLiteral("hidden"));
    });
    grid->addWidget(password, 2, 1);
    column->addLayout(grid);
    QProgressBar* progress = busyBar();
    column->addWidget(progress);
    // With a fixed proxy the values can be seen but not edited; submit below then stays empty and
    // there is no OK button.
    for (QLineEdit* e : {address, user, password}) e->setEnabled(!fixed);
    content->addSecretField(password);
    // The zero timer waits for the event loop, by which time the builder has returned and the
    // field has its place in the dialog. With address as context object, the call is dropped if
    // the field is deleted first.
    QTimer::singleShot(0, address, [address] { address->setFocus(Qt::OtherFocusReason); });

    // The parameter is a reference that ends with the builder, so the button handlers keep a copy
    // of the handle.
    DialogHandle handle = dialog;
    QPointer<SecretContent> view(content);
    auto state = std::make_shared<ProxyState>();
    auto cancel = [handle, view]() mutable {
      if (view) view->wipe();
      handle.close();
    };
    // Shared by the OK button and the dialog's onSubmit, so both ways of submitting pass the same
    // checks.
    std::function<void()> submit;
    if (!fixed) {
      submit = [=] {
        // Ignores a second submit while the first is still being tested or stored.
        if (!view || state->inProgress) return;
        spawn(submitProxy(view.data(), address, user, password, error, progress, handle, state),
              QStringLiteral("changeSocks5Proxy"));
      };
    }
    QList<QWidget*> actions{
        dialogButton(context, QStringLiteral("Cancel"), cancel, {.isOutline = true})};
    if (!fixed) actions << dialogButton(context, QStringLiteral("OK"), submit);
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = dialogTitle(context, QStringLiteral("Socks5/Http(s) Proxy")),
        .content = content,
        .actions = actions,
        .maxContentWidth = 500,
        .onSubmit = submit,
        .onCancel = cancel,
    });
  };
  spawn(manager->show(std::move(builder)), QStringLiteral("changeSocks5Proxy"));
}

}  // namespace

QString proxyTestAddress(const QString& address) {
  const qsizetype start = address.indexOf(QStringLiteral("://"));
  if (start < 0) return address;
  const QString rest = address.mid(start + 3);
  const qsizetype next = rest.indexOf(QStringLiteral("://"));
  return next < 0 ? rest : rest.left(next);
}

// Returns without waiting for the dialog, which appears once the core has given the stored proxy.
void changeSocks5Proxy(WindowContext& context) {
  spawn(showProxyDialog(context), QStringLiteral("changeSocks5Proxy"));
}

WindowContext* NetworkTab::context() const {
  return context_;
}

NetworkTab::NetworkTab(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(QStringLiteral("NetworkTab"));
  try {
    locked_ = core(context).mainIsInstalled();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_is_installed failed: ") + errorText(e));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(scroll_);
  // Comes last, as rebuild() needs both locked_ and scroll_.
  rebuild();
}

// Rows take the lock state when they are made, so existing ones cannot be switched on and the page
// is built anew. Nothing in this class sets the lock again after the constructor.
void NetworkTab::unlock() {
  locked_ = false;
  rebuild();
}

// Puts the new page together completely before it replaces the old one. Does nothing when the
// window context is gone.
void NetworkTab::rebuild() {
  if (!context_) return;
  WindowContext& context = *context_;
  // Has to go up before fillServerRows() is spawned below, which is given the new number; answers
  // still on their way for earlier pages then no longer match.
  ++generation_;
  const bool unlocked = !locked_;
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("network-content"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(12);
  QPointer<NetworkTab> self(this);
  // lockBar() may return null, in which case the page starts with the card.
  if (QWidget* bar = lockBar(context, locked_, QStringLiteral("Unlock Network Settings"), [self] {
        if (self) self->unlock();
      }))
    column->addWidget(bar);
  const bool hideServer = readOption(context, kHideServerSettings);
  const bool hideProxy = readOption(context, kHideProxySettings);
  const bool hideWebsocket = readOption(context, kHideWebsocketSettings);
  // With all three groups hidden there is no card, and the core is not asked about the server, so
  // the TLS and UDP rows are missing too.
  if (!(hideServer && hideProxy && hideWebsocket)) {
    QList<QWidget*> rows;
    if (!hideServer) {
      // Display only: the host is the build's constant, not a stored option, and the row has no
      // action.
      rows << new NetworkRow(
          QStringLiteral("server"), QStyle::SP_ComputerIcon,
          QStringLiteral("Servidor Orvanta  |  ") + QString::fromLatin1(kEditionServerHost),
          QString(), {}, unlocked);
    }
    if (!hideServer && !hideProxy) rows << networkDivider();
    if (!hideProxy) {
      QPointer<WindowContext> ctx(&context);
      rows << new NetworkRow(
          QStringLiteral("proxy"), QStyle::SP_DriveNetIcon,
          translate(context, QStringLiteral("Socks5/Http(s) Proxy")), QString(),
          [ctx] {
            if (ctx) changeSocks5Proxy(*ctx);
          },
          unlocked);
    }
    if (!hideWebsocket) {
      // A divider goes in only when a row stands above. With the proxy hidden, the server row gets
      // no line at the earlier check and this one separates it from WebSocket; with server and
      // proxy both hidden, neither check adds one.
      if (!hideServer || !hideProxy) rows << networkDivider();
      const QString tip = translate(context, QStringLiteral("websocket_tip")) +
                          QStringLiteral("\n\n") +
                          translate(context, QStringLiteral("server-oss-not-support-tip"));
      auto* row =
          new NetworkRow(kAllowWebsocket.keyText(), QStyle::SP_DirLinkIcon,
                         translate(context, QStringLiteral("Use WebSocket")), tip, {}, unlocked);
      row->addSwitch(readOption(context, kAllowWebsocket),
                     unlocked && !isOptionFixed(context, kAllowWebsocket), [self](bool v) {
                       if (self)
                         spawn(writeBool(self.data(), kAllowWebsocket, v),
                               QStringLiteral("websocket"));
                     });
      rows << row;
    }
    // Keeps a place at the end of the card for rows that arrive later. It stays empty on the
    // public server, and its dividers come with the rows. Its layout must be set before
    // fillServerRows() is spawned.
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("public-server-rows"));
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(0, 0, 0, 0);
    rows << holder;
    spawn(fillServerRows(this, holder, generation_, unlocked), QStringLiteral("public server"));
    QWidget* card = settingsCard(context, QStringLiteral("Network"), rows);
    card->setObjectName(QStringLiteral("network-card"));
    column->addWidget(preventMouseKeyBuilder(locked_, card));
  }
  column->addStretch(1);
  // setWidget() would delete the old page at once, yet rebuild() can be running from a click on
  // that very page, such as the unlock button. Taking the page out first and using deleteLater()
  // keeps it alive until the handler has returned. On the first build there is nothing to take.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(page);
  content_ = page;
}

}  // namespace orvanta
