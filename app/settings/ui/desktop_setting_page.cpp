/*
 * Builds the settings page: a side list of tabs next to a stack of pages, both inside a block that
 * can cover them. The build's switches decide once per window which tabs exist, and that key list
 * gives the entries, the stack and the made pages their common index. A click goes through select,
 * which shows the page, making it on first use, and then sets the observable tab, whose signal
 * restyles the entries. Theme switches recolour the page's own grounds, and rebuild renews the
 * texts that do not follow by themselves.
 */
#include "settings/ui/desktop_setting_page.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "settings/ui/settings_controls.h"
#include "settings/ui/settings_display_tab.h"
#include "settings/ui/settings_general_tab.h"
#include "settings/ui/settings_network_tab.h"
#include "settings/ui/settings_plugin_tab.h"
#include "settings/ui/settings_printer_tab.h"
#include "settings/ui/settings_safety_tab.h"
#include "shell/theme/my_theme.h"
#include "shell/theme/theme_follow.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/remote_block.h"
#include "shell/widgets/svg_color.h"

namespace orvanta {

namespace {

// settingsTabInfo indexes this table with the key's numeric value, so the rows must stay in the
// order of the enum. The last text is the base name of the icon's asset.
const SettingsTabInfo kTabs[] = {
    {SettingsTabKey::general, QStringLiteral("Geral"), QStringLiteral("settings")},
    {SettingsTabKey::safety, QStringLiteral("Segurança"), QStringLiteral("enhanced_encryption")},
    {SettingsTabKey::network, QStringLiteral("Rede"), QStringLiteral("link")},
    {SettingsTabKey::display, QStringLiteral("Exibição"), QStringLiteral("desktop_windows")},
    {SettingsTabKey::plugin, QStringLiteral("Plugins"), QStringLiteral("extension")},
    {SettingsTabKey::account, QStringLiteral("Conta"), QStringLiteral("person")},
    {SettingsTabKey::printer, QStringLiteral("Impressora"), QStringLiteral("print")},
    {SettingsTabKey::about, QStringLiteral("Sobre"), QStringLiteral("info")},
};

// The window's tab list, kept in its keyed store once computed.
struct SettingsTabKeys {
  // A type of its own, because the store is asked for the list by type.
  QList<SettingsTabKey> keys;
};

// A side-list entry: 200 x 42, an accent bar, the icon and the label; a click selects it.
class SideEntry : public QWidget {
 public:
  SideEntry(WindowContext& context, SettingsTabKey key, std::function<void()> onClick)
      : context_(&context), key_(key), onClick_(std::move(onClick)) {
    // Named after the icon, not the label, so the name is the same in each language: "side:link"
    // for the network tab.
    setObjectName(QStringLiteral("side:") + settingsTabInfo(key).iconName);
    setFixedSize(200, 42);
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 8, 0);
    row->setSpacing(12);
    bar_ = new QWidget;
    bar_->setFixedSize(4, 42);
    row->addWidget(bar_);
    icon_ = new QLabel;
    icon_->setObjectName(QStringLiteral("side-icon"));
    icon_->setFixedSize(20, 20);
    row->addWidget(icon_);
    label_ = plainLabel(translate(context, settingsTabInfo(key).label));
    QFont f = label_->font();
    f.setPixelSize(15);
    label_->setFont(f);
    row->addWidget(label_, 1);
  }
  // Sets the look only; the chosen tab itself lives in the page's selectedTab_, and restyleEntries
  // passes it on to each entry.
  void setSelected(bool selected) {
    selected_ = selected;
    bar_->setStyleSheet(selected ? QStringLiteral("background:#FF8A00") : QString());
    QFont f = label_->font();
    f.setBold(selected);
    label_->setFont(f);
    drawIcon();
  }
  // Drawn anew when the theme switches.
  void restyle() { drawIcon(); }
  bool selected() const { return selected_; }
  QLabel* label() const { return label_; }
  QLabel* icon() const { return icon_; }
  // The asset drawn now: the filled icon while selected, the outlined one otherwise.
  QString iconAsset() const { return settingsTabIconAsset(key_, selected_); }
  void retranslate() {
    if (context_) label_->setText(translate(*context_, settingsTabInfo(key_).label));
  }

 protected:
  void changeEvent(QEvent* event) override {
    QWidget::changeEvent(event);
    // The icon is a picture with its colour painted in, so a new palette or style does not reach
    // it without drawing it again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) drawIcon();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The release must fall inside the entry, so dragging off it before letting go cancels the
    // click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick_)
      onClick_();
  }

