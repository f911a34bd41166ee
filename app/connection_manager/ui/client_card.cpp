/*
 * Builds the card that shows one client of the connection manager: a header, a board of permission
 * icons and a panel of answer buttons. Free functions decide from the Client's state which icons
 * and button rows apply, and the card turns their lists into widgets. A change in the server model
 * runs rebuild, which refreshes the header in place but replaces board and panel. Clicks on the
 * card's buttons pass through guarded and checkClickTime before their action starts a task towards
 * the core. The card can be gone by then, so actions hold weak pointers or the client rather than
 * rely on the card.
 */
#include "connection_manager/ui/client_card.h"

#include <QActionGroup>
#include <QBuffer>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <chrono>
#include <cmath>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "connection_manager/model/chat_model.h"
#include "connection_manager/model/server_model.h"
#include "connection_manager/ui/cm_icons.h"
#include "context/main_window_control.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "shell/dialogs/message_boxes.h"
#include "shell/widgets/audio_input.h"
#include "shell/widgets/isolated_name.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/view_helpers.h"

namespace orvanta {

namespace {

// The wait in checkClickTime and the threshold in clickGuardPasses are two constants with the same
// number of milliseconds; change one only with the other in mind.
constexpr std::chrono::milliseconds kClickGuardDelay{120};
constexpr double kClickGuardMs = 120;
const QColor kAccent(0xFF0071FF);
const QColor kOff(0xFF616161);

// The initial avatar: the name's first character on the colour derived from the name.
class InitialAvatar : public QWidget {
 public:
  InitialAvatar(const QString& name, int size) : name_(name), size_(size) {
    setObjectName(QStringLiteral("InitialAvatar"));
    setFixedSize(size, size);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(rect(), 15, 15);
    p.fillPath(path, str2color(name_));
    QFont font = p.font();
    // The multiplication comes first because this is integer arithmetic: 55 / 70 alone would be 0.
    // A size of 70 gives 55 pixels, a size of 35 gives 27.
    font.setPixelSize(size_ * 55 / 70);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // An empty name has no first character to draw, so a question mark stands in.
    p.drawText(rect(), Qt::AlignCenter, name_.isEmpty() ? QStringLiteral("?") : name_.left(1));
  }

 private:
  QString name_;
  int size_;
};

// An image cropped to cover its square, with rounded corners.
class AvatarImage : public QWidget {
 public:
  // image is already about the drawn size (decodeAvatar): only its middle square is kept.
  AvatarImage(const QImage& image, int size, int radius) : radius_(radius) {
    setObjectName(QStringLiteral("AvatarImage"));
    setFixedSize(size, size);
    // The shorter edge sets the crop, so nothing is stretched: a 100x60 image gives side 60 and is
    // copied from x = 20, y = 0.
    const int side = std::min(image.width(), image.height());
    image_ = image.copy((image.width() - side) / 2, (image.height() - side) / 2, side, side);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(rect(), radius_, radius_);
    // The clip has to be set before the image is drawn, since it only affects later painting; it
    // is what cuts the corners round. The drawing then scales the cropped square to the widget.
    p.setClipPath(path);
    p.drawImage(rect(), image_);
  }

 private:
  QImage image_;
  int radius_;
};

// A rounded button of the control panel: colour, optional border, icon and text.
class PanelButton : public QPushButton {
 public:
  // The style is filled from five places: background, text colour, border, pressed background and
  // hover border. A colour with alpha 0 must be written as "transparent", because color.name()
  // drops the alpha and would give an opaque colour. For the same reason its pressed state uses a
  // half-clear grey instead of a darker shade of the colour.
  PanelButton(const QString& text, const QColor& color, bool bordered) : QPushButton(text) {
    setFixedHeight(28);
    setCursor(Qt::PointingHandCursor);
    // An outlined button keeps the window's text colour: grey text on a grey outline would read
    // as a disabled button.
    setStyleSheet(QStringLiteral("QPushButton{background:%1;%2border-radius:4px;"
                                 "border:%3;padding:0 6px;}"
                                 "QPushButton:hover{border-color:%5;}"
                                 "QPushButton:pressed{background:%4;}")
                      .arg(color.alpha() == 0 ? QStringLiteral("transparent") : color.name(),
                           bordered ? QString() : QStringLiteral("color:white;"),
                           bordered ? QStringLiteral("1px solid #9e9e9e") : QStringLiteral("none"),
                           color.alpha() == 0 ? QStringLiteral("rgba(128,128,128,60)")
                                              : color.darker(120).name(),
                           bordered ? QStringLiteral("#bdbdbd") : QStringLiteral("transparent")));
  }
};

// A permission icon: white on the state's colour.
class PermissionButton : public QToolButton {
 public:
  // The background is written with its alpha, which buildBoard lowers for a granted permission
  // that cannot be switched here.
  PermissionButton(const QPixmap& icon, const QColor& background) {
    setIcon(QIcon(icon));
    setIconSize(QSize(28, 28));
    setFixedSize(44, 44);
    setAutoRaise(true);
    setStyleSheet(QStringLiteral("QToolButton{background:%1;border-radius:6px;border:none;}")
                      .arg(background.name(QColor::HexArgb)));
  }

