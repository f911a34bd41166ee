/*
 * Builds the home screen: a side bar of seven entries beside one page at a time. selectPage
 * changes the page: it discards the old one, has buildPage make the new one and lets updateSidebar
 * mark the entry named by paginaAtual_. State comes in the other way: changes of the server model
 * and of the service-stopped flag run updateReceiveCard and updateStatus, which write into labels
 * of the start page and therefore test their pointers first. The typed peer ID outlives its page
 * in idText_. After the first show the start-up tasks load and synchronise the contacts, and a
 * timer keeps asking which recent peers are online.
 */
#include "home/ui/orvanta_home_v2.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDateTime>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPixmapCache>
#include <QPushButton>
#include <QScrollArea>
#include <QSysInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>

#include "account/model/orvanta_auth_service.h"
#include "base/assets.h"
#include "base/debug_print.h"
#include "base/observable.h"
#include "base/spawn.h"
#include "connection_manager/model/server_model.h"
#include "context/multi_window_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/url_launcher.h"
#include "context/window_context.h"
#include "home/model/orvanta_contatos.h"
#include "home/ui/orvanta_peers_page.h"
#include "home/ui/peer_lists_card.h"
#include "session/ffi.h"
#include "session/peer_model.h"
#include "shell/dialogs/toast.h"
#include "shell/frame/page_factories.h"
#include "shell/theme/branding.h"
#include "shell/widgets/home_icons.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

using namespace orvanta_palette;
using namespace orvanta_style;

namespace {

// The selected side entry's blue gradient: deep enough at both ends for its white label to
// read (at least 4.5:1), so that the accent blue itself stays for marks and outlines.
constexpr QRgb kSelectedFrom = 0xFF0058A6;
constexpr QRgb kSelectedTo = 0xFF006FC4;

// The texts of the ready pill, the widest first in no particular order.
const char* const kReadyTexts[] = {"Pronto para receber suporte", "Aguardando o servidor",
                                   "Serviço parado"};

// The ready pill's text: as wide as the widest of its texts whichever it shows, so that the
// server's status, which comes after the home screen has first painted, changes the text alone
// and not the width of the cards beside it (a layout that moves once more after it showed).
class ReadyLabel : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override { return widened(QLabel::sizeHint()); }
  // The minimum is widened as well as the preferred size; otherwise a narrow window could still
  // squeeze the pill to the width of the text it shows at the moment.
  QSize minimumSizeHint() const override { return widened(QLabel::minimumSizeHint()); }

 private:
  // Adds the difference between the widest text and the current one to the label's own hint, so
  // margins stay counted. If the widest takes 160 pixels and the current one 90, the hint grows by
  // 70; for an empty text it grows by the full 160. A text wider than the listed ones gives a
  // negative difference, which is held at 0 so that the hint never shrinks below what the text
  // needs.
  QSize widened(QSize size) const {
    const QFontMetrics metrics = fontMetrics();
    int widest = 0;
    for (const char* t : kReadyTexts)
      widest = std::max(widest, metrics.horizontalAdvance(QString::fromUtf8(t)));
    size.rwidth() += std::max(0, widest - metrics.horizontalAdvance(text()));
    return size;
  }
};

// The edition name in two spans: the first light, the second amber.
QLabel* editionName(int pixelSize, QWidget* parent = nullptr) {
  auto* label = plainLabel(QStringLiteral("<span style='color:%1'>Orv</span><span "
                                          "style='color:%2'>anta</span>")
                               .arg(rgb(kText), rgb(kAmber)),
                           parent);
  label->setObjectName(QStringLiteral("EditionName"));
  // The two colours come from span markup, so the format is set to rich text here; as plain text
  // the label would show the tags themselves.
  label->setTextFormat(Qt::RichText);
  QFont font = label->font();
  font.setPixelSize(pixelSize);
  font.setWeight(QFont::Black);
  label->setFont(font);
  label->setStyleSheet(QStringLiteral("background: transparent;"));
  return label;
}

// Gives a label with the asset's picture at the given height, its width in proportion. The height
// is part of the cache key, so the logo at 34 pixels in the side bar and at 56 on the about page
// are two entries and neither is shown at the other's size. An asset that cannot be decoded leaves
// the label without a picture.
QLabel* image(const QString& asset, int height, QWidget* parent = nullptr) {
  auto* label = plainLabel(parent);
  label->setStyleSheet(QStringLiteral("background: transparent;"));
  // Decoded ahead, off the UI thread, when the program started for the home screen; scaled once
  // (the home is built again on every reload of the window).
  const QString key = QStringLiteral("orvanta-home/%1@%2").arg(asset).arg(height);
  QPixmap pixmap;
  if (!QPixmapCache::find(key, &pixmap)) {
    const QImage decoded = assetImage(asset);
    if (!decoded.isNull())
      pixmap = QPixmap::fromImage(decoded.scaledToHeight(height, Qt::SmoothTransformation));
    QPixmapCache::insert(key, pixmap);
  }
  if (!pixmap.isNull()) label->setPixmap(pixmap);
  return label;
}

// A clickable row or card: the whole frame is the button.
class ClickFrame : public QFrame {
 public:
  explicit ClickFrame(std::function<void()> onClick, QWidget* parent = nullptr)
      : QFrame(parent), onClick_(std::move(onClick)) {
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  // Acts on release rather than on press, so the user can still change their mind by moving off
  // the frame before letting go. The position is in the frame's own coordinates, which is why it
  // is compared with rect(). An empty handler is allowed and does nothing.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
        onClick_)
      onClick_();
  }

 private:
  std::function<void()> onClick_;
};

// An entry of the side bar: the chosen one has a rounded ground that runs from one blue to
// another. Painted here, not by a style sheet: the style sheet's fill of the rounded shape, taller
// than a few rows of spans, is split over the shared thread pool and waited for (the glow renders
// the entry on every paint), which on a busy machine held the screen's first paint. Painted in
// bands of a few rows, each fill stays on the painting thread.
class SideItem : public ClickFrame {
 public:
  using ClickFrame::ClickFrame;

  bool selected() const { return selected_; }
  // updateSidebar calls this for the side entries on each resize of the view, so an unchanged
  // value must not cause a repaint.
  void setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
  }

 protected:
  // An entry that is not chosen paints nothing and lets the side bar's ground show through. For
  // the chosen one the gradient and the rounded shape are laid over the whole entry, and only the
  // clip moves from band to band, so the bands join without a seam or a jump in colour.
  void paintEvent(QPaintEvent* event) override {
    if (!selected_) return;
    constexpr qreal kRadius = 10;
    constexpr int kBand = 16;
    QLinearGradient ground(0, 0, width(), 0);
    ground.setColorAt(0, QColor::fromRgba(kSelectedFrom));
    ground.setColorAt(1, QColor::fromRgba(kSelectedTo));
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect dirty = event->rect() & rect();
    // Only the part that needs painting is walked. With 40 dirty rows from 0, the bands start at
    // 0, 16 and 32; the last one reaches past the edge, where nothing is drawn. An empty rectangle
    // has its bottom above its top, so the loop does not run at all.
    for (int top = dirty.top(); top <= dirty.bottom(); top += kBand) {
      // setClipRect replaces the clip of the round before. If the clips were intersected instead,
      // the second band would already be empty.
      painter.setClipRect(QRect(dirty.left(), top, dirty.width(), kBand));
      painter.fillPath(shape, ground);
    }
  }

 private:
  bool selected_ = false;
};