 private:
  // The accent, made readable on the side's ground, while selected; else the theme's text colour.
  void drawIcon() {
    // The guarded pointer is null once the window's context is gone; the last picture then stays.
    if (!context_) return;
    const QColor color =
        selected_ ? kavroAccentText(*context_) : MyTheme::currentTheme(this).colorScheme.onSurface;
    icon_->setPixmap(svgPicture(iconAsset(), QSize(20, 20), color));
  }

  QPointer<WindowContext> context_;
  SettingsTabKey key_;
  std::function<void()> onClick_;
  QWidget* bar_;
  QLabel* icon_;
  QLabel* label_;
  bool selected_ = false;
};

}  // namespace

SettingsBuildFlags SettingsBuildFlags::read(WindowContext& context) {
  SettingsBuildFlags flags;
  // Without the native binding there is nothing to ask, and the flags keep their defaults.
  if (!context.platformFFI().hasFfiBind()) return flags;
  // The qualified name is needed: the new variable hides the function of the same name within its
  // own initialiser.
  Pendrell& core = orvanta::core(context);
  try {
    // The reads run in order, so a failure keeps the flags already read and leaves the rest at
    // their defaults.
    flags.outgoingOnly = core.isOutgoingOnly();
    flags.incomingOnly = core.isIncomingOnly();
    flags.disableSettings = core.isDisableSettings();
    flags.disableAccount = core.isDisableAccount();
    flags.pluginEnabled = core.pluginFeatureIsEnabled();
    flags.hideSecurity = readOption(context, kHideSecuritySettings);
    flags.hideNetwork = readOption(context, kHideNetworkSettings);
    flags.hidePrinter = readOption(context, kHideRemotePrinterSettings);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("reading the build's settings switches failed: ") +
               QString::fromUtf8(e.what()));
  }
  return flags;
}

// General and About are added unconditionally, so the list is not empty, which the page's
// constructor relies on when it falls back to the first key. The order here is the order on
// screen. With only incomingOnly and pluginEnabled set, Display and Plugins drop out and the other
// six remain.
QList<SettingsTabKey> settingsTabKeys(const SettingsBuildFlags& f) {
  QList<SettingsTabKey> keys{SettingsTabKey::general};
  if (!f.outgoingOnly && !f.disableSettings && !f.hideSecurity) keys << SettingsTabKey::safety;
  if (!f.disableSettings && !f.hideNetwork) keys << SettingsTabKey::network;
  if (!f.incomingOnly) keys << SettingsTabKey::display;
  if (!f.incomingOnly && f.pluginEnabled) keys << SettingsTabKey::plugin;
  if (!f.disableAccount) keys << SettingsTabKey::account;
  if (!f.hidePrinter) keys << SettingsTabKey::printer;
  keys << SettingsTabKey::about;
  return keys;
}

const SettingsTabInfo& settingsTabInfo(SettingsTabKey key) {
  // No range check: a key added to the enum needs its row in the table.
  return kTabs[static_cast<int>(key)];
}

QString settingsTabIconAsset(SettingsTabKey key, bool selected) {
  const QString name = settingsTabInfo(key).iconName;
  // Material names the outlined info icon apart.
  if (!selected && key == SettingsTabKey::about)
    return QStringLiteral("assets/settings/info_outline.svg");
  // The network tab gets "link.svg" while selected and "link_outlined.svg" otherwise.
  return QStringLiteral("assets/settings/") + name +
         (selected ? QStringLiteral(".svg") : QStringLiteral("_outlined.svg"));
}

// Makes a new page on each call, without a parent; showIndex calls it once per tab and the stack
// takes the page over.
QWidget* tabPageFactory(WindowContext& context, SettingsTabKey key) {
  switch (key) {
    case SettingsTabKey::safety:
      return new SafetyTab(context);
    case SettingsTabKey::network:
      return new NetworkTab(context);
    case SettingsTabKey::plugin:
      return new PluginTab(context);
    case SettingsTabKey::general:
      return new GeneralTab(context);
    case SettingsTabKey::display:
      return new DisplayTab(context);
    case SettingsTabKey::printer:
      return new PrinterTab(context);
    case SettingsTabKey::about:
      return new AboutTab(context);
    case SettingsTabKey::account:
      // There may be no account page to make; an empty widget then fills the tab's place, so the
      // caller does not get null.
      if (QWidget* account = makeAccountPage(context)) return account;
      return new QWidget;
  }
  return new GeneralTab(context);
}