 protected:
  bool event(QEvent* e) override {
    // The tooltip shows at once.
    if (e->type() == QEvent::Enter && !toolTip().isEmpty()) setToolTipDuration(-1);
    return QToolButton::event(e);
  }
};

// Keeps the alpha in the text, so that makeButton, which takes colours as strings, reads back the
// same colour: kAccent becomes "#ff0071ff".
QString colorName(const QColor& c) {
  return c.name(QColor::HexArgb);
}

}  // namespace

bool allowRemoteCMModification(WindowContext& context) {
  return readOption(context, kAllowRemoteCmModification);
}

// Passes when the core's click time lies more than 120 ms before the local one. With localMs
// 10000, a core time of 9800 gives 200 and passes, while 9950 gives 50 and fails. Exactly 120
// fails, and so does a core time later than the local one, which makes the difference negative.
bool clickGuardPasses(double localMs, double coreClickMs) {
  const double d = localMs - coreClickMs;
  // A NaN difference compares false and drops the click.
  return d > kClickGuardMs;
}

void closeDisconnectedClient(WindowContext& context, int connId) {
  // The coroutine lambda takes its state as parameters and captures nothing. Parameters are copied
  // into the coroutine's frame, while captures would live in the lambda object, which is gone when
  // this function returns and the task is still suspended.
  auto run = [](Tied<WindowContext> ctx, int id) -> TiedTask<void> {
    co_await core(*ctx).cmRemoveDisconnectedConnection(id);
    // Counted after the removal, so the closed client is no longer included; the window closes
    // only when no client is left.
    const quint64 left = co_await core(*ctx).cmGetClientsLength();
    if (left == 0) co_await MainWindowControl::close(*ctx);
  };
  spawn(run(context, connId), QStringLiteral("handleClose"));
}

// Runs the action at once when the option allows remote modification. Otherwise it has the core
// check the click, waits, and compares the core's click time with the local one. A click that
// fails the comparison is dropped without any notice to the user. An empty action is accepted and
// does nothing.
TiedTask<void> checkClickTime(Tied<WindowContext> ctx, int connId, std::function<void()> action) {
  if (allowRemoteCMModification(*ctx)) {
    if (action) action();
    co_return;
  }
  // Taken before the first co_await. Read after the sleep, the time would include the 120 ms delay
  // itself and the comparison would lose its meaning.
  const qint64 t = ctx->nowMs();
  co_await core(*ctx).cmCheckClickTime(connId);
  co_await ctx->clock().sleep(kClickGuardDelay);
  const double c = co_await core(*ctx).cmGetClickTime();
  if (clickGuardPasses(double(t), c) && action) action();
}

// Splits by remainders: 3725 gives seconds 5, m 62, minutes 2 and hours 1, so "01:02:05". Hours
// are not wrapped into days, and the padding only fills up to two digits, so 360000 gives
// "100:00:00".
QString formatDurationToTime(qint64 s) {
  const qint64 seconds = s % 60;
  const qint64 m = (s - seconds) / 60;
  const qint64 minutes = m % 60;
  const qint64 hours = (m - minutes) / 60;
  auto two = [](qint64 v) { return QString::number(v).rightJustified(2, QLatin1Char('0')); };
  return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
}

// Turns a data URL into an image, or returns nullopt when the text is not one, is too long, has no
// comma, holds bad base64, or decodes to an unreadable or oversized picture. An invalid or empty
// drawn size skips the scaling and gives the picture in full size.
std::optional<QImage> decodeAvatar(const QString& avatar, QSize drawn) {
  const QString text = avatar.trimmed();
  // A peer-chosen address is never fetched; an oversized text is not decoded.
  if (!text.startsWith(QLatin1String("data:image/")) || text.size() > kMaxAvatarTextBytes)
    return std::nullopt;
  const qsizetype comma = text.indexOf(QLatin1Char(','));
  if (comma < 0) return std::nullopt;
  auto decoded = QByteArray::fromBase64Encoding(text.mid(comma + 1).toLatin1(),
                                                QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded) return std::nullopt;
  // The buffer reads the decoded bytes in place without owning them, so decoded must live until
  // the reader has finished.
  QBuffer buffer(&decoded.decoded);
  QImageReader reader(&buffer);
  reader.setAutoTransform(true);
  // The size is asked for before the pixels are read, so that a small text announcing a huge
  // picture is refused before memory for it is needed. A format that cannot tell its size up front
  // is refused as well.
  const QSize full = reader.size();
  if (!full.isValid() || full.width() > kMaxAvatarSide || full.height() > kMaxAvatarSide) {
    debugPrint(QStringLiteral("Avatar refused: %1x%2").arg(full.width()).arg(full.height()));
    return std::nullopt;
  }
  QSize scaleAfter;
  if (drawn.isValid() && !drawn.isEmpty()) {
    const qreal ratio = qGuiApp != nullptr ? qGuiApp->devicePixelRatio() : 1.0;
    // Works in device pixels. For a 70x70 square at ratio 2 the target is 140x140, and a 400x200
    // picture is scaled to 280x140: the short side fits and the long side is left for AvatarImage
    // to crop.
    const QSize target = (QSizeF(drawn) * ratio).toSize();
    // Decoded to cover the drawn square; never up. The toolkit's scaled reading of a picture of
    // one bit a pixel loses its colours: such a picture is small read whole and scaled after.
    const QSize scaled = full.scaled(target, Qt::KeepAspectRatioByExpanding);
    const QImage::Format format = reader.imageFormat();
    // Only shrinking is done here. A 100x50 picture would need 280x140 in the same case, so it is
    // read as it is and AvatarImage enlarges it while painting.
    if (scaled.width() < full.width()) {
      if (format == QImage::Format_Mono || format == QImage::Format_MonoLSB)
        scaleAfter = scaled;
      else
        reader.setScaledSize(scaled);
    }
  }
  QImage image = reader.read();
  if (image.isNull()) return std::nullopt;
  // Pixel by pixel: a smooth scaling would first turn the whole picture into 32 bits a pixel.
  if (scaleAfter.isValid()) image = image.scaled(scaleAfter);
  return image;
}

// Takes ownership of fallback: it is either returned or deleted, so the caller must use only the
// returned widget. Without a radius the corners get half the size, which makes a circle.
QWidget* buildAvatarWidget(const QString& avatar, QWidget* fallback, int size,
                           std::optional<int> radius) {
  std::optional<QImage> image = decodeAvatar(avatar, QSize(size, size));
  if (!image) return fallback;
  delete fallback;
  return new AvatarImage(*image, size, radius.value_or(size / 2));
}

// The list drives both directions: buildBoard reads each state through the member pointer, and
// switchPermission writes through the same pointer after sending the entry's name to the core. The
// order here is the order on the board. An empty list means that no board is built.
QList<PermissionIcon> permissionIcons(const Client& client, bool privacyModeSupported) {
  const ClientType type = client.type();
  if (type == ClientType::file || type == ClientType::portForward || type == ClientType::terminal ||
      client.disconnected)
    return {};
  const PermissionIcon audio{QStringLiteral("audio"), &Client::audio,
                             QStringLiteral("Enable audio"), QStringLiteral("audio")};
  const PermissionIcon recording{QStringLiteral("recording"), &Client::recording,
                                 QStringLiteral("Enable recording session"),
                                 QStringLiteral("recording")};
  // A camera session has just these two permissions, whether or not privacy mode is supported.
  if (type == ClientType::camera) return {audio, recording};
  QList<PermissionIcon> icons{
      {QStringLiteral("keyboard"), &Client::keyboard, QStringLiteral("Enable keyboard/mouse"),
       QStringLiteral("keyboard")},
      {QStringLiteral("clipboard"), &Client::clipboard, QStringLiteral("Enable clipboard"),
       QStringLiteral("clipboard")},
      audio,
      {QStringLiteral("file"), &Client::file, QStringLiteral("Enable file copy and paste"),
       QStringLiteral("file")},
      {QStringLiteral("restart"), &Client::restart, QStringLiteral("Enable remote restart"),
       QStringLiteral("restart")},
      recording,
      {QStringLiteral("block_input"), &Client::blockInput,
       QStringLiteral("Enable blocking user input"), QStringLiteral("block_input")},
  };
  if (privacyModeSupported)
    icons.append({QStringLiteral("privacy_mode"), &Client::privacyMode,
                  QStringLiteral("Enable privacy mode"), QStringLiteral("privacy_mode")});
  return icons;
}

// Authorization is tested first, so a client that was never authorized keeps the request layout
// even if it is marked disconnected.
PanelLayout panelLayout(const Client& client) {
  if (!client.authorized) return PanelLayout::request;
  if (client.disconnected) return PanelLayout::disconnected;
  return PanelLayout::authorized;
}

// Gives the rows of buttons from top to bottom as untranslated text keys. buildPanel compares
// these same strings to pick colour, icon and action, so a new or renamed key needs a matching
// branch there, or no button appears.
QList<QStringList> controlPanelRows(const Client& client, const QString& approveMode,
                                    bool elevation) {
  const bool byPassword = approveMode == QLatin1String("password");
  switch (panelLayout(client)) {
    case PanelLayout::request: {
      QList<QStringList> rows;
      if (elevation && !byPassword) rows.append({QStringLiteral("Accept and Elevate")});
      // With approval by password alone there is nothing to accept by hand, so the request can
      // only be cancelled.
      if (byPassword) {
        rows.append({QStringLiteral("Cancel")});
      } else {
        rows.append({QStringLiteral("Accept"), QStringLiteral("Cancel")});
      }
      return rows;
    }
    case PanelLayout::disconnected:
      return {{QStringLiteral("Close")}};
    case PanelLayout::authorized: {
      QList<QStringList> rows;
      // The authorized rows add up independently: a client in a voice call that can also be
      // elevated gets the two call buttons, then "Elevate", then "Disconnect", which is always the
      // last row.
      if (client.inVoiceCall)
        rows.append({QStringLiteral("Audio input"), QStringLiteral("Stop voice call")});
      if (client.incomingVoiceCall)
        rows.append({QStringLiteral("Accept"), QStringLiteral("Dismiss")});
      if (client.fromSwitch) rows.append({QStringLiteral("Switch Sides")});
      if (elevation) rows.append({QStringLiteral("Elevate")});
      rows.append({QStringLiteral("Disconnect")});
      return rows;
    }
  }
  return {};
}

ClientCard::ClientCard(WindowContext& context, ServerModel& model, ClientRef client,
                       QWidget* parent)
    : QWidget(parent), context_(&context), model_(&model), client_(std::move(client)) {
  setObjectName(QStringLiteral("ClientCard_") + QString::number(client_->id));
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(8, 8, 8, 8);
  column_->setSpacing(8);
  // The header must exist before rebuild runs, since updateHeader writes to its labels without
  // checking them. It takes index 0 of the column and the stretch follows; the board is later
  // inserted between them and the panel is appended below.
  buildHeader();
  column_->addStretch(1);
  connect(&model, &ServerModel::changed, this, &ClientCard::rebuild);
  // Counts ticks while the client is authorized and connected, so the time starts at the
  // authorization and stays frozen on the card after a disconnect.
  durationTimer_ = context.clock().periodic(std::chrono::seconds(1), [this] {
    if (client_->authorized && !client_->disconnected) {
      ++connectedSeconds_;
      if (durationLabel_) durationLabel_->setText(formatDurationToTime(connectedSeconds_));
    }
  });
  rebuild();
  // Once built, the card's client becomes the current one for chat, title and log.
  QPointer<ClientCard> self(this);
  // Put off to the event loop so that the selection handler runs after the constructor has
  // returned, when whoever creates the card has had the chance to place it.
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->model_) return;
    auto& tabs = self->model_->tabController();
    if (tabs.onSelected) tabs.onSelected(QString::number(self->client_->id));
  });
}

