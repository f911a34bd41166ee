// The account page of the edition's own account: the signed-in user (name and e-mail), kept
// fresh by a silent reload every 15 s, a refresh button and the sign-out. Without a user it shows
// the sign-in page in its place.
#pragma once

#include <QPointer>
#include <QVariantMap>
#include <QWidget>
#include <chrono>
#include <optional>

#include "account/ui/orvanta_auth_page.h"
#include "base/clock.h"
#include "base/tied_task.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvanta {

class OrvantaAuthService;
class WaitingSpinner;
class WindowContext;

class OrvantaContaPage : public QWidget {
  Q_OBJECT
 public:
  static constexpr std::chrono::milliseconds kReloadInterval{15000};
  static constexpr std::chrono::milliseconds kUserLimit{10000};

  explicit OrvantaContaPage(WindowContext& context, QWidget* parent = nullptr);
  ~OrvantaContaPage() override;

  bool carregando() const { return carregando_; }
  bool atualizando() const { return atualizando_; }
  const std::optional<QVariantMap>& usuario() const { return usuario_; }
  // The sign-in page while nobody is signed in, else null.
  OrvantaAuthPage* authPage() const { return authPage_; }

  void refreshNow();
  void sair();

 signals:
  // After each load has ended (tests wait on it).
  void loaded();

 private:
  TiedTask<void> carregar(bool silencioso);
  TiedTask<void> signOutTask();
  void showCurrent();

  QPointer<WindowContext> context_;
  OrvantaAuthService* service_;
  std::optional<QVariantMap> usuario_;
  bool carregando_ = true;
  bool atualizando_ = false;
  ClockTimer timer_;

  QVBoxLayout* layout_ = nullptr;
  QPointer<QWidget> shown_;
  QPointer<OrvantaAuthPage> authPage_;
  QPointer<QPushButton> refreshButton_;
};

}  // namespace orvanta