struct SideEntry {
  const char* key;
  const char* label;
  HomeIcon icon;
};

// The order here is the order in the side bar and in pageKeys(). The keys are the names that
// buildPage compares, so a new entry also needs a branch there, or it shows the start page, as
// "inicio" does by design of the final else. Keys are read as Latin-1 and must stay plain ASCII;
// the labels have accents and are read as UTF-8.
const SideEntry kSideEntries[] = {
    {"inicio", "Início", HomeIcon::home},
    {"conexoes", "Conexões", HomeIcon::devices},
    {"contatos", "Contatos", HomeIcon::contacts},
    {"conta", "Minha Conta", HomeIcon::account},
    {"configuracoes", "Configurações", HomeIcon::settings},
    {"sobre", "Sobre", HomeIcon::info},
    {"ajuda", "Ajuda", HomeIcon::help},
};

}  // namespace

QStringList systemNoteLines() {
  QString name = QSysInfo::prettyProductName();
#if defined(Q_OS_WIN)
  // The toolkit may name Windows 11 by its kernel's version 10: the build tells them apart.
  if (QSysInfo::productType() == QLatin1String("windows")) {
    // The third part of the kernel version is the build: "10.0.22631" gives 22631 and so Windows
    // 11, "10.0.19045" gives 19045 and so Windows 10. A version without a numeric third part
    // converts to 0 and counts as Windows 10.
    const int build = QSysInfo::kernelVersion().section(QLatin1Char('.'), 2, 2).toInt();
    name = build >= 22000 ? QStringLiteral("Windows 11") : QStringLiteral("Windows 10");
  }
#endif
  // This is the architecture of the processor the program runs on, not the one it was built for.
  // Names such as "x86_64" and "arm64" contain "64" and count as 64 bits; "i386" and "arm" do not.
  const QString arch = QSysInfo::currentCpuArchitecture();
  const bool wide = arch.contains(QLatin1String("64"));
  return {name, wide ? QStringLiteral("64 bits") : QStringLiteral("32 bits")};
}

// The list is made from the side entries on the first call and kept for the life of the program,
// so callers may hold the reference.
const QStringList& OrvantaHomeV2::pageKeys() {
  static const QStringList keys = [] {
    QStringList k;
    for (const SideEntry& e : kSideEntries) k << QString::fromLatin1(e.key);
    return k;
  }();
  return keys;
}

// The limit itself belongs to the wide form: a window of 1000 pixels gets a bar of 250, one of 999
// gets 210.
int OrvantaHomeV2::sidebarWidthFor(int windowWidth) {
  return windowWidth >= 1000 ? 250 : 210;
}

// The placeholder also serves as the mark for "not known yet": eventFilter compares the label with
// shownId of an empty text. Because both go through this function, the placeholder can be changed
// here alone.
QString OrvantaHomeV2::shownId(const QString& serverId) {
  return serverId.isEmpty() ? QStringLiteral("000 000 000") : serverId;
}

// These paths have to match the ones given to image() in the side bar and on the start page. A
// picture missing from this list still appears, but it is then decoded on the UI thread while the
// screen is being built.
void OrvantaHomeV2::preloadImages() {
  preloadAssetImages({QStringLiteral("assets/orvanta_logo.png"),
                      QStringLiteral("assets/tarnwick_logo.png"),
                      QStringLiteral("assets/img_bloco_inicio.png")});
}

QString OrvantaHomeV2::shownPassword(const QString& serverPasswd) {
  return serverPasswd.isEmpty() ? QStringLiteral("------") : serverPasswd;
}

OrvantaHomeV2::OrvantaHomeV2(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(QStringLiteral("OrvantaHomeV2"));
  // Made before the first page, because buildPage hands this set by reference to the connections
  // and contacts pages. It belongs to the view and not to a page, so it stays the same while pages
  // come and go.
  contatos_ = new OrvantaContacts(context, OrvantaAuthService::of(context), this);
  // Has to be read before buildPage runs: receiveCard looks at it to decide whether the value
  // labels get the event filter.
  reportReady_ = qEnvironmentVariableIsSet("ORVANTA_REPORT_FIRST_PAINT");
  // The ground is painted, not set by a style sheet: a style sheet here would restyle the whole
  // home each time a page or the home itself gets a new parent.
  setAttribute(Qt::WA_OpaquePaintEvent);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  sidebar_ = buildSidebar();
  layout->addWidget(sidebar_);
  auto* content = new QWidget(this);
  contentLayout_ = new QVBoxLayout(content);
  // The small top gap above every page.
  contentLayout_->setContentsMargins(0, 12, 0, 0);
  layout->addWidget(content, 1);
  // The page comes after the side bar but before updateSidebar, which takes the entry to mark from
  // the same paginaAtual_.
  page_ = buildPage(paginaAtual_);
  contentLayout_->addWidget(page_);
  updateSidebar();

  if (FFI* global = context.globalFFI()) {
    ServerModel& server = global->model<ServerModel>();
    // With this view as the receiver the connection ends when the view is destroyed. That matters
    // because the home is built again on a reload while the global session object can go on
    // sending changes.
    connect(&server, &ServerModel::changed, this, [this] { updateReceiveCard(); });
  }
  // The service-stopped flag the home page keeps in the window's context (it reads the global
  // option "stop-service" every second) is there before this screen is built.
  if (const std::shared_ptr<Observable<bool>>& stopped = context.serviceStopped())
    connect(stopped.get(), &ObservableBase::changed, this, [this] { updateStatus(); });

  // The online query of the recent peers: first 6 s after the start, then every 6 s.
  QPointer<OrvantaHomeV2> self(this);
  // The callback holds a guarded pointer instead of this, so a tick that comes after the view has
  // gone does nothing.
  timerOnline_ = context.clock().periodic(kOnlineQueryInterval, [self] {
    if (self) self->consultarStatusOnline();
  });
}

OrvantaHomeV2::~OrvantaHomeV2() {
  // The ticks come from the window context's clock, not from a child timer that Qt would delete
  // with this widget, so they are stopped by hand.
  timerOnline_.cancel();
}

