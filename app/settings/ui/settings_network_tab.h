// The Network tab of the settings page: the edition's server, the proxy (through its dialog),
// WebSocket transport and, on a server other than the public one, the insecure TLS fallback and
// UDP. Locked like the Security tab when the program is installed, and unlocked on its own.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QScrollArea;

namespace orvanta {

class WindowContext;

// The server host this edition shows after "Servidor Orvanta  |  " (a setting of the build).
inline constexpr char kEditionServerHost[] = "rs.tarnwick.example";

// The part of a proxy address that the core tests: between the first "://" and the next one
// when it has a scheme, else the whole address.
QString proxyTestAddress(const QString& address);

// Reads the stored proxy, then shows the proxy dialog on the global session object's dialog
// layer: Server, Username and Password; OK tests the address (without its scheme) and stores
// the three texts trimmed (the address with its scheme). Read-only when "proxy-url" is fixed.
void changeSocks5Proxy(WindowContext& context);

class NetworkTab : public QWidget {
  Q_OBJECT
 public:
  explicit NetworkTab(WindowContext& context, QWidget* parent = nullptr);

  bool locked() const { return locked_; }
  void unlock();
  void rebuild();
  QWidget* content() const { return content_; }
  // Bumped by every rebuild: a public-server answer for an older build is dropped.
  int generation() const { return generation_; }
  WindowContext* context() const;

 private:
  QPointer<WindowContext> context_;
  bool locked_ = false;
  int generation_ = 0;
  QScrollArea* scroll_;
  QPointer<QWidget> content_;
};

}  // namespace orvanta
