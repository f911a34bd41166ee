#include "chat_window.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPointer>

#include "connection_manager/model/chat_model.h"

namespace orvanta {

namespace {

// Makes a press anywhere inside the chat window activate it again: on its input, its messages
// or its title alike, whichever of them takes the press.
class ChatWindowPressFilter : public QObject {
 public:
  ChatWindowPressFilter(ChatModel& model, QWidget* window)
      : QObject(window), model_(&model), window_(window) {
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (model_ && window_ && event->type() == QEvent::MouseButtonPress &&
        !model_->windowActive().value() && watched->isWidgetType()) {
      auto* w = static_cast<QWidget*>(watched);
      if (w == window_ || window_->isAncestorOf(w)) {
        model_->windowActive().setValue(true);
        model_->overlayState().setMiddleBlocked(true);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<ChatModel> model_;
  QPointer<QWidget> window_;
};

}  // namespace

void installChatWindow(ChatModel& model,
                       std::function<QWidget*(ChatModel&, QWidget* parent)> content) {
  model.chatWindowView.open = [content = std::move(content)](ChatModel& m,
                                                             QObject* target) -> QObject* {
    auto* overlay = qobject_cast<QWidget*>(target);
    if (overlay == nullptr) return nullptr;
    // The built window places itself (a position stored from an earlier drag wins over the
    // opener's); the bare frame stands where the opener asks.
    QWidget* window = content ? content(m, overlay) : nullptr;
    if (window == nullptr) {
      auto* frame = new QFrame(overlay);
      frame->setFrameShape(QFrame::StyledPanel);
      window = frame;
      window->setGeometry(
          QRectF(m.chatWindowPosition(), QSizeF(ChatModel::kChatWindowSize)).toRect());
    }
    window->setParent(overlay);
    window->setObjectName(QStringLiteral("DraggableChatWindow"));
    new ChatWindowPressFilter(m, window);
    window->show();
    window->raise();
    return window;
  };
  model.chatWindowView.close = [](QObject* window) {
    if (auto* widget = qobject_cast<QWidget*>(window)) widget->hide();
  };
}

void attachChatInput(ChatModel& model, QPlainTextEdit* input) {
  if (input == nullptr) {
    model.attachInput({});
    return;
  }
  // The field shows the model's document, which needs the plain-text layout for that.
  QTextDocument& document = model.inputController();
  if (qobject_cast<QPlainTextDocumentLayout*>(document.documentLayout()) == nullptr)
    document.setDocumentLayout(new QPlainTextDocumentLayout(&document));
  input->setDocument(&document);
  const QPointer<QPlainTextEdit> field(input);
  model.attachInput(ChatModel::InputView{
      .node = input,
      .hasFocus = [field] { return field && field->hasFocus(); },
      .focus =
          [field] {
            if (field && field->isEnabled() && field->focusPolicy() != Qt::NoFocus)
              field->setFocus();
          },
  });
}

}  // namespace orvanta