// Writes one "home-ready" line to standard output when a watched label paints while both the ID
// and the password show real values. receiveCard installs the filter on those two labels, and only
// when the environment variable asked for the report. The paint is not consumed: the base class's
// answer is returned, so the label still draws itself.
bool OrvantaHomeV2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint && reportReady_ && !readyReported_ && idValue_ &&
      passwordValue_ && idValue_->text() != shownId(QString()) &&
      passwordValue_->text() != shownPassword(QString())) {
    // Set before the line is written, not in the posted call: the other label may paint before the
    // event loop gets there, and would then post a second report.
    readyReported_ = true;
    // Once this paint is done.
    QTimer::singleShot(0, [] {
      std::fputs("home-ready\n", stdout);
      // Standard output into a pipe is buffered, so without the flush a waiting reader might not
      // get the line until much later.
      std::fflush(stdout);
    });
  }
  return QWidget::eventFilter(watched, event);
}

void OrvantaHomeV2::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The start-up tasks run once, on the turn of the loop after the first frame.
  if (!startupDone_) {
    // The flag is set before the call is posted, so hiding and showing the view again cannot start
    // the tasks twice. Since this is the timer's context object, the posted call is dropped if the
    // view is destroyed first.
    startupDone_ = true;
    QTimer::singleShot(0, this, [this] { runStartupTasks(); });
  }
}

// Starts the tasks that would otherwise delay the first frame. The context is tested again because
// this runs on a later turn of the event loop, when the window's context may already be gone.
void OrvantaHomeV2::runStartupTasks() {
  if (!context_) return;
  WindowContext& ctx = *context_;
  // The home is built again on every reload of its window (a language change): this view's
  // contact set is loaded and synchronised each time, but what concerns the window (its recent
  // peers, this computer's registration, the first online query) is asked for once.
  const bool windowStarted = std::exchange(ctx.homeStartupDone(), true);
  // None of these is awaited: each starts in this order and runs on its own.
  contatos_->carregarContatos();
  if (!windowStarted && ctx.platformFFI().hasFfiBind()) {
    Pendrell* core = &orvanta::core(ctx);
    // A call that fails before it has a task is reported as a failed task is.
    spawnCall([core] { return core->mainLoadRecentPeers(); },
              QStringLiteral("main_load_recent_peers"));
  }
  contatos_->sincronizarContatosNuvem();
  if (windowStarted) return;
  contatos_->registrarEsteComputador(QSysInfo::machineHostName());
  // The recent peers were only just asked for and not awaited, so their list may still be empty.
  // The query then returns without a call, and the timer's next tick asks instead.
  consultarStatusOnline();
}

// Asks the core for the online state of the recent peers that have an ID. It does nothing when the
// core is not bound, when there is no global session object or when no ID is left, so the timer
// may call it at any time. The answer is not handled here.
void OrvantaHomeV2::consultarStatusOnline() {
  if (!context_ || !context_->platformFFI().hasFfiBind()) return;
  FFI* global = context_->globalFFI();
  if (global == nullptr) return;
  QStringList ids;
  for (const PeerRef& peer : global->recentPeersModel().peers())
    if (!peer->id.isEmpty()) ids << peer->id;
  if (ids.isEmpty()) return;
  Pendrell* core = &orvanta::core(*context_);
  // The IDs are copied into the call, and the core is taken as a plain pointer, so the call needs
  // neither this view nor the model's list once it has started.
  spawnCall([core, ids] { return core->queryOnlines(ids); }, QStringLiteral("query_onlines"));
}

void OrvantaHomeV2::paintEvent(QPaintEvent* event) {
  QPainter(this).fillRect(event->rect(), QColor::fromRgba(kBackground));
}

void OrvantaHomeV2::setVisible(bool visible) {
  // The home is built before it is put into its window and gets the window's size as it is
  // shown, with its layout laid out before the resize reaches it: the side bar takes the window's
  // width first, or the page would be laid out again right after its first paint.
  if (visible) updateSidebar();
  QWidget::setVisible(visible);
}

// A change of the window's size can cross the limit in sidebarWidthFor, so the bar's width is
// worked out again here.
void OrvantaHomeV2::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateSidebar();
}

// Side bar.

QWidget* OrvantaHomeV2::buildSidebar() {
  // Each widget is made in its final parent: see orvanta_style.
  auto* bar = new QFrame(this);
  bar->setObjectName(QStringLiteral("HomeSidebar"));
  // The selector names this one frame. A plain QFrame rule would also reach the frames inside it,
  // labels included since QLabel is a QFrame, and would give them the ground and the border too.
  // The cards, the value boxes and the footer use the same form for the same reason.
  bar->setStyleSheet(QStringLiteral("QFrame#HomeSidebar { background: %1; border-right: 1px "
                                    "solid %2; }")
                         .arg(rgb(kSidebar), rgb(kCardBorder)));
  auto* layout = new QVBoxLayout(bar);
  layout->setContentsMargins(16, 20, 16, 18);
  layout->setSpacing(6);

  auto* brand = new QHBoxLayout;
  brand->setSpacing(10);
  QLabel* logo = image(QStringLiteral("assets/orvanta_logo.png"), 34, bar);
  logo->setObjectName(QStringLiteral("EditionLogo"));
  brand->addWidget(logo);
  brand->addWidget(editionName(24, bar));
  brand->addStretch(1);
  layout->addLayout(brand);
  layout->addSpacing(22);

  for (const SideEntry& entry : kSideEntries) {
    // Copied into a string of its own, because the click handler below keeps it after this round
    // of the loop has ended.
    const QString key = QString::fromLatin1(entry.key);
    auto* item = new SideItem([this, key] { selectPage(key); }, bar);
    item->setObjectName(QStringLiteral("SideItem_") + key);
    // updateSidebar finds out through this property which page an entry stands for; it passes over
    // an entry without it.
    item->setProperty("pageKey", key);
    auto* row = new QHBoxLayout(item);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    // Icon and label start in the muted colour. The constructor's call of updateSidebar then gives
    // the chosen entry its own colours, so the choice is not needed here.
    auto* icon = new HomeIconView(entry.icon, QColor::fromRgba(kMuted), 20, item);
    icon->setObjectName(QStringLiteral("SideIcon"));
    row->addWidget(icon);
    QLabel* label = text(QString::fromUtf8(entry.label), 14, kMuted, false, item);
    label->setObjectName(QStringLiteral("SideLabel"));
    row->addWidget(label, 1);
    layout->addWidget(item);
  }
  // Takes up the free height, which keeps the company block at the bottom of the bar.
  layout->addStretch(1);

  // The company block.
  const Branding& b = branding();
  auto* company = new QHBoxLayout;
  company->setSpacing(10);
  QLabel* companyLogo = image(QStringLiteral("assets/tarnwick_logo.png"), 30, bar);
  companyLogo->setObjectName(QStringLiteral("CompanyLogo"));
  company->addWidget(companyLogo);
  QLabel* name = text(b.companyName, 15, kText, true, bar);
  name->setObjectName(QStringLiteral("CompanyName"));
  company->addWidget(name);
  auto* divider = new QFrame(bar);
  divider->setFixedSize(1, 30);
  divider->setStyleSheet(QStringLiteral("background: %1;").arg(rgb(kCardBorder)));
  company->addWidget(divider);
  QLabel* tagline = text(b.tagline, 10, kMuted, false, bar);
  tagline->setObjectName(QStringLiteral("CompanyTagline"));
  tagline->setWordWrap(true);
  company->addWidget(tagline, 1);
  layout->addLayout(company);
  return bar;
}

