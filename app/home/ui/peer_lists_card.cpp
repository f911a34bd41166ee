/*
 * Draws the home's card of saved computers: a tab bar, an account line with its sign-in button, a
 * filter strip, a status line and the peer rows. The tab number in tab_ ties it together, since
 * listOf turns it into the model list to read, rebuildFilters draws what that tab can be narrowed
 * by, and rebuildRows draws the peers rowShown lets through. Model signals lead back to those same
 * two methods, except that a pure online change only recolours the dots in place. The widgets
 * belong to the card, while the lists stay in the models behind the window context, which may go
 * away before the card does.
 */
#include "home/ui/peer_lists_card.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "account/model/ab_model.h"
#include "account/model/group_model.h"
#include "account/model/user_model.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/multi_window_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "home/model/peer_tab_model.h"
#include "home/ui/orvanta_home_v2.h"
#include "session/ffi.h"
#include "session/peer_model.h"
#include "shell/dialogs/login.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

using namespace orvanta_palette;
using namespace orvanta_style;

namespace {

// Made in its final parent: a label with a style sheet of its own is restyled each time it gets a
// new parent.
QLabel* label(QWidget* parent, const QString& content, int pixelSize, QRgb color,
              bool bold = false) {
  // The text goes through plainLabel because much of it, such as aliases, host names, tags and
  // account names, comes from outside this card.
  auto* l = plainLabel(content, parent);
  QFont font = l->font();
  font.setPixelSize(pixelSize);
  font.setBold(bold);
  l->setFont(font);
  // The sheet sets colour and background only, so the size and weight given through setFont still
  // apply.
  l->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(rgb(color)));
  return l;
}

// The first non-empty of alias, host name and id wins. A peer with no alias, host name "desk-3"
// and id "123" shows as "desk-3"; with the host name empty too, it shows as "123".
QString displayName(const Peer& peer) {
  if (!peer.alias.isEmpty()) return peer.alias;
  if (!peer.hostname.isEmpty()) return peer.hostname;
  return peer.id;
}

// Indexed by tab number, the same number listOf switches on and kEmptyTexts and kSignedOutTexts
// use. A new or moved tab has to change in all four places together.
const char* const kTabTitles[] = {"Recentes", "Favoritos", "Rede local", "Catálogo de endereços",
                                  "Grupos"};
// Shown when no row passes the filter, which covers both an empty list and a filter that matches
// nobody.
const char* const kEmptyTexts[] = {
    "Nenhuma conexão recente.", "Nenhum favorito.", "Nenhum computador encontrado na rede local.",
    "Nenhum computador neste catálogo.", "Nenhum dispositivo nos grupos."};
// Read only for tabs 3 and 4, whose lists need a signed-in account. The first three entries just
// keep the index equal to the tab number.
const char* const kSignedOutTexts[] = {"", "", "",
                                       ("Entre na conta do servidor para ver os catálogos de "
                                        "endereços."),
                                       "Entre na conta do servidor para ver os grupos."};

// A selected chip is filled with its colour and takes its text colour from textOn, so it stays
// readable on any tag colour. An unselected chip keeps only the coloured border, with muted text.
QString chipStyle(bool selected, QRgb colour) {
  return QStringLiteral(
             "QPushButton { background: %1; color: %2; border: 1px solid %3; "
             "border-radius: 10px; padding: 2px 10px; }")
      .arg(selected ? rgb(colour) : QStringLiteral("transparent"),
           rgb(selected ? textOn(colour) : kMuted), rgb(colour));
}

// Tags are JSON values, so one that is not a string is written out as JSON instead of being
// dropped: "casa" and 7 become "casa, 7".
QString tagsText(const Peer& peer) {
  QStringList tags;
  for (const auto& tag : peer.tags)
    tags << (tag.is_string() ? QString::fromStdString(tag.get<std::string>())
                             : QString::fromStdString(tag.dump()));
  return tags.join(QStringLiteral(", "));
}

}  // namespace

