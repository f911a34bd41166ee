/*
 * Builds the general settings cards and carries out what they ask for. rebuild runs buildCards,
 * which reads the core and adds the cards in order; cards that need a slow answer are
 * FutureBuilder holders filled when it arrives. Choices are written first and then read back, by
 * rebuilding the tab or, for the theme, by refreshing its radios. A language change is special:
 * retranslateOnly_ turns the next rebuild into an in-place translation. Handlers use guarded
 * pointers or tied tasks, since tab and window can close while a call is pending.
 */
#include "settings/ui/settings_general_tab.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "account/model/user_model.h"
#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/multi_window_helpers.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "settings/ui/settings_controls.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/login.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/audio_input.h"
#include "shell/widgets/combo_box.h"
#include "shell/widgets/future_builder.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/translated_text.h"

namespace orvanta {

namespace {

// The order here is the order in the drop-down. A language is listed only if the core reports its
// code too, so adding a row alone does not make it selectable.
const std::pair<const char*, const char*> kEditionLanguages[] = {
    {"pt_PT", "Português"},
    {"en", "English"},
    {"es", "Español"},
    {"fr", "Français"},
};

// A folder as text: underlined and opening in the system's file manager when it exists.
QLabel* folderText(const QString& path, bool exists, const QString& name) {
  auto* label = plainLabel(path);
  label->setObjectName(name);
  label->setWordWrap(true);
  // Published as a property so that the state can be read from the widget without touching the
  // disk again.
  label->setProperty("exists", exists);
  if (exists) {
    QFont f = label->font();
    f.setUnderline(true);
    label->setFont(f);
    label->setCursor(Qt::PointingHandCursor);
    // Only the link reacts to the mouse. Both the address and the visible path are HTML-escaped
    // below, so a folder named a&b shows as typed; the click handler opens the captured path, not
    // the link text.
    label->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    // A plain click on the text opens the folder; the text itself is never run.
    label->setText(QStringLiteral("<a href=\"%1\" style=\"color:inherit\">%2</a>")
                       .arg(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).toHtmlEscaped(),
                            path.toHtmlEscaped()));
    label->setTextFormat(Qt::RichText);
    QObject::connect(label, &QLabel::linkActivated, label,
                     [path] { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); });
  } else {
    // Keeps a path that contains tag-like text from being read as markup.
    label->setTextFormat(Qt::PlainText);
  }
  return label;
}

