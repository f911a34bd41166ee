/*
 * Runs one port-forward session for as long as the page lives and shows its rules. The constructor
 * starts the session, registers it with the window's locator, creates the model and builds either
 * the tunnel list or the remote-desktop view; the destructor unregisters the session and leaves
 * its closing to a spawned task. addRule() and removeRule() go through the model to the core, and
 * the result comes back as rulesChanged, on which the rows and the banner are brought up to date.
 * The input fields, the error line and the rule rows exist in tunnel mode only, so methods that
 * may run in both modes test them for null.
 */
#include "port_forward/ui/port_forward_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "context/desktop_tab_controller.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/shared_state.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/svg_color.h"
#include "shell/widgets/translated_text.h"

namespace orvanta {

namespace {

constexpr int kTunnelRowHeight = 60;
constexpr int kHeaderHeight = 25;
constexpr int kGap = 30;
constexpr int kActionWidth = 100;

QLabel* bigText(const QString& text) {
  auto* label = plainLabel(text);
  QFont font = label->font();
  font.setPixelSize(20);
  label->setFont(font);
  return label;
}

// A header or rule line: three text columns sharing the width, a 30-pixel gap after the first,
// and the action column when given.
QWidget* line(int height, QWidget* first, QWidget* arrow, QWidget* second, QWidget* third,
              QWidget* action, const QColor& background = QColor()) {
  auto* row = new QWidget;
  row->setFixedHeight(height);
  // A plain child widget does not fill its own background, so a shade needs both the auto-fill
  // flag and the palette colour. The default QColor is invalid and means no shade.
  if (background.isValid()) {
    row->setAutoFillBackground(true);
    QPalette p = row->palette();
    p.setColor(QPalette::Window, background);
    row->setPalette(p);
  }
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(first, 1);
  // The gap is equally wide with or without an arrow, which keeps the columns of the header, the
  // input line and the rule rows aligned.
  if (arrow != nullptr) {
    arrow->setFixedWidth(kGap);
    layout->addWidget(arrow);
  } else {
    layout->addSpacing(kGap);
  }
  layout->addWidget(second, 1);
  layout->addWidget(third, 1);
  if (action != nullptr) {
    action->setFixedWidth(kActionWidth);
    layout->addWidget(action);
  }
  return row;
}

// The margin counts toward a width set on the box: "Add" sits in a 100-pixel action column with 10
// pixels on each side, which leaves 80 for the button.
QWidget* padded(QWidget* child, int margin) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(margin, margin, margin, margin);
  layout->addWidget(child);
  return box;
}

QLabel* arrowIcon() {
  auto* arrow = plainLabel();
  arrow->setAlignment(Qt::AlignCenter);
  arrow->setPixmap(svgPicture(QStringLiteral("assets/arrow_forward.svg"), QSize(18, 18)));
  return arrow;
}

// An empty field does not parse and gives no port, which check() reports as a fault of that field.
std::optional<int> portOf(const QLineEdit* field) {
  bool ok = false;
  const int port = field->text().toInt(&ok);
  return ok ? std::optional<int>(port) : std::nullopt;
}

// The peer's states shared by the window's tabs go with its last tab; nothing once the window
// has gone.
TiedTask<void> forgetPeerStates(Tied<WindowContext> ctx, QString peer,
                                QPointer<DesktopTabController> tabs) {
  // Looked up after the session has closed, so a tab opened for the same peer in the meantime
  // keeps its states. With the tab controller gone, the states are removed.
  if (tabs && tabs->tab(peer)) co_return;
  removeSharedStates(ctx->locator(), peer);
}

}  // namespace