// Brings the bar into line with the window's width and with paginaAtual_. It may run at any time
// and often does, on showing, resizing and page changes, so the costlier steps below first check
// whether anything differs.
void OrvantaHomeV2::updateSidebar() {
  if (sidebar_ == nullptr) return;
  const QWidget* top = window();
  // The window's width counts, not the view's own. Before the view is put into its window it is a
  // window itself, and window() then returns this same widget.
  sidebar_->setFixedWidth(sidebarWidthFor(top != nullptr ? top->width() : width()));
  for (QFrame* frame : sidebar_->findChildren<QFrame*>()) {
    // SideItem has no Q_OBJECT, so Qt's own search cannot tell it from other frames. The search
    // returns labels and the divider as well, and the dynamic_cast sorts them out.
    auto* item = dynamic_cast<SideItem*>(frame);
    if (item == nullptr) continue;
    const QString key = item->property("pageKey").toString();
    if (key.isEmpty()) continue;
    const bool selected = key == paginaAtual_;
    item->setProperty("selected", selected);
    item->setSelected(selected);
    if (selected && item->graphicsEffect() == nullptr) {
      // The glow is created only when the entry has none. A new effect on each resize would
      // replace the old one and repaint the entry for nothing.
      auto* glow = new QGraphicsDropShadowEffect(item);
      glow->setColor(QColor(0, 169, 255, 110));
      glow->setBlurRadius(18);
      glow->setOffset(0, 0);
      item->setGraphicsEffect(glow);
    } else if (!selected && item->graphicsEffect() != nullptr) {
      // Qt deletes the installed effect when it is replaced by null, so there is nothing left to
      // free.
      item->setGraphicsEffect(nullptr);
    }
    if (auto* icon = item->findChild<HomeIconView*>())
      icon->setColor(QColor::fromRgba(selected ? kText : kMuted));
    if (auto* label = item->findChild<QLabel*>()) {
      // Setting a font or a style sheet makes the label work out its size and style anew, even
      // when the value is the same. The two comparisons keep a plain resize from causing such a
      // new layout.
      if (label->font().bold() != selected) {
        QFont font = label->font();
        font.setBold(selected);
        label->setFont(font);
      }
      const QString labelStyle =
          QStringLiteral("color: %1; background: transparent;").arg(rgb(selected ? kText : kMuted));
      if (label->styleSheet() != labelStyle) label->setStyleSheet(labelStyle);
    }
  }
}

void OrvantaHomeV2::selectPage(const QString& key) {
  // A key that is not in the side bar leads to the start page, so paginaAtual_ always names an
  // existing entry after this call.
  const QString shown = pageKeys().contains(key) ? key : QStringLiteral("inicio");
  // The page shown stays (with what the user chose in it, such as a settings tab).
  if (shown == paginaAtual_ && page_) {
    updateSidebar();
    return;
  }
  paginaAtual_ = shown;
  // Leaving a page discards its view.
  if (page_) {
    // idField_ belongs to the start page and is null once that page has been deleted, so the text
    // is saved only while there is a field to read.
    if (idField_) idText_ = idField_->text();
    contentLayout_->removeWidget(page_);
    page_->hide();
    // Hidden at once but deleted later: the old page must not show beside the new one, yet if the
    // call came from a handler inside that page, deleting it directly would destroy a widget that
    // is still running code.
    page_->deleteLater();
  }
  page_ = buildPage(paginaAtual_);
  contentLayout_->addWidget(page_);
  updateSidebar();
}

// Makes the page for a key, without a parent; the caller's layout takes it over. When the context
// is gone, the connections, contacts and account keys fall through to the start page, while the
// settings key gives an empty widget. The result is never null, so selectPage can add it without a
// test.
QWidget* OrvantaHomeV2::buildPage(const QString& key) {
  QWidget* page = nullptr;
  if (key == QLatin1String("conexoes") && context_) {
    page = new OrvantaPeersPage(*context_, *contatos_, OrvantaPeersPage::Kind::connections);
  } else if (key == QLatin1String("contatos") && context_) {
    page = new OrvantaPeersPage(*context_, *contatos_, OrvantaPeersPage::Kind::contacts);
  } else if (key == QLatin1String("conta") && context_) {
    page = makeAccountPage(*context_);
  } else if (key == QLatin1String("configuracoes")) {
    page = context_ ? makeSettingsPage(*context_, SettingsTabKey::general) : nullptr;
  } else if (key == QLatin1String("sobre")) {
    page = paginaSobre();
  } else if (key == QLatin1String("ajuda")) {
    page = paginaAjuda();
  } else {
    page = startPage();
  }
  // A page whose feature is not registered (logged there) leaves the area empty.
  if (page == nullptr) page = new QWidget;
  // Set on whatever was built, the empty replacement and the fallback included, so it holds the
  // key asked for and not the kind of page that resulted.
  page->setProperty("pageKey", key);
  return page;
}

// Start page.

QWidget* OrvantaHomeV2::startPage() {
  // Builds the whole start page and, through receiveCard, accessCard and footer, sets the member
  // pointers to its labels and field. They are replaced on each visit to the page, so no other
  // code should keep the widgets they point to.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("PaginaInicio"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(28, 8, 28, 20);
  layout->setSpacing(20);

  // Headline panel.
  // Each widget is made in its final parent: see orvanta_style.
  QFrame* hero = card(QStringLiteral("Hero"), kCardBorder, content);
  auto* heroRow = new QHBoxLayout(hero);
  heroRow->setContentsMargins(28, 22, 28, 22);
  auto* heroText = new QVBoxLayout;
  heroText->setSpacing(6);
  heroText->addWidget(text(QStringLiteral("Suporte remoto"), 30, kText, true, hero));
  heroText->addWidget(text(QStringLiteral("rápido, seguro e profissional"), 20, kBlue, true, hero));
  QLabel* intro = text(QStringLiteral("Acesse ou permita o acesso ao seu computador de forma "
                                      "simples, com a qualidade e segurança Tarnwick."),
                       13, kMuted, false, hero);
  intro->setWordWrap(true);
  heroText->addWidget(intro);
  heroText->addSpacing(8);
  auto* benefits = new QHBoxLayout;
  benefits->setSpacing(18);
  const struct {
    HomeIcon icon;
    QRgb color;
    const char* label;
  } kBenefits[] = {{HomeIcon::bolt, kAmber, "Conexão estável"},
                   {HomeIcon::verifiedUser, kBlue, "Acesso seguro"},
                   {HomeIcon::desktop, kBlue, "Alta qualidade"},
                   {HomeIcon::group, kBlue, "Suporte profissional"}};
  for (const auto& b : kBenefits) {
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addWidget(new HomeIconView(b.icon, QColor::fromRgba(b.color), 18, hero));
    row->addWidget(text(QString::fromUtf8(b.label), 12, kText, false, hero));
    benefits->addLayout(row);
  }
  benefits->addStretch(1);
  heroText->addLayout(benefits);
  // The text column has the only stretch in this row, so it takes the width that the picture
  // leaves and the introduction wraps inside it.
  heroRow->addLayout(heroText, 1);
  heroRow->addWidget(image(QStringLiteral("assets/img_bloco_inicio.png"), 130, hero));
  layout->addWidget(hero);

  // The two cards of equal width.
  auto* cards = new QHBoxLayout;
  cards->setSpacing(20);
  cards->addWidget(receiveCard(content), 1);
  cards->addWidget(accessCard(content), 1);
  layout->addLayout(cards);
  if (context_) layout->addWidget(new PeerListsCard(*context_, content));
  layout->addStretch(1);
  layout->addWidget(footer(content));

  // The labels were created empty, and changes that came while another page was shown found no
  // labels to write to. The current state is therefore read once here, before the page is shown.
  updateReceiveCard();
  updateStatus();
  return scrolling(content);
}

