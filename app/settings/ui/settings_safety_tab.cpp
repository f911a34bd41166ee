/*
 * Builds the scrolling page of access cards, reading the values from the core and the global
 * server model at each build. A change goes from a control's callback into a spawned task or a
 * dialog and, where other rows depend on it, back to a rebuild that replaces the whole page. The
 * password card instead listens to the server model and replaces its own body. The lock state is
 * read while the cards are made, so it has to be settled before a build. Callbacks run later by
 * dialogs and tasks hold guarded pointers, since they can outlast the page.
 */
#include "settings/ui/settings_safety_tab.h"

#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "connection_manager/model/server_model.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "settings/ui/security_dialogs.h"
#include "settings/ui/set_password_dialog.h"
#include "settings/ui/settings_controls.h"
#include "settings/ui/two_factor_dialogs.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/widgets/combo_box.h"
#include "shell/widgets/prevent_mouse_key.h"

namespace orvanta {

namespace {

// One row of the Permissions card. The label is handed over untranslated, and privacy marks a row
// that is left out when the core lists no privacy mode implementation.
struct Permission {
  const char* label;
  BoolOption option;
  bool privacy = false;
};

const Permission kPermissions[] = {
    {"Enable keyboard/mouse", kEnableKeyboard},
    {"Enable remote printer", kEnableRemotePrinter},
    {"Enable clipboard", kEnableClipboard},
    {"Enable file transfer", kEnableFileTransfer},
    {"Enable audio", kEnableAudio},
    {"Enable camera", kEnableCamera},
    {"Enable terminal", kEnableTerminal},
    {"Enable TCP tunneling", kEnableTunnel},
    {"Enable remote restart", kEnableRemoteRestart},
    {"Enable recording session", kEnableRecordSession},
    {"Enable blocking user input", kEnableBlockInput},
    {"Enable privacy mode", kEnablePrivacyMode, true},
    {"Enable remote configuration modification", kAllowRemoteConfigModification},
};

// Keys and labels are matched by position: index 1 is "use-permanent-password" here and "Use
// permanent password" below. Both lists and the radio(0) to radio(2) calls in build() must keep
// one order, or a click would store another method than the one shown.
const QStringList kVerificationKeys{QStringLiteral("use-temporary-password"),
                                    QStringLiteral("use-permanent-password"),
                                    QStringLiteral("use-both-passwords")};
const QStringList kVerificationLabels{QStringLiteral("Use one-time password"),
                                      QStringLiteral("Use permanent password"),
                                      QStringLiteral("Use both passwords")};

// Gives null when the window context has no global FFI; callers then show default values or skip
// the action.
ServerModel* serverModel(WindowContext& context) {
  FFI* ffi = context.globalFFI();
  return ffi ? &ffi->model<ServerModel>() : nullptr;
}

QStringList verificationTexts(WindowContext& context) {
  QStringList texts;
  for (const QString& label : kVerificationLabels) texts << translate(context, label);
  return texts;
}

// The refresh is awaited after the write, so updatePasswordModel() starts once
// setVerificationMethod() has finished; if the write throws, it is not reached.
TiedTask<void> commitVerification(Tied<ServerModel> model, QString key) {
  co_await model->setVerificationMethod(key);
  co_await model->updatePasswordModel();
}

// Switches the method at once, unless the permanent password alone is chosen and none is stored
// yet: then the commit becomes the password dialog's callback. The guard covers the model being
// destroyed while the core is asked or the dialog is open.
TiedTask<void> chooseVerification(Tied<WindowContext> context, QString key) {
  ServerModel* model = serverModel(*context);
  if (model == nullptr) co_return;
  QPointer<ServerModel> guard(model);
  auto commit = [guard, key] {
    if (guard) spawn(commitVerification(guard.data(), key), QStringLiteral("verification"));
  };
  // Choosing both passwords skips this check, as does a setup where changing the permanent
  // password is disabled; these go straight to commit().
  if (key == QLatin1String("use-permanent-password") &&
      !isChangePermanentPasswordDisabled(*context)) {
    const QString set =
        co_await core(*context).mainGetCommon(QStringLiteral("permanent-password-set"));
    if (set != QLatin1String("true")) {
      // The method switches only once a non-empty password is stored.
      setPasswordDialog(*context, commit);
      co_return;
    }
  }
  commit();
}

TiedTask<void> setLength(Tied<ServerModel> model, QString length) {
  co_await model->setTemporaryPasswordLength(length);
  co_await model->updatePasswordModel();
}

// The Password card: follows the global server model, rebuilding itself when it notifies.
class PasswordCard : public QWidget {
 public:
  // The signal is connected with this as its receiver, so the connection ends with the card, which
  // the tab replaces at each rebuild. The layout has to exist before build() adds the body to it.
  PasswordCard(WindowContext& context, bool unlocked) : context_(&context), unlocked_(unlocked) {
    setObjectName(QStringLiteral("password-card"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    if (ServerModel* model = serverModel(context))
      connect(model, &ServerModel::changed, this, [this] { build(); });
    build();
  }

 private:
  // Makes the whole body anew from the model's state. The old one goes through deleteLater(),
  // because a control inside it may have set off the change and its handler may still be running.
  void build() {
    if (!context_) return;
    WindowContext& context = *context_;
    if (body_) body_->deleteLater();
    ServerModel* model = serverModel(context);
    QList<QWidget*> rows;
    const QString method =
        model ? model->verificationMethod() : QStringLiteral("use-both-passwords");
    // Each flag excludes the opposite method, so "use-both-passwords" makes otp and permanent both
    // true, while "use-temporary-password" makes otp true and permanent false.
    const bool otp = method != QLatin1String("use-permanent-password");
    const bool permanent = method != QLatin1String("use-temporary-password");
    const QString approve = model ? model->approveMode() : QString();
    // The entry for both ways has no fixed key: it is "password-click" where that is the default,
    // otherwise an empty string.
    const QString bothKey = defaultOptionApproveMode(context) == QLatin1String("password-click")
                                ? QStringLiteral("password-click")
                                : QString();
    const QStringList approveKeys{QStringLiteral("password"), QStringLiteral("click"), bothKey};
    QPointer<ServerModel> guard(model);
    // A mode that is not among the three keys falls back to the default. With "password-click" as
    // the default and no model, approve is empty, is not found in the keys, and the box starts on
    // the entry for both.
    auto* approveBox = new ComboBox(ComboBox::Options{
        .keys = approveKeys,
        .values = {translate(context, QStringLiteral("Accept sessions via password")),
                   translate(context, QStringLiteral("Accept sessions via click")),
                   translate(context, QStringLiteral("Accept sessions via both"))},
        .initialKey = approveKeys.contains(approve) ? approve : defaultOptionApproveMode(context),
        .onChanged =
            [guard](const QString& key) {
              if (guard) spawn(guard->setApproveMode(key), QStringLiteral("approve mode"));
            },
        .enabled = unlocked_ && !isOptionFixed(context, kApproveMode),
    });
    approveBox->setObjectName(QStringLiteral("approve-mode"));
    fitComboToCard(context, approveBox);
    rows << approveBox;
    // Passwords play no part when sessions are accepted by click alone, so the card then ends
    // after the approve box. When the model notifies of another mode, build() brings the rows
    // back.
    if (approve != QLatin1String("click")) {
      const QStringList texts = verificationTexts(context);
      // The radios are given display texts, not keys. For an unknown method indexOf() returns -1,
      // value() gives an empty string, and group names none of the three texts.
      const QString group = texts.value(kVerificationKeys.indexOf(method));
      QPointer<WindowContext> ctx(&context);
      // Turns the text back into its key at the time of the click. A text that matches none of the
      // current translations gives an empty key and is dropped before it reaches the model.
      auto onVerification = [ctx](const QString& text) {
        if (!ctx) return;
        const QString key = verificationKeyForText(*ctx, text);
        if (!key.isEmpty()) spawn(chooseVerification(ctx.data(), key), QStringLiteral("verify"));
      };
      const auto radio = [&](int i) {
        return new SettingRadio(context, texts[i], group, texts[i], onVerification, unlocked_,
                                false);
      };
      rows << radio(0);
      auto* lengths = new QWidget;
      auto* lengthRow = new QHBoxLayout(lengths);
      lengthRow->setContentsMargins(0, 0, 0, 0);
      // The length and the numeric setting concern one-time passwords, so with the permanent
      // password alone their rows stay in the card but are disabled.
      const bool lengthEnabled = otp && unlocked_;
      const QString length = model ? model->temporaryPasswordLength() : QStringLiteral("6");
      for (const char* value : {"6", "8", "10"}) {
        lengthRow->addWidget(new SettingRadio(
            context, QString::fromLatin1(value), length, QString::fromLatin1(value),
            [guard](const QString& v) {
              if (guard) spawn(setLength(guard.data(), v), QStringLiteral("password length"));
            },
            lengthEnabled, false));
      }
      rows << subLabeledWidget(context, QStringLiteral("One-time password length"), lengths,
                               lengthEnabled);
      const bool numericEnabled =
          otp && unlocked_ && !isOptionFixed(context, kAllowNumericOneTimePassword);
      auto* numeric = new SettingCheckRow(
          context, SettingCheckRow::Options{
                       .label = translate(context, QStringLiteral("Numeric one-time password")),
                       .value = model && model->allowNumericOneTimePassword(),
                       .boxEnabled = numericEnabled,
                       .rowEnabled = numericEnabled,
                       .onToggle =
                           [guard](bool) {
                             // The new tick is ignored, because the model call is a switch and
                             // takes no value.
                             if (guard)
                               spawn(guard->switchAllowNumericOneTimePassword(),
                                     QStringLiteral("numeric password"));
                           },
                       .indent = 48,
                   });
      numeric->setObjectName(kAllowNumericOneTimePassword.keyText());
      rows << numeric;
      rows << radio(1);
      // Stands between the permanent and the both radio, and is enabled on an unlocked tab when
      // the method includes the permanent password: yes for "use-both-passwords", no for
      // "use-temporary-password".
      if (!isChangePermanentPasswordDisabled(context))
        rows << subButton(context, permanent && unlocked_);
      rows << radio(2);
    }
    body_ = settingsCard(context, QStringLiteral("Password"), rows);
    layout_->addWidget(body_);
  }

  QPointer<WindowContext> context_;
  bool unlocked_;
  QVBoxLayout* layout_;
  QPointer<QWidget> body_;
};

}  // namespace

// Any stored value other than "full" and "view" counts as custom. An unset forced differs from
// false: "view" yields false, which shows the boxes unticked, while unset lets each show its
// stored value.
AccessModeView AccessModeView::of(const QString& stored) {
  if (stored == QLatin1String("full")) return {QStringLiteral("full"), true};
  if (stored == QLatin1String("view")) return {QStringLiteral("view"), false};
  return {QString(), std::nullopt};
}

// Looks the text up in freshly translated labels: the third gives index 2 and so
// "use-both-passwords". Without a match indexOf() returns -1, which value() turns into an empty
// string.
QString verificationKeyForText(WindowContext& context, const QString& text) {
  return kVerificationKeys.value(verificationTexts(context).indexOf(text));
}

// Settles the lock before rebuild(), since the cards derive their enabled state from it, and
// creates the scroll area first because rebuild() swaps the page inside it.
SafetyTab::SafetyTab(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(QStringLiteral("SafetyTab"));
  try {
    locked_ = core(context).mainIsInstalled();
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_is_installed failed: ") + QString::fromUtf8(e.what()));
  }
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea;
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  layout->addWidget(scroll_);
  rebuild();
}

// The enabled states were fixed when the controls were made, so clearing the flag alone would
// change nothing on screen. Apart from the constructor, nothing in this class sets the lock.
void SafetyTab::unlock() {
  locked_ = false;
  rebuild();
}

// The common end of unlocking, of the dialogs' callbacks and of several writes below, so it must
// be callable from a handler of a control on the page it replaces.
void SafetyTab::rebuild() {
  if (!context_) return;
  WindowContext& context = *context_;
  styleSettingsScrollBars(*context_, scroll_);
  const int scrolled = scroll_->verticalScrollBar()->value();
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("safety-content"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(20, 16, 20, 16);
  column->setSpacing(12);
  QPointer<SafetyTab> self(this);
  // lockBar() may give null, and then no bar is added. The bar goes straight into the page's
  // column, outside the wrapper that receives the cards and the lock state.
  if (QWidget* bar = lockBar(context, locked_, QStringLiteral("Unlock Security Settings"), [self] {
        if (self) self->unlock();
      }))
    column->addWidget(bar);
  auto* cards = new QWidget;
  auto* cardColumn = new QVBoxLayout(cards);
  cardColumn->setContentsMargins(0, 0, 0, 0);
  cardColumn->setSpacing(12);
  cardColumn->addWidget(permissionsCard());
  cardColumn->addWidget(passwordCard());
  cardColumn->addWidget(tfaCard());
  if (!isChangeIdDisabled(context)) cardColumn->addWidget(changeIdCard());
  cardColumn->addWidget(moreCard());
  column->addWidget(preventMouseKeyBuilder(locked_, cards));
  column->addStretch(1);
  // setWidget() would delete a page still in place at once, along with a control whose handler may
  // have led here. Taking it out first passes the ownership to this code, and deleteLater()
  // postpones the deletion.
  if (QWidget* old = scroll_->takeWidget()) old->deleteLater();
  scroll_->setWidget(page);
  content_ = page;
  // A scroll bar clamps a value to its range, and the new page's range is known only after its
  // layout has run. Setting 400 while the maximum is still 0 would leave 0, so the restore waits
  // for the next turn of the loop.
  QTimer::singleShot(0, scroll_,
                     [bar = QPointer<QScrollBar>(scroll_->verticalScrollBar()), scrolled] {
                       if (bar) bar->setValue(scrolled);
                     });
}

QWidget* SafetyTab::permissionsCard() {
  WindowContext& context = *context_;
  const AccessModeView mode = AccessModeView::of(readOption(context, kAccessMode));
  const bool unlocked = !locked_;
  QPointer<SafetyTab> self(this);
  QPointer<WindowContext> ctx(&context);
  QList<QWidget*> rows;
  auto* combo = new ComboBox(ComboBox::Options{
      .keys = {defaultOptionAccessMode(context), QStringLiteral("full"), QStringLiteral("view")},
      .values = {translate(context, QStringLiteral("Custom")),
                 translate(context, QStringLiteral("Full Access")),
                 translate(context, QStringLiteral("Screen Share"))},
      .initialKey = mode.selectedKey,
      .onChanged =
          [self, ctx](const QString& key) {
            if (!ctx) return;
            // The coroutine lambda takes the tab and the key as parameters, which are copied into
            // the coroutine's frame. Captures would live in the temporary closure, which is gone
            // when the write resumes.
            spawn(
                [](Tied<SafetyTab> tab, QString k) -> TiedTask<void> {
                  // Awaited first, since the rebuild reads the mode back from the store and
                  // derives the forced value of the boxes from it.
                  co_await writeOption(*tab->context_, kAccessMode, k);
                  tab->rebuild();
                }(self.data(), key),
                QStringLiteral("access mode"));
          },
      .enabled = unlocked && !isOptionFixed(context, kAccessMode),
  });
  combo->setObjectName(kAccessMode.keyText());
  fitComboToCard(context, combo);
  rows << combo;
  // The core answers with a list written as text, so "[]" means that no implementation is
  // supported and the privacy row is skipped.
  const bool privacy = core(context).mainSupportedPrivacyModeImpls() != QLatin1String("[]");
  for (const Permission& p : kPermissions) {
    if (p.privacy && !privacy) continue;
    rows << new OptionCheckBox(context, OptionCheckBox::Options{
                                            .label = QString::fromLatin1(p.label),
                                            .option = p.option,
                                            .enabled = unlocked,
                                            .fakeValue = mode.forced,
                                        });
  }
  return settingsCard(context, QStringLiteral("Permissions"), rows);
}

QWidget* SafetyTab::passwordCard() {
  return new PasswordCard(*context_, !locked_);
}

// The bot and trusted device rows exist only once the core reports a valid 2FA setup. The dialogs
// are given rebuildTab, so a finished change can lead to a fresh reading.
QWidget* SafetyTab::tfaCard() {
  WindowContext& context = *context_;
  const bool unlocked = !locked_;
  QPointer<SafetyTab> self(this);
  QPointer<WindowContext> ctx(&context);
  auto rebuildTab = [self] {
    if (self) self->rebuild();
  };
  const bool twoFactor = core(context).mainHasValid2FaSync();
  QList<QWidget*> rows;
  auto* tfa = new SettingCheckRow(
      context, SettingCheckRow::Options{
                   .label = translate(context, QStringLiteral("enable-2fa-title")),
                   .value = twoFactor,
                   .boxEnabled = unlocked,
                   .rowEnabled = unlocked,
                   .onToggle =
                       [ctx, rebuildTab](bool asked) {
                         if (!ctx) return;
                         // Turning it on opens the dialog directly, while turning it off asks for
                         // confirmation first. Both ways end in the same change2fa() call, which
                         // is not told the direction.
                         if (asked) {
                           change2fa(*ctx, rebuildTab);
                           return;
                         }
                         if (OverlayDialogManager* m = globalDialogManager(*ctx, "2fa"))
                           CommonConfirmDialog(
                               *m, translate(*ctx, QStringLiteral("cancel-2fa-confirm-tip")),
                               [ctx, rebuildTab] {
                                 if (ctx) change2fa(*ctx, rebuildTab);
                               });
                       },
               });
  tfa->setObjectName(QStringLiteral("2fa"));
  rows << tfa;
  if (twoFactor) {
    auto* bot = new SettingCheckRow(
        context, SettingCheckRow::Options{
                     .label = translate(context, QStringLiteral("Telegram bot")),
                     .value = core(context).mainHasValidBotSync(),
                     .boxEnabled = unlocked,
                     .rowEnabled = unlocked,
                     .onToggle =
                         [ctx, rebuildTab](bool asked) {
                           if (!ctx) return;
                           if (asked) {
                             changeBot(*ctx, rebuildTab);
                             return;
                           }
                           if (OverlayDialogManager* m = globalDialogManager(*ctx, "bot"))
                             CommonConfirmDialog(
                                 *m, translate(*ctx, QStringLiteral("cancel-bot-confirm-tip")),
                                 [ctx, rebuildTab] {
                                   if (ctx) changeBot(*ctx, rebuildTab);
                                 });
                         },
                     .tooltip = translate(context, QStringLiteral("enable-bot-tip")),
                     .indent = 24,
                 });
    bot->setObjectName(QStringLiteral("bot"));
    rows << bot;
    // Its update callback rebuilds the tab so that the manage button below comes and goes with the
    // option.
    rows << new OptionCheckBox(
        context, OptionCheckBox::Options{
                     .label = QStringLiteral("Enable trusted devices"),
                     .option = kEnableTrustedDevices,
                     .enabled = unlocked,
                     .update = [rebuildTab](bool) { rebuildTab(); },
                     .tooltip = translate(context, QStringLiteral("enable-trusted-devices-tip")),
                     .indent = 24,
                 });
    if (readOption(context, kEnableTrustedDevices)) {
      QWidget* manage = settingButton(
          context, QStringLiteral("Manage trusted devices"),
          [ctx] {
            if (ctx) manageTrustedDeviceDialog(*ctx);
          },
          unlocked);
      manage->setObjectName(QStringLiteral("manage-trusted-devices"));
      rows << manage;
    }
  }
  return settingsCard(context, QStringLiteral("2FA"), rows);
}

// The button follows the connection state without a rebuild: evaluate() runs once now, since the
// signal reports later changes only, and again at each notification of the model.
QWidget* SafetyTab::changeIdCard() {
  WindowContext& context = *context_;
  const bool unlocked = !locked_;
  QPointer<WindowContext> ctx(&context);
  QWidget* row = settingButton(context, QStringLiteral("Change ID"), [ctx] {
    if (ctx) changeIdDialog(*ctx);
  });
  row->setObjectName(QStringLiteral("change-id"));
  QPushButton* button = settingButtonOf(row);
  ServerModel* model = serverModel(context);
  // The raw pointers hold because the button is the connection's context object and the model its
  // sender: when either is destroyed, Qt drops the connection and the lambda is not called again.
  const auto evaluate = [button, model, unlocked] {
    button->setEnabled(unlocked && model != nullptr && model->connectStatusNum() > 0);
  };
  evaluate();
  if (model != nullptr) connect(model, &ServerModel::changed, button, evaluate);
  return settingsCard(context, QStringLiteral("ID"), {row});
}

// The port and timeout rows depend on the option just above them. Those options pass rebuildTab as
// their update, so the dependent row appears or goes as soon as the box changes.
QWidget* SafetyTab::moreCard() {
  WindowContext& context = *context_;
  const bool unlocked = !locked_;
  // Asked anew and not derived from locked_, since unlock() clears that flag while the program
  // stays installed and its rows have to remain.
  const bool installed = core(context).mainIsInstalled();
  QPointer<SafetyTab> self(this);
  QPointer<WindowContext> ctx(&context);
  auto rebuildTab = [self] {
    if (self) self->rebuild();
  };
  QList<QWidget*> rows;
  if (installed) {
    auto* rdp = new SettingCheckRow(
        context, SettingCheckRow::Options{
                     .label = translate(context, QStringLiteral("Enable RDP session sharing")),
                     .value = core(context).mainIsShareRdp(),
                     .boxEnabled = unlocked,
                     .rowEnabled = unlocked,
                     .onToggle =
                         [self](bool asked) {
                           if (!self) return;
                           // The setter is awaited before the rebuild asks mainIsShareRdp() again,
                           // so the box then shows the core's answer and not merely the click.
                           spawn(
                               [](Tied<SafetyTab> tab, bool on) -> TiedTask<void> {
                                 co_await core(*tab->context_).mainSetShareRdp(on);
                                 tab->rebuild();
                               }(self.data(), asked),
                               QStringLiteral("share rdp"));
                         },
                 });
    rdp->setObjectName(QStringLiteral("share-rdp"));
    rows << rdp;
  }
  // The label denies what the option enables, hence reverse: with the option on the box is
  // unticked, and ticking it turns the option off.
  rows << new OptionCheckBox(context, OptionCheckBox::Options{
                                          .label = QStringLiteral("Deny LAN discovery"),
                                          .option = kEnableLanDiscovery,
                                          .enabled = unlocked,
                                          .reverse = true,
                                      });
  rows << new OptionCheckBox(context, OptionCheckBox::Options{
                                          .label = QStringLiteral("Enable direct IP access"),
                                          .option = kDirectServer,
                                          .enabled = unlocked,
                                          .update = [rebuildTab](bool) { rebuildTab(); },
                                      });
  if (readOption(context, kDirectServer))
    rows << new NumericSubRow(context, QStringLiteral("Port"), kDirectAccessPort,
                              QStringLiteral("21118"), unlocked, true);
  const bool whitelisted = whitelistNotEmpty(context);
  auto* whitelist = new SettingCheckRow(
      context, SettingCheckRow::Options{
                   .label = translate(context, QStringLiteral("Use IP Whitelisting")),
                   .value = whitelisted,
                   .boxEnabled = unlocked && !isOptionFixed(context, kWhitelist),
                   .rowEnabled = unlocked,
                   .labelGreyed = !unlocked,
                   .onToggle =
                       [ctx, rebuildTab](bool) {
                         // Ticking and unticking both open the same dialog. The tick comes from
                         // the rebuild, which tests the list again, so it stands for a list with
                         // entries and not for the click.
                         if (ctx) changeWhiteList(*ctx, rebuildTab);
                       },
                   .tooltip = translate(context, QStringLiteral("whitelist_tip")),
                   .warning = whitelisted,
               });
  whitelist->setObjectName(kWhitelist.keyText());
  rows << whitelist;
  rows << new OptionCheckBox(context, OptionCheckBox::Options{
                                          .label = QStringLiteral("auto_disconnect_option_tip"),
                                          .option = kAllowAutoDisconnect,
                                          .enabled = unlocked,
                                          .update = [rebuildTab](bool) { rebuildTab(); },
                                      });
  if (readOption(context, kAllowAutoDisconnect))
    rows << new NumericSubRow(context, QStringLiteral("Timeout in minutes"), kAutoDisconnectTimeout,
                              QStringLiteral("10"), unlocked, false);
  rows << new OptionCheckBox(
      context, OptionCheckBox::Options{
                   .label = QStringLiteral("keep-awake-during-incoming-sessions-label"),
                   .option = kKeepAwakeDuringIncomingSessions,
                   .enabled = unlocked,
               });
  if (installed) {
    rows << new OptionCheckBox(context,
                               OptionCheckBox::Options{
                                   .label = QStringLiteral("allow-only-conn-window-open-tip"),
                                   .option = kAllowOnlyConnWindowOpen,
                                   .enabled = unlocked,
                               });
    if (!isUnlockPinDisabled(context)) {
      // Ticked while a PIN is set; the dialog, opened with the current PIN, sets or clears it and
      // the rebuild reads it again.
      auto* pin = new SettingCheckRow(
          context, SettingCheckRow::Options{
                       .label = translate(context, QStringLiteral("Unlock with PIN")),
                       .value = !currentUnlockPin(context).isEmpty(),
                       .boxEnabled = unlocked,
                       .rowEnabled = unlocked,
                       .onToggle =
                           [ctx, rebuildTab](bool) {
                             // The PIN is read at the click rather than captured at the build, so
                             // the dialog gets the one in force then.
                             if (ctx)
                               changeUnlockPinDialog(*ctx, currentUnlockPin(*ctx), rebuildTab);
                           },
                   });
      pin->setObjectName(QStringLiteral("unlock-pin"));
      rows << pin;
    }
  }
  return settingsCard(context, QStringLiteral("Security"), rows);
}

}  // namespace orvanta
