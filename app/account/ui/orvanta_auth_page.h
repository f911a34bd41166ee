// The sign-in page of the edition's own account: sign in, create an account, and confirm a new
// account's e-mail with a six-digit code. The account page shows it whenever nobody is signed in
// and is told through onAutenticado once a sign-in, sign-up or confirmation has succeeded.
// Only the e-mail of a kept sign-in is remembered; the password field always starts empty.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "base/tied_task.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace orvanta {

class OrvantaAuthService;
class WaitingSpinner;
class WindowContext;

class OrvantaAuthPage : public QWidget {
  Q_OBJECT
 public:
  // Waits for the remembered e-mail and for the session check.
  static constexpr std::chrono::milliseconds kCredentialsLimit{5000};
  static constexpr std::chrono::milliseconds kSessionLimit{10000};

  OrvantaAuthPage(WindowContext& context, std::function<void()> onAutenticado,
                  QWidget* parent = nullptr);

  // "^[^\s@]+@[^\s@]+\.[^\s@]{2,}$", its "$" matching at the very end only.
  static bool emailValido(const QString& email);
  // The first validation failure of a submission, or none.
  static std::optional<QString> validateSubmission(bool modoCadastro, const QString& name,
                                                   const QString& email, const QString& password,
                                                   const QString& confirmation, bool aceitouTermos);

  // The state as the user sees it.
  bool carregando() const { return carregando_; }
  bool autenticado() const { return autenticado_; }
  bool enviando() const { return enviando_; }
  bool modoCadastro() const { return modoCadastro_; }
  bool aguardandoConfirmacao() const { return aguardandoConfirmacao_; }
  const QString& emailPendente() const { return emailPendente_; }
  std::optional<QString> erro() const { return erro_; }

  // The actions, as the buttons run them.
  void enviar();
  void trocarModo(bool cadastro);
  void confirmarEmail();
  void reenviarCodigo();
  void voltarDaConfirmacao();

 private:
  TiedTask<void> carregarCredenciais();
  TiedTask<void> verificarSessao();
  TiedTask<void> submitRequest(bool cadastro, QString name, QString email, QString password,
                               bool keep);
  TiedTask<void> requestConfirmation(QString email, QString code);
  TiedTask<void> requestNewCode(QString email);
  void concluirAutenticacao();
  void atualizar();
  QWidget* cardConta();
  QWidget* cardConfirmacao();
  QLineEdit* makeField(const QString& objectName, const QString& labelText, int icon,
                       bool password);

  QPointer<WindowContext> context_;
  OrvantaAuthService* service_;
  std::function<void()> onAutenticado_;

  bool carregando_ = true;
  bool enviando_ = false;
  bool modoCadastro_ = false;
  bool ocultarSenha_ = true;
  bool manterLogado_ = true;
  bool ocultarConfirmacao_ = true;
  bool autenticado_ = false;
  bool aceitouTermos_ = false;
  bool aguardandoConfirmacao_ = false;
  QString emailPendente_;
  std::optional<QString> erro_;

  WaitingSpinner* spinner_ = nullptr;
  QLabel* signedInText_ = nullptr;
  QWidget* column_ = nullptr;
  QWidget* cardConta_ = nullptr;
  QWidget* cardConfirmacao_ = nullptr;
  QPushButton* signInTab_ = nullptr;
  QPushButton* signUpTab_ = nullptr;
  QLabel* cardTitle_ = nullptr;
  QWidget* nameBox_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* passwordEye_ = nullptr;
  QWidget* keepRow_ = nullptr;
  QCheckBox* keepCheck_ = nullptr;
  QWidget* confirmBox_ = nullptr;
  QLineEdit* confirmPassword_ = nullptr;
  QPushButton* confirmEye_ = nullptr;
  QWidget* termsRow_ = nullptr;
  QCheckBox* terms_ = nullptr;
  QLabel* accountError_ = nullptr;
  QPushButton* submitButton_ = nullptr;
  WaitingSpinner* submitSpinner_ = nullptr;
  QLabel* hint_ = nullptr;
  QLabel* confirmationText_ = nullptr;
  QLineEdit* code_ = nullptr;
  QLabel* confirmationError_ = nullptr;
  QPushButton* confirmButton_ = nullptr;
  WaitingSpinner* confirmSpinner_ = nullptr;
  QPushButton* resendButton_ = nullptr;
  QPushButton* backButton_ = nullptr;
};

}  // namespace orvanta