// The folder text takes the stretch, so a long path wraps in the space left between the caption
// and the trailing widget.
QWidget* folderRow(WindowContext& context, const QString& labelKey, const QString& path,
                   bool exists, const QString& name, QWidget* trailing = nullptr) {
  auto* row = new QWidget;
  row->setObjectName(name + QStringLiteral("-row"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(10, 2, 0, 2);
  auto* caption = plainLabel();
  setTranslatedText(context, caption, labelKey, QStringLiteral(":"));
  caption->setObjectName(QStringLiteral("folder-caption"));
  layout->addWidget(caption);
  layout->addWidget(folderText(path, exists, name), 1);
  if (trailing) layout->addWidget(trailing);
  return row;
}

// One snapshot of the recording folders, taken before the card is built. serviceDir stays empty
// and serviceExists false when the program is not installed.
struct RecordingInfo {
  bool installed = false;
  QString userDir;
  QString serviceDir;
  bool userExists = false;
  bool serviceExists = false;
};

// The guarded pointer is taken by value so that the coroutine owns its copy. A closed window gives
// nullopt, which tells "no answer" apart from a snapshot with empty folders.
QCoro::Task<std::optional<RecordingInfo>> gatherRecording(QPointer<WindowContext> ctx) {
  if (!ctx) co_return std::nullopt;
  Pendrell& bridge = core(*ctx);
  RecordingInfo info;
  info.installed = bridge.mainIsInstalled();
  info.userDir = bridge.mainVideoSaveDirectory(false);
  info.serviceDir = info.installed ? bridge.mainVideoSaveDirectory(true) : QString();
  // The empty test comes first because QDir takes an empty path as the current directory, which
  // would be reported as existing.
  info.userExists = !info.userDir.isEmpty() && QDir(info.userDir).exists();
  info.serviceExists =
      info.installed && !info.serviceDir.isEmpty() && QDir(info.serviceDir).exists();
  co_return info;
}

// Like the two helpers after it, this wraps a core call so that a window already gone yields
// nullopt instead of a call through a dead pointer.
QCoro::Task<std::optional<QString>> askLangs(QPointer<WindowContext> ctx) {
  if (!ctx) co_return std::nullopt;
  co_return co_await core(*ctx).mainGetLangs();
}

QCoro::Task<std::optional<QString>> askWaylandToken(QPointer<WindowContext> ctx) {
  if (!ctx) co_return std::nullopt;
  co_return co_await core(*ctx).mainHandleWaylandScreencastRestoreToken(
      QStringLiteral("wayland-restore-token"), QStringLiteral("get"));
}

QCoro::Task<std::optional<bool>> askWallpaper(QPointer<WindowContext> ctx) {
  if (!ctx) co_return std::nullopt;
  co_return co_await core(*ctx).mainSupportRemoveWallpaper();
}

// Ticking the connection-end note needs an account: without a login nothing is stored.
TiedTask<void> setAskForNote(Tied<WindowContext> ctx, std::shared_ptr<GeneralTabServices> services,
                             bool value) {
  // Unticking never asks for a login; it goes straight to the write. Ticking while signed in does
  // the same.
  if (value && services->accountUserName().isEmpty()) {
    const std::function<QCoro::Task<bool>()> login = services->loginDialog;
    // Having no login function counts as declined, so the option stays as it was.
    const bool loggedIn = login ? co_await login() : false;
    if (!loggedIn) co_return;
  }
  co_await writeOption(ctx, kAllowAskForNote, value);
}

// Tied to the tab and to the window's global session, which may go first.
TiedTask<void> clearWayland(Tied<GeneralTab> tab, Tied<FFI> global) {
  const QString error = co_await core(global->context())
                            .mainHandleWaylandScreencastRestoreToken(
                                QStringLiteral("wayland-restore-token"), QStringLiteral("clear"));
  // Closes the confirmation before the outcome is shown. Done after msgBox, it would take the
  // error box away as well.
  global->dialogManager().dismissAll();
  // An empty answer means success. The rebuild then asks for the token again, and waylandCard
  // builds nothing if it is empty.
  if (error.isEmpty()) {
    tab->rebuild();
    co_return;
  }
  msgBox(global->sessionId(), QStringLiteral("custom-nocancel"), QStringLiteral("Error"), error,
         QString(), global->dialogManager());
}

// Only asks. The clearing starts from the OK button, whose handler looks up the tab and its window
// anew because either may have gone while the question was open.
void confirmClearWayland(GeneralTab* tab) {
  WindowContext* ctx = tab->context();
  // Without a global session there is no dialog manager to show the question in, so the click does
  // nothing.
  if (ctx == nullptr || ctx->globalFFI() == nullptr) return;
  OverlayDialogManager& manager = ctx->globalFFI()->dialogManager();
  QPointer<OverlayDialogManager> guarded(&manager);
  QPointer<GeneralTab> self(tab);
  auto* text =
      plainLabel(translate(*ctx, QStringLiteral("confirm_clear_Wayland_screen_selection_tip")));
  text->setWordWrap(true);
  msgBoxCommon(manager, QStringLiteral("Confirmation"), text,
               {dialogButton(*ctx, QStringLiteral("Cancel"),
                             [guarded] {
                               if (guarded) guarded->dismissAll();
                             },
                             {.isOutline = true}),
                dialogButton(*ctx, QStringLiteral("OK"), [self] {
                  if (self && self->context())
                    spawn(clearWayland(self.data(), self->context()->globalFFI()),
                          QStringLiteral("wayland clear"));
                })});
}

}  // namespace

// -------------------------------------------------------------------------------------------

QString LanguageChoices::selected(const QString& stored) const {
  // Falls back to the first key, the system default, for an empty or unlisted value. With the keys
  // default, pt_PT and en, a stored "en" selects "en", while a stored "de" selects the default.
  return keys.contains(stored) && !stored.isEmpty() ? stored : keys.value(0);
}

// Puts the default entry first, then the edition's languages that the core also knows. If the core
// reports en, de and pt_PT, the result is default, pt_PT, en: the table decides the order, and de
// is dropped. keys and names must stay the same length, as the drop-down pairs them by position.
LanguageChoices LanguageChoices::of(const QString& coreLangs, const QString& defaultKey,
                                    QString* error) {
  LanguageChoices out;
  out.keys << defaultKey;
  out.names << QStringLiteral("Padrão do sistema");
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(coreLangs.toUtf8(), &parseError);
  if (!doc.isArray()) {
    // The error pointer is optional. On failure the caller still gets a usable list holding the
    // default entry alone.
    if (error)
      *error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                            : QStringLiteral("not a list");
    return out;
  }
  QStringList codes;
  for (const QJsonValue& entry : doc.array()) {
    const QJsonArray pair = entry.toArray();
    // Only the code is taken from each entry, since the shown name comes from the table. An entry
    // of another shape is skipped without failing the list.
    if (!pair.isEmpty() && pair[0].isString()) codes << pair[0].toString();
  }
  for (const auto& [code, name] : kEditionLanguages) {
    if (!codes.contains(QLatin1String(code))) continue;
    out.keys << QString::fromLatin1(code);
    out.names << QString::fromUtf8(name);
  }
  return out;
}

// -------------------------------------------------------------------------------------------

SettingsCountDownButton::SettingsCountDownButton(WindowContext& context, const QString& labelKey,
                                                 std::function<void()> action, int seconds,
                                                 QWidget* parent)
    : QPushButton(parent),
      labelKey_(labelKey),
      label_(translate(context, labelKey)),
      action_(std::move(action)),
      seconds_(seconds),
      context_(&context) {
  setObjectName(QStringLiteral("countdown-button"));
  // Clicks run through press, so the countdown starts with the action and a caller has only the
  // action to supply.
  connect(this, &QPushButton::clicked, this, &SettingsCountDownButton::press);
  redraw();
}

// Runs the action, then blocks the button while counting. With seconds_ at 5 it shows "5 s" at
// once, the next five ticks show 4 down to 0, and the sixth brings the label back, so it is
// blocked for about six seconds.
void SettingsCountDownButton::press() {
  if (disabled_ || !context_) return;
  if (action_) action_();
  disabled_ = true;
  countdownSeconds_ = seconds_;
  redraw();
  // The timer goes with the button: removed while counting, it never ticks again.
  timer_ = context_->clock().periodic(std::chrono::seconds(1), [this] { tick(); });
}

void SettingsCountDownButton::tick() {
  if (countdownSeconds_ > 0) {
    --countdownSeconds_;
  } else {
    // Reached one tick after zero was shown. The periodic timer has to be cancelled here, or it
    // would go on ticking on an idle button.
    disabled_ = false;
    timer_.cancel();
  }
  redraw();
}

// Safe to call in mid-count: the new label is kept and redraw goes on showing the seconds until
// the button is free again.
void SettingsCountDownButton::retranslate() {
  if (!context_) return;
  label_ = translate(*context_, labelKey_);
  redraw();
}

// Derives both text and enabled state from disabled_, so any code that changes the state has to
// end with a call here.
void SettingsCountDownButton::redraw() {
  setText(disabled_ ? QString::number(countdownSeconds_) + QStringLiteral(" s") : label_);
  setEnabled(!disabled_);
}

// -------------------------------------------------------------------------------------------

std::shared_ptr<GeneralTabServices> GeneralTabServices::makeDefault(WindowContext& context) {
  QPointer<WindowContext> ctx(&context);
  auto services = std::make_shared<GeneralTabServices>();
  services->chooseFolder = [](QWidget* parent) {
    // The dialog returns an empty string when cancelled, which recordingCard takes as "change
    // nothing".
    return QFileDialog::getExistingDirectory(parent);
  };
  // The window's signed-in account user.
  services->accountUserName = [ctx] {
    FFI* global = ctx ? ctx->globalFFI() : nullptr;
    // No window or no session gives an empty name, the same as nobody being signed in, so
    // setAskForNote would then ask for a login.
    return global != nullptr ? global->model<UserModel>().userName.value() : QString();
  };
  // The account login dialog; closed or dismissed counts as declined.
  services->loginDialog = [ctx]() -> QCoro::Task<bool> {
    if (!ctx) co_return false;
    const std::optional<bool> answer = co_await orvanta::loginDialog(*ctx);
    co_return answer.value_or(false);
  };
  return services;
}

GeneralTab::GeneralTab(WindowContext& context, QWidget* parent)
    : SettingsTabBase(context, QStringLiteral("GeneralTab"), parent),
      services_(GeneralTabServices::makeDefault(context)) {
  // The home page's flag, refreshed by its one-second poll; a page without it keeps its own.
  serviceStopped_ = context.serviceStopped();
  if (!serviceStopped_) {
    // The fallback flag is read once from the store and belongs to this tab; no poll here
    // refreshes it.
    serviceStopped_ = std::make_shared<Observable<bool>>(readOption(context, kStopService));
  }
  // Comes last because serviceCard dereferences serviceStopped_ and other cards use services_, so
  // both must be set before the first build.
  rebuild();
}

// Returns a permanent holder whose content is swapped when a flag changes, so the rest of the tab
// is not rebuilt. There is no card at all in an outgoing-only program.
QWidget* GeneralTab::serviceCard(WindowContext& context) {
  if (core(context).isOutgoingOnly()) return nullptr;
  auto* holder = new QWidget;
  holder->setObjectName(QStringLiteral("service-card"));
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  QPointer<WindowContext> ctx(&context);
  QPointer<GeneralTab> self(this);
  const bool hideStop = readOption(context, kHideStopService);
  // The card follows both flags as they change.
  const auto build = [layout, ctx, self, hideStop] {
    if (!ctx || !self) return;
    // takeAt hands over the layout item, which must be deleted here. The widget itself goes
    // through deleteLater because this can run from the click of the very button being replaced;
    // hiding it keeps it from showing until then.
    while (QLayoutItem* item = layout->takeAt(0)) {
      if (QWidget* old = item->widget()) {
        old->hide();
        old->deleteLater();
      }
      delete item;
    }
    const bool stopped = self->serviceStopped_->value();
    // Hiding the stop button leaves the holder empty while the service runs. Once it is stopped,
    // the Start button appears regardless.
    if (hideStop && !stopped) return;
    QWidget* button = settingButton(
        *ctx, stopped ? QStringLiteral("Start") : QStringLiteral("Stop"),
        [self] {
          if (self) spawn(self->pressService(), QStringLiteral("service"));
        },
        self->serviceEnabled_.value());
    layout->addWidget(settingsCard(*ctx, QStringLiteral("Service"), {button}));
  };
  // holder is the context of both connections, so a tab rebuild that deletes it also ends them,
  // although the flags live on.
  connect(serviceStopped_.get(), &ObservableBase::changed, holder, build);
  connect(&serviceEnabled_, &ObservableBase::changed, holder, build);
  // The flags signal only changes, so the first content has to be built by hand.
  build();
  return holder;
}

// Starts or stops according to the current stopped flag. The button is disabled before the wait,
// so a second click cannot begin another call, and is enabled again one second after the call
// returns, not one second after the click.
TiedTask<void> GeneralTab::pressService() {
  if (!serviceEnabled_.value() || context() == nullptr) co_return;
  serviceEnabled_ = false;
  co_await start_service(*context(), serviceStopped_->value());
  serviceTimer_ =
      context()->clock().singleShot(std::chrono::seconds(1), [this] { serviceEnabled_ = true; });
}

// The checked radio comes from the theme's stored preference, so "Follow System" stays checked
// whichever of light or dark is in effect.
QWidget* GeneralTab::themeCard(WindowContext& context) {
  const QString group = toShortString(context.theme().getThemeModePreference());
  const bool fixed = isOptionFixed(context, kTheme);
  QPointer<GeneralTab> self(this);
  // The card's radios, which show the stored choice again once it is written: the rest of the
  // tab does not change with the theme (what it colours follows the theme by itself).
  auto radios = std::make_shared<QList<QPointer<SettingRadio>>>();
  QList<QWidget*> rows;
  for (const auto& [label, value, mode] :
       {std::tuple{"Light", "light", ThemeMode::light}, std::tuple{"Dark", "dark", ThemeMode::dark},
        std::tuple{"Follow System", "system", ThemeMode::system}}) {
    const ThemeMode m = mode;
    // The handler captures the shared list and not a copy of it: when the first radio is made the
    // list is still empty, and all three are in it by the time of a click.
    auto* radio = new SettingRadio(
        context, QString::fromLatin1(value), group, QString::fromLatin1(label),
        [self, m, radios](const QString&) {
          if (!self || !self->context()) return;
          // The window switches at once; the tab shows the stored choice once it is written.
          QPointer<WindowContext> ctx(self->context());
          self->writeThenShow(
              [ctx, m]() -> QCoro::Task<void> {
                if (!ctx) return []() -> QCoro::Task<void> { co_return; }();
                return ctx->theme().changeDarkMode(m);
              },
              QStringLiteral("theme"),
              [ctx, radios] {
                if (!ctx) return;
                // Reads the preference again instead of assuming the clicked mode, so the radios
                // agree with the store whatever the write did.
                const QString stored = toShortString(ctx->theme().getThemeModePreference());
                // The pointers are guarded because the tab may have rebuilt during the write,
                // leaving this handler with radios that no longer exist.
                for (const QPointer<SettingRadio>& radio : std::as_const(*radios))
                  if (radio) radio->showGroup(stored);
              });
        },
        !fixed);
    radios->append(radio);
    rows << radio;
  }
  QWidget* card = settingsCard(context, QStringLiteral("Theme"), rows);
  card->setObjectName(QStringLiteral("theme-card"));
  return card;
}

// Takes the window out once and ties the work to it, so that the rest need not check for it after
// each wait.
TiedTask<void> GeneralTab::chooseLanguage(QString code) {
  WindowContext* ctx = context();
  if (ctx == nullptr) co_return;
  co_await chooseLanguageIn(ctx, std::move(code));
}

// Tied to the tab and to its window, which may go first.
TiedTask<void> GeneralTab::chooseLanguageIn(Tied<WindowContext> ctx, QString code) {
  // The option must be stored before any window reloads, since the drop-down is rebuilt from the
  // stored value.
  co_await writeOption(ctx, kLang, code);
  // This window and the sub-windows first; the core then tells the other windows. Told once
  // the sub-windows have rebuilt, so that its "language" finds them in the new language already
  // and none of them is built twice for one change. This window rebuilds within the call, before
  // its first wait: nothing but the language changed, so this tab translates its cards where
  // they stand instead of building them anew.
  retranslateOnly_ = true;
  TiedTask<void> reload = reloadAllWindows(ctx);
  // Cleared as soon as the call returns, before waiting on it. Left set, a later rebuild for some
  // other reason would merely translate the old cards and show outdated values.
  retranslateOnly_ = false;
  try {
    // A reload that fails is logged and passed over, so the core is still told of the language
    // that has already been stored.
    co_await std::move(reload);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("reloadAllWindows failed: ") + QString::fromUtf8(e.what()));
  }
  spawn(core(*ctx).mainChangeLanguage(code), QStringLiteral("main_change_language"));
}