PortForwardPage::PortForwardPage(WindowContext& context, Options options, QWidget* parent)
    : QWidget(parent), context_(&context), options_(std::move(options)) {
  setObjectName(QStringLiteral("PortForwardPage"));
  // Paired with removeSharedStates() in forgetPeerStates().
  initSharedStates(context.locator(), options_.id);
  // Shared ownership lets the session outlive the page: the destructor's task holds it until
  // closing is done.
  ffi_ = std::make_shared<FFI>(context);
  FFI::StartOptions start;
  start.isPortForward = true;
  start.isRdp = options_.isRDP;
  start.password = options_.password;
  start.isSharedPassword = options_.isSharedPassword;
  start.forceRelay = options_.forceRelay;
  start.connToken = options_.connToken;
  // The constructor does not wait for the start, so the page is built while the session is still
  // starting.
  spawn(ffi_->start(options_.id, std::move(start)), QStringLiteral("session start"));
  // The destructor removes the entry under the same tag, so both places must build it alike: peer
  // "123" gives "pf_123".
  context.locator().put<FFI>(ffi_, QStringLiteral("pf_") + options_.id);
  debugPrint(QStringLiteral("Port forward page init success with id ") + options_.id);
  // The dialog manager now refers to this page, so the destructor has to reset it.
  ffi_->dialogManager().setOverlayState(this);
  // The page is the model's parent and deletes it; model_ is a plain pointer.
  model_ = new PortForwardModel(context, options_.id, ffi_, this);
  connect(model_, &PortForwardModel::rulesChanged, this, &PortForwardPage::onRulesChanged);

  auto* frame = new QVBoxLayout(this);
  frame->setContentsMargins(20, 20, 20, 20);
  frame->setSpacing(0);

  banner_ = new QWidget;
  banner_->setObjectName(QStringLiteral("ListeningBanner"));
  banner_->setFixedHeight(45);
  banner_->setAutoFillBackground(true);
  QPalette green = banner_->palette();
  green.setColor(QPalette::Window, QColor(0x00, 0x7F, 0x00));
  banner_->setPalette(green);
  auto* bannerText = new QVBoxLayout(banner_);
  bannerText->setContentsMargins(0, 2, 0, 2);
  bannerText->setSpacing(0);
  auto* listening = translatedLabel(context, QStringLiteral("Listening ..."));
  listening->setStyleSheet(QStringLiteral("color: white; font-size: 16px;"));
  auto* tip = translatedLabel(context, QStringLiteral("not_close_tcp_tip"));
  tip->setStyleSheet(QStringLiteral("color: #DDDDDD; font-size: 10px;"));
  for (QLabel* l : {listening, tip}) {
    l->setAlignment(Qt::AlignCenter);
    bannerText->addWidget(l);
  }
  // The box carries the 8 pixels below the banner. updateBanner() hides this box rather than the
  // banner, so the space goes too.
  auto* bannerBox = new QWidget;
  auto* bannerLayout = new QVBoxLayout(bannerBox);
  bannerLayout->setContentsMargins(0, 0, 0, 8);
  bannerLayout->addWidget(banner_);
  frame->addWidget(bannerBox);

  auto* box = new QWidget;
  box->setObjectName(QStringLiteral("TunnelBox"));
  // Without this attribute a plain QWidget does not paint the border of its style sheet. The
  // #TunnelBox selector keeps the border off the child widgets, and the 1-pixel margins below keep
  // them from covering it.
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#TunnelBox { border: 1px solid #CCCCCC; }"));
  auto* boxLayout = new QVBoxLayout(box);
  boxLayout->setContentsMargins(1, 1, 1, 1);
  boxLayout->addWidget(options_.isRDP ? buildRdpList() : buildTunnelList());
  frame->addWidget(box, 1);

  // Has to follow the building of the list and the banner, because a successful read calls
  // onRulesChanged() before it returns. A failed read sends no signal, so the banner is set
  // separately on the next line.
  if (!options_.isRDP) refreshTunnelConfig();
  updateBanner();
  // The window takes the peer's title once the page is up.
  QPointer<DesktopTabController> tabs = options_.tabController;
  // A zero timer fires from the event loop, after the constructor has returned. With this page as
  // its context it is dropped if the page goes first.
  QTimer::singleShot(0, this, [tabs, id = options_.id] {
    if (tabs && tabs->onSelected) tabs->onSelected(id);
  });
}

PortForwardPage::~PortForwardPage() {
  // The session outlives the page, so its dialog manager must let go of the page before the page
  // is destroyed.
  ffi_->dialogManager().setOverlayState(nullptr);
  if (context_) context_->locator().remove<FFI>(QStringLiteral("pf_") + options_.id);
  // The page is gone before this task ends, so it works on copies. They are parameters and not
  // captures: a coroutine keeps its parameters in its own frame, while captures would die with the
  // temporary lambda at the first suspension.
  spawn(
      [](std::shared_ptr<FFI> session, QPointer<WindowContext> ctx, QString peer,
         QPointer<DesktopTabController> tabs) -> QCoro::Task<void> {
        // The core session ends, and with it the tab's tunnels, whether or not the window
        // stays.
        co_await session->close();
        // Comes after the close, so that dialogs which appear while the session is closing are
        // dismissed as well.
        session->dialogManager().dismissAll();
        co_await forgetPeerStates(ctx, peer, tabs);
      }(ffi_, context_, options_.id, options_.tabController),
      QStringLiteral("port forward page dispose"));
}

