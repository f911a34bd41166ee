// The page of a remote-desktop or camera tab until the session page takes its place: it runs the
// tab's session object (made under the tab's session id, started with the tab's arguments,
// closed when the page goes) and shows the peer ID and, once the peer has described itself, its
// host name, platform and displays. The text sits inside the capture widgets, so that keys typed
// and pointer moves over it reach the peer.
#pragma once

#include <QLabel>
#include <QVariantMap>
#include <memory>

namespace orvanta {

class FFI;
class WindowContext;

class SessionPlaceholderPage : public QWidget {
  Q_OBJECT
 public:
  SessionPlaceholderPage(WindowContext& context, QString peerId, QVariantMap params,
                         bool viewCamera, QWidget* parent = nullptr);
  ~SessionPlaceholderPage() override;

  FFI& ffi() const { return *ffi_; }
  QString text() const { return label_->text(); }

 private:
  void describe();

  WindowContext& context_;
  QString peerId_;
  std::shared_ptr<FFI> ffi_;
  QLabel* label_ = nullptr;
};

}  // namespace orvanta