// The exchange uses the flag up, so one request translates once. Without any content yet there is
// nothing to translate, and a full build follows.
void GeneralTab::rebuild() {
  if (std::exchange(retranslateOnly_, false) && content() != nullptr) {
    retranslate();
    return;
  }
  SettingsTabBase::rebuild();
}

void GeneralTab::retranslate() {
  WindowContext* ctx = context();
  if (ctx == nullptr) return;
  retranslateTexts(*ctx, content());
  // These buttons keep their own copy of the label for use after a countdown, so changing the
  // visible text alone would let the old language return.
  for (auto* button : content()->findChildren<SettingsCountDownButton*>()) button->retranslate();
  // The audio card lists the system's sound by a name in the language: that card alone is built
  // again.
  auto* column = qobject_cast<QVBoxLayout*>(content()->layout());
  // The old card has to be held separately, because audioInputCard points audioCard_ at the new
  // one before the old is removed.
  QPointer<QWidget> old = audioCard_;
  if (old && column != nullptr && core(*ctx).mainAudioSupportLoopback()) {
    // A position of -1 means that the card is no longer in this column. No replacement is made
    // then, and the old card is left as it is.
    const int at = column->indexOf(old);
    if (QWidget* fresh = at >= 0 ? audioInputCard(*ctx) : nullptr) {
      old->hide();
      old->deleteLater();
      // Takes the old card's place. That card moves one position down, hidden, until its deferred
      // deletion removes it, so the order of the other cards is kept.
      column->insertWidget(at, fresh);
    }
  }
}

