/*
 * Shows a waiting spinner, a signed-in notice or a form with two cards, one for signing in or up
 * and one for the e-mail code. The state lives in a handful of flags and erro_; handlers change
 * these and then call atualizar, which derives the whole view from them. A submission is checked
 * on the spot, sets enviando_, and runs in a spawned coroutine that reads the service's reply map
 * and moves to the code card, finishes or shows an error. While enviando_ is set, the handlers
 * that send, switch mode or go back return at once, so one request runs at a time.
 */
#include "account/ui/orvanta_auth_page.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QValidator>

#include "account/model/orvanta_auth_service.h"
#include "base/assets.h"
#include "base/debug_print.h"
#include "base/time_limit.h"
#include "context/url_launcher.h"
#include "context/window_context.h"
#include "shell/dialogs/toast.h"
#include "shell/dialogs/waiting_spinner.h"
#include "shell/theme/branding.h"
#include "shell/theme/orvanta_style.h"
#include "shell/theme/theme_follow.h"
#include "shell/widgets/home_icons.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

class OrvantaCodeValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Short and empty input is acceptable on purpose: QLineEdit emits returnPressed only for
  // acceptable input, so Enter after three digits still reaches confirmarEmail and its message. "
  // 123456 " passes because the blanks are not counted; a seventh character is refused. Letters
  // pass here and are caught in confirmarEmail.
  State validate(QString& input, int&) const override {
    return input.trimmed().size() <= 6 ? Acceptable : Invalid;
  }
};

}  // namespace

using namespace orvanta_palette;
using namespace orvanta_style;

namespace {

// A row that toggles its check box when tapped anywhere outside its links.
class ToggleRow : public QWidget {
 public:
  explicit ToggleRow(QCheckBox* box) : box_(box) { setCursor(Qt::PointingHandCursor); }

 protected:
  // The check box handles clicks on itself, so only clicks beside it arrive here and one click
  // toggles once.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && box_->isEnabled()) box_->toggle();
  }

 private:
  QCheckBox* box_;
};

// The terms text of a toggle row: a tap on a link opens it; a tap elsewhere reaches the row.
class TermsText : public QLabel {
 public:
  explicit TermsText(const QString& html) : QLabel(html) {
    // Qt sends an empty link when the pointer leaves one, so hovered_ holds text just while the
    // pointer is over a link.
    connect(this, &QLabel::linkHovered, this, [this](const QString& link) { hovered_ = link; });
  }

 protected:
  // The base class runs first so that a link is activated. Away from a link the event is then
  // ignored, which makes Qt hand it on to the parent row.
  void mouseReleaseEvent(QMouseEvent* event) override {
    QLabel::mouseReleaseEvent(event);
    if (hovered_.isEmpty()) event->ignore();
  }

 private:
  QString hovered_;
};

QLabel* logo(int height) {
  auto* label = plainLabel();
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(QStringLiteral("background: transparent;"));
  const QPixmap pixmap(assetPath(QStringLiteral("assets/orvanta_logo.png")));
  // When the image cannot be loaded the label stays empty but keeps its place in the card.
  if (!pixmap.isNull()) label->setPixmap(pixmap.scaledToHeight(height, Qt::SmoothTransformation));
  return label;
}

// Starts hidden and empty; atualizar fills and shows it according to erro_.
QLabel* errorBox(const QString& objectName) {
  QLabel* box = text(QString(), 13, 0xFFFFB4B8);
  box->setObjectName(objectName);
  box->setWordWrap(true);
  // Qt reads eight hex digits with the alpha first: #FFFFB4B8 is the opaque colour FFB4B8.
  box->setStyleSheet(QStringLiteral("QLabel { background: %1; color: #FFFFB4B8; border: 1px solid "
                                    "%2; border-radius: 8px; padding: 10px; }")
                         .arg(rgb(kErrorGround), rgb(kRed)));
  box->hide();
  return box;
}

