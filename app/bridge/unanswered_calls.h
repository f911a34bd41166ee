// Core calls made for their effect alone, whose answers nobody awaits: made without a reply
// port where the bridge allows it, so that no answer comes back to the loop for each of them.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUuid>

namespace orvanta {

class Pendrell;

// session_send_mouse for the pointer, which sends hundreds of messages a second and awaits none.
// On the core library's bridge the call goes without a reply port and true is returned; another
// bridge (a test's) is left alone and false returned, for the caller to make the call as usual.
bool sessionSendMouseUnanswered(Pendrell& core, const QUuid& sessionId, const QString& msg);
// The same with the message's UTF-8 text, handed over without a conversion.
bool sessionSendMouseUnanswered(Pendrell& core, const QUuid& sessionId, QByteArrayView utf8);

}  // namespace orvanta