namespace {

// The frame of a big card: accent icon, title and subtitle; the body goes below.
QVBoxLayout* bigCard(QFrame* frame, QRgb accent, const QString& title, const QString& subtitle) {
  // The layout is returned so that the caller can go on adding its own rows under the heading; it
  // already belongs to the frame.
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(24, 22, 24, 22);
  layout->setSpacing(10);
  auto* head = new QHBoxLayout;
  head->setSpacing(14);
  auto* iconBox = new QFrame(frame);
  iconBox->setFixedSize(46, 46);
  // darker(420) divides the brightness of the accent by 4.2, so a value of 255 becomes about 60.
  // The box is thus a dark shade of the same hue, and the icon in the full accent stands out on
  // it.
  iconBox->setStyleSheet(QStringLiteral("background: %1; border-radius: 12px;")
                             .arg(QColor::fromRgba(accent).darker(420).name()));
  auto* iconLayout = new QHBoxLayout(iconBox);
  iconLayout->setContentsMargins(11, 11, 11, 11);
  iconLayout->addWidget(new HomeIconView(HomeIcon::desktop, QColor::fromRgba(accent), 24, iconBox));
  head->addWidget(iconBox);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(3);
  titles->addWidget(text(title, 19, kText, true, frame));
  // The subtitle wraps: at the window's smallest size the two cards share less width than
  // their subtitles take on one line.
  QLabel* sub = text(QString(subtitle).replace(QLatin1Char('\n'), QLatin1Char(' ')), 12, kMuted,
                     false, frame);
  sub->setWordWrap(true);
  titles->addWidget(sub);
  head->addLayout(titles, 1);
  layout->addLayout(head);
  layout->addSpacing(6);
  return layout;
}

}  // namespace

// One name ties three widgets together: for "HomeIdValue" the frame is "HomeIdValueBox", the label
// "HomeIdValue" and the button "HomeIdValueCopy". receiveCard and copyShown look the label up by
// the bare name, so the suffixes must stay on the other two. The label starts empty and is filled
// by updateReceiveCard.
QWidget* OrvantaHomeV2::valueBox(const QString& objectName, bool large, QWidget* parent) {
  auto* box = new QFrame(parent);
  box->setObjectName(objectName + QStringLiteral("Box"));
  box->setStyleSheet(QStringLiteral("QFrame#%1Box { background: %2; border: 1px solid %3; "
                                    "border-radius: 10px; }")
                         .arg(objectName, rgb(kValueBox), rgb(kCardBorder)));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(16, large ? 10 : 8, 10, large ? 10 : 8);
  QLabel* value = text(QString(), large ? 28 : 20, kText, true, box);
  value->setObjectName(objectName);
  value->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (large) {
    QFont font = value->font();
    // The extra 2.5 pixels after each character apply to the large box only, where they spread out
    // the digits of the ID.
    font.setLetterSpacing(QFont::AbsoluteSpacing, 2.5);
    value->setFont(font);
  }
  row->addWidget(value, 1);
  auto* copy = new QPushButton(box);
  copy->setObjectName(objectName + QStringLiteral("Copy"));
  copy->setCursor(Qt::PointingHandCursor);
  copy->setFixedSize(34, 34);
  setPlainToolTip(copy, context_ ? translate(*context_, QStringLiteral("Copy")) : QString());
  copy->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"
                                     "QPushButton:hover { background: %1; border-radius: 8px; }")
                          .arg(rgb(kCardBorder)));
  auto* copyIcon = new HomeIconView(HomeIcon::copy, QColor::fromRgba(kBlue), 20, copy);
  auto* copyLayout = new QHBoxLayout(copy);
  copyLayout->setContentsMargins(7, 7, 7, 7);
  copyLayout->addWidget(copyIcon);
  // The handler keeps the name and not the label, so what is copied is the text at the time of the
  // click, after any later update.
  connect(copy, &QPushButton::clicked, this, [this, objectName] { copyShown(objectName); });
  row->addWidget(copy);
  return box;
}

QWidget* OrvantaHomeV2::receiveCard(QWidget* parent) {
  QFrame* frame = card(QStringLiteral("ReceiveCard"), 0xFF0F3A5F, parent);
  QVBoxLayout* layout =
      bigCard(frame, kBlue, QStringLiteral("Receber suporte"),
              QStringLiteral("Informe estes dados ao técnico para permitir o acesso\nao seu "
                             "computador."));
  layout->addWidget(text(QStringLiteral("SEU ID"), 11, kMuted, true, frame));
  QWidget* idBox = valueBox(QStringLiteral("HomeIdValue"), true, frame);
  idValue_ = idBox->findChild<QLabel*>(QStringLiteral("HomeIdValue"));
  layout->addWidget(idBox);
  layout->addWidget(text(QStringLiteral("SENHA TEMPORARIA"), 11, kMuted, true, frame));
  QWidget* passwordBox = valueBox(QStringLiteral("HomePasswordValue"), false, frame);
  passwordValue_ = passwordBox->findChild<QLabel*>(QStringLiteral("HomePasswordValue"));
  // Once the report has been made, start pages built later need no filter, and their paints are
  // spared the check.
  if (reportReady_ && !readyReported_) {
    idValue_->installEventFilter(this);
    passwordValue_->installEventFilter(this);
  }
  layout->addWidget(passwordBox);
  layout->addSpacing(6);

  auto* bottom = new QHBoxLayout;
  auto* pill = new QFrame(frame);
  pill->setObjectName(QStringLiteral("ReadyPill"));
  pill->setStyleSheet(QStringLiteral("QFrame#ReadyPill { background: %1; border-radius: 14px; }")
                          .arg(rgb(kValueBox)));
  auto* pillRow = new QHBoxLayout(pill);
  pillRow->setContentsMargins(12, 6, 14, 6);
  pillRow->setSpacing(8);
  readyDot_ = new HomeIconView(HomeIcon::dot, QColor::fromRgba(kGreen), 10, pill);
  pillRow->addWidget(readyDot_);
  // Made directly, because the text() helper used elsewhere does not make a ReadyLabel; that is
  // why format, font and colour are set by hand below.
  readyText_ = new ReadyLabel(pill);
  readyText_->setTextFormat(Qt::PlainText);
  QFont readyFont = readyText_->font();
  readyFont.setPixelSize(12);
  readyText_->setFont(readyFont);
  readyText_->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgb(kText)));
  readyText_->setObjectName(QStringLiteral("ReadyText"));
  pillRow->addWidget(readyText_);
  bottom->addWidget(pill);
  bottom->addStretch(1);
  const QStringList note = systemNoteLines();
  QLabel* system = text(note.join(QLatin1Char('\n')), 11, kMuted, false, frame);
  system->setObjectName(QStringLiteral("SystemNote"));
  system->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  bottom->addWidget(system);
  layout->addLayout(bottom);
  return frame;
}

