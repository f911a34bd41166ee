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

#include "utils/tied_task.h"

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
  static constexpr std::chrono::milliseconds kCredenciaisLimit{5000};
  static constexpr std::chrono::milliseconds kSessaoLimit{10000};

  OrvantaAuthPage(WindowContext& context, std::function<void()> onAutenticado,
                  QWidget* parent = nullptr);

  // "^[^\s@]+@[^\s@]+\.[^\s@]{2,}$".
  static bool emailValido(const QString& email);
  // The first validation failure of a submission, or none.
  static std::optional<QString> validar(bool modoCadastro, const QString& nome,
                                        const QString& email, const QString& senha,
                                        const QString& confirmacao, bool aceitouTermos);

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
  TiedTask<void> enviarPedido(bool cadastro, QString nome, QString email, QString senha,
                              bool manter);
  TiedTask<void> pedirConfirmacao(QString email, QString codigo);
  TiedTask<void> pedirNovoCodigo(QString email);
  void concluirAutenticacao();
  void atualizar();
  QWidget* cardConta();
  QWidget* cardConfirmacao();
  QLineEdit* campo(const QString& objectName, const QString& rotulo, int icon, bool senha);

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
  QLabel* autenticadoText_ = nullptr;
  QWidget* coluna_ = nullptr;
  QWidget* cardConta_ = nullptr;
  QWidget* cardConfirmacao_ = nullptr;
  QPushButton* abaEntrar_ = nullptr;
  QPushButton* abaCriar_ = nullptr;
  QLabel* tituloCard_ = nullptr;
  QWidget* nomeBox_ = nullptr;
  QLineEdit* nome_ = nullptr;
  QLineEdit* email_ = nullptr;
  QLineEdit* senha_ = nullptr;
  QPushButton* olhoSenha_ = nullptr;
  QWidget* manterRow_ = nullptr;
  QCheckBox* manter_ = nullptr;
  QWidget* confirmarBox_ = nullptr;
  QLineEdit* confirmar_ = nullptr;
  QPushButton* olhoConfirmar_ = nullptr;
  QWidget* termosRow_ = nullptr;
  QCheckBox* termos_ = nullptr;
  QLabel* erroConta_ = nullptr;
  QPushButton* enviarButton_ = nullptr;
  WaitingSpinner* enviarSpinner_ = nullptr;
  QLabel* dica_ = nullptr;
  QLabel* textoConfirmacao_ = nullptr;
  QLineEdit* codigo_ = nullptr;
  QLabel* erroConfirmacao_ = nullptr;
  QPushButton* confirmarButton_ = nullptr;
  WaitingSpinner* confirmarSpinner_ = nullptr;
  QPushButton* reenviarButton_ = nullptr;
  QPushButton* voltarButton_ = nullptr;
};

}  // namespace orvanta