// The order matters: each widget and layout is made first, the model signals are connected next,
// and selectTab with updateAccount come last because they write into those widgets and do the
// first fill. With no global FFI the card still builds, showing all five tabs, empty texts and no
// live updates.
PeerListsCard::PeerListsCard(WindowContext& context, QWidget* parent)
    : QFrame(parent), context_(&context) {
  setObjectName(QStringLiteral("PeerListsCard"));
  setStyleSheet(QStringLiteral("QFrame#PeerListsCard { background: %1; border: 1px solid %2; "
                               "border-radius: 14px; }")
                    .arg(rgb(kCard), rgb(kCardBorder)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(24, 18, 24, 18);
  layout->setSpacing(10);
  auto* header = new QHBoxLayout;
  header->addWidget(label(this, QStringLiteral("Computadores"), 18, kText, true));
  header->addSpacing(16);
  FFI* global = context.globalFFI();
  // The tabs the peer tab model shows, in its order.
  QList<int> tabs{0, 1, 2, 3, 4};
  // The indexes from the model are used directly on kTabTitles, so they must lie between 0 and 4.
  if (global != nullptr) {
    tabs = global->model<PeerTabModel>().visibleEnabledOrderedIndexs();
    tab_ = global->model<PeerTabModel>().currentTab();
  }
  // The model's current tab may be one that is not shown. With tabs 1 and 3 visible and tab 2
  // current, the card starts on tab 1; if no tab is visible it falls back to 0.
  if (!tabs.contains(tab_)) tab_ = tabs.value(0, 0);
  for (int index : tabs) {
    auto* button = new QPushButton(QString::fromUtf8(kTabTitles[index]), this);
    button->setObjectName(QStringLiteral("PeerTab%1").arg(index));
    button->setCursor(Qt::PointingHandCursor);
    connect(button, &QPushButton::clicked, this, [this, index] { selectTab(index); });
    header->addWidget(button);
    tabButtons_.append({index, button});
  }
  header->addStretch(1);
  account_ = label(this, QString(), 12, kMuted);
  account_->setObjectName(QStringLiteral("AccountLine"));
  // It wraps rather than widen the home past the window's smallest size.
  account_->setWordWrap(true);
  account_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  header->addWidget(account_);
  login_ = new QPushButton(QStringLiteral("Entrar"), this);
  login_->setObjectName(QStringLiteral("AccountLogin"));
  login_->setCursor(Qt::PointingHandCursor);
  login_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                       "border-radius: 6px; padding: 4px 12px; }")
                            .arg(rgb(kBlue), rgb(textOn(kBlue))));
  // A guarded pointer, because the click can come after the context is gone; the handler then does
  // nothing.
  QPointer<WindowContext> ctx(&context);
  connect(login_, &QPushButton::clicked, this, [ctx] {
    if (ctx) spawn(loginDialog(*ctx), QStringLiteral("loginDialog"));
  });
  header->addWidget(login_);
  layout->addLayout(header);
  filters_ = new QWidget(this);
  filters_->setObjectName(QStringLiteral("PeerFilters"));
  filterRow_ = new QHBoxLayout(filters_);
  filterRow_->setContentsMargins(0, 0, 0, 0);
  filterRow_->setSpacing(6);
  layout->addWidget(filters_);
  status_ = label(this, QString(), 12, kMuted);
  status_->setObjectName(QStringLiteral("PeerListStatus"));
  status_->setWordWrap(true);
  layout->addWidget(status_);
  rows_ = new QVBoxLayout;
  rows_->setSpacing(6);
  layout->addLayout(rows_);

  if (global != nullptr) {
    // The rows are built again only for a change of the list they show.
    for (Peers* list :
         {&global->recentPeersModel(), &global->favoritePeersModel(), &global->lanPeersModel()})
      connect(list, &Peers::changed, this, [this, list] {
        // A change to a list that is not on screen can be dropped, since selectTab reads the list
        // afresh when its tab is opened. Once the context is gone listOf gives null, which matches
        // no list, so the handler stops here as well.
        if (list != listOf(tab_)) return;
        if (list->lastEvent() == UpdateEvent::online) {
          updateOnlineDots(*list);
        } else {
          rebuildRows();
        }
      });
    for (Peers* list :
         {&global->model<AbModel>().peersModel(), &global->model<GroupModel>().peersModel()}) {
      connect(list, &Peers::changed, this, [this, list] {
        // Comes before the tab test on purpose: a freshly loaded address book or group list has
        // its online states asked for even while another tab is open.
        if (list->lastEvent() == UpdateEvent::load) queryOnlines(list);
        if (list != listOf(tab_)) return;
        if (list->lastEvent() == UpdateEvent::online) {
          updateOnlineDots(*list);
        } else {
          rebuildRows();
        }
      });
    }
    AbModel& books = global->model<AbModel>();
    GroupModel& groups = global->model<GroupModel>();
    auto filtersAndRows = [this] {
      // Several changes of one pull come together: one rebuild on the next turn.
      if (rebuildQueued_) return;
      rebuildQueued_ = true;
      // The card is the timer's context object, so the queued rebuild is dropped if the card is
      // destroyed first.
      QTimer::singleShot(0, this, [this] {
        // Cleared before the rebuild, so a change signalled while it runs queues another turn
        // instead of being lost.
        rebuildQueued_ = false;
        rebuildFilters();
        rebuildRows();
      });
    };
    connect(&books, &AbModel::addressBooksChanged, this, filtersAndRows);
    connect(&books, &AbModel::currentChanged, this, filtersAndRows);
    connect(&books.abListPullError, &ObservableBase::changed, this, filtersAndRows);
    connect(&groups, &GroupModel::listsChanged, this, filtersAndRows);
    connect(&groups.loading, &ObservableBase::changed, this, filtersAndRows);
    connect(&groups.loadError, &ObservableBase::changed, this, filtersAndRows);
    connect(&groups.selectedName, &ObservableBase::changed, this, filtersAndRows);
    UserModel& user = global->model<UserModel>();
    // The account line changes at once, while the filters and rows wait for the queued rebuild.
    // They depend on the sign-in too: it decides whether the strip is visible and which empty text
    // appears.
    connect(&user.userName, &ObservableBase::changed, this, [this, filtersAndRows] {
      updateAccount();
      filtersAndRows();
    });
  }
  selectTab(tab_);
  updateAccount();
}

