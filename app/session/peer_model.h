// The record of a remote computer wherever one is listed (recent sessions, favourites, computers
// on the local network, address books, device groups), and the observable peer lists that the
// core fills through its global events and whose online flags follow the core's online reports.
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvanta {

// A text as the UTF-8 string that the JSON bodies hold.
inline std::string std8(const QString& text) {
  return text.toStdString();
}

class WindowContext;

// A JSON value that does not have the type a record's contract asks for. The text names the key,
// never the value.
class PeerDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Peer {
  using Json = nlohmann::ordered_json;

  QString id;
  QString hash;
  QString password;
  QString username;
  QString hostname;
  QString platform;
  QString alias;
  Json tags = Json::array();
  bool forceAlwaysRelay = false;
  QString rdpPort;
  QString rdpUsername;
  // In memory only: set by the lists from the core's online reports.
  bool online = false;
  QString loginName;
  QString deviceGroupName;
  QString note;
  std::optional<bool> sameServer;

  // Text fields take a text, or the empty text for an absent or null key; another type fails.
  // "forceAlwaysRelay" is true only for the text "true"; "note" takes only a text; "same_server"
  // must be a boolean or null. Raises PeerDecodeError.
  static Peer fromJson(const Json& map);
  // Every key but the online flag, in the record's order; "forceAlwaysRelay" as "true"/"false".
  Json toJson() const;
  // "id", "username", "hostname", "platform", "alias", "tags", and "hash" last when asked for.
  Json toCustomJson(bool includeHash) const;
  // "id", "username", "hostname", "platform", "login_name", "device_group_name".
  Json toGroupCacheJson() const;
  // An independent record with every field, the online flag included.
  static std::shared_ptr<Peer> copy(const Peer& other);
};

using PeerRef = std::shared_ptr<Peer>;
// A list object that a list with a source shares with the model that owns it.
using PeerVector = std::vector<PeerRef>;
using SharedPeers = std::shared_ptr<PeerVector>;

enum class UpdateEvent { load, online };

// The JSON text of an array of peer records; the empty text gives an empty list, and any failure
// (bad JSON, an element that is no object, a field of the wrong type) an empty list and the line
// "peers(): " with the error.
PeerVector decodePeers(const QString& text);

class Peers : public QObject {
  Q_OBJECT
 public:
  // Returns the list to hold, or null for an empty one.
  using Source = std::function<SharedPeers()>;

  // Registers, under name, a handler of "callback_query_onlines" and then one of loadEventName
  // with the window's bridge holder (a name already registered in the window keeps its first
  // handler).
  Peers(WindowContext& context, QString name, QString loadEventName, Source source = {},
        QObject* parent = nullptr);

  const QString& name() const { return name_; }
  const QString& loadEventName() const { return loadEventName_; }
  const PeerVector& peers() const { return *peers_; }
  const QStringList& ids() const { return ids_; }
  UpdateEvent lastEvent() const { return lastEvent_; }
  int getPeersCount() const { return static_cast<int>(peers_->size()); }

  // A load event: reloads the list, keeping the online flags by id. Raises when "peers" (without
  // a source) or "ids" is not a text.
  void updatePeers(const QJsonObject& event);
  // "callback_query_onlines": applies the report with one notification when anything changed.
  // Raises when "onlines" or "offlines" is not a text.
  void updateOnlineState(const QJsonObject& event);

 signals:
  // A reload or a change of online flags; lastEvent tells which.
  void changed();

 private:
  QString name_;
  QString loadEventName_;
  SharedPeers peers_;
  QStringList ids_;
  Source source_;
  UpdateEvent lastEvent_ = UpdateEvent::load;
};

// The peer lists of a window's session object, each named as its handlers are registered.
namespace peer_lists {
inline constexpr char kRecentName[] = "recent peer";
inline constexpr char kRecentEvent[] = "load_recent_peers";
inline constexpr char kFavName[] = "fav peer";
inline constexpr char kFavEvent[] = "load_fav_peers";
inline constexpr char kLanName[] = "discovered peer";
inline constexpr char kLanEvent[] = "load_lan_peers";
inline constexpr char kOnlinesEvent[] = "callback_query_onlines";
}  // namespace peer_lists

}  // namespace orvanta
