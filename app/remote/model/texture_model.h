// The textures of a session whose frames the core renders itself: per display a pixel-buffer
// texture (the RGBA texture plugin) and a GPU texture (the GPU texture plugin), created for the
// displays shown, handed to the core by their native handles, and withdrawn from the core before
// they are freed. Per display a control says which of the two the view shows.
#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <map>
#include <memory>
#include <optional>

#include "base/observable.h"
#include "base/tied_task.h"

namespace orvanta {

class FFI;

// Which texture one display shows.
class TextureControl {
 public:
  // The id of the texture the display's view shows: the GPU one while isGpu, else the RGBA one.
  Observable<int> textureID{-1};
  int rgbaTextureId() const { return rgbaTextureId_; }
  int gpuTextureId() const { return gpuTextureId_; }
  bool isGpu() const { return isGpu_; }
  void setTextureType(bool isGpu);
  void setRgbaTextureId(int id);
  void setGpuTextureId(int id);

 private:
  void publish() { textureID.setValue(isGpu_ ? gpuTextureId_ : rgbaTextureId_); }
  int rgbaTextureId_ = -1;
  int gpuTextureId_ = -1;
  bool isGpu_ = false;
};

// The UI side of the GPU texture plugin.
class GpuTextureRenderer {
 public:
  static QCoro::Task<std::optional<int>> registerTexture(QPointer<FFI> ffi);
  static QCoro::Task<std::optional<qint64>> output(QPointer<FFI> ffi, int id);
  static QCoro::Task<std::optional<int>> unregisterTexture(QPointer<FFI> ffi, int id);
};

class PixelbufferTexture {
 public:
  int textureKey = -1;
  int display = 0;
  std::optional<QUuid> sessionId;
  bool destroying = false;
  int textureId = -1;

  // Tied to the session object: creation stops at its next wait once the session is gone.
  static TiedTask<void> create(std::shared_ptr<PixelbufferTexture> self, int display,
                               QUuid sessionId, Tied<FFI> ffi);
  // Withdraws the texture from the core first when unregister (the core answers once its writer
  // no longer uses the handle), then frees it.
  static QCoro::Task<void> destroy(std::shared_ptr<PixelbufferTexture> self, bool unregister,
                                   QPointer<FFI> ffi);
};

class GpuTexture {
 public:
  explicit GpuTexture(bool supported) : gpuTextureSupported(supported) {}
  int textureId = -1;
  std::optional<QUuid> sessionId;
  const bool gpuTextureSupported;
  bool destroying = false;
  int display = 0;
  std::optional<int> registeredId;
  std::optional<qint64> output;

  static TiedTask<void> create(std::shared_ptr<GpuTexture> self, int display, QUuid sessionId,
                               Tied<FFI> ffi);
  static QCoro::Task<void> destroy(std::shared_ptr<GpuTexture> self, bool unregister,
                                   QPointer<FFI> ffi);
};

class TextureModel {
 public:
  // Its slot among a session object's models (FFI::model<TextureModel>()).
  static const int sessionSlot;
  explicit TextureModel(FFI& parent);

  // Creates the textures of the displays shown (-1: all) and, for one display, drops the others.
  void updateCurrentDisplay(int display);
  // A texture notice: which kind the display shows (and the peer's current display with it when
  // the peer serves one UI session only).
  void setTextureType(int display, bool isGpuTexture);
  TextureControl& ensureControl(int display);
  void setRgbaTextureId(int display, int id);
  void setGpuTextureId(int display, int id);
  // The pages tear the textures down when they close: unregister when the session ends, not
  // when it moves to another window.
  // The maps are not emptied.
  QCoro::Task<void> onRemotePageDispose(bool unregister);
  QCoro::Task<void> onViewCameraPageDispose(bool unregister) {
    return onRemotePageDispose(unregister);
  }

  std::map<int, std::unique_ptr<TextureControl>> controls;
  std::map<int, std::shared_ptr<PixelbufferTexture>> pixelbufferTextures;
  std::map<int, std::shared_ptr<GpuTexture>> gpuTextures;

 private:
  void tryCreateTexture(int display);
  void tryRemoveTexture(int display);

  QPointer<FFI> parent_;
};

}  // namespace orvanta
