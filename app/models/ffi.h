// The session object: one per connection tab, and one per window without a peer (the window's
// global session object). It owns one of each sub-model.
#pragma once

#include <QObject>
#include <QUuid>
#include <memory>
#include <optional>

namespace orvanta {

class AbModel;
class CanvasModel;
class CursorModel;
class FfiModel;
class GroupModel;
class ImageModel;
class PeerTabModel;
class ServerModel;
class UserModel;
class WindowContext;

class FFI : public QObject {
  Q_OBJECT
 public:
  // Without a session id, a fresh one is made.
  explicit FFI(WindowContext& context, std::optional<QUuid> sessionId = std::nullopt);
  ~FFI() override;

  WindowContext& context() const { return context_; }
  const QUuid& sessionId() const { return sessionId_; }

  FfiModel& ffiModel() const { return *ffiModel_; }
  ImageModel& imageModel() const { return *imageModel_; }
  CursorModel& cursorModel() const { return *cursorModel_; }
  CanvasModel& canvasModel() const { return *canvasModel_; }
  ServerModel& serverModel() const { return *serverModel_; }
  UserModel& userModel() const { return *userModel_; }
  AbModel& abModel() const { return *abModel_; }
  GroupModel& groupModel() const { return *groupModel_; }
  PeerTabModel& peerTabModel() const { return *peerTabModel_; }

 private:
  WindowContext& context_;
  QUuid sessionId_;
  std::unique_ptr<FfiModel> ffiModel_;
  std::unique_ptr<ImageModel> imageModel_;
  std::unique_ptr<CursorModel> cursorModel_;
  std::unique_ptr<CanvasModel> canvasModel_;
  std::unique_ptr<ServerModel> serverModel_;
  std::unique_ptr<UserModel> userModel_;
  std::unique_ptr<AbModel> abModel_;
  std::unique_ptr<GroupModel> groupModel_;
  std::unique_ptr<PeerTabModel> peerTabModel_;
};

}  // namespace orvanta
