/*
 * Fills two settings tabs, one for remote printing and one with facts about the program. The
 * printer tab draws its cards from the core's answers and the stored options; a choice is written
 * and the tab rebuilt, while a driver installation is only started here and reports back through
 * an event. The about tab needs two passes: the first finds no data and starts gather(), which
 * stores the core's answers and rebuilds, and the second draws the card.
 */
#include "settings/ui/settings_printer_tab.h"

#include <QDateTime>
#include <QJsonObject>
#include <QLabel>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/url_launcher.h"
#include "context/window_context.h"
#include "settings/model/printer_model.h"
#include "settings/ui/settings_controls.h"
#include "shell/theme/branding.h"
#include "shell/theme/my_theme.h"
#include "shell/theme/theme_follow.h"
#include "shell/widgets/combo_box.h"
#include "shell/widgets/link_text.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// The text can be selected with the mouse, so that values such as the fingerprint can be copied.
QLabel* wrapped(const QString& text, const QString& name = QString()) {
  auto* label = plainLabel(text);
  label->setWordWrap(true);
  label->setObjectName(name);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// The installation block's error text, shared by the block and the event handler that outlives
// it: the handler of the latest block replaces the earlier ones.
struct InstallError {
  // Empty means no error, and the block then shows the "not installed" tip.
  Observable<QString> text;
};

}  // namespace

PrinterTab::PrinterTab(WindowContext& context, QWidget* parent)
    : SettingsTabBase(context, QStringLiteral("PrinterTab"), parent) {
  rebuild();
}

// Writes one local option and then rebuilds the tab, so that controls depending on the choice are
// drawn again with the right enabled state.
void PrinterTab::setLocal(TextOption option, const QString& value) {
  QPointer<WindowContext> ctx(context());
  writeThenRebuild(
      [ctx, option, value]() -> QCoro::Task<void> {
        // This lambda is not a coroutine itself: it passes on the task of writeOption(). When the
        // window context is gone it returns a task that does nothing, so the caller has something
        // to await either way.
        if (!ctx) return []() -> QCoro::Task<void> { co_return; }();
        return writeOption(*ctx, option, value);
      },
      QStringLiteral("main_set_local_option ") + option.keyText());
}

// Offers the printer installation when outgoingCard() finds none. Label, button and event handler
// share one error text: a click clears it, a failure event fills it, and the label follows. A
// success has no text of its own; it rebuilds the tab instead.
QWidget* PrinterTab::installBlock(WindowContext& context) {
  const QString app = appName(context);
  auto* block = new QWidget;
  block->setObjectName(QStringLiteral("printer-install"));
  auto* column = new QVBoxLayout(block);
  column->setContentsMargins(0, 0, 0, 0);
  auto error = std::make_shared<InstallError>();
  QLabel* text = wrapped(QString(), QStringLiteral("printer-install-text"));
  column->addWidget(text);
  // The program's name becomes part of the translation key, in braces: for a program called Foo
  // the key is "printer-{Foo}-not-installed-tip".
  const QString notInstalled =
      translate(context, QStringLiteral("printer-{") + app + QStringLiteral("}-not-installed-tip"));
  const auto show = [text, notInstalled, error] {
    const QString e = error->text.value();
    text->setText(e.isEmpty() ? notInstalled : e);
    text->setStyleSheet(e.isEmpty() ? QString() : QStringLiteral("color:red"));
  };
  // The label is the receiver, so the connection ends with it although the event handler may keep
  // the error text alive longer. The signal reports later changes only, hence the direct call of
  // show() for the first text.
  QObject::connect(&error->text, &ObservableBase::changed, text, show);
  show();
  QPointer<WindowContext> ctx(&context);
  QWidget* button = settingButton(
      context, QStringLiteral("Install {") + app + QStringLiteral("} Printer"), [ctx, error] {
        if (!ctx) return;
        // Takes away the red message of an earlier attempt, so the tip is back while the new one
        // runs.
        error->text = QString();
        spawn(core(*ctx).mainSetCommon(QStringLiteral("install-printer"), QString()),
              QStringLiteral("install-printer"));
      });
  column->addWidget(button);
  // The answer comes as an event; only the latest block's handler stays registered.
  QPointer<PrinterTab> self(this);
  // The handler can run after the block or the whole tab is gone. It therefore shares ownership of
  // the error text, where a late write does no harm, and holds the tab through a guarded pointer.
  context.platformFFI().registerEventHandler(
      QStringLiteral("install-printer-res"), QStringLiteral("install-printer-res"),
      [self, error](QJsonObject event) -> QCoro::Task<void> {
        // Both the type and the value are checked: a "success" holding the text "true" is not a
        // bool and ends in the failure branch.
        const QJsonValue success = event.value(QLatin1String("success"));
        if (success.isBool() && success.toBool()) {
          // The rebuild makes outgoingCard() ask the core again, which replaces the install block
          // once the printer is reported as installed. A tab that is not visible is left as it is.
          if (self && self->isVisible()) self->rebuild();
        } else {
          // Without a "success" bool the installation counts as failed, with what it says.
          const QString msg = event.value(QLatin1String("msg")).toString();
          error->text = msg.isEmpty() ? QStringLiteral("install-printer-res without success") : msg;
        }
        co_return;
      },
      /*replace=*/true);
  return block;
}