QWidget* OrvantaHomeV2::accessCard(QWidget* parent) {
  QFrame* frame = card(QStringLiteral("AccessCard"), 0xFF4A3A10, parent);
  QVBoxLayout* layout = bigCard(frame, kAmber, QStringLiteral("Acessar computador"),
                                QStringLiteral("Conecte-se ao computador que precisa de suporte."));
  auto* fieldBox = new QFrame(frame);
  fieldBox->setObjectName(QStringLiteral("IdFieldBox"));
  fieldBox->setStyleSheet(QStringLiteral("QFrame#IdFieldBox { background: %1; border: 1px solid "
                                         "%2; border-radius: 10px; }")
                              .arg(rgb(kValueBox), rgb(kCardBorder)));
  auto* fieldRow = new QHBoxLayout(fieldBox);
  fieldRow->setContentsMargins(14, 6, 14, 6);
  fieldRow->addWidget(new HomeIconView(HomeIcon::computer, QColor::fromRgba(kMuted), 20, fieldBox));
  idField_ = new QLineEdit(fieldBox);
  idField_->setObjectName(QStringLiteral("RemoteIdField"));
  idField_->setPlaceholderText(QStringLiteral("ID do computador"));
  // A hint for on-screen keyboards only: any text may be typed.
  idField_->setInputMethodHints(Qt::ImhPreferNumbers);
  // The text of an earlier visit is put back before the signal is connected, so restoring it does
  // not run the handler.
  idField_->setText(idText_);
  QFont fieldFont = idField_->font();
  fieldFont.setPixelSize(18);
  idField_->setFont(fieldFont);
  idField_->setMinimumHeight(40);
  idField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; "
                                         "color: %1; }")
                              .arg(rgb(kText)));
  // Keeps idText_ equal to the field after each change, so the typed ID is there for the next
  // field however the page comes to be discarded.
  connect(idField_, &QLineEdit::textChanged, this, [this](const QString& t) { idText_ = t; });
  fieldRow->addWidget(idField_, 1);
  layout->addWidget(fieldBox);
  layout->addSpacing(6);

  connectButton_ = new QPushButton(QStringLiteral("Conectar ao computador"), frame);
  connectButton_->setObjectName(QStringLiteral("ConnectButton"));
  connectButton_->setCursor(Qt::PointingHandCursor);
  connectButton_->setMinimumHeight(48);
  QFont buttonFont = connectButton_->font();
  buttonFont.setPixelSize(15);
  buttonFont.setBold(true);
  connectButton_->setFont(buttonFont);
  // Eight-digit colours in Qt style sheets begin with the alpha, so the hover colour is a fully
  // opaque FFB333. The left padding moves the caption clear of the icon, which sits in a layout
  // inside the button and is not known to the button's own text placement.
  connectButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: "
                                               "none; border-radius: 10px; padding-left: 28px; }"
                                               "QPushButton:hover { background: #FFFFB333; }")
                                    .arg(rgb(kAmber), rgb(kBackground)));
  auto* linkIcon =
      new HomeIconView(HomeIcon::link, QColor::fromRgba(kBackground), 20, connectButton_);
  auto* buttonLayout = new QHBoxLayout(connectButton_);
  buttonLayout->setContentsMargins(16, 0, 0, 0);
  buttonLayout->addWidget(linkIcon);
  buttonLayout->addStretch(1);
  connect(connectButton_, &QPushButton::clicked, this, [this] { connectPeer(); });
  layout->addWidget(connectButton_);
  // The peer's TCP tunnels, or a tunnel to its remote-desktop-protocol service.
  auto* tunnels = new QHBoxLayout;
  tunnels->setSpacing(8);
  // One body serves both buttons: false comes first and makes the port button, true makes the RDP
  // one. The handler copies the flag, since the loop variable is gone by the time of a click.
  for (const bool rdp : {false, true}) {
    auto* tunnel =
        new QPushButton(rdp ? QStringLiteral("RDP") : QStringLiteral("Redirecionar portas"), frame);
    tunnel->setObjectName(rdp ? QStringLiteral("RdpButton") : QStringLiteral("PortForwardButton"));
    tunnel->setCursor(Qt::PointingHandCursor);
    tunnel->setMinimumHeight(32);
    tunnel->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: "
                       "1px solid %2; border-radius: 8px; padding: 0 12px; }"
                       "QPushButton:hover { border-color: %3; }")
            .arg(rgb(kText), rgb(kCardBorder), rgb(kAmber)));
    connect(tunnel, &QPushButton::clicked, this, [this, rdp] { connectTunnel(rdp); });
    tunnels->addWidget(tunnel);
  }
  tunnels->addStretch(1);
  layout->addLayout(tunnels);
  layout->addStretch(1);
  return frame;
}

// The dot and the two texts at the left are only created here; updateStatus gives them their words
// and colour before the page is shown. The lock, the version and the name at the right are fixed.
QWidget* OrvantaHomeV2::footer(QWidget* parent) {
  auto* bar = new QFrame(parent);
  bar->setObjectName(QStringLiteral("HomeFooter"));
  bar->setStyleSheet(QStringLiteral("QFrame#HomeFooter { background: transparent; border-top: 1px "
                                    "solid %1; }")
                         .arg(rgb(kCardBorder)));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(4, 10, 4, 0);
  row->setSpacing(8);
  onlineDot_ = new HomeIconView(HomeIcon::dot, QColor::fromRgba(kGreen), 10, bar);
  row->addWidget(onlineDot_);
  onlineText_ = text(QString(), 12, kText, true, bar);
  onlineText_->setObjectName(QStringLiteral("OnlineText"));
  row->addWidget(onlineText_);
  serverText_ = text(QString(), 12, kMuted, false, bar);
  serverText_->setObjectName(QStringLiteral("ServerText"));
  row->addWidget(serverText_);
  row->addSpacing(16);
  row->addWidget(new HomeIconView(HomeIcon::lock, QColor::fromRgba(kMuted), 14, bar));
  row->addWidget(text(QStringLiteral("Conexão criptografada"), 12, kMuted, false, bar));
  row->addStretch(1);
  // The same version text is written out on the about page, so the two have to be changed
  // together.
  row->addWidget(text(QStringLiteral("Versão 1.0.5"), 12, kMuted, false, bar));
  row->addSpacing(10);
  row->addWidget(text(QStringLiteral("Orvanta"), 12, kText, true, bar));
  return bar;
}