// The switches are read on the first call for a window, and later calls return the stored list, so
// a switch changed afterwards does not alter the tabs. The reference points into the stored
// object.
const QList<SettingsTabKey>& DesktopSettingPage::tabKeys(WindowContext& context) {
  return context.locator()
      .findOrPut<SettingsTabKeys>(
          [&context] {
            return std::make_shared<SettingsTabKeys>(
                SettingsTabKeys{settingsTabKeys(SettingsBuildFlags::read(context))});
          },
          QString(), /*permanent=*/true)
      .keys;
}

// The initialisers depend on one another: keys_ has to be ready before selectedTab_ looks the
// wanted page up in it. A tab that this build does not offer falls back to the first one, General.
DesktopSettingPage::DesktopSettingPage(WindowContext& context, SettingsTabKey initialPage,
                                       QWidget* parent)
    : QWidget(parent),
      context_(&context),
      initialPage_(initialPage),
      keys_(tabKeys(context)),
      selectedTab_(keys_.contains(initialPage) ? initialPage : keys_.first()) {
  setObjectName(QStringLiteral("DesktopSettingPage"));
  setAutoFillBackground(true);

  auto* content = new QWidget;
  auto* row = new QHBoxLayout(content);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto* side = new QWidget;
  side->setObjectName(QStringLiteral("settings-side"));
  side->setFixedWidth(200);
  side->setAutoFillBackground(true);
  auto* sideColumn = new QVBoxLayout(side);
  sideColumn->setContentsMargins(0, 0, 0, 0);
  sideColumn->setSpacing(0);
  auto* sideTitle = plainLabel(QStringLiteral("Configurações"));
  sideTitle->setObjectName(QStringLiteral("settings-title"));
  sideTitle->setFixedHeight(62);
  sideTitle->setContentsMargins(20, 10, 0, 0);
  sideTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  sideColumn->addWidget(sideTitle);
  auto* list = new QWidget;
  auto* listColumn = new QVBoxLayout(list);
  listColumn->setContentsMargins(0, 0, 0, 0);
  listColumn->setSpacing(0);
  // The entries' callbacks hold a guarded pointer, so one that runs after the page is gone does
  // nothing.
  QPointer<DesktopSettingPage> self(this);
  for (SettingsTabKey key : keys_) {
    auto* entry = new SideEntry(context, key, [self, key] {
      if (self) self->select(key);
    });
    entries_ << entry;
    listColumn->addWidget(entry);
  }
  listColumn->addStretch(1);
  auto* listScroll = new QScrollArea;
  listScroll->setObjectName(QStringLiteral("settings-side-scroll"));
  // The side's ground shows through the list.
  listScroll->viewport()->setAutoFillBackground(false);
  listScroll->setWidgetResizable(true);
  listScroll->setFrameShape(QFrame::NoFrame);
  listScroll->setWidget(list);
  sideColumn->addWidget(listScroll, 1);
  row->addWidget(side);

  auto* divider = new QFrame;
  divider->setFixedWidth(1);
  row->addWidget(divider);

  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("settings-pages"));
  // One empty stub per tab makes the stack's indices equal to those of keys_ from the start. A
  // null in made_ marks a page that is still to be made, which spares the cost of tabs nobody
  // opens.
  for (int i = 0; i < keys_.size(); ++i) {
    pages_->addWidget(new QWidget);
    made_ << nullptr;
  }
  row->addWidget(pages_, 1);

  // canBeBlocked decides whether the block applies at all.
  QPointer<WindowContext> ctx(&context);
  // Runs later than this constructor, so it checks the context again each time; a context that is
  // gone means no block.
  BlockUse use = [ctx]() -> QCoro::Task<bool> {
    if (!ctx) co_return false;
    co_return co_await canBeBlocked(ctx.data());
  };
  // The block wraps the whole content, so the side list is covered together with the pages.
  block_ = buildRemoteBlock(remoteBlock_, content, false, use);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(block_);

  connect(&selectedTab_, &ObservableBase::changed, this, [this] { restyleEntries(); });
  // The answer may have changed while the application was in the background, so it is asked again
  // on each return. The check is a task, hence spawn.
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          [this, ctx, use](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive && ctx)
              spawn(shouldBeBlocked(ctx.data(), &remoteBlock_, use),
                    QStringLiteral("shouldBeBlocked"));
          });
  // The first tab was set before the signal was connected, so its page and its mark need these
  // explicit calls.
  showIndex(int(keys_.indexOf(selectedTab_.value())));
  restyleEntries();
  // The page's own grounds in the theme's colours, again after each switch: the text on them
  // follows the window's palette.
  QPointer<QWidget> sideGround(side), line(divider);
  QPointer<QLabel> title(sideTitle);
  followTheme(context.theme(), this, [this, ctx, sideGround, line, title] {
    // The theme may switch when some of these are already destroyed; the colours are then left
    // alone.
    if (!ctx || !sideGround || !line || !title) return;
    const auto ground = [](QWidget* w, const QColor& color) {
      QPalette p = w->palette();
      p.setColor(QPalette::Window, color);
      w->setPalette(p);
    };
    ground(this, kavroBgColor(*ctx));
    ground(sideGround, kavroSidebarColor(*ctx));
    line->setStyleSheet(QStringLiteral("background:%1").arg(kavroBorderColor(*ctx).name()));
    title->setStyleSheet(QStringLiteral("color:%1;font-size:20px").arg(kavroBlueText(*ctx).name()));
    // The selected icon's colour is worked out from the context's theme, so it is drawn again here
    // explicitly.
    for (QWidget* entry : std::as_const(entries_)) static_cast<SideEntry*>(entry)->restyle();
  });
}

