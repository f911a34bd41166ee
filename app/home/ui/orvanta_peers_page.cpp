/*
 * Builds a scrolling list of cards from the recent peers, in one of two kinds: the connections
 * kind lists each recent peer, the other keeps the ones that are contacts. The list holds no
 * per-card state; a change signal from the peer list or the contact set makes rebuild() drop the
 * widgets and create them again. Card buttons capture the peer's ID, and the contact toggle and
 * the rename look the peer up again when clicked. Renaming goes through a dialog laid over the
 * window, whose result is sent to the core by a coroutine and then written to the recent list.
 */
#include "home/ui/orvanta_peers_page.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/spawn.h"
#include "context/multi_window_helpers.h"
#include "context/platform_ffi.h"
#include "context/window_context.h"
#include "home/model/orvanta_contatos.h"
#include "session/peer_model.h"
#include "shell/theme/orvanta_style.h"
#include "shell/widgets/home_icons.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

using namespace orvanta_palette;
using namespace orvanta_style;

namespace {

// The avatar: a rounded square tinted with the accent, the photo or the fallback icon, and a
// camera badge; a tap opens the photo picker.
class Avatar : public QWidget {
 public:
  // The widget is 52 px wide though the square is 48: the camera badge starts at 34 and is 18
  // wide, so it ends at 52 and overhangs the square's corner by 4 px.
  Avatar(QImage photo, QRgb accent, HomeIcon fallback, std::function<void()> onTap)
      : photo_(std::move(photo)), accent_(accent), fallback_(fallback), onTap_(std::move(onTap)) {
    setFixedSize(52, 52);
    setCursor(Qt::PointingHandCursor);
  }
  bool showsPhoto() const { return !photo_.isNull(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, 48, 48);
    QPainterPath clip;
    clip.addRoundedRect(square, 12, 12);
    QColor tint = QColor::fromRgba(accent_);
    // The tint is filled first, so it shows behind the fallback icon and through the transparent
    // parts of a photo.
    tint.setAlphaF(0.10);
    p.fillPath(clip, tint);
    if (!photo_.isNull()) {
      // The clip rounds the photo's corners; restore() drops it again, as the badge drawn below
      // reaches past the square and would be cut off.
      p.save();
      p.setClipPath(clip);
      p.drawImage(square, photo_);
      p.restore();
    } else {
      // An inset of 12 on each side leaves a 24 px icon in the 48 px square.
      paintHomeIcon(p, fallback_, square.adjusted(12, 12, -12, -12), QColor::fromRgba(accent_));
    }
    const QRectF badge(34, 34, 18, 18);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor::fromRgba(accent_));
    p.drawEllipse(badge);
    paintHomeIcon(p, HomeIcon::camera, badge.adjusted(4, 4, -4, -4), QColor::fromRgba(kBackground));
  }
  // The tap counts on release, and only inside the widget, so dragging off before letting go
  // cancels it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
      onTap_();
  }

 private:
  QImage photo_;
  QRgb accent_;
  HomeIcon fallback_;
  std::function<void()> onTap_;
};

QPushButton* iconButton(HomeIcon icon, QRgb color, const QString& tooltip,
                        const QString& objectName) {
  auto* button = new QPushButton;
  button->setObjectName(objectName);
  setPlainToolTip(button, tooltip);
  button->setCursor(Qt::PointingHandCursor);
  button->setFixedSize(36, 36);
  button->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"
                                       "QPushButton:hover { background: %1; border-radius: 8px; }")
                            .arg(rgb(kCardBorder)));
  auto* l = new QHBoxLayout(button);
  // The margins match the icon: 36 less 7 on both sides leaves the 22 px given to the icon view.
  l->setContentsMargins(7, 7, 7, 7);
  l->addWidget(new HomeIconView(icon, QColor::fromRgba(color), 22));
  return button;
}

