// The chat model's widgets: the floating chat window over a page's overlay and the chat input.
#pragma once

#include <functional>

class QPlainTextEdit;
class QWidget;

namespace orvanta {

class ChatModel;

// Makes the model's floating chat window the window content builds (bound to the model, on the
// overlay), or, without content or when it builds none, a bare frame of the chat window's size
// at the model's chat window position. The window is named "DraggableChatWindow", and a press
// anywhere inside it makes it active again.
void installChatWindow(ChatModel& model,
                       std::function<QWidget*(ChatModel&, QWidget* parent)> content = {});

// Shows the model's input text in input and hands the field's keys to the model's Enter handler
// first; null detaches the model's field.
void attachChatInput(ChatModel& model, QPlainTextEdit* input);

}  // namespace orvanta