QWidget* PortForwardPage::buildTunnelList() {
  // Called from the constructor only, where the window's context is still there.
  WindowContext& ctx = *context_;
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* action = translatedLabel(ctx, QStringLiteral("Action"));
  action->setAlignment(Qt::AlignCenter);
  column->addWidget(line(kHeaderHeight, translatedLabel(ctx, QStringLiteral("Local Port")), nullptr,
                         translatedLabel(ctx, QStringLiteral("Remote Host")),
                         translatedLabel(ctx, QStringLiteral("Remote Port")), action));

  // Port fields keep only a whole port number: any other edit leaves them empty.
  auto portField = [](const QString& name) {
    auto* field = new QLineEdit;
    field->setObjectName(name);
    // clear() emits textChanged again, this time with empty text, and the isEmpty() test ends that
    // second round. Typing "8" after "0" gives "08", which is no port text, so the field empties.
    connect(field, &QLineEdit::textChanged, field, [field](const QString& text) {
      if (!text.isEmpty() && !PortForwardModel::isPortText(text)) field->clear();
    });
    return field;
  };
  localPort_ = portField(QStringLiteral("LocalPort"));
  remoteHost_ = new QLineEdit;
  remoteHost_->setObjectName(QStringLiteral("RemoteHost"));
  remoteHost_->setPlaceholderText(QStringLiteral("localhost"));
  remotePort_ = portField(QStringLiteral("RemotePort"));
  auto* add = new QPushButton;
  setTranslatedText(ctx, add, QStringLiteral("Add"));
  add->setObjectName(QStringLiteral("AddRule"));
  connect(add, &QPushButton::clicked, this,
          [this] { spawn(addRule(), QStringLiteral("add port forward")); });
  // Enter in any of the three fields adds the rule, as "Add" does.
  for (QLineEdit* field : {localPort_, remoteHost_, remotePort_}) {
    connect(field, &QLineEdit::returnPressed, this,
            [this] { spawn(addRule(), QStringLiteral("add port forward")); });
    // textEdited comes from the user's typing and not from clear(), so an error line stays until
    // the user changes one of the fields.
    connect(field, &QLineEdit::textEdited, this, [this] { showRuleError(QString()); });
  }
  column->addWidget(line(kTunnelRowHeight, padded(localPort_, 10), arrowIcon(),
                         padded(remoteHost_, 10), padded(remotePort_, 10), padded(add, 10)));
  ruleError_ = plainLabel();
  ruleError_->setObjectName(QStringLiteral("RuleError"));
  ruleError_->setWordWrap(true);
  ruleError_->setContentsMargins(10, 0, 10, 6);
  ruleError_->setStyleSheet(QStringLiteral("color: #D32F2F;"));
  ruleError_->hide();
  column->addWidget(ruleError_);

  // The rules have a container of their own, so rebuildRules() can empty it without touching the
  // header, the input line or the error line.
  auto* rules = new QWidget;
  ruleRows_ = new QVBoxLayout(rules);
  ruleRows_->setContentsMargins(0, 0, 0, 0);
  ruleRows_->setSpacing(0);
  column->addWidget(rules);
  column->addStretch(1);
  scroll->setWidget(content);
  return scroll;
}

// Shows fixed texts and reads no rules. It leaves the input fields, ruleError_ and ruleRows_ null,
// and for that reason addRule(), showRuleError() and rebuildRules() return early in this mode.
QWidget* PortForwardPage::buildRdpList() {
  WindowContext& ctx = *context_;
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(line(kHeaderHeight, translatedLabel(ctx, QStringLiteral("Local Port")), nullptr,
                         translatedLabel(ctx, QStringLiteral("Remote Host")),
                         translatedLabel(ctx, QStringLiteral("Remote Port")), nullptr));
  auto* newRdpButton = new QPushButton;
  setTranslatedText(ctx, newRdpButton, QStringLiteral("New RDP"));
  newRdpButton->setObjectName(QStringLiteral("NewRdp"));
  newRdpButton->setFixedWidth(120);
  connect(newRdpButton, &QPushButton::clicked, this,
          [this] { spawn(newRdp(), QStringLiteral("session_new_rdp")); });
  auto* first = new QWidget;
  auto* firstLayout = new QHBoxLayout(first);
  firstLayout->setContentsMargins(20, 10, 0, 10);
  firstLayout->addWidget(newRdpButton);
  firstLayout->addStretch(1);
  column->addWidget(line(kTunnelRowHeight, first, arrowIcon(), bigText(QStringLiteral("localhost")),
                         bigText(QStringLiteral("RDP")), nullptr));
  column->addStretch(1);
  return content;
}

// The page's own signal goes last, so its listeners find the rows and the banner already matching
// the new rules.
void PortForwardPage::onRulesChanged() {
  rebuildRules();
  updateBanner();
  emit rulesChanged();
}