QWidget* pill(bool online) {
  QLabel* label = text(online ? QStringLiteral("Online") : QStringLiteral("Offline"), 12,
                       online ? kOnlineText : kOfflineText, true);
  label->setObjectName(QStringLiteral("OnlinePill"));
  // A new style sheet replaces the widget's previous one as a whole, so the text colour is given
  // again beside the ground.
  label->setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 10px; "
                                      "padding: 3px 10px; }")
                           .arg(rgb(online ? kOnlineGround : kOfflineGround),
                                rgb(online ? kOnlineText : kOfflineText)));
  return label;
}

// Returns an empty string when the dialog is cancelled; selecionarFotoPeer() takes that as no
// choice.
QString pickWithDialog(QWidget* parent) {
  return QFileDialog::getOpenFileName(
      parent, QStringLiteral("Escolher foto"), QString(),
      QStringLiteral("Imagens (*.png *.jpg *.jpeg *.bmp *.gif *.webp)"));
}

}  // namespace

// list_ has to exist before rebuild() runs, at the end here or from either signal. Both
// connections have the page as their context object, so they end with it.
OrvantaPeersPage::OrvantaPeersPage(WindowContext& context, OrvantaContacts& contatos, Kind kind,
                                   QWidget* parent)
    : QWidget(parent), context_(&context), contatos_(&contatos), kind_(kind) {
  setObjectName(kind == Kind::connections ? QStringLiteral("PaginaConexoes")
                                          : QStringLiteral("PaginaContatos"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  list_ = new QVBoxLayout(content);
  list_->setContentsMargins(28, 8, 28, 20);
  list_->setSpacing(12);
  outer->addWidget(scrolling(content));
  // Without a recent list there is nothing to connect to, and the page then follows the contact
  // set alone.
  if (Peers* recent = recentPeerList(context))
    connect(recent, &Peers::changed, this, [this] { rebuild(); });
  connect(&contatos, &OrvantaContacts::changed, this, [this] { rebuild(); });
  rebuild();
}

// Keeps the order of recentPeers(). A contact that is no longer among the recent peers is not
// listed, since the contacts kind only filters that list.
QList<RecentPeer> OrvantaPeersPage::shownPeers() const {
  QList<RecentPeer> out;
  if (!context_ || !contatos_) return out;
  for (const RecentPeer& p : recentPeers(*context_))
    if (kind_ == Kind::connections || contatos_->ehContato(p.id)) out << p;
  return out;
}

// Empties the layout and fills it again: heading, count, then the cards or the empty panel.
// takeAt() hands over the layout item, which is deleted here; the widget it held needs its own
// removal.
void OrvantaPeersPage::rebuild() {
  while (QLayoutItem* item = list_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop, so a rebuild started from a card button's own click
      // does not destroy that button while its signal is still being delivered. Hiding it at once
      // keeps the old card from showing until then.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const QList<RecentPeer> peers = shownPeers();
  const bool connections = kind_ == Kind::connections;
  list_->addWidget(
      text(connections ? QStringLiteral("Conexões") : QStringLiteral("Contatos"), 26, kText, true));
  QLabel* count = text(
      QString::number(peers.size()) + (connections ? QStringLiteral(" computador(es) recente(s)")
                                                   : QStringLiteral(" contato(s)")),
      14, kMuted);
  count->setObjectName(QStringLiteral("PeersCount"));
  list_->addWidget(count);
  if (peers.isEmpty()) {
    // The qualified name is needed: inside the class, plain card would find the member that builds
    // a peer's card.
    QFrame* panel = orvanta_style::card(QStringLiteral("PeersEmpty"));
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(24, 30, 24, 30);
    l->setSpacing(8);
    l->addWidget(new HomeIconView(connections ? HomeIcon::devices : HomeIcon::contacts,
                                  QColor::fromRgba(kMuted), 40),
                 0, Qt::AlignHCenter);
    QLabel* title = text(
        connections ? QStringLiteral("Nenhuma conexão recente") : QStringLiteral("Nenhum contato"),
        17, kText, true);
    title->setAlignment(Qt::AlignCenter);
    l->addWidget(title);
    QLabel* body = text(connections ? QStringLiteral("Os computadores acessados aparecerão aqui.")
                                    : QStringLiteral("Adicione computadores pela página Conexões."),
                        13, kMuted);
    body->setAlignment(Qt::AlignCenter);
    l->addWidget(body);
    list_->addWidget(panel);
  } else {
    for (const RecentPeer& peer : peers) list_->addWidget(card(peer));
  }
  // The stretch takes up the spare height, so a few cards stay at the top instead of spreading
  // out.
  list_->addStretch(1);
}

// fallbackIcon carries a HomeIcon value as an int; card() casts it and it is cast back below. The
// fallback is also drawn when the file exists but cannot be decoded, as read() then returns a null
// image.
QWidget* OrvantaPeersPage::avatar(const RecentPeer& peer, QRgb accent, int fallbackIcon) {
  QImage photo;
  const QString path = contatos_ ? contatos_->fotoPeer(peer.id) : QString();
  // Checked on the file system at each build: a moved or deleted file shows the fallback.
  if (!path.isEmpty() && QFileInfo(path).isFile()) {
    QImageReader reader(path);
    // Applies the orientation stored in the file, so photos taken with a turned camera appear
    // upright.
    reader.setAutoTransform(true);
    // Large photos are decoded at the avatar's size.
    const QSize size = reader.size();
    // The size is read from the file before decoding. For example, 4000 x 3000 becomes 256 x 192,
    // while 200 x 100 is left alone. When the format reports no size, the picture is decoded at
    // full size.
    if (size.isValid() && (size.width() > 256 || size.height() > 256))
      reader.setScaledSize(size.scaled(256, 256, Qt::KeepAspectRatio));
    photo = reader.read();
  }
  // A copy, because peer refers to an element of the list local to rebuild(), which is gone by the
  // time of a tap.
  const QString id = peer.id;
  auto* view = new Avatar(photo, accent, static_cast<HomeIcon>(fallbackIcon),
                          [this, id] { selecionarFotoPeer(id); });
  view->setObjectName(QStringLiteral("PeerAvatar"));
  // Puts the avatar's state where code that only sees a QWidget can read it, as the Avatar class
  // is private to this source.
  view->setProperty("showsPhoto", view->showsPhoto());
  return view;
}

// Builds one row: avatar, texts, then the buttons. The connections kind adds the online pill, a
// toggle that fits the peer's contact state and the rename button; the contacts kind offers only
// removal, since its peers are contacts already.
QWidget* OrvantaPeersPage::card(const RecentPeer& peer) {
  const bool connections = kind_ == Kind::connections;
  QFrame* frame = orvanta_style::card(connections ? QStringLiteral("CardConexao")
                                                  : QStringLiteral("CardContato"));
  frame->setProperty("peerId", peer.id);
  auto* row = new QHBoxLayout(frame);
  row->setContentsMargins(16, 12, 16, 12);
  row->setSpacing(14);
  row->addWidget(avatar(peer, connections ? kBlue : kAmber,
                        static_cast<int>(connections ? HomeIcon::computer : HomeIcon::person)));
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  QLabel* name = text(OrvantaContacts::displayName(peer), 16, kText, true);
  name->setObjectName(QStringLiteral("PeerName"));
  texts->addWidget(name);
  QString idLine = QStringLiteral("ID: ") + peer.id;
  // Connections put the user name on the ID line, as in "ID: 123  |  ana"; contacts get a separate
  // line for it below. An empty name adds nothing in either case.
  if (connections && !peer.username.isEmpty()) idLine += QStringLiteral("  |  ") + peer.username;
  QLabel* idLabel = text(idLine, 13, kMuted);
  idLabel->setObjectName(QStringLiteral("PeerIdLine"));
  texts->addWidget(idLabel);
  if (!connections && !peer.username.isEmpty()) {
    QLabel* user = text(peer.username, 13, kMuted);
    user->setObjectName(QStringLiteral("PeerUser"));
    texts->addWidget(user);
  }
  row->addLayout(texts, 1);
  const QString id = peer.id;
  if (connections) {
    row->addWidget(pill(peer.online));
    // Read once while building; the icon and tooltip change only when the card is built again.
    const bool contact = contatos_ && contatos_->ehContato(id);
    QPushButton* toggle =
        contact ? iconButton(HomeIcon::personRemove, kAmber, QStringLiteral("Remover dos contatos"),
                             QStringLiteral("ContatoToggle"))
                : iconButton(HomeIcon::personAdd, kBlue, QStringLiteral("Adicionar aos contatos"),
                             QStringLiteral("ContatoToggle"));
    connect(toggle, &QPushButton::clicked, this, [this, id] { alternarContato(id); });
    row->addWidget(toggle);
    QPushButton* rename = iconButton(HomeIcon::edit, kMuted, QStringLiteral("Editar nome"),
                                     QStringLiteral("EditarNome"));
    connect(rename, &QPushButton::clicked, this, [this, id] { editarNomeComputador(id); });
    row->addWidget(rename);
  } else {
    QPushButton* remove =
        iconButton(HomeIcon::trash, kAmber, QStringLiteral("Remover dos contatos"),
                   QStringLiteral("ContatoToggle"));
    connect(remove, &QPushButton::clicked, this, [this, id] { alternarContato(id); });
    row->addWidget(remove);
  }
  QPushButton* connectButton =
      filledButton(QStringLiteral("Conectar"), connections ? kBlue : kAmber);
  connectButton->setObjectName(QStringLiteral("PeerConectar"));
  connect(connectButton, &QPushButton::clicked, this, [this, id] { connectPeer(id); });
  row->addWidget(connectButton);
  return frame;
}

// Looks the peer up again by ID because the contact set takes the whole record, not just the ID.
// Nothing happens if the peer has left the recent list since the card was built.
void OrvantaPeersPage::alternarContato(const QString& id) {
  if (!context_ || !contatos_) return;
  for (const RecentPeer& p : recentPeers(*context_))
    if (p.id == id) return contatos_->alternarContato(p);
}

void OrvantaPeersPage::selecionarFotoPeer(const QString& id) {
  if (!context_ || !contatos_) return;
  QString path;
  // A picker supplied by the context takes the place of the file dialog; it must return a path, or
  // an empty string for no choice.
  if (auto picker = context_->photoPicker(); picker && picker->pick) {
    path = picker->pick(this);
  } else {
    path = pickWithDialog(this);
  }
  if (path.isEmpty() || !contatos_) return;
  // Stored as an absolute path, so that finding the photo later does not depend on the working
  // directory.
  contatos_->setPeerPhoto(id, QFileInfo(path).absoluteFilePath());
}

// The field starts with the alias, or with the host name while there is none; it starts empty if
// the peer is no longer in the recent list.
void OrvantaPeersPage::editarNomeComputador(const QString& id) {
  if (!context_) return;
  QString initial;
  for (const RecentPeer& p : recentPeers(*context_))
    if (p.id == id) initial = p.alias.isEmpty() ? p.hostname : p.alias;
  // The dialog is a child of the window, not of this page, so it can outlive the page; the guarded
  // pointer turns a late result into no action. The dialog deletes itself in finish(), so no
  // pointer to it is kept.
  QPointer<OrvantaPeersPage> self(this);
  new OrvantaRenameDialog(window(), initial, [self, id](std::optional<QString> result) {
    // No value means cancelled. An empty string is a result and does reach renamePeer() as an
    // empty alias.
    if (self && result) spawn(self->renamePeer(id, *result), QStringLiteral("orvanta renomear"));
  });
}

// The parameters are taken by value because the coroutine keeps them across the wait, when the
// caller's strings may be gone.
TiedTask<void> OrvantaPeersPage::renamePeer(QString id, QString alias) {
  if (!context_ || !context_->platformFFI().hasFfiBind()) co_return;
  co_await core(*context_).mainSetPeerAlias(id, alias);
  // The context is tested again since it may have gone during the wait. The recent list changes
  // only after the core call has completed.
  if (context_) setRecentPeerAlias(*context_, id, alias);
}

void OrvantaPeersPage::connectPeer(const QString& id) {
  if (!context_) return;
  // Qualified because plain connect would find QObject::connect inside this class.
  spawn(QCoro::Task<void>(orvanta::connect(*context_, QPointer<QObject>(this), id)),
        QStringLiteral("connect"));
}

// The rename dialog.

OrvantaRenameDialog::OrvantaRenameDialog(QWidget* window, const QString& initial,
                                         std::function<void(std::optional<QString>)> done)
    : QWidget(window), done_(std::move(done)) {
  setObjectName(QStringLiteral("OrvantaRenameDialog"));
  // A QWidget subclass does not paint its style sheet's background without this attribute, and the
  // dimming would be missing.
  setAttribute(Qt::WA_StyledBackground);
  // The colour's first byte is its alpha: 0x99 is 153 of 255, so the window behind is covered with
  // 60 % black.
  setStyleSheet(QStringLiteral("QWidget#OrvantaRenameDialog { background: #99000000; }"));
  setGeometry(window->rect());
  // The filter on the window lets the overlay follow its size and see the Escape key.
  window->installEventFilter(this);
  auto* outer = new QVBoxLayout(this);
  panel_ = orvanta_style::card(QStringLiteral("RenamePanel"));
  panel_->setFixedWidth(420);
  auto* l = new QVBoxLayout(panel_);
  l->setContentsMargins(24, 20, 24, 18);
  l->setSpacing(12);
  l->addWidget(text(QStringLiteral("Editar nome do computador"), 18, kText, true));
  l->addWidget(text(QStringLiteral("Nome"), 12, kMuted));
  field_ = new QLineEdit(initial);
  field_->setObjectName(QStringLiteral("RenameField"));
  field_->setPlaceholderText(QStringLiteral("Ex.: Computador da recepção"));
  field_->setMinimumHeight(38);
  field_->setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid "
                                       "%3; border-radius: 8px; padding: 0 10px; }")
                            .arg(rgb(kValueBox), rgb(kText), rgb(kBlue)));
  l->addWidget(field_);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  QPushButton* cancel = textButton(QStringLiteral("Cancelar"), kMuted);
  cancel->setObjectName(QStringLiteral("RenameCancelar"));
  QPushButton* save = filledButton(QStringLiteral("Salvar"), kBlue);
  save->setObjectName(QStringLiteral("RenameSalvar"));
  buttons->addWidget(cancel);
  buttons->addWidget(save);
  l->addLayout(buttons);
  outer->addWidget(panel_, 0, Qt::AlignCenter);
  connect(cancel, &QPushButton::clicked, this, [this] { finish(std::nullopt); });
  // Outer spaces are removed, here and for the Enter key below. A field of spaces alone gives an
  // empty string, which is still a result, unlike Cancel.
  connect(save, &QPushButton::clicked, this, [this] { finish(field_->text().trimmed()); });
  connect(field_, &QLineEdit::returnPressed, this, [this] { finish(field_->text().trimmed()); });
  // A child added to a window already on screen stays hidden until shown, and raise() puts it
  // above its siblings. Focus goes to the field so typing works at once.
  show();
  raise();
  field_->setFocus();
}

// The single way out for the buttons, Enter, Escape and outside clicks. done_ also marks the
// dialog as open: it is emptied before the callback runs, so a second trigger before the deferred
// deletion does nothing and the callback runs at most once.
void OrvantaRenameDialog::finish(std::optional<QString> result) {
  if (!done_) return;
  auto done = std::move(done_);
  // A moved-from std::function has an unspecified state, so it is cleared explicitly for the test
  // above to hold.
  done_ = nullptr;
  hide();
  deleteLater();
  done(std::move(result));
}

void OrvantaRenameDialog::mousePressEvent(QMouseEvent* event) {
  // A click outside the panel closes the dialog without a result.
  if (!panel_->geometry().contains(event->position().toPoint())) finish(std::nullopt);
}

bool OrvantaRenameDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize)
    setGeometry(parentWidget()->rect());
  // A key press that the focused field and its parents leave unhandled travels up to the window,
  // where this filter sees it. The event is not consumed, so the window still receives it.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
    finish(std::nullopt);
  return QWidget::eventFilter(watched, event);
}

}  // namespace orvanta
