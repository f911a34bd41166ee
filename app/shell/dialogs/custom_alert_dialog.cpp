#include "shell/dialogs/custom_alert_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include "context/window_context.h"
#include "shell/theme/my_theme.h"
#include "shell/theme/theme_data.h"

namespace orvanta {

namespace {

// A scroll area that asks for the size of what it shows, so that the dialog is as large as its
// content and scrolls only when the overlay is smaller.
class FitScrollArea : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;
  QSize sizeHint() const override {
    if (widget() == nullptr) return QScrollArea::sizeHint();
    const QSize inner = widget()->sizeHint();
    return inner + QSize(2 * frameWidth(), 2 * frameWidth());
  }
  QSize minimumSizeHint() const override { return {0, 0}; }
};

bool isEnterKey(int key) {
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

CustomAlertDialog::CustomAlertDialog(Options options, QWidget* parent)
    : QFrame(parent),
      onSubmit_(std::move(options.onSubmit)),
      onCancel_(std::move(options.onCancel)) {
  setObjectName(QStringLiteral("custom-alert-dialog"));
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_TranslucentBackground);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  const bool hasActions = !options.actions.isEmpty();
  if (options.title != nullptr) {
    auto* titleBox = new QWidget(this);
    auto* titleLayout = new QVBoxLayout(titleBox);
    titleLayout->setContentsMargins(options.titlePadding.value_or(MyTheme::dialogTitlePadding()));
    titleLayout->addWidget(options.title);
    layout->addWidget(titleBox);
  }

  auto* bodyHost = new QWidget;
  auto* bodyLayout = new QVBoxLayout(bodyHost);
  bodyLayout->setContentsMargins(MyTheme::dialogContentPadding(hasActions));
  content_ = options.content;
  if (options.content != nullptr) {
    if (options.maxContentWidth) options.content->setMaximumWidth(*options.maxContentWidth);
    bodyLayout->addWidget(options.content);
  }
  body_ = new FitScrollArea(this);
  body_->setFrameShape(QFrame::NoFrame);
  body_->setFocusPolicy(Qt::NoFocus);
  body_->setWidgetResizable(true);
  body_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_->setWidget(bodyHost);
  body_->viewport()->setAutoFillBackground(false);
  bodyHost->setAutoFillBackground(false);
  layout->addWidget(body_, 1);
  // Builders create the dialog before it has a window: the scroll bars take their colours when
  // it is shown (and again when its window's theme changes).
  applyTheme();

  if (hasActions) {
    auto* actionsBox = new QWidget(this);
    auto* actionsLayout = new QHBoxLayout(actionsBox);
    actionsLayout->setContentsMargins(MyTheme::dialogActionsPadding());
    actionsLayout->setSpacing(0);
    actionsLayout->addStretch(1);
    for (QWidget* action : options.actions) {
      actionsLayout->addSpacing(MyTheme::dialogButtonPadding().left());
      actionsLayout->addWidget(action);
      actions_ << action;
    }
    layout->addWidget(actionsBox);
  }
}

QSize CustomAlertDialog::sizeHint() const {
  return layout() ? layout()->sizeHint() : QFrame::sizeHint();
}

void CustomAlertDialog::applyTheme() {
  const QString style = MyTheme::currentTheme(this).scrollBarStyleSheet();
  if (body_->styleSheet() != style) body_->setStyleSheet(style);
}

void CustomAlertDialog::showEvent(QShowEvent* event) {
  QFrame::showEvent(event);
  if (WindowContext* context = WindowContext::of(this)) {
    connect(&context->theme(), &MyTheme::themeChanged, this, &CustomAlertDialog::applyTheme,
            Qt::UniqueConnection);
  }
  applyTheme();
  // Take the focus on the next turn, unless something inside already has it.
  QTimer::singleShot(0, this, [this] {
    QWidget* focused = QApplication::focusWidget();
    if (focused != this && !isAncestorOf(focused)) setFocus(Qt::OtherFocusReason);
  });
}

QAbstractButton* CustomAlertDialog::focusedButton() const {
  auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  return button != nullptr && isAncestorOf(button) && button->isEnabled() ? button : nullptr;
}

bool CustomAlertDialog::isFrameKey(const QKeyEvent* event) const {
  if (event->key() == Qt::Key_Escape) return true;
  if (isEnterKey(event->key())) return onSubmit_ || (tabbed_ && focusedButton() != nullptr);
  return false;
}

void CustomAlertDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();
    if (onCancel_) onCancel_();
    return;
  }
  if (isEnterKey(event->key())) {
    // After Tab, Enter on a focused button presses that button (Tab onto "Cancel" and Enter
    // cancels). Anywhere else, a text field reached by Tab included, it submits: typing a name,
    // Tab, a password and Enter is the usual way through a sign-in form.
    if (QAbstractButton* button = tabbed_ ? focusedButton() : nullptr) {
      event->accept();
      button->click();
      return;
    }
    if (onSubmit_) {
      event->accept();
      onSubmit_();
      return;
    }
  }
  QFrame::keyPressEvent(event);
}

void CustomAlertDialog::keyReleaseEvent(QKeyEvent* event) {
  if (isFrameKey(event)) {
    event->accept();
    return;
  }
  QFrame::keyReleaseEvent(event);
}

bool CustomAlertDialog::focusNextPrevChild(bool next) {
  // The focus stays inside the dialog, going round.
  QList<QWidget*> chain;
  for (QWidget* w = nextInFocusChain(); w != nullptr && w != this; w = w->nextInFocusChain()) {
    if (isAncestorOf(w) && w->isVisibleTo(this) && w->isEnabled() &&
        (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
      chain << w;
  }
  tabbed_ = true;
  if (chain.isEmpty()) return true;
  const qsizetype at = chain.indexOf(QApplication::focusWidget());
  qsizetype target = 0;
  if (at >= 0) {
    target = next ? (at + 1) % chain.size() : (at - 1 + chain.size()) % chain.size();
  } else if (!next) {
    target = chain.size() - 1;
  }
  chain[target]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  return true;
}

void CustomAlertDialog::mousePressEvent(QMouseEvent* event) {
  // Clicks on the dialog never reach the mask below it.
  event->accept();
}

void CustomAlertDialog::paintEvent(QPaintEvent*) {
  const ThemeData& theme = MyTheme::currentTheme(this);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), theme.dialog.radius,
                       theme.dialog.radius);
  painter.fillPath(shape, theme.dialogBackground);
  painter.setPen(QPen(theme.dialog.border, 1));
  painter.drawPath(shape);
}

}  // namespace orvanta