// The flag in the window's context comes first, because the constructor listens to it and a change
// is then shown at once. The server model is asked only when the window has no such flag. Without
// a context or a global session object the service counts as running.
bool OrvantaHomeV2::serviceStopped() const {
  if (!context_) return false;
  if (const std::shared_ptr<Observable<bool>>& stopped = context_->serviceStopped())
    return stopped->value();
  FFI* global = context_->globalFFI();
  return global != nullptr && global->model<ServerModel>().serviceStopped();
}

void OrvantaHomeV2::updateReceiveCard() {
  FFI* global = context_ ? context_->globalFFI() : nullptr;
  // Until the core has answered, the card shows its own placeholders, not the model's text.
  const auto known = [global](const QString& value) {
    // The model's text for an ID still being generated is turned into an empty one, which shownId
    // then shows as "000 000 000" and shownPassword as "------". A missing session object gives
    // the same placeholders. This also keeps eventFilter from taking the model's interim text for
    // a real value.
    return global == nullptr || value == global->model<ServerModel>().generatingText() ? QString()
                                                                                       : value;
  };
  if (idValue_)
    idValue_->setText(
        shownId(global ? known(global->model<ServerModel>().serverId().text()) : QString()));
  if (passwordValue_)
    passwordValue_->setText(
        shownPassword(global ? known(global->model<ServerModel>().passwordText()) : QString()));
  // The connection status comes from the same server model and has no signal of its own here, so
  // it is refreshed with the values.
  updateStatus();
}

// A stopped service outranks the server's status in both places. Otherwise a status above 0 gives
// the ready pill and "Online", and 0 gives "Aguardando o servidor" and "Conectando". A negative
// one, such as -1, keeps the waiting text in the pill but shows "Offline" in red in the footer.
// Without a session object the status counts as 0, that is, as connecting.
void OrvantaHomeV2::updateStatus() {
  FFI* global = context_ ? context_->globalFFI() : nullptr;
  const int status = global ? global->model<ServerModel>().connectStatusNum() : 0;
  const bool stopped = serviceStopped();
  // The texts tell the state as it is: a stopped service or a lost server is never shown as
  // ready or online.
  if (readyText_ && readyDot_) {
    if (stopped) {
      // The texts are picked by position: 0 is ready, 1 is waiting and 2 is stopped. Reordering
      // kReadyTexts would change what the pill says.
      readyText_->setText(QString::fromUtf8(kReadyTexts[2]));
      readyDot_->setColor(QColor::fromRgba(kRed));
    } else if (status > 0) {
      readyText_->setText(QString::fromUtf8(kReadyTexts[0]));
      readyDot_->setColor(QColor::fromRgba(kGreen));
    } else {
      readyText_->setText(QString::fromUtf8(kReadyTexts[1]));
      readyDot_->setColor(QColor::fromRgba(kAmber));
    }
  }
  if (onlineText_ && serverText_ && onlineDot_) {
    const QString company = branding().companyName;
    // The footer is tested by itself, since it tells three server states apart where the pill has
    // only two besides the stopped one.
    if (status > 0 && !stopped) {
      onlineText_->setText(QStringLiteral("Online"));
      serverText_->setText(QStringLiteral("Conectado ao servidor ") + company);
      onlineDot_->setColor(QColor::fromRgba(kGreen));
    } else if (status == 0 && !stopped) {
      onlineText_->setText(QStringLiteral("Conectando"));
      serverText_->setText(QStringLiteral("Conectando ao servidor ") + company);
      onlineDot_->setColor(QColor::fromRgba(kAmber));
    } else {
      onlineText_->setText(QStringLiteral("Offline"));
      serverText_->setText(QStringLiteral("Sem conexão com o servidor ") + company);
      onlineDot_->setColor(QColor::fromRgba(kRed));
    }
  }
}

// Takes the name that valueBox gave to the label. If no such label exists, nothing is copied and
// no toast appears, so the toast stands for a copy that was really made.
void OrvantaHomeV2::copyShown(const QString& objectName) {
  const QLabel* value = findChild<QLabel*>(objectName);
  if (value == nullptr || !context_) return;
  // Exactly what the box shows, placeholder included.
  QApplication::clipboard()->setText(value->text());
  showToast(*context_, translate(*context_, QStringLiteral("Copied")));
}

void OrvantaHomeV2::connectPeer() {
  if (!context_ || !idField_) return;
  // Blanks around a pasted ID are removed, and a field with nothing but blanks is ignored without
  // a message. Beyond that the ID goes on as typed; its form is not checked here.
  const QString id = idField_->text().trimmed();
  if (id.isEmpty()) return;
  // The field is passed as a guarded pointer because connecting goes on after this method returns,
  // and the user may change the page, which deletes the field, in the meantime.
  spawn(QCoro::Task<void>(orvanta::connect(*context_, QPointer<QObject>(idField_.data()), id)),
        QStringLiteral("connect"));
}

void OrvantaHomeV2::connectTunnel(bool rdp) {
  if (!context_ || !idField_) return;
  const QString id = idField_->text().trimmed();
  if (id.isEmpty()) return;
  ConnectOptions options;
  // Exactly one of the two flags is set: the port button gives isTcpTunneling alone, the RDP
  // button isRDP alone. connectPeer passes no options at all, and that is the difference between a
  // plain session and these tunnels.
  options.isTcpTunneling = !rdp;
  options.isRDP = rdp;
  spawn(QCoro::Task<void>(
            orvanta::connect(*context_, QPointer<QObject>(idField_.data()), id, options)),
        QStringLiteral("connect"));
}