// Gives a pointer into the models, owned by them, or null when the context or its global FFI is
// gone. Each number other than 1 to 4 means the recent list. Callers also compare the result with
// a signal's list to learn whether that list is on screen.
Peers* PeerListsCard::listOf(int tab) const {
  FFI* global = context_ ? context_->globalFFI() : nullptr;
  if (global == nullptr) return nullptr;
  switch (tab) {
    case 1:
      return &global->favoritePeersModel();
    case 2:
      return &global->lanPeersModel();
    case 3:
      return &global->model<AbModel>().peersModel();
    case 4:
      return &global->model<GroupModel>().peersModel();
    default:
      return &global->recentPeersModel();
  }
}

// Tab buttons are restyled in place, whereas filters and rows are made again, because their
// content depends on the tab. It is also the first fill at construction, so it must work when tab_
// already equals tab.
void PeerListsCard::selectTab(int tab) {
  tab_ = tab;
  for (const auto& [index, button] : tabButtons_) {
    const bool current = index == tab;
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                         "border-radius: 6px; padding: 4px 10px; }")
                              .arg(current ? rgb(kBlue) : QStringLiteral("transparent"),
                                   rgb(current ? textOn(kBlue) : kMuted)));
  }
  rebuildFilters();
  rebuildRows();
}

// An empty tag means no filter. The chips are rebuilt as well as the rows because their selected
// look comes from tagFilter_.
void PeerListsCard::setTagFilter(const QString& tag) {
  tagFilter_ = tag;
  rebuildFilters();
  rebuildRows();
}

// Asks the core for the online state of each peer in the list that has an id. Nothing is returned
// here; the dots change when the list itself reports an online update.
void PeerListsCard::queryOnlines(Peers* list) {
  // Without a bound bridge there is no core to ask, so this test has to come before the core is
  // fetched.
  if (!context_ || !context_->platformFFI().hasFfiBind()) return;
  QStringList ids;
  for (const PeerRef& peer : list->peers())
    if (!peer->id.isEmpty()) ids << peer->id;
  if (ids.isEmpty()) return;
  // The orvanta:: prefix is needed: a bare core in this initializer would name the pointer being
  // declared, not the function.
  Pendrell* core = &orvanta::core(*context_);
  spawnCall([core, ids] { return core->queryOnlines(ids); }, QStringLiteral("query_onlines"));
}