// Built in a holder because the core answers with its languages asynchronously. The first answer
// is kept in langs_, and later rebuilds use it to make the card at once.
QWidget* GeneralTab::languageCard(WindowContext& context) {
  QPointer<WindowContext> ctx(&context);
  QPointer<GeneralTab> self(this);
  const FutureBuilder<QString>::Builder build = [ctx, self](const QString& langs) {
    // The cast gives the lambda's return statements one common type, as a bare nullptr would not
    // match the QWidget* returned at the end.
    if (!ctx || !self) return static_cast<QWidget*>(nullptr);
    self->langs_ = langs;
    QString error;
    const LanguageChoices choices = LanguageChoices::of(langs, defaultOptionLang(*ctx), &error);
    // An undecodable list offers the system's language alone.
    if (!error.isEmpty()) debugPrint(QStringLiteral("failed to parse languages, err=") + error);
    const QString stored = readOption(*ctx, kLang);
    auto* combo = new ComboBox({.keys = choices.keys,
                                .values = choices.names,
                                .initialKey = choices.selected(stored),
                                .onChanged =
                                    [self](const QString& code) {
                                      if (self)
                                        spawn(self->chooseLanguage(code), QStringLiteral("lang"));
                                    },
                                .enabled = !isOptionFixed(*ctx, kLang)});
    combo->setObjectName(QStringLiteral("lang"));
    fitComboToCard(*ctx, combo);
    QWidget* card = settingsCard(*ctx, QStringLiteral("Language"), {combo});
    card->setObjectName(QStringLiteral("language-card"));
    return card;
  };
  // Only the list of languages is reused here. The stored choice and whether it is fixed are read
  // again inside build.
  auto* future = langs_ ? new FutureBuilder<QString>(*langs_, build)
                        : new FutureBuilder<QString>(askLangs(ctx), build);
  future->setObjectName(QStringLiteral("language-holder"));
  return future;
}

