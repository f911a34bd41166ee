/*
 * Builds a session object's sub-models, each with a reference back to it, under a given or fresh
 * session id.
 */
#include "ffi.h"

#include "models/ab_model.h"
#include "models/canvas_model.h"
#include "models/cursor_model.h"
#include "models/ffi_model.h"
#include "models/group_model.h"
#include "models/image_model.h"
#include "models/peer_tab_model.h"
#include "models/server_model.h"
#include "models/user_model.h"

namespace orvanta {

FFI::FFI(WindowContext& context, std::optional<QUuid> sessionId)
    : context_(context), sessionId_(sessionId ? *sessionId : QUuid::createUuid()) {
  // The parent is still being built here, so a sub-model's constructor must not reach for siblings
  // created further down.
  ffiModel_ = std::make_unique<FfiModel>(*this);
  imageModel_ = std::make_unique<ImageModel>(*this);
  cursorModel_ = std::make_unique<CursorModel>(*this);
  canvasModel_ = std::make_unique<CanvasModel>(*this);
  serverModel_ = std::make_unique<ServerModel>(*this);
  userModel_ = std::make_unique<UserModel>(*this);
  abModel_ = std::make_unique<AbModel>(*this);
  groupModel_ = std::make_unique<GroupModel>(*this);
  peerTabModel_ = std::make_unique<PeerTabModel>(*this);
}

// Defined here because unique_ptr needs the complete sub-model types to delete them.
FFI::~FFI() = default;

}  // namespace orvanta