// The action may run after a delay or not at all, and the card may be destroyed in between. An
// action must therefore not capture the bare card pointer, but a QPointer to it or the client.
void ClientCard::guarded(std::function<void()> action) {
  if (!context_) return;
  spawn(checkClickTime(*context_, client_->id, std::move(action)), QStringLiteral("click guard"));
}

// Runs once. The avatar and the icon of the side button are chosen here from the client as it is
// now; updateHeader later changes only texts and visibility.
void ClientCard::buildHeader() {
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("CmHeader"));
  box->setStyleSheet(
      QStringLiteral("#CmHeader{background:#2b3a55;border-radius:10px;} QLabel{color:white;}"));
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(10);
  row->addWidget(buildAvatarWidget(client_->avatar, new InitialAvatar(client_->name, 70), 70, 15),
                 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  nameLabel_ = plainLabel(box);
  nameLabel_->setObjectName(QStringLiteral("CmClientName"));
  QFont bold = nameLabel_->font();
  bold.setPixelSize(20);
  bold.setBold(true);
  nameLabel_->setFont(bold);
  peerLabel_ = plainLabel(box);
  QFont small = peerLabel_->font();
  small.setPixelSize(14);
  peerLabel_->setFont(small);
  kindLabel_ = plainLabel(box);
  kindLabel_->setObjectName(QStringLiteral("CmClientKind"));
  QFont dim = kindLabel_->font();
  dim.setPixelSize(12);
  kindLabel_->setFont(dim);
  // The label's own style sheet wins over the white that the header's sheet gives to the labels
  // inside it.
  kindLabel_->setStyleSheet(QStringLiteral("color:rgba(255,255,255,150);"));
  auto* status = new QHBoxLayout;
  status->setSpacing(8);
  statusLabel_ = plainLabel(box);
  statusLabel_->setObjectName(QStringLiteral("CmClientStatus"));
  durationLabel_ = plainLabel(box);
  durationLabel_->setObjectName(QStringLiteral("CmClientDuration"));
  status->addWidget(statusLabel_);
  status->addWidget(durationLabel_);
  status->addStretch(1);
  texts->addWidget(nameLabel_);
  texts->addWidget(peerLabel_);
  texts->addWidget(kindLabel_);
  texts->addSpacing(10);
  texts->addLayout(status);
  row->addLayout(texts, 1);

  auto* side = new QToolButton(box);
  side->setObjectName(QStringLiteral("CmSidePageButton"));
  side->setAutoRaise(true);
  side->setIcon(QIcon(tintedAsset(client_->type() == ClientType::file
                                      ? QStringLiteral("assets/file_transfer.svg")
                                      : QStringLiteral("assets/chat2.svg"),
                                  Qt::white, 22)));
  side->setIconSize(QSize(22, 22));
  connect(side, &QToolButton::clicked, this, [this] {
    guarded([self = QPointer<ClientCard>(this)] {
      if (!self || !self->context_) return;
      FFI* global = self->context_->globalFFI();
      if (global == nullptr) return;
      ChatModel& chat = global->model<ChatModel>();
      // A file transfer client opens the file page. For the others the chat page is keyed by peer
      // id and connection id, which keeps two connections of the same peer apart.
      if (self->client_->type() == ClientType::file) {
        spawn(chat.toggleCMFilePage(), QStringLiteral("toggleCMFilePage"));
      } else {
        spawn(chat.toggleCMChatPage(MessageKey(self->client_->peerId, self->client_->id)),
              QStringLiteral("toggleCMChatPage"));
      }
    });
  });
  sidePageButton_ = side;
  row->addWidget(side, 0, Qt::AlignTop);
  column_->addWidget(box);
}

