// How much of one chat message a conversation keeps. Laying out a megabyte of wrapped text takes
// seconds, and the chat lays out every message of its conversation again at each change: a
// client sending a few such messages would freeze the window that holds its Disconnect button.
#pragma once

#include <QString>

namespace orvanta {

// The most characters of one message kept; a longer message keeps its start and ends with
// kChatTruncatedMark.
constexpr qsizetype kMaxChatMessageChars = 4096;
inline constexpr char16_t kChatTruncatedMark[] = u" [\u2026]";

// text as the conversation keeps it.
QString cappedChatMessage(QString text);

}  // namespace orvanta