void PortForwardPage::rebuildRules() {
  if (ruleRows_ == nullptr) return;
  // Old rows are hidden right away, since deleteLater() would leave them visible next to the new
  // ones until the event loop runs.
  while (QLayoutItem* item = ruleRows_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const QPalette p = palette();
  const QList<PortForward>& rules = model_->rules();
  for (qsizetype i = 0; i < rules.size(); ++i) {
    const PortForward& rule = rules[i];
    auto* remove = new QToolButton;
    remove->setObjectName(QStringLiteral("RemoveRule:") + QString::number(rule.localPort));
    remove->setIcon(svgIcon(QStringLiteral("assets/close.svg"), 16));
    remove->setAutoRaise(true);
    // The button needs its own copy of the port: rule refers into the model's list, which the next
    // refresh replaces.
    const int port = rule.localPort;
    connect(remove, &QToolButton::clicked, this,
            [this, port] { spawn(removeRule(port), QStringLiteral("remove port forward")); });
    auto* action = new QWidget;
    auto* actionLayout = new QHBoxLayout(action);
    actionLayout->setContentsMargins(0, 0, 0, 0);
    actionLayout->addWidget(remove, 0, Qt::AlignCenter);
    // Rows alternate by position and not by port, so removing one shifts the shades of those below
    // it.
    const QColor shade = i % 2 == 0 ? p.color(QPalette::Base) : p.color(QPalette::AlternateBase);
    QWidget* row =
        line(kTunnelRowHeight, bigText(QString::number(rule.localPort)), nullptr,
             bigText(rule.remoteHost), bigText(QString::number(rule.remotePort)), action, shade);
    row->setObjectName(QStringLiteral("Rule:") + QString::number(rule.localPort));
    ruleRows_->addWidget(row);
  }
}

void PortForwardPage::updateBanner() {
  if (banner_ != nullptr) {
    // In remote-desktop mode the rule list stays empty, so the banner is shown because of the
    // mode.
    banner_->parentWidget()->setVisible(!model_->rules().isEmpty() || options_.isRDP);
  }
}

void PortForwardPage::showRuleError(const QString& text) {
  if (ruleError_ == nullptr) return;
  ruleError_->setText(text);
  ruleError_->setVisible(!text.isEmpty());
}

TiedTask<void> PortForwardPage::addRule() {
  // There are no fields to read in remote-desktop mode.
  if (!context_ || localPort_ == nullptr) co_return;
  WindowContext& ctx = *context_;
  const std::optional<int> local = portOf(localPort_);
  const std::optional<int> remote = portOf(remotePort_);
  const QString typed = remoteHost_->text();
  // Reports the first fault only and puts the focus in the field concerned. The typed text stays
  // for the user to correct.
  if (const auto fault = model_->check(local, typed, remote)) {
    switch (*fault) {
      case PortForwardModel::RuleFault::localPort:
        showRuleError(translate(ctx, QStringLiteral("Enter a local port from 1 to 65535.")));
        localPort_->setFocus();
        break;
      case PortForwardModel::RuleFault::remotePort:
        showRuleError(translate(ctx, QStringLiteral("Enter a remote port from 1 to 65535.")));
        remotePort_->setFocus();
        break;
      case PortForwardModel::RuleFault::remoteHost:
        showRuleError(translate(ctx, QStringLiteral("Enter a remote host, or leave it empty for "
                                                    "localhost.")));
        remoteHost_->setFocus();
        break;
      case PortForwardModel::RuleFault::localPortTaken: {
        // check() has just found a rule with this port, so the empty fallback is not expected to
        // be used.
        const PortForward rule = model_->ruleOf(*local).value_or(PortForward{});
        // The three values go into one arg() call, which replaces all the markers in a single
        // pass; with chained calls, a host containing "%3" would be filled in again.
        showRuleError(translate(ctx, QStringLiteral("Local port %1 is already forwarded to %2:%3. "
                                                    "Remove that rule first."))
                          .arg(QString::number(rule.localPort), rule.remoteHost,
                               QString::number(rule.remotePort)));
        localPort_->setFocus();
        break;
      }
    }
    co_return;
  }
  showRuleError(QString());
  // No fault means both ports are present, so they can be dereferenced. The host goes on as typed,
  // because the model trims it or puts in "localhost".
  co_await model_->add(*local, typed, *remote);
  // Cleared only after the core has answered: if the call throws, the entered rule stays in the
  // fields.
  localPort_->clear();
  remoteHost_->clear();
  remotePort_->clear();
}

// The row is not taken out here; it disappears when the model has read the record again and
// signals the change.
TiedTask<void> PortForwardPage::removeRule(int localPort) {
  co_await model_->remove(localPort);
}

TiedTask<void> PortForwardPage::newRdp() {
  co_await model_->newRdp();
}

}  // namespace orvanta