// Empties the strip and the status line, then fills them for tab 3 or 4 when signed in. Clearing
// comes before the early return so that chips and errors from another tab or an ended session do
// not linger.
void PeerListsCard::rebuildFilters() {
  // takeAt hands over the layout item but not its widget, so each is released on its own; the
  // trailing stretch has no widget. Deletion is deferred because a chip's own click can lead here
  // through setTagFilter, and destroying the button inside its signal would crash. Hiding it first
  // keeps old chips from showing beside the new ones meanwhile.
  while (QLayoutItem* item = filterRow_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  FFI* global = context_ ? context_->globalFFI() : nullptr;
  const bool signedIn = global != nullptr && global->model<UserModel>().isLogin();
  filters_->setVisible(signedIn && (tab_ == 3 || tab_ == 4));
  status_->clear();
  status_->setVisible(false);
  if (global == nullptr || !signedIn) return;
  // Empty text leaves the line as it is and later text replaces earlier, so the calls below run
  // from least to most important.
  auto showStatus = [this](const QString& text, bool error) {
    if (text.isEmpty()) return;
    status_->setText(text);
    status_->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(rgb(error ? kRed : kMuted)));
    status_->setVisible(true);
  };
  if (tab_ == 3) {
    AbModel& books = global->model<AbModel>();
    auto* chooser = new QComboBox(filters_);
    chooser->setObjectName(QStringLiteral("AbBookChooser"));
    chooser->addItems(books.bookNames());
    chooser->setCurrentText(books.currentName.value());
    chooser->setStyleSheet(QStringLiteral("QComboBox { color: %1; background: %2; border: 1px "
                                          "solid %3; border-radius: 6px; padding: 2px 8px; }")
                               .arg(rgb(kText), rgb(kValueBox), rgb(kCardBorder)));
    QPointer<AbModel> model(&books);
    // textActivated fires only for a choice made by the user, so filling the chooser in code does
    // not switch books. The tag filter is dropped because it named a tag of the previous book.
    connect(chooser, &QComboBox::textActivated, this, [this, model](const QString& name) {
      tagFilter_.clear();
      if (model) spawn(model->setCurrentName(name), QStringLiteral("setCurrentName"));
    });
    filterRow_->addWidget(chooser);
    const BaseAb& book = books.current();
    const auto colours = book.tagColors.value();
    for (const QString& tag : book.tags.value()) {
      auto it = colours.find(tag.toStdString());
      // The colour is read as 64 bits and cut to the low 32, since an opaque ARGB value does not
      // fit a signed 32-bit integer: 0xFF00FF00 is 4278255360, and the same colour stored as
      // -16711936 gives the same result. A tag with no colour, or one that is not an integer, gets
      // blue.
      const QRgb colour = it != colours.end() && it->is_number_integer()
                              ? QRgb(it->get<qint64>() & 0xFFFFFFFF)
                              : kBlue;
      auto* chip = new QPushButton(tag, filters_);
      chip->setObjectName(QStringLiteral("AbTag"));
      chip->setCursor(Qt::PointingHandCursor);
      chip->setStyleSheet(chipStyle(tag == tagFilter_, colour));
      // A click on the selected chip clears the filter; a click on another one moves the filter to
      // it.
      connect(chip, &QPushButton::clicked, this,
              [this, tag] { setTagFilter(tag == tagFilter_ ? QString() : tag); });
      filterRow_->addWidget(chip);
    }
    filterRow_->addStretch(1);
    // The last non-empty text stays: an error of the current book covers a failed pull of the book
    // list, which covers the loading note.
    if (books.currentAbLoading()) showStatus(QStringLiteral("Carregando…"), false);
    showStatus(books.abListPullError.value(), true);
    showStatus(book.pullError.value(), true);
  } else if (tab_ == 4) {
    GroupModel& groups = global->model<GroupModel>();
    QPointer<GroupModel> model(&groups);
    auto addChip = [&](const QString& text, const QString& name) {
      auto* chip = new QPushButton(text, filters_);
      chip->setObjectName(QStringLiteral("GroupFilter"));
      chip->setProperty("filterName", name);
      chip->setCursor(Qt::PointingHandCursor);
      chip->setStyleSheet(chipStyle(groups.selectedName.value() == name, kBlue));
      // Only the model is changed here. Its selectedName signal then queues the rebuild that moves
      // the highlight and filters the rows, so the chip is not replaced during its own click.
      connect(chip, &QPushButton::clicked, this, [model, name] {
        if (model) model->selectedName.setValue(name);
      });
      filterRow_->addWidget(chip);
    };
    // The empty name stands for no filter, which is how rowShown reads it.
    addChip(QStringLiteral("Todos"), QString());
    for (const UserPayload& user : groups.users())
      addChip(user.displayName.isEmpty() ? user.name : user.displayName, user.name);
    for (const DeviceGroupPayload& group : groups.deviceGroups())
      addChip(QStringLiteral("▣ ") + group.name, group.name);
    filterRow_->addStretch(1);
    if (groups.loading.value()) showStatus(QStringLiteral("Carregando…"), false);
    showStatus(groups.loadError.value(), true);
  }
}