const QString kMsgName = QStringLiteral("Informe seu nome.");
const QString kMsgEmail = QStringLiteral("Informe um e-mail válido.");
const QString kMsgPassword = QStringLiteral("A senha precisa ter pelo menos 6 caracteres.");
const QString kMsgPasswords = QStringLiteral("As senhas não são iguais.");
const QString kMsgTerms =
    QStringLiteral("Para criar sua conta, aceite os Termos de Uso e a Política de Privacidade.");

// A missing or null "erro" gives the fallback; an empty text counts as present and is returned as
// it is.
QString errorOf(const QVariantMap& reply, const QString& fallback) {
  const QVariant erro = reply.value(QStringLiteral("erro"));
  if (erro.isValid() && !erro.isNull()) return erro.toString();
  return fallback;
}

// Strict on purpose of type: the number 1 or the text "true" does not count, and neither does a
// missing key.
bool isTrue(const QVariantMap& reply, const char* key) {
  const QVariant v = reply.value(QLatin1String(key));
  return v.typeId() == QMetaType::Bool && v.toBool();
}

// Outside the coroutines: g++ 12 cannot build a text literal in a coroutine's handler.
void logLine(const char* prefix, const std::exception& e) {
  debugPrint(QString::fromUtf8(prefix) + QString::fromUtf8(e.what()));
}

}  // namespace

bool OrvantaAuthPage::emailValido(const QString& email) {
  static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]{2,}\\z"));
  return pattern.match(email).hasMatch();
}

// Returns the message of the first check that fails, or none when the input may be sent. Signing
// in checks just the e-mail and the password; the name, the confirmation and the terms count only
// for a new account. The password is measured as typed, blanks included, so five characters fail
// and six pass.
std::optional<QString> OrvantaAuthPage::validateSubmission(bool modoCadastro, const QString& name,
                                                           const QString& email,
                                                           const QString& password,
                                                           const QString& confirmation,
                                                           bool aceitouTermos) {
  if (modoCadastro && name.isEmpty()) return kMsgName;
  if (!emailValido(email)) return kMsgEmail;
  if (password.size() < 6) return kMsgPassword;
  if (modoCadastro && confirmation != password) return kMsgPasswords;
  if (modoCadastro && !aceitouTermos) return kMsgTerms;
  return std::nullopt;
}

OrvantaAuthPage::OrvantaAuthPage(WindowContext& context, std::function<void()> onAutenticado,
                                 QWidget* parent)
    : QWidget(parent),
      context_(&context),
      service_(&OrvantaAuthService::of(context)),
      onAutenticado_(std::move(onAutenticado)) {
  setObjectName(QStringLiteral("OrvantaAuthPage"));
  // Its check boxes and fields draw for the dark cards they sit on, in either theme.
  darkSurface(this, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  // The spinner, the notice and the scrolling form share one layout; atualizar leaves one of the
  // three visible.
  spinner_ = new WaitingSpinner;
  spinner_->setObjectName(QStringLiteral("AuthSpinner"));
  layout->addWidget(spinner_, 0, Qt::AlignCenter);
  signedInText_ = text(QStringLiteral("Conta autenticada."), 16, kText);
  signedInText_->setObjectName(QStringLiteral("AuthAutenticado"));
  layout->addWidget(signedInText_, 0, Qt::AlignCenter);

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(28, 8, 28, 24);
  column->setSpacing(12);
  auto* inner = new QWidget;
  inner->setMaximumWidth(980);
  auto* innerLayout = new QVBoxLayout(inner);
  innerLayout->setContentsMargins(0, 0, 0, 0);
  innerLayout->setSpacing(12);
  innerLayout->addWidget(text(QStringLiteral("Minha Conta"), 26, kText, true));
  innerLayout->addWidget(
      text(QStringLiteral("Sua conta Orvanta é opcional para o acesso remoto."), 14, kMuted));
  // Both cards are built up front and stay alive, so switching between them only changes
  // visibility and keeps what the fields hold.
  cardConta_ = cardConta();
  cardConfirmacao_ = cardConfirmacao();
  innerLayout->addWidget(cardConta_);
  innerLayout->addWidget(cardConfirmacao_);
  column->addWidget(inner, 0, Qt::AlignHCenter);
  column->addStretch(1);
  // The check boxes draw on the card's ground: every widget of the form is transparent.
  content->setStyleSheet(QStringLiteral("background: transparent;"));
  column_ = scrolling(content);
  column_->setObjectName(QStringLiteral("AuthColumn"));
  layout->addWidget(column_, 1);

  // Has to come after both cards are built, since atualizar uses widgets of each without testing
  // for null. The two tasks after it run independently: one fills the fields, the other decides
  // when the spinner goes.
  atualizar();
  spawn(carregarCredenciais(), QStringLiteral("orvanta credenciais"));
  spawn(verificarSessao(), QStringLiteral("orvanta sessao"));
}

// Builds a line edit with a layout of its own inside it: the icon at the left, then a stretch.
// cardConta later adds the eye button to that same layout.
QLineEdit* OrvantaAuthPage::makeField(const QString& objectName, const QString& labelText, int icon,
                                      bool password) {
  auto* field = new QLineEdit;
  field->setObjectName(objectName);
  field->setPlaceholderText(labelText);
  field->setAccessibleName(labelText);
  field->setMinimumHeight(44);
  if (password) field->setEchoMode(QLineEdit::Password);
  QFont font = field->font();
  font.setPixelSize(15);
  field->setFont(font);
  // The 40 px paddings keep the text clear of what lies over the field: 12 px margin and 18 px
  // icon take 30 on the left, and the 32 px eye button with the 8 px margin takes exactly 40 on
  // the right.
  field->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: "
                     "10px; padding-left: 40px; padding-right: 40px; }"
                     "QLineEdit:focus { border: 2px solid %4; }")
          .arg(rgb(kValueBox), rgb(kText), rgb(kCardBorder), rgb(kBlue)));
  auto* row = new QHBoxLayout(field);
  row->setContentsMargins(12, 0, 8, 0);
  auto* iconView = new HomeIconView(static_cast<HomeIcon>(icon), QColor::fromRgba(kBlue), 18);
  // Lets a click on the icon through to the field, which then takes the focus.
  iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(iconView);
  row->addStretch(1);
  return field;
}