void ClientCard::updateHeader() {
  if (!context_) return;
  WindowContext& ctx = *context_;
  const Client& c = *client_;
  // The elision has to be measured with the label's own large bold font. A name wider than 170
  // pixels is cut with an ellipsis, and the tooltip holds it in full.
  const QFontMetrics metrics(nameLabel_->font());
  const QString name = isolatedName(c.name);
  nameLabel_->setText(metrics.elidedText(name, Qt::ElideRight, 170));
  setPlainToolTip(nameLabel_, name);
  peerLabel_->setText(QStringLiteral("(") + isolatedName(c.peerId) + QStringLiteral(")"));
  // A client has one type, so at most one of the three type lines appears. The port forward line
  // depends on its text instead of the type. With no line at all the label is hidden, so it takes
  // no space in the layout.
  QStringList kinds;
  if (c.type() == ClientType::terminal) kinds << translate(ctx, QStringLiteral("Terminal"));
  if (c.type() == ClientType::file) kinds << translate(ctx, QStringLiteral("File Transfer"));
  if (c.type() == ClientType::camera) kinds << translate(ctx, QStringLiteral("View Camera"));
  if (!c.portForward.isEmpty()) kinds << QStringLiteral("Port Forward: ") + c.portForward;
  kindLabel_->setText(kinds.join(QLatin1Char('\n')));
  kindLabel_->setVisible(!kinds.isEmpty());
  if (c.authorized) {
    statusLabel_->setText(translate(
        ctx, c.disconnected ? QStringLiteral("Disconnected") : QStringLiteral("Connected")));
    durationLabel_->setText(formatDurationToTime(connectedSeconds_));
    durationLabel_->show();
  } else {
    statusLabel_->setText(translate(ctx, QStringLiteral("Request access to your device")) +
                          QStringLiteral("..."));
    durationLabel_->hide();
  }
  const ClientType type = c.type();
  // Only remote, file and camera sessions have a side page, and not before they are authorized.
  sidePageButton_->setVisible(
      c.authorized &&
      (type == ClientType::remote || type == ClientType::file || type == ClientType::camera));
}