DesktopSettingPage::~DesktopSettingPage() = default;

// Returns false and changes nothing for a tab that is not in this window's list; choosing the
// current tab again succeeds.
bool DesktopSettingPage::select(SettingsTabKey key) {
  const qsizetype index = keys_.indexOf(key);
  if (index < 0) return false;
  // The page is shown before the value changes, so listeners to the selected tab already find it
  // made.
  if (key != selectedTab_.value()) showIndex(int(index));
  selectedTab_ = key;
  return true;
}

// Makes the tab's page on first use and brings it to the front. An index out of range or a context
// that is gone leaves the stack as it is.
void DesktopSettingPage::showIndex(int index) {
  if (index < 0 || index >= keys_.size() || !context_) return;
  if (!made_[index]) {
    QWidget* page = tabPageFactory(*context_, keys_[index]);
    QWidget* stub = pages_->widget(index);
    // Inserting the page at index 2 pushes the stub to 3, and removing the stub moves the later
    // ones back, so the other tabs keep their indices.
    pages_->insertWidget(index, page);
    pages_->removeWidget(stub);
    // Taking a widget out of the stack does not delete it.
    stub->deleteLater();
    made_[index] = page;
  }
  // Set after the swap, because inserting and removing can shift the stack's current index.
  pages_->setCurrentIndex(index);
}

// Entries and keys were filled in the same loop, so equal indices belong together. The cast is
// static because SideEntry is private to this source and declares no Q_OBJECT, which rules out
// qobject_cast.
void DesktopSettingPage::restyleEntries() {
  for (int i = 0; i < entries_.size(); ++i)
    static_cast<SideEntry*>(entries_[i])->setSelected(keys_[i] == selectedTab_.value());
}

void DesktopSettingPage::rebuild() {
  for (QWidget* entry : std::as_const(entries_)) static_cast<SideEntry*>(entry)->retranslate();
  // The Security and Network tabs rebuild only when asked.
  for (const QPointer<QWidget>& page : std::as_const(made_)) {
    // A tab not opened yet is null here, and the cast passes null through. Such a page is made
    // with the current texts when it is first shown.
    if (auto* safety = qobject_cast<SafetyTab*>(page.data())) safety->rebuild();
    if (auto* network = qobject_cast<NetworkTab*>(page.data())) network->rebuild();
  }
}

QWidget* DesktopSettingPage::sideEntry(SettingsTabKey key) const {
  const qsizetype index = keys_.indexOf(key);
  return index < 0 ? nullptr : entries_[index];
}

// Null has two meanings: the tab is not in the list, or it has not been opened yet.
QWidget* DesktopSettingPage::tabPage(SettingsTabKey key) const {
  const qsizetype index = keys_.indexOf(key);
  return index < 0 ? nullptr : made_[index].data();
}

namespace {

// The shell makes the settings page from the module's loading on.
[[maybe_unused]] const bool kRegistered =
    registerSettingsPageFactory([](WindowContext& context, SettingsTabKey initialPage) -> QWidget* {
      // Made without a parent, so the caller has to place the page in its own layout or delete it.
      return new DesktopSettingPage(context, initialPage);
    });

}  // namespace

}  // namespace orvanta
