// One connection to this computer as the connection manager lists it: the client record that the
// core sends in its client list and in the "add_connection" and "update_voice_call_state" events.
// The record is shared by the list, the client's card and the chat page, and changed in place.
#pragma once

#include <QString>
#include <memory>

#include "base/observable.h"
#include "session/event_json.h"

namespace orvanta {

// What kind of connection a client holds; compared for identity only.
enum class ClientType { remote, file, camera, terminal, portForward };

class Client {
 public:
  // Decodes a client record. Every key but "is_terminal", "avatar" and "privacy_mode" must be
  // there, and every value must have its type (an integer id within 32 bits, booleans, texts);
  // raises EventValueError otherwise.
  static std::shared_ptr<Client> fromJson(const EventMap& json);
  // The 21 keys of the record, in the record's order.
  EventMap toJson() const;

  // The first that holds: file transfer, camera, terminal, port forward, else remote.
  ClientType type() const;

  int id = 0;
  bool authorized = false;
  bool isFileTransfer = false;
  bool isViewCamera = false;
  bool isTerminal = false;
  QString portForward;
  QString name;
  QString avatar;
  QString peerId;
  bool keyboard = false;
  bool clipboard = false;
  bool audio = false;
  bool file = false;
  bool restart = false;
  bool recording = false;
  bool blockInput = false;
  bool privacyMode = false;
  bool disconnected = false;
  bool fromSwitch = false;
  bool inVoiceCall = false;
  bool incomingVoiceCall = false;
  // Messages from this client that arrived while the user chatted with another one.
  Observable<int> unreadChatMessageCount{0};

 private:
  Client() = default;
};

using ClientRef = std::shared_ptr<Client>;

}  // namespace orvanta
