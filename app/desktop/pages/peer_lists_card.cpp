/*
 * Builds a card that shows one list of known computers at a time, with tab buttons and an account
 * line in its header. The constructor picks the tabs, subscribes to the three peer lists and to
 * the user name, then fills the card through the same calls that later changes use. The selected
 * tab decides which list is read, and a tab click or a change in one of the lists discards the
 * shown rows and builds them anew. Peer data is read from the models at each rebuild, and the row
 * widgets carry what is needed to report them back as text.
 */
#include "peer_lists_card.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/multi_window_helpers.h"
#include "common/widgets/login.h"
#include "common/window_context.h"
#include "desktop/pages/orvanta_home_v2.h"
#include "models/ffi.h"
#include "models/peer_model.h"
#include "models/peer_tab_model.h"
#include "models/user_model.h"
#include "utils/spawn.h"

namespace orvanta {

using namespace orvanta_palette;

namespace {

// Goes through fromRgba because the plain QColor(QRgb) constructor ignores alpha; HexArgb then
// writes #AARRGGBB, a form style sheets accept.
QString rgb(QRgb c) {
  return QColor::fromRgba(c).name(QColor::HexArgb);
}

QLabel* label(const QString& content, int pixelSize, QRgb color, bool bold = false) {
  auto* l = new QLabel(content);
  QFont font = l->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  l->setFont(font);
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgb(color)));
  return l;
}

QString displayName(const Peer& peer) {
  if (!peer.alias.isEmpty()) return peer.alias;
  if (!peer.hostname.isEmpty()) return peer.hostname;
  return peer.id;
}

// Both arrays are indexed by tab number, so their order must match the cases in listOf.
const char* const kTabTitles[] = {"Recentes", "Favoritos", "Rede local"};
const char* const kEmptyTexts[] = {"Nenhuma conexão recente.", "Nenhum favorito.",
                                   "Nenhum computador encontrado na rede local."};

}  // namespace

PeerListsCard::PeerListsCard(WindowContext& context, QWidget* parent)
    : QFrame(parent), context_(&context) {
  setObjectName(QStringLiteral("PeerListsCard"));
  // The object name in the selector keeps the border off the labels inside, since QLabel is itself
  // a QFrame.
  setStyleSheet(QStringLiteral("QFrame#PeerListsCard { background: %1; border: 1px solid %2; "
                               "border-radius: 14px; }")
                    .arg(rgb(kCard), rgb(kCardBorder)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 18, 24, 18);
  layout->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->addWidget(label(QStringLiteral("Computadores"), 18, kText, true));
  header->addSpacing(16);
  FFI* global = context.globalFFI();
  // The tabs the peer tab model shows, in its order; the address-book and group tabs are not
  // on this card.
  QList<int> tabs{0, 1, 2};
  if (global != nullptr) {
    tabs.clear();
    for (int index : global->peerTabModel().visibleEnabledOrderedIndexs())
      if (index <= 2) tabs << index;
    tab_ = global->peerTabModel().currentTab();
  }
  // The model's current tab may be hidden or absent from this card. With tabs {2, 0} and a current
  // tab of 4, the card opens on 2; with no tabs left it falls back to 0 and shows recent peers
  // without tab buttons.
  if (!tabs.contains(tab_)) tab_ = tabs.value(0, 0);
  for (int index : tabs) {
    auto* button = new QPushButton(QString::fromUtf8(kTabTitles[index]));
    button->setObjectName(QStringLiteral("PeerTab%1").arg(index));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this, index] { selectTab(index); });
    header->addWidget(button);
    tabButtons_.append({index, button});
  }
  header->addStretch(1);
  account_ = label(QString(), 12, kMuted);
  account_->setObjectName(QStringLiteral("AccountLine"));
  header->addWidget(account_);
  login_ = new QPushButton(QStringLiteral("Entrar"));
  login_->setObjectName(QStringLiteral("AccountLogin"));
  login_->setCursor(Qt::PointingHandCursor);
  login_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                                       "border-radius: 6px; padding: 4px 12px; }")
                            .arg(rgb(kBlue)));
  // The click handler holds a guarded pointer, so a click after the context is destroyed does
  // nothing.
  QPointer<WindowContext> ctx(&context);
  connect(login_, &QPushButton::clicked, this, [ctx] {
    if (ctx) spawn(loginDialog(*ctx), QStringLiteral("loginDialog"));
  });
  header->addWidget(login_);
  layout->addLayout(header);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(6);
  layout->addLayout(rows_);

  if (global != nullptr) {
    // A change in any of the three lists rebuilds the rows, even when that list's tab is not the
    // one shown.
    for (Peers* list :
         {&global->recentPeersModel(), &global->favoritePeersModel(), &global->lanPeersModel()})
      connect(list, &Peers::changed, this, [this] { rebuildRows(); });
    UserModel& user = global->userModel();
    connect(&user.userName, &ObservableBase::changed, this, [this] { updateAccount(); });
  }
  // These calls need the tab buttons, rows_ and the account widgets to exist already, and they
  // supply the initial content, as the signals report only later changes.
  selectTab(tab_);
  updateAccount();
}

