/*
 * Lays out a tab's content as one row: the icon and label it is handed, between them a connection
 * icon of its own, and at the end an unread badge. The constructor builds the row once, finds the
 * peer's shared states by peerId_ and ends with rebuild(), which runs again whenever one of the
 * observed connection values changes. The connection type and the unread count are looked up in
 * the constructor alone, so both must exist before the label is made. The fingerprint is instead
 * looked up each time the tooltip is asked for.
 */
#include "remote/ui/remote_tab_label.h"

#include <QHBoxLayout>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QToolTip>

#include "base/assets.h"
#include "context/window_context.h"
#include "remote/ui/remote_tab_menu.h"
#include "session/shared_state.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/unread_message_count.h"

namespace orvanta {

namespace {

constexpr int kConnectionIconSize = 18;

// The connection icon: its tooltip is read when it is asked for, so that it always shows the
// fingerprint as it is now.
class ConnectionIconView : public QLabel {
 public:
  ConnectionIconView(std::function<QString()> tooltip, QWidget* parent)
      : QLabel(parent), tooltip_(std::move(tooltip)) {
    setObjectName(QStringLiteral("connection-icon"));
    setFixedSize(kConnectionIconSize, kConnectionIconSize);
  }

 protected:
  bool event(QEvent* event) override {
    if (event->type() == QEvent::ToolTip) {
      QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), plainToolTip(tooltip_()),
                         this);
      // True marks the event as handled, so QLabel's own handling, which knows only the fixed
      // toolTip property, does not run for it.
      return true;
    }
    return QLabel::event(event);
  }

 private:
  std::function<QString()> tooltip_;
};

}  // namespace

RemoteTabLabel::RemoteTabLabel(WindowContext& context, QString peerId, QWidget* icon,
                               QWidget* label, std::function<void(QPoint)> onMenu, QWidget* parent)
    : QWidget(parent), context_(&context), peerId_(std::move(peerId)), onMenu_(std::move(onMenu)) {
  setObjectName(QStringLiteral("remote-tab-label"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  // The widget follows the layout's size hint exactly, so hiding the connection icon and closing
  // its gaps makes the whole label narrower.
  row->setSizeConstraint(QLayout::SetFixedSize);
  row->addWidget(icon, 0, Qt::AlignVCenter);
  row->addSpacing(5);
  // The view is a child of this label, so it does not outlive the object that its tooltip function
  // calls.
  connectionView_ = new ConnectionIconView([this] { return connectionTooltip(); }, this);
  row->addWidget(connectionView_, 0, Qt::AlignVCenter);
  // The layout owns both spacers; the pointers are kept because rebuild() changes their widths.
  afterConnection_ = new QSpacerItem(5, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  row->addSpacerItem(afterConnection_);
  row->addWidget(label, 0, Qt::AlignVCenter);
  ServiceLocator& store = context.locator();
  Observable<int>* unread = nullptr;
  try {
    unread = &UnreadChatCountState::find(store, peerId_);
  } catch (const ServiceNotFoundError&) {
    // A tab whose page made no shared states shows no badge.
  }
  badge_ = unreadMessageCountBuilder(unread);
  badge_->setParent(this);
  beforeBadge_ = new QSpacerItem(4, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  row->addSpacerItem(beforeBadge_);
  row->addWidget(badge_, 0, Qt::AlignVCenter);
  try {
    // type_ stays null when the lookup fails, and rebuild() and connectionTooltip() treat that
    // like a kind that is not known yet.
    type_ = &ConnectionTypeState::find(store, peerId_);
  } catch (const ServiceNotFoundError&) {
  }
  if (type_) {
    for (Observable<QString>* value : {&type_->secure(), &type_->direct(), &type_->streamType()})
      connect(value, &ObservableBase::changed, this, &RemoteTabLabel::rebuild);
  }
  // The signals tell only of later changes, so the values as they are now need this first pass.
  rebuild();
}

void RemoteTabLabel::rebuild() {
  const bool valid = type_ && type_->isValid();
  // The two values are joined into the file name: "secure" and "_relay" give
  // "assets/secure_relay.svg", while an empty direct value gives "assets/secure.svg".
  connectionIcon_ = valid ? QStringLiteral("assets/") + type_->secure().value() +
                                type_->direct().value() + QStringLiteral(".svg")
                          : QString();
  auto* view = static_cast<QLabel*>(connectionView_);
  // When the kind becomes unknown again the old pixmap stays in the view, which is hidden further
  // down.
  if (valid) {
    view->setPixmap(QIcon(assetPath(connectionIcon_))
                        .pixmap(kConnectionIconSize, kConnectionIconSize, QIcon::Normal));
  }
  // Until the kind is known the tab shows its icon and label alone.
  afterConnection_->changeSize(valid ? 5 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  // A hidden widget gives up its place in a layout but a spacer does not, so the gaps are closed
  // by hand. A changed spacer takes effect only once the layout is invalidated.
  beforeBadge_->changeSize(valid ? 4 : 0, 0, QSizePolicy::Fixed, QSizePolicy::Minimum);
  view->setVisible(valid);
  // The badge shows only an unread count above zero, whatever the connection's kind.
  layout()->invalidate();
  updateGeometry();
}

QString RemoteTabLabel::connectionTooltip() const {
  if (!context_ || !type_ || !type_->isValid()) return {};
  // Without a fingerprint state this stays empty, and the tooltip then says "N/A".
  QString fingerprint;
  try {
    fingerprint = FingerprintState::find(context_->locator(), peerId_).value();
  } catch (const ServiceNotFoundError&) {
  }
  // The qualified name is needed because the member of the same name hides the free function. An
  // empty direct value means a direct connection.
  return orvanta::connectionTooltip(*context_, type_->secure().value() == QLatin1String("secure"),
                                    type_->direct().value().isEmpty(), type_->streamType().value(),
                                    fingerprint);
}

void RemoteTabLabel::mousePressEvent(QMouseEvent* event) {
  // The menu answers the mouse alone, and only its secondary button by itself.
  const QPointingDevice* device = event->pointingDevice();
  // A press that names no device counts as one of a mouse.
  const bool mouse = device == nullptr || device->type() == QInputDevice::DeviceType::Mouse;
  // buttons() holds all the buttons that are down, so a right press while the left one is held is
  // not equal and goes to the base class. Accepting the event keeps it from travelling on to the
  // parent widget.
  if (mouse && event->buttons() == Qt::RightButton && onMenu_) {
    event->accept();
    onMenu_(event->globalPosition().toPoint());
    return;
  }
  QWidget::mousePressEvent(event);
}

}  // namespace orvanta