// Shown if either hardware codecs or the video-memory path is present; the one switch covers both.
QWidget* GeneralTab::hwcodecCard(WindowContext& context) {
  Pendrell& bridge = core(context);
  if (!bridge.mainHasHwcodec() && !bridge.mainHasVram()) return nullptr;
  QPointer<WindowContext> ctx(&context);
  auto* box = new OptionCheckBox(context, {.label = QStringLiteral("Enable hardware codec"),
                                           .option = kEnableHwcodec,
                                           .update = [ctx](bool stored) {
                                             // Acts on the value read back after the write, so the
                                             // check runs when the option really is on and not
                                             // merely because it was clicked.
                                             if (stored && ctx)
                                               spawn(core(*ctx).mainCheckHwcodec(),
                                                     QStringLiteral("main_check_hwcodec"));
                                           }});
  QWidget* card = settingsCard(context, QStringLiteral("Hardware Codec"), {box});
  card->setObjectName(QStringLiteral("hwcodec-card"));
  return card;
}

// AudioInput supplies the devices and the current one, and the builder turns them into a card. The
// setter it offers is left unnamed because the drop-down stores the device itself, through
// writeThenRebuild.
QWidget* GeneralTab::audioInputCard(WindowContext& context) {
  if (core(context).isOutgoingOnly()) return nullptr;
  QPointer<WindowContext> ctx(&context);
  QPointer<GeneralTab> self(this);
  auto* chooser = new AudioInput(
      context,
      [ctx, self](const QStringList& devices, const QString& current,
                  AudioInput::SetDevice) -> QWidget* {
        if (!ctx) return nullptr;
        auto* combo =
            new ComboBox({.keys = devices,
                          .values = devices,
                          .initialKey = current,
                          .onChanged = [ctx, self](const QString& device) {
                            if (!self) return;
                            // The tab reads the device back once it is stored.
                            self->writeThenRebuild(
                                [ctx, device]() -> QCoro::Task<void> {
                                  return AudioInput::setDevice(ctx.data(), device, false, false);
                                },
                                QStringLiteral("audio input"));
                          }});
        combo->setObjectName(QStringLiteral("audio-input"));
        fitComboToCard(*ctx, combo);
        return settingsCard(*ctx, QStringLiteral("Audio Input Device"), {combo});
      },
      /*isCm=*/false, /*isVoiceCall=*/false);
  chooser->setObjectName(QStringLiteral("audio-input-card"));
  // Remembered so that retranslate can find and replace this single card.
  audioCard_ = chooser;
  return chooser;
}

