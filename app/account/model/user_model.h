// The sub-model of a session object for the user of the account server: whether and as whom
// the user is logged in (the bearer token and the user record live in the local options
// "access_token" and "user_info"), the refresh of the user from the server, the login request,
// the identity providers the server offers, and the reset at logout or when the server rejects
// the token. All account work of a window goes through its global session object's model.
#pragma once

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QString>
#include <QVariantList>
#include <optional>

#include "account/model/account_payloads.h"
#include "base/observable.h"
#include "base/tied_task.h"
#include "session/ffi_sub_model.h"

namespace orvanta {

class WindowContext;

class UserModel : public FfiSubModel {
  Q_OBJECT
 public:
  // Its slot among a session object's models (FFI::model<UserModel>()).
  static const int sessionSlot;
  explicit UserModel(FFI& parent);

  Observable<QString> userName;
  Observable<QString> userDisplayName;
  Observable<QString> userAvatar;
  Observable<bool> isAdmin{false};
  // The error of the last failed currentUser request; cleared whenever userName changes.
  Observable<QString> networkError;

  bool isLogin() const { return !userName.value().isEmpty(); }

  // Refreshes the user from the server (nothing with the account disabled; without a token only
  // the linked models are asked to pull). One currentUser request per window at a time.
  TiedTask<void> refreshCurrentUser();
  // Logs out: clears the token and the user record, the linked models too when asked.
  TiedTask<void> reset(bool resetLinkedModels);
  // Sends the login request; fails with RequestException (a refusal of the server) or with the
  // error of an answer that does not decode.
  QCoro::Task<LoginResponse> login(LoginRequest request);
  // Reads a login answer; a token answer with a user applies that user.
  LoginResponse getLoginResponseFromAuthBody(const AccountJson& body);

  // Starts the address book's and the group model's pulls on the window's global session object
  // and completes when both have.
  static TiedTask<void> updateOtherModels(Tied<WindowContext> context);
  // The stored "user_info" as an object; null when there is none or it does not decode.
  static std::optional<QJsonObject> getLocalUserInfo(WindowContext& context);
  // The identity providers of the server's login options: maps with "name" and maybe "icon".
  static TiedTask<QVariantList> queryOidcLoginOptions(Tied<WindowContext> context);

 signals:
  // updateOtherModels has completed for this window.
  void otherModelsUpdated();

 private:
  TiedTask<void> refreshCurrentUserIn(Tied<WindowContext> context);
  TiedTask<void> resetIn(Tied<WindowContext> context, bool resetLinkedModels);
  // The login answer's body once it has passed the checks of login.
  TiedTask<std::optional<AccountJson>> loginIn(Tied<WindowContext> context, LoginRequest request);
  void parseAndUpdateUser(const UserPayload& user);
  void updateLocalUserInfo();
};

}  // namespace orvanta