// Shows the introduction and then exactly one state, taken from checks in a fixed order: driver
// support, an installed client, an installed printer. The first requirement not met decides the
// row, so the install button appears only when the system supports the driver and the client is
// installed.
QWidget* PrinterTab::outgoingCard(WindowContext& context) {
  const QString app = appName(context);
  QList<QWidget*> rows;
  rows << wrapped(QStringLiteral(
      "Para que serve? Permite imprimir no seu computador documentos enviados durante uma "
      "conexão remota. Você pode usar a impressora padrão, escolher outra impressora ou ignorar "
      "os trabalhos recebidos."));
  Pendrell& bridge = core(context);
  // The core answers in text; anything but "true", an empty answer included, counts as no.
  if (bridge.mainGetCommonSync(QStringLiteral("is-support-printer-driver")) !=
      QLatin1String("true")) {
    rows << wrapped(translate(context, QStringLiteral("printer-os-requirement-tip")),
                    QStringLiteral("printer-os-requirement"));
  } else if (!bridge.mainIsInstalled()) {
    rows << wrapped(translate(context, QStringLiteral("printer-requires-installed-{") + app +
                                           QStringLiteral("}-client-tip")),
                    QStringLiteral("printer-requires-installed"));
  } else if (bridge.mainGetCommonSync(QStringLiteral("is-printer-installed")) ==
             QLatin1String("true")) {
    rows << wrapped(
        translate(context, QStringLiteral("printer-{") + app + QStringLiteral("}-ready-tip")),
        QStringLiteral("printer-ready"));
  } else {
    rows << installBlock(context);
  }
  QWidget* card = settingsCard(context, QStringLiteral("Outgoing Print Jobs"), rows);
  card->setObjectName(QStringLiteral("outgoing-print-jobs"));
  return card;
}

// Draws the stored choices for received print jobs. The action decides what else can be used:
// "selected" enables the printer list and the auto-print box, "dismiss" disables both, and the
// remaining choice leaves only the auto-print box enabled. Picking another action goes through
// setLocal(), whose rebuild applies these rules again.
QWidget* PrinterTab::incomingCard(WindowContext& context) {
  const PrinterOptions options = PrinterOptions::load(context);
  QPointer<PrinterTab> self(this);
  QList<QWidget*> rows;
  // Each pair holds the label's translation key and then the value that is stored.
  for (const auto& [label, value] :
       {std::pair{"Dismiss", "dismiss"}, std::pair{"use-the-default-printer-tip", ""},
        std::pair{"use-the-selected-printer-tip", "selected"}}) {
    rows << new SettingRadio(context, QString::fromLatin1(value), options.action,
                             QString::fromLatin1(label), [self](const QString& v) {
                               if (self) self->setLocal(kPrinterIncommingJobAction, v);
                             });
  }
  // Without printers the list is left out, while the three choices stay. Names serve as both key
  // and shown text, so the name itself is what gets stored.
  if (!options.printerNames.isEmpty()) {
    auto* combo = new ComboBox({.keys = options.printerNames,
                                .values = options.printerNames,
                                .initialKey = options.printerName,
                                .onChanged =
                                    [self](const QString& name) {
                                      if (self) self->setLocal(kPrinterSelectedName, name);
                                    },
                                .enabled = options.action == QLatin1String("selected")});
    combo->setObjectName(QStringLiteral("printer-combo"));
    fitComboToCard(context, combo);
    rows << combo;
  }
  rows << new OptionCheckBox(context, {.label = QStringLiteral("auto-print-tip"),
                                       .option = kAllowPrinterAutoPrint,
                                       .enabled = options.action != QLatin1String("dismiss")});
  QWidget* card = settingsCard(context, QStringLiteral("Incoming Print Jobs"), rows);
  card->setObjectName(QStringLiteral("incoming-print-jobs"));
  return card;
}

void PrinterTab::buildCards(WindowContext& context, QVBoxLayout* column) {
  column->addWidget(outgoingCard(context));
  column->addWidget(incomingCard(context));
}