// Replaces the whole board, both on a rebuild and after a permission was switched. The pointer is
// cleared before the early returns, so permissionButton finds null rather than a deleted board
// when there is nothing to show.
void ClientCard::buildBoard() {
  delete board_;
  board_ = nullptr;
  if (!context_) return;
  WindowContext& ctx = *context_;
  // The core answers with a list as text; anything other than "[]" counts as support and adds the
  // privacy mode icon.
  const bool privacy = core(ctx).mainSupportedPrivacyModeImpls().trimmed() != QLatin1String("[]");
  const QList<PermissionIcon> icons = permissionIcons(*client_, privacy);
  if (icons.isEmpty()) return;
  const bool clickable = readOption(ctx, kEnablePermChangeInAcceptWindow);
  auto* box = new QFrame(this);
  box->setObjectName(QStringLiteral("CmPermissionBoard"));
  box->setFixedHeight(160);
  box->setStyleSheet(
      QStringLiteral("#CmPermissionBoard{background:rgba(128,128,128,40);"
                     "border-radius:10px;}"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(10, 8, 10, 8);
  auto* title = plainLabel(translate(ctx, QStringLiteral("Permissions")), box);
  QFont font = title->font();
  font.setPixelSize(16);
  font.setBold(true);
  title->setFont(font);
  column->addWidget(title);
  auto* grid = new QGridLayout;
  grid->setSpacing(10);
  for (int i = 0; i < icons.size(); ++i) {
    const PermissionIcon& icon = icons[i];
    const bool on = (*client_).*(icon.field);
    QColor background = on ? kAccent : kOff;
    // A granted permission that cannot be switched here is paler than one that can; the grey of a
    // refused one is the same in both cases.
    if (on && !clickable) background.setAlphaF(0.6);
    auto* button = new PermissionButton(cmIcon(icon.icon, Qt::white, 28), background);
    button->setObjectName(QStringLiteral("CmPermission_") + icon.name);
    setPlainToolTip(button, translate(ctx, icon.tooltip) + QStringLiteral(": ") +
                                (on ? QStringLiteral("ON") : QStringLiteral("OFF")));
    // Stays enabled without a click handler too, because a disabled button would draw its icon
    // greyed out and blur the difference between on and off.
    button->setEnabled(true);
    if (clickable) {
      connect(button, &QToolButton::clicked, this, [this, icon] {
        // The wanted state is fixed at the moment of the click, before the guard's wait, so a
        // change arriving during the wait cannot turn the request into its opposite. The icon is
        // captured by copy because the list it comes from is local.
        const bool next = !((*client_).*(icon.field));
        guarded([self = QPointer<ClientCard>(this), icon, next] {
          if (self) self->switchPermission(icon, next);
        });
      });
    }
    // Four icons to a row: index 5 lands in row 1, column 1.
    grid->addWidget(button, i / 4, i % 4, Qt::AlignLeft);
  }
  column->addLayout(grid);
  column->addStretch(1);
  board_ = box;
  column_->insertWidget(1, box);
}

void ClientCard::switchPermission(const PermissionIcon& icon, bool value) {
  if (!context_) return;
  // The board shows the new state once the core has taken it; a refused switch re-reads the
  // clients so that the board shows what the core holds.
  auto run = [](QPointer<ClientCard> self, Tied<WindowContext> ctx, ClientRef client,
                PermissionIcon icon, bool value) -> TiedTask<void> {
    // The failure is carried out of the handler in a flag because C++ does not allow co_await
    // inside a catch block, and the recovery below has to await.
    bool taken = true;
    try {
      co_await core(*ctx).cmSwitchPermission(client->id, icon.name, value);
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("cm_switch_permission failed: ") + QString::fromUtf8(e.what()));
      taken = false;
    }
    if (!taken) {
      if (FFI* global = ctx->globalFFI()) co_await global->model<ServerModel>().updateClientState();
      co_return;
    }
    (*client).*(icon.field) = value;
    // The client's field has been set whether or not the card still exists; only the redraw needs
    // the card.
    if (self) self->buildBoard();
  };
  spawn(run(this, *context_, client_, icon, value), QStringLiteral("cm_switch_permission"));
}

// The text key serves twice, translated as the label and untranslated in the object name, so
// panelButton finds a button in any language. Needs a non-null context, which buildPanel checks
// first. The button is created without a parent. A null action leaves it unconnected, for the
// caller to wire up.
QWidget* ClientCard::makeButton(const QString& textKey, const QString& color,
                                std::function<void()> action, const QString& icon,
                                const QString& tooltip, bool bordered) {
  WindowContext& ctx = *context_;
  auto* button = new PanelButton(translate(ctx, textKey), QColor(color), bordered);
  button->setObjectName(QStringLiteral("CmButton_") + textKey);
  if (!icon.isEmpty()) {
    button->setIcon(QIcon(cmIcon(icon, Qt::white, 14)));
    button->setIconSize(QSize(14, 14));
  }
  if (!tooltip.isEmpty()) setPlainToolTip(button, translate(ctx, tooltip));
  if (action) {
    connect(button, &QPushButton::clicked, this, [this, action] { guarded(action); });
  }
  return button;
}

// Discards the old panel and builds one button for each key that controlPanelRows returns. The
// shared actions are defined first as lambdas and then combined, for example accepting and
// minimizing in one click.
void ClientCard::buildPanel() {
  delete panel_;
  panel_ = nullptr;
  if (!context_ || !model_) return;
  WindowContext& ctx = *context_;
  ServerModel& server = *model_;
  // Elevation is offered only if the core can do it, the model still shows it and the session is a
  // remote one.
  const bool elevation =
      core(ctx).cmCanElevate() && server.showElevation() && client_->type() == ClientType::remote;
  const QList<QStringList> rows = controlPanelRows(*client_, server.approveMode(), elevation);
  auto* panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("CmControlPanel"));
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(4, 0, 4, 8);
  column->setSpacing(4);
  const QPointer<ClientCard> self(this);
  const QPointer<WindowContext> weak(&ctx);
  const ClientRef client = client_;
  auto minimize = [weak] {
    if (weak) spawn(MainWindowControl::minimize(*weak), QStringLiteral("minimize"));
  };
  // The answers belong to the client, not to this card: a re-read of the client list may
  // replace the card while a click waits out its guard.
  const QPointer<ServerModel> model = model_;
  auto accept = [model, client] {
    if (model) spawn(model->sendLoginResponse(client, true), QStringLiteral("accept"));
  };
  auto elevate = [model, weak, client] {
    if (!model || !weak) return;
    // Clears the flag that the elevation test above reads, so a panel built from then on leaves
    // out the elevate button while the flag is down.
    model->setShowElevation(false);
    spawn(core(*weak).cmElevatePortable(client->id), QStringLiteral("cm_elevate_portable"));
  };
  // Serves both "Cancel" on a request and "Disconnect" on a running session: turning a request
  // down means closing its connection, with no negative login response sent.
  auto disconnect = [weak, client] {
    if (weak)
      spawn(core(*weak).cmCloseConnection(client->id), QStringLiteral("cm_close_connection"));
  };
  const bool request = panelLayout(*client_) == PanelLayout::request;
  const QString blue = colorName(kAccent);
  for (const QStringList& row : rows) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    for (const QString& key : row) {
      QWidget* button = nullptr;
      if (key == QLatin1String("Accept and Elevate")) {
        button = makeButton(
            key, QStringLiteral("#4caf50"),
            [accept, elevate, minimize] {
              // The three calls each start a task of their own in this order; none is awaited here
              // before the next begins.
              accept();
              elevate();
              minimize();
            },
            QStringLiteral("shield"), QStringLiteral("accept_and_elevate_btn_tooltip"));
      } else if (key == QLatin1String("Accept") && request) {
        button = makeButton(key, blue, [accept, minimize] {
          accept();
          minimize();
        });
      } else if (key == QLatin1String("Cancel")) {
        // The fully transparent colour selects the outlined look in PanelButton, and the last
        // argument gives it the border.
        button = makeButton(key, QStringLiteral("#00000000"), disconnect, {}, {}, true);
      } else if (key == QLatin1String("Audio input")) {
        // Built without an action because it reacts to the press instead of the click. The cursor
        // position is read right at the press, so the menu opens there even if the mouse moves
        // during the guard's wait.
        button = makeButton(key, blue, nullptr, QStringLiteral("phone"));
        connect(static_cast<QPushButton*>(button), &QPushButton::pressed, this, [this] {
          const QPoint at = QCursor::pos();
          guarded([self = QPointer<ClientCard>(this), at] {
            if (self) self->showAudioInputMenu(at);
          });
        });
      } else if (key == QLatin1String("Stop voice call")) {
        button = makeButton(
            key, QStringLiteral("#f44336"),
            [weak, client] {
              if (weak)
                spawn(core(*weak).cmCloseVoiceCall(client->id),
                      QStringLiteral("cm_close_voice_call"));
            },
            QStringLiteral("phone_end"));
      } else if (key == QLatin1String("Accept")) {
        // Reached only outside the request layout, where the same key "Accept" answers an incoming
        // voice call instead of a login. The branch that also tests request must stay ahead of
        // this one.
        button = makeButton(
            key, blue,
            [weak, client] {
              if (weak)
                spawn(core(*weak).cmHandleIncomingVoiceCall(client->id, true),
                      QStringLiteral("cm_handle_incoming_voice_call"));
            },
            QStringLiteral("phone"));
      } else if (key == QLatin1String("Dismiss")) {
        button = makeButton(
            key, QStringLiteral("#f44336"),
            [weak, client] {
              if (weak)
                spawn(core(*weak).cmHandleIncomingVoiceCall(client->id, false),
                      QStringLiteral("cm_handle_incoming_voice_call"));
            },
            QStringLiteral("phone_off"));
      } else if (key == QLatin1String("Switch Sides")) {
        button = makeButton(
            key, QStringLiteral("#9c27b0"),
            [weak, client] {
              if (weak)
                spawn(core(*weak).cmSwitchBack(client->id), QStringLiteral("cm_switch_back"));
            },
            QStringLiteral("reply"));
      } else if (key == QLatin1String("Elevate")) {
        button = makeButton(
            key, blue,
            [elevate, minimize] {
              elevate();
              minimize();
            },
            QStringLiteral("shield"));
      } else if (key == QLatin1String("Disconnect")) {
        button = makeButton(key, QStringLiteral("#ef5350"), disconnect, QStringLiteral("link_off"));
      } else if (key == QLatin1String("Close")) {
        button = makeButton(key, blue, [weak, client] {
          if (weak) closeDisconnectedClient(*weak, client->id);
        });
      }
      // Equal stretch factors let the buttons of a row share its width.
      if (button != nullptr) line->addWidget(button, 1);
    }
    // Adding the row to the panel's layout makes the panel the parent of its buttons. From then on
    // findChild sees them and deleting the panel deletes them.
    column->addLayout(line);
  }
  panel_ = panel;
  column_->addWidget(panel);
}

