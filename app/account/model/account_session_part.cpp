// The account's part of every session object: the user, address-book and group models, and the
// session event the address book takes.
#include "account/model/ab_model.h"
#include "account/model/group_model.h"
#include "account/model/user_model.h"
#include "base/spawn.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/session_parts.h"

namespace orvanta {

// The ranks give the order a session object makes its models in, the other features' between.
const int UserModel::sessionSlot = registerSessionModel<UserModel>(70);
const int AbModel::sessionSlot = registerSessionModel<AbModel>(90);
const int GroupModel::sessionSlot = registerSessionModel<GroupModel>(100);

namespace {

using M = FfiModel;
using Bound = SessionEventBinding;
[[maybe_unused]] const bool kEvents = session_parts::addEvents({
    // The address book (main window only).
    {"sync_peer_hash_password_to_personal_ab",
     [](M& m, const EventMap& e, const Bound&) {
       WindowContext* ctx = m.windowContext();
       if (ctx == nullptr || !ctx->isMainWindow() || ctx->globalFFI() == nullptr) return;
       auto id = e.find("id");
       auto hash = e.find("hash");
       if (id == e.end() || hash == e.end()) return;
       auto text = [](const EventMap& v) {
         return v.is_string() ? fromStd(v.get<std::string>()) : fromStd(v.dump());
       };
       spawn(ctx->globalFFI()->model<AbModel>().changePersonalHashPassword(text(*id), text(*hash)),
             QStringLiteral("changePersonalHashPassword"));
     }},
});

}  // namespace

}  // namespace orvanta