// Creates the widgets of both modes in one column; atualizar hides those that the current mode
// does not use. The order in which they are added is the order on screen.
QWidget* OrvantaAuthPage::cardConta() {
  QFrame* frame = card(QStringLiteral("AuthCardConta"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(32, 26, 32, 26);
  layout->setSpacing(12);
  layout->addWidget(logo(68));

  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(0);
  signInTab_ = new QPushButton(QStringLiteral("ENTRAR"));
  signInTab_->setObjectName(QStringLiteral("AbaEntrar"));
  signUpTab_ = new QPushButton(QStringLiteral("CRIAR CONTA"));
  signUpTab_->setObjectName(QStringLiteral("AbaCriar"));
  for (QPushButton* tab : {signInTab_, signUpTab_}) {
    tab->setCursor(Qt::PointingHandCursor);
    tab->setMinimumHeight(40);
    tabs->addWidget(tab, 1);
  }
  connect(signInTab_, &QPushButton::clicked, this, [this] { trocarModo(false); });
  connect(signUpTab_, &QPushButton::clicked, this, [this] { trocarModo(true); });
  layout->addLayout(tabs);

  cardTitle_ = text(QString(), 20, kText, true);
  cardTitle_->setObjectName(QStringLiteral("AuthTitulo"));
  layout->addWidget(cardTitle_);

  name_ = makeField(QStringLiteral("AuthNome"), QStringLiteral("Nome"),
                    static_cast<int>(HomeIcon::person), false);
  // The same widget under a second name: atualizar shows and hides the field through nameBox_, the
  // handlers read its text through name_.
  nameBox_ = name_;
  layout->addWidget(name_);
  email_ = makeField(QStringLiteral("AuthEmail"), QStringLiteral("E-mail"),
                     static_cast<int>(HomeIcon::mail), false);
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  layout->addWidget(email_);
  connect(name_, &QLineEdit::returnPressed, this, [this] { email_->setFocus(); });
  // password_ is created further down; the lambda reads the member when Enter is pressed, not now.
  connect(email_, &QLineEdit::returnPressed, this, [this] { password_->setFocus(); });

  password_ = makeField(QStringLiteral("AuthSenha"), QStringLiteral("Senha"),
                        static_cast<int>(HomeIcon::lock), true);
  passwordEye_ = new QPushButton(password_);
  passwordEye_->setObjectName(QStringLiteral("OlhoSenha"));
  layout->addWidget(password_);
  // In sign-up mode the confirmation field is still to be filled, so Enter moves there; in sign-in
  // mode the password is the last field and Enter submits.
  connect(password_, &QLineEdit::returnPressed, this, [this] {
    if (modoCadastro_) {
      confirmPassword_->setFocus();
    } else {
      enviar();
    }
  });

  keepCheck_ = new QCheckBox;
  keepCheck_->setObjectName(QStringLiteral("ManterLogado"));
  keepCheck_->setChecked(manterLogado_);
  // atualizar writes the flag back into the box. toggled fires only on a real change, so the two
  // do not set each other off endlessly.
  connect(keepCheck_, &QCheckBox::toggled, this, [this](bool on) { manterLogado_ = on; });
  auto* keepRow = new ToggleRow(keepCheck_);
  auto* keepLayout = new QHBoxLayout(keepRow);
  keepLayout->setContentsMargins(0, 0, 0, 0);
  keepLayout->addWidget(keepCheck_);
  QLabel* keepText = text(QStringLiteral("Manter logado"), 14, kText);
  // Without this the label would be the target of the click; this way the row receives it directly
  // and toggles the box.
  keepText->setAttribute(Qt::WA_TransparentForMouseEvents);
  keepLayout->addWidget(keepText, 1);
  keepRow_ = keepRow;
  layout->addWidget(keepRow_);

  confirmPassword_ =
      makeField(QStringLiteral("AuthConfirmarSenha"), QStringLiteral("Confirmar senha"),
                static_cast<int>(HomeIcon::refresh), true);
  confirmEye_ = new QPushButton(confirmPassword_);
  confirmEye_->setObjectName(QStringLiteral("OlhoConfirmar"));
  confirmBox_ = confirmPassword_;
  layout->addWidget(confirmPassword_);
  connect(confirmPassword_, &QLineEdit::returnPressed, this, [this] { enviar(); });

  for (QPushButton* eye : {passwordEye_, confirmEye_}) {
    eye->setFlat(true);
    eye->setCursor(Qt::PointingHandCursor);
    eye->setFixedSize(32, 32);
    eye->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    auto* l = new QHBoxLayout(eye);
    l->setContentsMargins(6, 6, 6, 6);
    l->addWidget(new HomeIconView(HomeIcon::eye, QColor::fromRgba(kMuted), 20));
    // Relies on makeField having given the field a QHBoxLayout; with another kind the cast gives
    // null. Added after the stretch, the eye lands at the right edge.
    auto* fieldLayout = qobject_cast<QHBoxLayout*>(eye->parentWidget()->layout());
    fieldLayout->addWidget(eye);
  }
  // Only the flag changes here; atualizar sets the echo mode and the icon from it. Each password
  // field has its own flag.
  connect(passwordEye_, &QPushButton::clicked, this, [this] {
    ocultarSenha_ = !ocultarSenha_;
    atualizar();
  });
  connect(confirmEye_, &QPushButton::clicked, this, [this] {
    ocultarConfirmacao_ = !ocultarConfirmacao_;
    atualizar();
  });

  terms_ = new QCheckBox;
  terms_->setObjectName(QStringLiteral("AceitouTermos"));
  connect(terms_, &QCheckBox::toggled, this, [this](bool on) { aceitouTermos_ = on; });
  auto* termsRow = new ToggleRow(terms_);
  auto* termsLayout = new QHBoxLayout(termsRow);
  termsLayout->setContentsMargins(0, 0, 0, 0);
  termsLayout->addWidget(terms_, 0, Qt::AlignTop);
  const QString site = branding().webUrl;
  // The form of arg that takes several texts fills all places in one pass, so a percent sequence
  // inside the site address is not mistaken for a further place. The paths below start with a
  // slash, so the address is expected without one at its end.
  const QString link = QStringLiteral("<a style='color:%1' href='%2'>%3</a>");
  auto* termsText = new TermsText(
      QStringLiteral("<span style='color:%1'>Li e aceito os </span>").arg(rgb(kText)) +
      link.arg(rgb(kBlue), site + QStringLiteral("/termos/"), QStringLiteral("Termos de Uso")) +
      QStringLiteral("<span style='color:%1'> e a </span>").arg(rgb(kText)) +
      link.arg(rgb(kBlue), site + QStringLiteral("/privacidade/"),
               QStringLiteral("Política de Privacidade")) +
      QStringLiteral("<span style='color:%1'> do Orvanta.</span>").arg(rgb(kText)));
  termsText->setObjectName(QStringLiteral("TermosTexto"));
  termsText->setWordWrap(true);
  termsText->setTextFormat(Qt::RichText);
  // Links react to the mouse but the text cannot be selected, so a press elsewhere is left to
  // toggle the row.
  termsText->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  termsText->setStyleSheet(QStringLiteral("background: transparent;"));
  connect(termsText, &QLabel::linkActivated, this, [this](const QString& url) {
    if (context_) openUrl(*context_, url);
  });
  termsLayout->addWidget(termsText, 1);
  termsRow_ = termsRow;
  layout->addWidget(termsRow_);

  accountError_ = errorBox(QStringLiteral("AuthErro"));
  layout->addWidget(accountError_);

  // Created without a caption: atualizar sets it by mode. The spinner sits in a layout inside the
  // button, where the caption would be, so the caption is emptied while the spinner shows.
  submitButton_ = filledButton(QString(), kBlue);
  submitButton_->setObjectName(QStringLiteral("AuthEnviar"));
  submitButton_->setFixedHeight(48);
  auto* submitLayout = new QHBoxLayout(submitButton_);
  submitSpinner_ = new WaitingSpinner;
  submitSpinner_->setFixedSize(22, 22);
  submitLayout->addWidget(submitSpinner_, 0, Qt::AlignCenter);
  connect(submitButton_, &QPushButton::clicked, this, [this] { enviar(); });
  layout->addWidget(submitButton_);

  hint_ = text(QStringLiteral("Não possui conta? Selecione CRIAR CONTA acima."), 13, kMuted);
  hint_->setAlignment(Qt::AlignCenter);
  layout->addWidget(hint_);
  return frame;
}

// Uses the same busy flag and error text as the account card, but has its own error box, button
// and spinner, so atualizar can fill both cards alike and show the one in use.
QWidget* OrvantaAuthPage::cardConfirmacao() {
  QFrame* frame = card(QStringLiteral("AuthCardConfirmacao"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(32, 26, 32, 26);
  layout->setSpacing(12);
  layout->addWidget(logo(68));
  layout->addWidget(new HomeIconView(HomeIcon::mailOpen, QColor::fromRgba(kBlue), 56), 0,
                    Qt::AlignHCenter);
  QLabel* heading = text(QStringLiteral("Confirme seu e-mail"), 20, kText, true);
  heading->setAlignment(Qt::AlignCenter);
  layout->addWidget(heading);
  confirmationText_ = text(QString(), 14, kMuted);
  confirmationText_->setObjectName(QStringLiteral("TextoConfirmacao"));
  confirmationText_->setAlignment(Qt::AlignCenter);
  layout->addWidget(confirmationText_);

  code_ = makeField(QStringLiteral("AuthCodigo"), QStringLiteral("Código de confirmação"),
                    static_cast<int>(HomeIcon::lock), false);
  // At most six characters besides the blanks around them: a code pasted from an e-mail often
  // brings a blank or a line end along, and a plain length limit would cut its last digit.
  code_->setValidator(new OrvantaCodeValidator(code_));
  code_->setAlignment(Qt::AlignCenter);
  code_->setInputMethodHints(Qt::ImhDigitsOnly);
  QFont big = code_->font();
  big.setPixelSize(22);
  big.setBold(true);
  big.setLetterSpacing(QFont::AbsoluteSpacing, 8);
  code_->setFont(big);
  connect(code_, &QLineEdit::returnPressed, this, [this] { confirmarEmail(); });
  layout->addWidget(code_);

  confirmationError_ = errorBox(QStringLiteral("AuthErroConfirmacao"));
  layout->addWidget(confirmationError_);

  confirmButton_ = filledButton(QStringLiteral("CONFIRMAR E-MAIL"), kBlue);
  confirmButton_->setObjectName(QStringLiteral("AuthConfirmar"));
  confirmButton_->setFixedHeight(48);
  auto* confirmLayout = new QHBoxLayout(confirmButton_);
  confirmSpinner_ = new WaitingSpinner;
  confirmSpinner_->setFixedSize(22, 22);
  confirmLayout->addWidget(confirmSpinner_, 0, Qt::AlignCenter);
  connect(confirmButton_, &QPushButton::clicked, this, [this] { confirmarEmail(); });
  layout->addWidget(confirmButton_);

  resendButton_ = textButton(QStringLiteral("REENVIAR CÓDIGO"), kBlue);
  resendButton_->setObjectName(QStringLiteral("AuthReenviar"));
  resendButton_->setIcon(QIcon());
  connect(resendButton_, &QPushButton::clicked, this, [this] { reenviarCodigo(); });
  layout->addWidget(resendButton_);

  backButton_ = textButton(QStringLiteral("VOLTAR"), kMuted);
  backButton_->setObjectName(QStringLiteral("AuthVoltar"));
  connect(backButton_, &QPushButton::clicked, this, [this] { voltarDaConfirmacao(); });
  layout->addWidget(backButton_, 0, Qt::AlignHCenter);
  return frame;
}

// The one place that turns the flags into what is seen. It can be called at any time and any
// number of times, and each change of a flag needs a call after it. It leaves the texts typed into
// the fields alone.
void OrvantaAuthPage::atualizar() {
  // Loading wins over signed in: with carregando_ set only the spinner shows, after that either
  // the notice or the form, depending on autenticado_.
  spinner_->setVisible(carregando_);
  signedInText_->setVisible(!carregando_ && autenticado_);
  column_->setVisible(!carregando_ && !autenticado_);
  cardConta_->setVisible(!aguardandoConfirmacao_);
  cardConfirmacao_->setVisible(aguardandoConfirmacao_);

  const QString active = QStringLiteral(
                             "QPushButton { background: %1; color: %2; border: none; "
                             "border-radius: 8px; font-weight: bold; }")
                             .arg(rgb(kBlue), rgb(kBackground));
  const QString inactive = QStringLiteral(
                               "QPushButton { background: transparent; color: %1; "
                               "border: none; font-weight: bold; }")
                               .arg(rgb(kMuted));
  signInTab_->setStyleSheet(modoCadastro_ ? inactive : active);
  signUpTab_->setStyleSheet(modoCadastro_ ? active : inactive);
  cardTitle_->setText(modoCadastro_ ? QStringLiteral("Crie sua conta")
                                    : QStringLiteral("Acesse sua conta"));
  nameBox_->setVisible(modoCadastro_);
  keepRow_->setVisible(!modoCadastro_);
  confirmBox_->setVisible(modoCadastro_);
  termsRow_->setVisible(modoCadastro_);
  hint_->setVisible(!modoCadastro_);
  // Changing the echo mode leaves the text as it is, so a password can be revealed and hidden
  // while typing.
  password_->setEchoMode(ocultarSenha_ ? QLineEdit::Password : QLineEdit::Normal);
  confirmPassword_->setEchoMode(ocultarConfirmacao_ ? QLineEdit::Password : QLineEdit::Normal);
  // The icon tells what a press does: open eye while obscured.
  if (auto* eye = passwordEye_->findChild<HomeIconView*>())
    eye->setIcon(ocultarSenha_ ? HomeIcon::eye : HomeIcon::eyeOff);
  if (auto* eye = confirmEye_->findChild<HomeIconView*>())
    eye->setIcon(ocultarConfirmacao_ ? HomeIcon::eye : HomeIcon::eyeOff);
  keepCheck_->setChecked(manterLogado_);
  terms_->setChecked(aceitouTermos_);

  // Both error boxes get the same text, but only the one on the visible card is shown. Whether it
  // shows depends on erro_ having a value, not on the text being non-empty.
  const QString erro = erro_.value_or(QString());
  accountError_->setText(erro);
  accountError_->setVisible(erro_.has_value() && !aguardandoConfirmacao_);
  confirmationError_->setText(erro);
  confirmationError_->setVisible(erro_.has_value() && aguardandoConfirmacao_);

  // The buttons that send or go back are disabled while a request runs. The two tabs stay enabled;
  // trocarModo ignores their presses itself.
  submitButton_->setText(enviando_       ? QString()
                         : modoCadastro_ ? QStringLiteral("CRIAR CONTA GRÁTIS")
                                         : QStringLiteral("ENTRAR"));
  submitButton_->setEnabled(!enviando_);
  submitSpinner_->setVisible(enviando_);
  confirmButton_->setText(enviando_ ? QString() : QStringLiteral("CONFIRMAR E-MAIL"));
  confirmButton_->setEnabled(!enviando_);
  confirmSpinner_->setVisible(enviando_);
  resendButton_->setEnabled(!enviando_);
  backButton_->setEnabled(!enviando_);
  confirmationText_->setText(QStringLiteral("Enviamos um código de 6 dígitos para\n") +
                             emailPendente_);
}

// Fills the e-mail and password fields from the stored credentials. A failure or a time-out is
// logged and leaves the fields as they are, while a stored set without one of the keys empties
// that field.
TiedTask<void> OrvantaAuthPage::carregarCredenciais() {
  QVariantMap credentials;
  bool haveStored = false;
  try {
    credentials = co_await withTimeLimit(QCoro::Task<QVariantMap>(service_->carregarCredenciais()),
                                         kCredentialsLimit, QStringLiteral("time-out"));
    haveStored = true;
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    logLine("Orvanta credenciais: ", e);
  }
  if (!haveStored) co_return;
  email_->setText(credentials.value(QStringLiteral("email")).toString());
  password_->setText(credentials.value(QStringLiteral("senha")).toString());
}

// Decides what follows the spinner. An error or a time-out counts as no session, so the page goes
// on to the form instead of waiting forever. A session found here only brings up the notice;
// onAutenticado_ is not called.
TiedTask<void> OrvantaAuthPage::verificarSessao() {
  std::optional<QVariantMap> usuario;
  try {
    usuario =
        co_await withTimeLimit(QCoro::Task<std::optional<QVariantMap>>(service_->usuarioAtual()),
                               kSessionLimit, QStringLiteral("time-out"));
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    logLine("Orvanta verificacao de sessao: ", e);
  }
  autenticado_ = usuario.has_value();
  carregando_ = false;
  atualizar();
}

void OrvantaAuthPage::enviar() {
  // Disabling the button is not enough, because Enter in the fields also leads here.
  if (enviando_) return;
  const QString name = name_->text().trimmed();
  const QString email = email_->text().trimmed().toLower();
  const QString password = password_->text();
  const QString confirmation = confirmPassword_->text();
  if (auto failure =
          validateSubmission(modoCadastro_, name, email, password, confirmation, aceitouTermos_)) {
    erro_ = *failure;
    atualizar();
    return;
  }
  // Set before the task starts, so a second press finds it set. The task gets copies of the
  // values, and edits made in the fields while the request runs do not affect it.
  enviando_ = true;
  erro_.reset();
  atualizar();
  spawn(submitRequest(modoCadastro_, name, email, password, manterLogado_),
        QStringLiteral("orvanta enviar"));
}

// The parameters are taken by value because the coroutine goes on after enviar has returned.
TiedTask<void> OrvantaAuthPage::submitRequest(bool cadastro, QString name, QString email,
                                              QString password, bool keep) {
  QVariantMap reply;
  if (cadastro) {
    reply = co_await service_->cadastro(name, email, password);
  } else {
    reply = co_await service_->login(email, password, keep);
  }
  // Tested before "ok", so a reply with both set still asks for the code. Signing in can lead here
  // as well as signing up.
  if (isTrue(reply, "requer_confirmacao")) {
    aguardandoConfirmacao_ = true;
    const QString pending = reply.value(QStringLiteral("email")).toString();
    // The address named by the reply is preferred; if it is missing or blank, the submitted one is
    // used. Confirming and resending both work with this value.
    emailPendente_ = pending.trimmed().isEmpty() ? email : pending;
    code_->clear();
    enviando_ = false;
    erro_.reset();
    atualizar();
    co_return;
  }
  // enviando_ stays set on success, so presses made before the page is replaced send nothing more.
  if (isTrue(reply, "ok")) {
    concluirAutenticacao();
    co_return;
  }
  enviando_ = false;
  erro_ = errorOf(reply, QStringLiteral("Não foi possível continuar."));
  atualizar();
}

// Ignored while a request runs, whose reply would otherwise arrive in the wrong mode. The
// passwords, the code and the error are cleared; the name and the e-mail stay, so they need not be
// typed again.
void OrvantaAuthPage::trocarModo(bool cadastro) {
  if (enviando_) return;
  modoCadastro_ = cadastro;
  aguardandoConfirmacao_ = false;
  code_->clear();
  erro_.reset();
  password_->clear();
  confirmPassword_->clear();
  atualizar();
}

void OrvantaAuthPage::confirmarEmail() {
  if (enviando_) return;
  // The blanks that the field's validator lets through are trimmed off before this test: " 123456
  // " is sent as "123456", while "12345" or "12a456" only brings up the message and no request is
  // made.
  static const QRegularExpression sixDigits(QStringLiteral("^\\d{6}\\z"));
  const QString code = code_->text().trimmed();
  if (!sixDigits.match(code).hasMatch()) {
    erro_ = QStringLiteral("Digite o código de 6 dígitos.");
    atualizar();
    return;
  }
  enviando_ = true;
  erro_.reset();
  atualizar();
  spawn(requestConfirmation(emailPendente_, code), QStringLiteral("orvanta confirmar"));
}

// After a refusal the code stays in the field so that it can be corrected, and the buttons work
// again.
TiedTask<void> OrvantaAuthPage::requestConfirmation(QString email, QString code) {
  const QVariantMap reply = co_await service_->confirmarEmail(email, code);
  if (isTrue(reply, "ok")) {
    concluirAutenticacao();
    co_return;
  }
  enviando_ = false;
  erro_ = errorOf(reply, QStringLiteral("Não foi possível confirmar seu e-mail."));
  atualizar();
}

// Shares enviando_ with the confirmation, so a new code cannot be requested while one is being
// checked. The confirm button therefore shows its spinner during a resend too.
void OrvantaAuthPage::reenviarCodigo() {
  if (enviando_) return;
  enviando_ = true;
  erro_.reset();
  atualizar();
  spawn(requestNewCode(emailPendente_), QStringLiteral("orvanta reenviar"));
}

TiedTask<void> OrvantaAuthPage::requestNewCode(QString email) {
  const QVariantMap reply = co_await service_->reenviarConfirmacao(email);
  // Cleared before the reply is judged, because either outcome stays on this card. Success also
  // empties the code field, ready for the new code; a refusal keeps what was typed.
  enviando_ = false;
  if (isTrue(reply, "ok")) {
    erro_.reset();
    code_->clear();
    if (context_)
      showToast(*context_, QStringLiteral("Novo código enviado para seu e-mail."),
                kToastDefaultAlignment, ToastOptions{std::chrono::milliseconds(4000), false});
  } else {
    erro_ = errorOf(reply, QStringLiteral("Não foi possível reenviar o código."));
  }
  atualizar();
}

// Goes back to the account card in the mode it was left in. Unlike trocarModo it keeps the
// passwords, so the same data can be sent again without retyping.
void OrvantaAuthPage::voltarDaConfirmacao() {
  if (enviando_) return;
  aguardandoConfirmacao_ = false;
  code_->clear();
  erro_.reset();
  atualizar();
}

// Changes no flag and does not redraw; what comes next is up to the callback. That callback may
// replace the page, so both callers return straight after this without touching a member.
void OrvantaAuthPage::concluirAutenticacao() {
  // The button keeps its spinner until the owner replaces this page.
  if (onAutenticado_) onAutenticado_();
}

}  // namespace orvanta