// Decides whether a peer passes the current tab's filter; tabs 0 to 2 let each peer through. Tags
// must match exactly, case included, and only string tags count, so a numeric tag 7 shown in a row
// is not matched by a filter "7".
bool PeerListsCard::rowShown(const Peer& peer) const {
  if (tab_ == 3 && !tagFilter_.isEmpty()) {
    const std::string tag = tagFilter_.toStdString();
    return std::any_of(peer.tags.begin(), peer.tags.end(), [&tag](const auto& t) {
      return t.is_string() && t.template get<std::string>() == tag;
    });
  }
  if (tab_ == 4) {
    FFI* global = context_ ? context_->globalFFI() : nullptr;
    const QString selected = global ? global->model<GroupModel>().selectedName.value() : QString();
    // One selected name serves both kinds of chip, so it is tested against the peer's user and its
    // device group.
    return selected.isEmpty() || peer.loginName == selected || peer.deviceGroupName == selected;
  }
  return true;
}

// Throws away the rows and builds them again from the current list, filter and sign-in state. What
// is left in rows_ is either one empty-text label or up to kMaxRows rows, perhaps followed by a
// count of the rest; updateOnlineDots and shownRows rely on the object names to tell these apart.
void PeerListsCard::rebuildRows() {
  while (QLayoutItem* item = rows_->takeAt(0)) {
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  // Keeps the text tables in range. An unknown number becomes 0, the recent tab, which agrees with
  // the default of listOf.
  const int tab = tab_ >= 0 && tab_ <= 4 ? tab_ : 0;
  FFI* global = context_ ? context_->globalFFI() : nullptr;
  const bool signedIn = global != nullptr && global->model<UserModel>().isLogin();
  Peers* list = listOf(tab_);
  PeerVector shown;
  if (list != nullptr)
    for (const PeerRef& peer : list->peers())
      if (rowShown(*peer)) shown.push_back(peer);
  if (shown.empty()) {
    const char* text = tab >= 3 && !signedIn ? kSignedOutTexts[tab] : kEmptyTexts[tab];
    auto* empty = label(this, QString::fromUtf8(text), 13, kMuted);
    empty->setObjectName(QStringLiteral("PeerListEmpty"));
    rows_->addWidget(empty);
    return;
  }
  int built = 0;
  for (const PeerRef& peer : shown) {
    // The count rises after the comparison, so exactly kMaxRows rows are built before the label.
    // If the limit were 50 and 53 peers passed the filter, 50 rows would be followed by "… e mais
    // 3 computadores."
    if (built++ == kMaxRows) {
      auto* more =
          label(this, QStringLiteral("… e mais %1 computadores.").arg(shown.size() - kMaxRows), 12,
                kMuted);
      more->setObjectName(QStringLiteral("PeerListMore"));
      rows_->addWidget(more);
      break;
    }
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("PeerRow"));
    // These two properties are the row's memory: updateOnlineDots finds the row by peerId and
    // compares online with the new state, and shownRows reports from both.
    row->setProperty("peerId", peer->id);
    row->setProperty("online", peer->online);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto* dot = label(row, QStringLiteral("\u25CF"), 12, peer->online ? kGreen : kMuted);
    dot->setObjectName(QStringLiteral("PeerOnline"));
    setPlainToolTip(dot, peer->online ? QStringLiteral("Online") : QStringLiteral("Offline"));
    h->addWidget(dot);
    auto* name = label(row, displayName(*peer), 14, kText, true);
    name->setObjectName(QStringLiteral("PeerName"));
    h->addWidget(name);
    h->addWidget(label(row, peer->id, 12, kMuted));
    if (!peer->platform.isEmpty()) h->addWidget(label(row, peer->platform, 12, kMuted));
    if (tab_ == 3 && !peer->tags.empty()) h->addWidget(label(row, tagsText(*peer), 12, kBlue));
    if (tab_ == 4) {
      QStringList where;
      if (!peer->loginName.isEmpty()) where << peer->loginName;
      if (!peer->deviceGroupName.isEmpty()) where << peer->deviceGroupName;
      if (!where.isEmpty()) h->addWidget(label(row, where.join(QStringLiteral(" · ")), 12, kMuted));
    }
    h->addStretch(1);
    auto* connectButton = new QPushButton(QStringLiteral("Conectar"), row);
    connectButton->setObjectName(QStringLiteral("PeerConnect"));
    connectButton->setCursor(Qt::PointingHandCursor);
    connectButton->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: %1; border: 1px solid %1; "
                       "border-radius: 6px; padding: 3px 10px; }")
            .arg(rgb(kBlue)));
    // The click may come long after this build, so the handler keeps guarded pointers and its own
    // copy of the id rather than a reference to the peer. The caller pointer turns null if a
    // rebuild deletes the button while the connection is still being opened.
    QPointer<WindowContext> ctx = context_;
    const QString id = peer->id;
    QPointer<QObject> caller(connectButton);
    connect(connectButton, &QPushButton::clicked, this, [ctx, id, caller] {
      if (ctx && !id.isEmpty())
        spawn(QCoro::Task<void>(orvanta::connect(*ctx, caller, id)), QStringLiteral("connect"));
    });
    h->addWidget(connectButton);
    rows_->addWidget(row);
  }
}