// -------------------------------------------------------------------------------------------

AboutTab::AboutTab(WindowContext& context, QWidget* parent)
    : SettingsTabBase(context, QStringLiteral("AboutTab"), parent) {
  rebuild();
}

// Asks the core for version, build date and fingerprint, one after the other. They are collected
// in a local value and stored together at the end, so a failure halfway leaves info_ unset and no
// half-filled card is drawn.
TiedTask<void> AboutTab::gather() {
  // Keeps buildCards() from starting a second round when the tab is rebuilt while the answers are
  // still on their way.
  gathering_ = true;
  WindowContext* ctx = context();
  if (ctx == nullptr) co_return;
  AboutInfo info;
  try {
    info.version = co_await core(*ctx).mainGetVersion();
    info.buildDate = co_await core(*ctx).mainGetBuildDate();
    info.fingerprint = co_await core(*ctx).mainGetFingerprint();
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    // The tab stays empty; the next rebuild asks again.
    debugPrint(QStringLiteral("about: ") + QString::fromUtf8(e.what()));
    gathering_ = false;
    co_return;
  }
  gathering_ = false;
  // Must be set before rebuild(): buildCards() would otherwise find no data and, with gathering_
  // already cleared, start another round.
  info_ = info;
  rebuild();
}

void AboutTab::buildCards(WindowContext& context, QVBoxLayout* column) {
  if (!info_) {
    // An empty box until all three answers are there.
    if (!gathering_) spawn(gather(), QStringLiteral("about"));
    return;
  }
  const Branding& b = branding();
  QList<QWidget*> rows;
  auto* name = plainLabel(appName(context));
  name->setObjectName(QStringLiteral("about-name"));
  QFont f = name->font();
  f.setPixelSize(20);
  f.setBold(true);
  name->setFont(f);
  rows << name;
  rows << wrapped(QStringLiteral("Versão: ") + info_->version, QStringLiteral("about-version"));
  rows << wrapped(QStringLiteral("Data da compilação: ") + info_->buildDate,
                  QStringLiteral("about-build-date"));
  rows << wrapped(QStringLiteral("Impressão digital: ") + info_->fingerprint,
                  QStringLiteral("about-fingerprint"));
  QPointer<WindowContext> ctx(&context);
  // Makes one link row. The label starts empty, and its text is written by the theme callback
  // below, because the colour is part of the HTML.
  const auto link = [ctx](const QString& text, const QString& url, const QString& objectName) {
    auto* label = plainLabel(QString());
    label->setObjectName(objectName);
    label->setProperty("url", url);
    label->setTextFormat(Qt::RichText);
    label->setCursor(Qt::PointingHandCursor);
    // The label does not open the address itself; the click comes here and goes through openUrl(),
    // provided the window context still exists.
    QObject::connect(label, &QLabel::linkActivated, label, [ctx](const QString& target) {
      if (ctx) openUrl(*ctx, target);
    });
    // The link in the settings' blue of the theme, written again after each switch: a link
    // takes the toolkit's own blue when its text is read, which does not read on the dark card.
    if (ctx)
      followTheme(ctx->theme(), label, [label, ctx, text, url] {
        if (!ctx) return;
        // One arg() call with three values fills the places in a single pass, so a "%2F" inside
        // the address is not taken for the place of the colour, as it could be with chained calls.
        // Escaping keeps a quote or an ampersand in the address from breaking the attribute.
        label->setText(
            QStringLiteral("<a href=\"%1\" style=\"color:%2\">%3</a>")
                .arg(url.toHtmlEscaped(), kavroBlueText(*ctx).name(), text.toHtmlEscaped()));
      });
    return label;
  };
  rows << link(QStringLiteral("Política de Privacidade"),
               editionPage(b, QStringLiteral("/privacidade/")), QStringLiteral("about-privacy"));
  rows << link(QStringLiteral("Termos de Uso"), editionPage(b, QStringLiteral("/termos/")),
               QStringLiteral("about-terms"));
  rows << link(b.webAddress, b.webUrl, QStringLiteral("about-company"));
  // The year comes from the context's clock and is taken in local time: at midnight UTC on New
  // Year, a computer three hours behind still gets the old year.
  const int year = QDateTime::fromMSecsSinceEpoch(context.nowMs()).date().year();
  auto* footer = wrapped(closingLineFor(b, year), QStringLiteral("about-footer"));
  rows << footer;
  QWidget* card = settingsCard(context, QStringLiteral("Informações"), rows);
  card->setObjectName(QStringLiteral("about-card"));
  column->addWidget(card);
}

}  // namespace orvanta