// Returns null once the context is gone or when it has no global session; any number other than 1
// or 2 gives the recent list.
Peers* PeerListsCard::listOf(int tab) const {
  FFI* global = context_ ? context_->globalFFI() : nullptr;
  if (global == nullptr) return nullptr;
  switch (tab) {
    case 1:
      return &global->favoritePeersModel();
    case 2:
      return &global->lanPeersModel();
    default:
      return &global->recentPeersModel();
  }
}

// Restyles every tab button so that just the selected one is filled, then reloads the rows. The
// choice stays in this card and is not written to the peer tab model.
void PeerListsCard::selectTab(int tab) {
  tab_ = tab;
  for (const auto& [index, button] : tabButtons_) {
    const bool current = index == tab;
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                         "border-radius: 6px; padding: 4px 10px; }")
                              .arg(current ? rgb(kBlue) : QStringLiteral("transparent"),
                                   current ? QStringLiteral("white") : rgb(kMuted)));
  }
  rebuildRows();
}

void PeerListsCard::rebuildRows() {
  // takeAt hands over the layout item, but deleting that item does not delete its widget. The
  // widget goes through deleteLater, so a row stays valid until control returns to the event loop.
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  Peers* list = listOf(tab_);
  if (list == nullptr || list->peers().empty()) {
    auto* empty =
        label(QString::fromUtf8(kEmptyTexts[tab_ >= 0 && tab_ <= 2 ? tab_ : 0]), 13, kMuted);
    empty->setObjectName(QStringLiteral("PeerListEmpty"));
    rows_->addWidget(empty);
    return;
  }
  for (const PeerRef& peer : list->peers()) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("PeerRow"));
    // shownRows reads these two properties back, so their names must agree there.
    row->setProperty("peerId", peer->id);
    row->setProperty("online", peer->online);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* dot = label(QStringLiteral("\u25CF"), 12, peer->online ? kGreen : kMuted);
    dot->setToolTip(peer->online ? QStringLiteral("Online") : QStringLiteral("Offline"));
    h->addWidget(dot);
    auto* name = label(displayName(*peer), 14, kText, true);
    name->setObjectName(QStringLiteral("PeerName"));
    h->addWidget(name);
    h->addWidget(label(peer->id, 12, kMuted));
    if (!peer->platform.isEmpty()) h->addWidget(label(peer->platform, 12, kMuted));
    h->addStretch(1);
    auto* connectButton = new QPushButton(QStringLiteral("Conectar"));
    connectButton->setObjectName(QStringLiteral("PeerConnect"));
    connectButton->setCursor(Qt::PointingHandCursor);
    connectButton->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                       "border-radius: 6px; padding: 3px 10px; }")
            .arg(rgb(kBlue)));
    // The handler copies the id and guards the button, because a rebuild can remove this row while
    // the spawned connection is still running.
    QPointer<WindowContext> ctx = context_;
    const QString id = peer->id;
    QPointer<QWidget> caller(connectButton);
    connect(connectButton, &QPushButton::clicked, this, [ctx, id, caller] {
      // The namespace qualifier is needed: inside a member function, plain connect would find
      // QObject::connect.
      if (ctx && !id.isEmpty())
        spawn(QCoro::Task<void>(orvanta::connect(*ctx, caller, id)), QStringLiteral("connect"));
    });
    h->addWidget(connectButton);
    rows_->addWidget(row);
  }
}

// Walks the layout instead of the child widgets, so rows awaiting deletion and the empty-list
// label are left out. An online peer named Office with id 123 gives "Office (123) online".
QStringList PeerListsCard::shownRows() const {
  QStringList out;
  for (int i = 0; i < rows_->count(); ++i) {
    QWidget* row = rows_->itemAt(i)->widget();
    if (row == nullptr || row->objectName() != QLatin1String("PeerRow")) continue;
    auto* name = row->findChild<QLabel*>(QStringLiteral("PeerName"));
    out << QStringLiteral("%1 (%2)%3")
               .arg(name ? name->text() : QString(), row->property("peerId").toString(),
                    row->property("online").toBool() ? QStringLiteral(" online") : QString());
  }
  return out;
}

// A missing session counts as an empty user name, which shows the not-connected text and the login
// button.
void PeerListsCard::updateAccount() {
  FFI* global = context_ ? context_->globalFFI() : nullptr;
  const QString user = global ? global->userModel().userName.value() : QString();
  account_->setText(user.isEmpty() ? QStringLiteral("Conta do servidor: não conectado")
                                   : QStringLiteral("Conta do servidor: %1").arg(user));
  login_->setVisible(user.isEmpty());
}

}  // namespace orvanta