// Recolours the dots without rebuilding, so the row widgets and their buttons survive frequent
// online updates. Only rows on screen are touched; peers filtered out or beyond kMaxRows have no
// entry in the hash and are skipped.
void PeerListsCard::updateOnlineDots(const Peers& list) {
  QHash<QString, QWidget*> rows;
  for (int i = 0; i < rows_->count(); ++i) {
    QWidget* row = rows_->itemAt(i)->widget();
    if (row != nullptr && row->objectName() == QLatin1String("PeerRow"))
      rows.insert(row->property("peerId").toString(), row);
  }
  if (rows.isEmpty()) return;
  for (const PeerRef& peer : list.peers()) {
    QWidget* row = rows.value(peer->id);
    // The property holds the state last drawn, so an unchanged row avoids a costly restyle. It
    // must be updated together with the dot, or the next change back would be missed.
    if (row == nullptr || row->property("online").toBool() == peer->online) continue;
    row->setProperty("online", peer->online);
    if (auto* dot = row->findChild<QLabel*>(QStringLiteral("PeerOnline"))) {
      dot->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(rgb(peer->online ? kGreen : kMuted)));
      setPlainToolTip(dot, peer->online ? QStringLiteral("Online") : QStringLiteral("Offline"));
    }
  }
}

// Describes the rows as drawn, not the model, in screen order: a peer named "Casa" with id "123"
// that is online gives "Casa (123) online". The empty text and the count of further peers are left
// out.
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

// An empty user name, or no global FFI, counts as signed out, and only then is the sign-in button
// visible.
void PeerListsCard::updateAccount() {
  FFI* global = context_ ? context_->globalFFI() : nullptr;
  const QString user = global ? global->model<UserModel>().userName.value() : QString();
  account_->setText(user.isEmpty() ? QStringLiteral("Conta do servidor: não conectado")
                                   : QStringLiteral("Conta do servidor: %1").arg(user));
  login_->setVisible(user.isEmpty());
}

}  // namespace orvanta