// Fetches the devices asynchronously and then opens a menu at the given global position. Without
// any device it shows a message instead, provided there is a global session to show it in.
void ClientCard::showAudioInputMenu(QPoint globalPos) {
  if (!context_) return;
  auto run = [](Tied<ClientCard> self, Tied<WindowContext> ctx, QPoint at) -> TiedTask<void> {
    const QVariantMap info = co_await AudioInput::getDevicesInfo(ctx, true, true);
    const QStringList devices = info.value(QStringLiteral("devices")).toStringList();
    FFI* global = ctx->globalFFI();
    if (devices.isEmpty()) {
      if (global != nullptr)
        msgBox(global->sessionId(), QStringLiteral("custom-nocancel-info"),
               QStringLiteral("Prompt"), QStringLiteral("no_audio_input_device_tip"), QString(),
               global->dialogManager());
      co_return;
    }
    const QString current = info.value(QStringLiteral("current")).toString();
    auto* menu = new QMenu(self.get());
    menu->setObjectName(QStringLiteral("CmAudioInputMenu"));
    // popup returns at once, so no code here is left to delete the menu after use; it deletes
    // itself on closing and takes its actions and the action group along.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // An action group is exclusive by default, so at most one device carries the check mark. If
    // the current device is not in the list, none does.
    auto* group = new QActionGroup(menu);
    const QFontMetrics metrics(menu->font());
    const QPointer<WindowContext> weak = ctx.pointer();
    for (const QString& device : devices) {
      QAction* action = menu->addAction(metrics.elidedText(device, Qt::ElideRight, 220));
      action->setCheckable(true);
      action->setChecked(device == current);
      group->addAction(action);
      // Holds a copy of the device name and a weak context, because the choice comes after this
      // coroutine has ended.
      QObject::connect(action, &QAction::triggered, menu, [weak, device] {
        if (weak)
          spawn(AudioInput::setDevice(*weak, device, true, true), QStringLiteral("setDevice"));
      });
    }
    menu->popup(at);
  };
  spawn(run(this, *context_, globalPos), QStringLiteral("audio input menu"));
}