namespace {

// Outside the coroutine: g++ 12 cannot build a text literal in a coroutine's handler.
void logLinkFailure(const std::exception& e) {
  debugPrint(QStringLiteral("open link failed: ") + QString::fromUtf8(e.what()));
}

void sayLinkDidNotOpen(WindowContext& context, const QString& link) {
  showToast(
      context,
      QStringLiteral("Não foi possível abrir o link no navegador. Abra-o à mão: %1").arg(link),
      kToastDefaultAlignment, ToastOptions{.duration = std::chrono::seconds(8), .error = true});
}

// Opens link in the default browser; when nothing opens it (no browser, no handler of the
// scheme), a toast says so and shows the link, as plain text, to be typed or copied by hand.
TiedTask<void> openLinkOrSay(Tied<WindowContext> context, QString link) {
  bool opened = false;
  try {
    // An answer of false and an exception lead to the same toast; the exception is written to the
    // log as well.
    opened = co_await launchUrl(context, link);
  } catch (const OwnerGone&) {
    // OwnerGone means that the window's context has ended while the browser was being started.
    // There is no window left for a toast, so the task ends here instead of going on to use the
    // context below.
    throw;
  } catch (const std::exception& e) {
    logLinkFailure(e);
  }
  // Placed after the try block, so that one call covers both ways of failing.
  if (!opened) sayLinkDidNotOpen(*context, link);
}

}  // namespace

// The common way out for the site button, the help cards and the mail addresses. It returns at
// once; the task goes on with its own copy of the link and reports a failure itself.
void OrvantaHomeV2::abrirLink(const QString& link) {
  if (!context_) return;
  spawn(openLinkOrSay(context_, link), QStringLiteral("open link"));
}

// About and help.

QWidget* OrvantaHomeV2::paginaSobre() {
  const Branding& b = branding();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("PaginaSobre"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(28, 8, 28, 20);
  layout->setSpacing(18);
  layout->addWidget(text(QStringLiteral("Sobre o Orvanta"), 26, kText, true));
  QFrame* panel = card(QStringLiteral("AboutPanel"));
  auto* inner = new QVBoxLayout(panel);
  inner->setContentsMargins(28, 26, 28, 26);
  inner->setSpacing(10);
  auto* brand = new QHBoxLayout;
  brand->addWidget(image(QStringLiteral("assets/orvanta_logo.png"), 56));
  brand->addWidget(editionName(32));
  brand->addStretch(1);
  inner->addLayout(brand);
  inner->addWidget(text(QStringLiteral("Versão 1.0.5"), 13, kMuted));
  inner->addWidget(
      text(QStringLiteral("Sistema de acesso e suporte remoto da Tarnwick."), 14, kText));
  inner->addWidget(
      text(QStringLiteral("Desenvolvido com base na tecnologia Pendrell OSS."), 13, kMuted));
  auto* site = new QPushButton(b.webAddress);
  site->setObjectName(QStringLiteral("AboutSiteButton"));
  site->setCursor(Qt::PointingHandCursor);
  // The padding of 26 pixels leaves room for the 18-pixel globe, which lies in the button's inner
  // layout, and a gap of 8 before the address.
  site->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; color: "
                                     "%1; text-align: left; padding-left: 26px; }")
                          .arg(rgb(kBlue)));
  auto* siteLayout = new QHBoxLayout(site);
  siteLayout->setContentsMargins(0, 0, 0, 0);
  siteLayout->addWidget(new HomeIconView(HomeIcon::globe, QColor::fromRgba(kBlue), 18));
  siteLayout->addStretch(1);
  const QString url = b.webUrl;
  // The button shows webAddress but opens webUrl; the URL is copied into the handler.
  connect(site, &QPushButton::clicked, this, [this, url] { abrirLink(url); });
  // Left alignment keeps the button at its own width. Without it the button would fill the row,
  // and a click on the empty space beside the address would open the site.
  inner->addWidget(site, 0, Qt::AlignLeft);
  inner->addSpacing(8);
  // The year is taken when the page is built, so a page left open over the turn of the year keeps
  // the old one until it is opened again.
  QLabel* closing = text(closingLineFor(b, QDate::currentDate().year()), 12, kMuted);
  closing->setObjectName(QStringLiteral("ClosingLine"));
  inner->addWidget(closing);
  layout->addWidget(panel);
  layout->addStretch(1);
  return scrolling(content);
}

QWidget* OrvantaHomeV2::paginaAjuda() {
  const Branding& b = branding();
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("PaginaAjuda"));
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(28, 8, 28, 20);
  layout->setSpacing(12);
  layout->addWidget(text(QStringLiteral("Ajuda e Suporte"), 26, kText, true));
  layout->addWidget(text(QStringLiteral("Fale diretamente com a equipe Tarnwick"), 14, kMuted));
  layout->addSpacing(6);

  // Makes one help card. The subtitle is what the user reads and the link is what opens; they are
  // separate because the address shown is often not the one to launch.
  const auto cardAjuda = [this](HomeIcon icon, const QString& title, const QString& subtitle,
                                const QString& link) {
    auto* frame = new ClickFrame([this, link] { abrirLink(link); });
    frame->setObjectName(QStringLiteral("HelpCard"));
    // Link and title are also kept as properties, so they can be read from the frame without the
    // type ClickFrame, which is local to this file.
    frame->setProperty("link", link);
    frame->setProperty("title", title);
    frame->setStyleSheet(QStringLiteral("QFrame#HelpCard { background: %1; border: 1px solid %2; "
                                        "border-radius: 12px; }")
                             .arg(rgb(kCard), rgb(kCardBorder)));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(18, 12, 18, 12);
    row->setSpacing(14);
    row->addWidget(new HomeIconView(icon, QColor::fromRgba(kBlue), 24));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(text(title, 15, kText, true));
    texts->addWidget(text(subtitle, 12, kMuted));
    row->addLayout(texts, 1);
    row->addWidget(new HomeIconView(HomeIcon::openInNew, QColor::fromRgba(kMuted), 18));
    return frame;
  };
  layout->addWidget(
      cardAjuda(HomeIcon::globe, QStringLiteral("Site Tarnwick"), b.webAddress, b.webUrl));
  layout->addWidget(cardAjuda(HomeIcon::chat, QStringLiteral("WhatsApp"), b.phone, b.whatsappUrl));
  layout->addWidget(
      cardAjuda(HomeIcon::group, QStringLiteral("Facebook"), b.facebookName, b.facebookUrl));
  layout->addWidget(
      cardAjuda(HomeIcon::account, QStringLiteral("Instagram"), b.instagramHandle, b.instagramUrl));
  layout->addSpacing(8);
  layout->addWidget(text(QStringLiteral("E-mails"), 17, kText, true));
  // Mail cards differ from the others only in their link, which mailLink makes from the address.
  // They open through the same abrirLink, so a computer without a mail program gets the same toast
  // with the link when the launch fails.
  layout->addWidget(cardAjuda(HomeIcon::mail, QStringLiteral("Atendimento Geral"), b.emailGeneral,
                              mailLink(b.emailGeneral)));
  layout->addWidget(cardAjuda(HomeIcon::mail, QStringLiteral("Suporte"), b.emailSupport,
                              mailLink(b.emailSupport)));
  layout->addWidget(cardAjuda(HomeIcon::mail, QStringLiteral("Financeiro"), b.emailFinance,
                              mailLink(b.emailFinance)));
  layout->addStretch(1);
  return scrolling(content);
}

}  // namespace orvanta
