// The controlled side's model of this computer as a server: the clients connected to it (or
// asking to connect) with one tab each for the connection-manager window, the own ID and
// one-time password as shown, the password and approval settings of the incoming-connection
// service and the rendezvous status. Every session object has one; the window's global session
// object holds the one that matters. Its status poll runs every 500 ms for the model's life.
#pragma once

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

#include "base/clock.h"
#include "base/tied_task.h"
#include "connection_manager/model/client.h"
#include "context/desktop_tab_controller.h"
#include "session/event_json.h"
#include "session/ffi_sub_model.h"
#include "session/id_formatter.h"

namespace orvanta {

class ServerModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<ServerModel>()).
  static const int sessionSlot;
  explicit ServerModel(FFI& parent);
  ~ServerModel() override;

  // What the model asks of the connection-manager window, not awaited. By default: the window's
  // own show and hide (installed by its start-up), a close and a minimise through the window
  // control, and bringing the window to the front.
  struct WindowActions {
    std::function<void()> showCm;
    std::function<void()> hideCm;
    std::function<void()> close;
    std::function<void()> minimize;
    std::function<void()> toFront;
  };
  void setWindowActions(WindowActions actions) { windowActions_ = std::move(actions); }
  // The page of a client's tab (the client card); without a builder the tab has no page.
  std::function<QObject*(ClientRef)> cardBuilder;

  // Makes this session object's dispatcher the window's fallback for global events, starts the
  // incoming-connection service and re-reads the client list.
  TiedTask<void> startService();
  bool isServiceStarted() const { return serviceStarted_; }
  // Reads the own ID and shows it when it changed.
  TiedTask<void> fetchID();

  // The client list ----------------------------------------------------------------------------
  const QList<ClientRef>& clients() const { return clients_; }
  DesktopTabController& tabController() { return tabController_; }
  // Re-reads the whole list from the core.
  TiedTask<void> updateClientState();
  // The handlers of the core's events.
  void addConnection(const EventMap& event);
  void onClientRemove(const EventMap& event);
  void updateVoiceCallState(const EventMap& event);
  void setShowElevation(bool show);
  // The local user's answer to a request: sent to the core (not awaited); an accepted client is
  // authorized, a rejected one leaves the list and its tab.
  TiedTask<void> sendLoginResponse(ClientRef client, bool accept);
  // Closes every connection and empties the list and the tabs.
  TiedTask<void> closeAll();
  // Selects the tab of the client with this connection id.
  void jumpTo(int id);
  static QString getLoginDialogTag(int id);

  // One run of the status poll.
  TiedTask<void> timerCallback();

  // Own ID, password and settings -----------------------------------------------------------------
  IDTextEditingController& serverId() { return serverId_; }
  // The one-time password as shown, or "-" when none applies.
  const QString& passwordText() const { return passwordText_; }
  // What the ID and the password show until they are first read.
  const QString& generatingText() const { return generatingText_; }
  int connectStatusNum() const { return connectStatusNum_; }
  // The global option "stop-service" as the last password read found it.
  bool serviceStopped() const { return serviceStopped_; }
  // The stored method when it is a known one, else "use-both-passwords".
  QString verificationMethod() const;
  // The stored length when it is "6", "8" or "10", else "6".
  QString temporaryPasswordLength() const;
  const QString& approveMode() const { return approveMode_; }
  bool allowNumericOneTimePassword() const { return allowNumericOneTimePassword_; }
  bool showElevation() const { return showElevation_; }
  // The connection-manager window stays hidden ("hide_cm"); set once at its start.
  bool keepCmHidden() const { return keepCmHidden_; }
  void setKeepCmHidden(bool hidden) { keepCmHidden_ = hidden; }
  int emptyPollCount() const { return emptyPollCount_; }
  // The auto-minimise after an authorized client's tab was added; the window cancels it.
  ClockTimer& cmHiddenTimer() { return cmHiddenTimer_; }

  TiedTask<void> setVerificationMethod(QString value);
  TiedTask<void> setTemporaryPasswordLength(QString value);
  TiedTask<void> setApproveMode(QString value);
  TiedTask<void> switchAllowNumericOneTimePassword();
  // Re-reads the password settings; the model changes only here.
  TiedTask<void> updatePasswordModel();

  void notifyListeners() { emit changed(); }

 signals:
  void changed();

 private:
  TiedTask<void> firstPoll();
  void addTab(const ClientRef& client);
  int indexOf(int id) const;
  bool inCmWindow() const;
  void run(const std::function<void()>& action) const;

  QList<ClientRef> clients_;
  DesktopTabController tabController_{DesktopTabType::cm};
  IDTextEditingController serverId_;
  QString passwordText_;
  QString generatingText_;
  int connectStatusNum_ = 0;
  QString verificationMethod_;
  // None until the first read: an unset length (the empty text) read first is no change.
  std::optional<QString> temporaryPasswordLength_;
  QString approveMode_;
  bool allowNumericOneTimePassword_ = false;
  bool showElevation_ = false;
  bool keepCmHidden_ = false;
  bool serviceStarted_ = false;
  bool serviceStopped_ = false;
  int emptyPollCount_ = 0;
  ClockTimer cmHiddenTimer_;
  ClockTimer pollTimer_;
  WindowActions windowActions_;
};

}  // namespace orvanta