void ClientCard::rebuild() {
  updateHeader();
  buildBoard();
  buildPanel();
  // Comes last because board and panel have just been recreated with default focus policies, so a
  // block set earlier has to be applied to the new widgets.
  setKeyFocusBlocked(keyFocusBlocked_);
}

// Remembers the flag for the next rebuild. Blocking takes the focus policy away from the card and
// all widgets inside it at that moment. Passing false only lowers the flag and gives no policy
// back to existing widgets.
void ClientCard::setKeyFocusBlocked(bool blocked) {
  keyFocusBlocked_ = blocked;
  if (!blocked) return;
  setFocusPolicy(Qt::NoFocus);
  for (QWidget* w : findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
}

// Expects the untranslated key, such as "Accept", and returns null if there is no panel or the
// present layout lacks that button. The result is valid only until the next rebuild deletes the
// panel.
QWidget* ClientCard::panelButton(const QString& textKey) const {
  return panel_ ? panel_->findChild<QWidget*>(QStringLiteral("CmButton_") + textKey) : nullptr;
}

// Looks up by the name in PermissionIcon, such as "block_input". Null means there is no board or
// the permission does not apply to this client; the pointer goes stale when buildBoard runs again.
QWidget* ClientCard::permissionButton(const QString& name) const {
  return board_ ? board_->findChild<QWidget*>(QStringLiteral("CmPermission_") + name) : nullptr;
}

}  // namespace orvanta