// The folder rows depend on two facts. Installed with both directions shows "Incoming" for the
// service folder and "Outgoing" for the user's. Installed and incoming-only shows the service
// folder alone, as "Directory" and without a Change button. Not installed, or outgoing-only, shows
// the user's folder alone as "Directory".
QWidget* GeneralTab::recordingCard(WindowContext& context) {
  const bool outgoingOnly = core(context).isOutgoingOnly();
  const bool incomingOnly = core(context).isIncomingOnly();
  QPointer<WindowContext> ctx(&context);
  QPointer<GeneralTab> self(this);
  auto* future = new FutureBuilder<RecordingInfo>(
      gatherRecording(ctx), [ctx, self, outgoingOnly, incomingOnly](const RecordingInfo& info) {
        if (!ctx || !self) return static_cast<QWidget*>(nullptr);
        WindowContext& c = *ctx;
        QList<QWidget*> rows;
        if (!outgoingOnly)
          rows << new OptionCheckBox(
              c, {.label = QStringLiteral("Automatically record incoming sessions"),
                  .option = kAllowAutoRecordIncoming});
        if (!incomingOnly)
          rows << new OptionCheckBox(
              c, {.label = QStringLiteral("Automatically record outgoing sessions"),
                  .option = kAllowAutoRecordOutgoing});
        if (info.installed && !outgoingOnly) {
          rows << folderRow(c,
                            incomingOnly ? QStringLiteral("Directory") : QStringLiteral("Incoming"),
                            info.serviceDir, info.serviceExists, QStringLiteral("incoming-folder"));
        }
        if (!(info.installed && incomingOnly)) {
          auto* change = new QPushButton;
          setTranslatedText(c, change, QStringLiteral("Change"));
          change->setObjectName(QStringLiteral("change-folder"));
          // A fixed folder is still listed, but it cannot be changed.
          change->setEnabled(!isOptionFixed(c, kVideoSaveDirectory));
          QObject::connect(change, &QPushButton::clicked, change, [ctx, self, change] {
            if (!ctx || !self) return;
            // The folder dialog runs its own event loop, so the tab may be gone when it returns;
            // that is why self is tested again below.
            const QString chosen = self->services().chooseFolder(change);
            // Cancelling changes nothing.
            if (chosen.isEmpty() || !self) return;
            // The rebuild gathers the folders again, so the new path appears along with a fresh
            // answer on whether it exists.
            self->writeThenRebuild(
                [ctx, chosen]() -> QCoro::Task<void> {
                  if (!ctx) return []() -> QCoro::Task<void> { co_return; }();
                  return writeOption(*ctx, kVideoSaveDirectory, chosen);
                },
                QStringLiteral("video-save-directory"));
          });
          const bool directory = !info.installed || outgoingOnly;
          rows << folderRow(c, directory ? QStringLiteral("Directory") : QStringLiteral("Outgoing"),
                            info.userDir, info.userExists, QStringLiteral("outgoing-folder"),
                            change);
        }
        QWidget* card = settingsCard(c, QStringLiteral("Recording"), rows);
        card->setObjectName(QStringLiteral("recording-card"));
        return card;
      });
  future->setObjectName(QStringLiteral("recording-holder"));
  return future;
}

// An empty token means that there is no remembered screen selection to clear, so no card is built.
QWidget* GeneralTab::waylandCard(WindowContext& context) {
  QPointer<WindowContext> ctx(&context);
  QPointer<GeneralTab> self(this);
  auto* future =
      new FutureBuilder<QString>(askWaylandToken(ctx), [ctx, self](const QString& token) {
        if (!ctx || !self || token.isEmpty()) return static_cast<QWidget*>(nullptr);
        QWidget* button = settingButton(
            *ctx, QStringLiteral("Clear Wayland screen selection"),
            [self] {
              if (self) confirmClearWayland(self.data());
            },
            true, QStringLiteral("clear_Wayland_screen_selection_tip"));
        if (QPushButton* b = settingButtonOf(button)) {
          const QColor error = MyTheme::currentTheme(self.data()).colorScheme.error;
          QColor faded = error;
          // An alpha of 0.75 comes out as bf in hex, and HexArgb puts it in front: #bf followed by
          // the colour. The plain colour name would drop the alpha from the style sheet.
          faded.setAlphaF(0.75);
          b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:white;border:none;"
                                          "border-radius:6px;padding:8px 16px}")
                               .arg(faded.name(QColor::HexArgb)));
          b->setObjectName(QStringLiteral("clear-wayland"));
        }
        QWidget* card = settingsCard(*ctx, QStringLiteral("Wayland"), {button});
        card->setObjectName(QStringLiteral("wayland-card"));
        return card;
      });
  future->setObjectName(QStringLiteral("wayland-holder"));
  return future;
}

// The check box and its Test button share a row, which is built once the core confirms that the
// wallpaper can be removed here.
QWidget* GeneralTab::wallpaperRow(WindowContext& context) {
  if (core(context).isOutgoingOnly()) return nullptr;
  QPointer<WindowContext> ctx(&context);
  QPointer<GeneralTab> self(this);
  auto* future = new FutureBuilder<bool>(askWallpaper(ctx), [ctx, self](bool supported) {
    if (!ctx || !self || !supported) return static_cast<QWidget*>(nullptr);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("wallpaper-row"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(
        new OptionCheckBox(*ctx,
                           {.label = QStringLiteral("Remove wallpaper during incoming sessions"),
                            .option = kAllowRemoveWallpaper,
                            .update =
                                [self](bool) {
                                  // The rebuild is put off to the next event loop turn, because
                                  // this callback comes from the check box that the rebuild will
                                  // delete.
                                  if (self)
                                    QTimer::singleShot(0, self, [self] {
                                      if (self) self->rebuild();
                                    });
                                }}),
        1);
    // Test is offered only while the option is stored as on, which is why the box has to rebuild
    // the tab after a change.
    if (readOption(*ctx, kAllowRemoveWallpaper)) {
      layout->addWidget(new SettingsCountDownButton(
          *ctx, QStringLiteral("Test"),
          [ctx] {
            if (ctx) spawn(core(*ctx).mainTestWallpaper(5), QStringLiteral("main_test_wallpaper"));
          },
          5));
    }
    return row;
  });
  future->setObjectName(QStringLiteral("wallpaper-holder"));
  return future;
}

// Runs after the main toolbar switch has been stored. The order matters: the dependent option is
// settled, then this tab is rebuilt, and last the windows are reloaded.
TiedTask<void> GeneralTab::monitorSwitchChanged(bool stored) {
  if (context() == nullptr) co_return;
  // Switching the main option off clears the dependent one too; otherwise it would come back
  // ticked, though hidden meanwhile, when the main option is next turned on.
  if (!stored) co_await writeOption(*context(), kAllowMonitorSwitchMinToolbar, false);
  // Set before rebuild, because buildCards uses the flag up to bring the newly shown row into
  // view. Switching off sets it false, so the page does not scroll.
  scrollToMinToolbar_ = stored;
  rebuild();
  spawn(reloadAllWindows(context()), QStringLiteral("reloadAllWindows"));
}

// Collects the remaining switches, each left out where the program's direction, edition or
// platform has no use for it. Two of them differ from the plain pattern: the end-of-connection
// note has its own setter, and the monitor switch governs the row after it.
QWidget* GeneralTab::otherCard(WindowContext& context) {
  Pendrell& bridge = core(context);
  const bool outgoingOnly = bridge.isOutgoingOnly();
  const bool incomingOnly = bridge.isIncomingOnly();
  QPointer<WindowContext> ctx(&context);
  QPointer<GeneralTab> self(this);
  const auto reload = [ctx](bool) {
    if (ctx) spawn(reloadAllWindows(ctx.data()), QStringLiteral("reloadAllWindows"));
  };
  // Captures the context by reference, which holds only because the helper is used within this
  // call and never stored. Callbacks that run later capture guarded pointers instead.
  const auto box = [&context](const char* label, const BoolOption& option,
                              std::function<void(bool)> update = {}, int indent = 0) {
    return new OptionCheckBox(context, {.label = QString::fromUtf8(label),
                                        .option = option,
                                        .update = std::move(update),
                                        .indent = indent});
  };
  QList<QWidget*> rows;
  if (!incomingOnly) {
    rows << box("Confirm before closing multiple tabs", kEnableConfirmClosingTabs);
    rows << box("allow-remote-toolbar-docking-any-edge", kAllowMultiEdgeToolbarDock, reload);
  }
  if (!outgoingOnly) {
    rows << box("Adaptive bitrate", kEnableAbr);
    rows << wallpaperRow(context);
  }
  if (!incomingOnly) {
    rows << box("Open connection in new tab", kEnableOpenNewConnectionsInTabs);
    // The tick comes from the core's answer on texture rendering and not from the option store,
    // while clicks still write the option.
    auto* texture = new OptionCheckBox(
        context, {.label = QStringLiteral("Use texture rendering"),
                  .option = kUseTextureRender,
                  .optGetter = [ctx] { return ctx && core(*ctx).mainGetUseTextureRender(); }});
    setTranslatedToolTip(context, texture->row(), QStringLiteral("texture_render_tip"));
    rows << texture;
    auto* d3d = box("Use D3D rendering", kAllowD3dRender);
    setTranslatedToolTip(context, d3d, QStringLiteral("d3d_render_tip"));
    rows << d3d;
  }
  if (!bridge.isCustomClient())
    rows << box("Check for software update on startup", kEnableCheckUpdate);
  if (bridge.mainIsInstalled()) rows << box("Auto update", kAllowAutoUpdate);
  if (!outgoingOnly) rows << box("Capture screen using DirectX", kEnableDirectxCapture);
  if (!incomingOnly) {
    rows << box("Enable UDP hole punching", kEnableUdpPunch);
    rows << box("Enable IPv6 P2P connection", kEnableIpv6Punch);
    rows << box("keep-awake-during-outgoing-sessions-label", kKeepAwakeDuringOutgoingSessions);
  }
  if (isOptionShown(context, kAllowLinuxHeadless))
    rows << box("Allow linux headless", kAllowLinuxHeadless);
  if (!bridge.isDisableAccount()) {
    rows << new OptionCheckBox(context, {.label = QStringLiteral("note-at-conn-end-tip"),
                                         .option = kAllowAskForNote,
                                         .optSetter = [ctx, services = services_](bool value) {
                                           // Replaces the plain write so that ticking can require
                                           // a login first. If that is declined nothing is
                                           // written, and the box reads the store again and stays
                                           // unticked.
                                           return setAskForNote(ctx, services, value);
                                         }});
  }
  rows << box("Show monitor switch button on the main toolbar", kAllowMonitorSwitchMainToolbar,
              [self](bool stored) {
                if (self)
                  spawn(self->monitorSwitchChanged(stored), QStringLiteral("monitor switch"));
              });
  // The dependent row exists only while its main switch is stored as on. It is indented by 30 to
  // show that it belongs to the switch above.
  if (readOption(context, kAllowMonitorSwitchMainToolbar)) {
    auto* min = box("Show on the minimized toolbar", kAllowMonitorSwitchMinToolbar, reload, 30);
    minToolbarRow_ = min;
    rows << min;
  }
  QWidget* card = settingsCard(context, QStringLiteral("Other"), rows);
  card->setObjectName(QStringLiteral("other-card"));
  return card;
}

void GeneralTab::buildCards(WindowContext& context, QVBoxLayout* column) {
  // The remembered row belongs to the page being replaced. Unless the new build makes such a row,
  // there must be nothing to scroll to.
  minToolbarRow_ = nullptr;
  // Each card joins the column as soon as it is built: a core call that fails in a later card
  // leaves the earlier ones shown (and owned by the page) rather than loose.
  using Card = QWidget* (GeneralTab::*)(WindowContext&);
  for (const Card make :
       {&GeneralTab::serviceCard, &GeneralTab::themeCard, &GeneralTab::languageCard,
        &GeneralTab::hwcodecCard, &GeneralTab::audioInputCard, &GeneralTab::recordingCard,
        &GeneralTab::waylandCard, &GeneralTab::otherCard}) {
    // A card function returns null when its card does not apply, and the column then closes up
    // without a gap.
    if (QWidget* card = (this->*make)(context)) column->addWidget(card);
  }
  // The request is used up even when the row is absent, so a later and unrelated rebuild does not
  // scroll the page.
  if (std::exchange(scrollToMinToolbar_, false) && minToolbarRow_) {
    // After the next frame, the row that has just appeared comes into view, centred.
    QPointer<QWidget> row = minToolbarRow_;
    // The new row has no final position until the layout has run, so measuring waits for the event
    // loop. The row may be replaced in the meantime, hence the guarded pointer.
    QTimer::singleShot(0, this, [this, row] {
      auto* scroll = findChild<QScrollArea*>();
      if (!row || scroll == nullptr) return;
      QScrollBar* bar = scroll->verticalScrollBar();
      // The row's middle in the coordinates of the scrolled page, which do not depend on how far
      // the page is scrolled now.
      const int y = row->mapTo(scroll->widget(), QPoint(0, row->height() / 2)).y();
      // Owned by the scroll bar, so a rebuild that deletes the page ends the animation too. No
      // start value is set; it begins wherever the bar stands.
      auto* animation = new QPropertyAnimation(bar, "value", bar);
      animation->setDuration(250);
      animation->setEasingCurve(QEasingCurve::InOutCubic);
      // Half the viewport is taken off to centre the row. With y at 900, a viewport of 600 and a
      // maximum of 500, the target 600 is held to 500; with y at 200 the target -100 becomes 0.
      animation->setEndValue(std::clamp(y - scroll->viewport()->height() / 2, 0, bar->maximum()));
      animation->start(QAbstractAnimation::DeleteWhenStopped);
    });
  }
}

}  // namespace orvanta
