/*
 * Shows the sign-in and sign-up form, and a second card for confirming the e-mail. The constructor
 * builds both cards once; handlers then change the state fields, and atualizar() carries that
 * state over to the widgets. A request starts in a plain method that checks its input and sets
 * enviando_, then spawns a coroutine that awaits the service and either finishes through
 * concluirAutenticacao() or shows an error. While enviando_ is set, further requests, a mode
 * change and going back are refused. Two coroutines started with the page load the saved
 * credentials and look for an existing session.
 */
#include "orvanta_auth_page.h"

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

#include "common/branding.h"
#include "common/widgets/plain_text.h"
#include "common/widgets/toast.h"
#include "common/widgets/waiting_spinner.h"
#include "common/window_context.h"
#include "desktop/widgets/home_icons.h"
#include "desktop/widgets/orvanta_style.h"
#include "models/orvanta_auth_service.h"
#include "utils/assets.h"
#include "utils/debug_print.h"
#include "utils/time_limit.h"
#include "utils/url_launcher.h"

namespace orvanta {

namespace {

class OrvantaCodigoValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // The trimmed length is what counts: " 123456 " has eight characters but trims to six and
  // passes, while "1234567" is refused as it is typed. Short input is Acceptable too, not
  // Intermediate, because QLineEdit holds back returnPressed until its validator accepts;
  // confirmarEmail() then makes the exact check.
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
  // Receives releases that the children let through: those over a label transparent to the mouse,
  // or those a child ignored. A click on the box itself is handled by the box and does not toggle
  // it a second time here.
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
    // Qt sends linkHovered with an empty string when the pointer leaves a link, so hovered_ is
    // empty whenever the pointer is over plain text.
    connect(this, &QLabel::linkHovered, this, [this](const QString& link) { hovered_ = link; });
  }

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // The base class runs first, since it is what emits linkActivated. Ignoring the event
    // afterwards passes it to the parent row; over a link it is not ignored, so opening the terms
    // does not tick the box.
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
  // If the image cannot be loaded the label stays empty. Scaling by height keeps the proportions.
  if (!pixmap.isNull()) label->setPixmap(pixmap.scaledToHeight(height, Qt::SmoothTransformation));
  return label;
}

QLabel* errorBox(const QString& objectName) {
  QLabel* box = text(QString(), 13, 0xFFFFB4B8);
  box->setObjectName(objectName);
  box->setWordWrap(true);
  box->setStyleSheet(QStringLiteral("QLabel { background: %1; color: #FFFFB4B8; border: 1px solid "
                                    "%2; border-radius: 8px; padding: 10px; }")
                         .arg(rgb(kErrorGround), rgb(kRed)));
  box->hide();
  return box;
}

const QString kMsgNome = QStringLiteral("Informe seu nome.");
const QString kMsgEmail = QStringLiteral("Informe um e-mail válido.");
const QString kMsgSenha = QStringLiteral("A senha precisa ter pelo menos 6 caracteres.");
const QString kMsgSenhas = QStringLiteral("As senhas não são iguais.");
const QString kMsgTermos =
    QStringLiteral("Para criar sua conta, aceite os Termos de Uso e a Política de Privacidade.");

// An absent or null "erro" gives the fallback; another value is turned into text.
QString erroDe(const QVariantMap& reply, const QString& fallback) {
  const QVariant erro = reply.value(QStringLiteral("erro"));
  if (erro.isValid() && !erro.isNull()) return erro.toString();
  return fallback;
}

// Asks for a real boolean: the text "true" or the number 1 gives false, because the type is tested
// before toBool() could convert it.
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
  static const QRegularExpression pattern(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]{2,}$"));
  return pattern.match(email).hasMatch();
}

// Returns the message of the first check that fails, in the order of the form, or nullopt when the
// input may be sent. Name, confirmation and terms count in sign-up mode alone. nome and email must
// come trimmed, as enviar() passes them: a name of blanks would not be empty here, and a blank
// beside the address would fail the pattern. A password of five characters is refused, one of six
// passes.
std::optional<QString> OrvantaAuthPage::validar(bool modoCadastro, const QString& nome,
                                                const QString& email, const QString& senha,
                                                const QString& confirmacao, bool aceitouTermos) {
  if (modoCadastro && nome.isEmpty()) return kMsgNome;
  if (!emailValido(email)) return kMsgEmail;
  if (senha.size() < 6) return kMsgSenha;
  if (modoCadastro && confirmacao != senha) return kMsgSenhas;
  if (modoCadastro && !aceitouTermos) return kMsgTermos;
  return std::nullopt;
}

OrvantaAuthPage::OrvantaAuthPage(WindowContext& context, std::function<void()> onAutenticado,
                                 QWidget* parent)
    : QWidget(parent),
      context_(&context),
      service_(&OrvantaAuthService::of(context)),
      onAutenticado_(std::move(onAutenticado)) {
  setObjectName(QStringLiteral("OrvantaAuthPage"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  spinner_ = new WaitingSpinner;
  spinner_->setObjectName(QStringLiteral("AuthSpinner"));
  layout->addWidget(spinner_, 0, Qt::AlignCenter);
  autenticadoText_ = text(QStringLiteral("Conta autenticada."), 16, kText);
  autenticadoText_->setObjectName(QStringLiteral("AuthAutenticado"));
  layout->addWidget(autenticadoText_, 0, Qt::AlignCenter);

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
  // Both cards stay in the same column for the page's whole life; atualizar() shows one or the
  // other by aguardandoConfirmacao_.
  cardConta_ = cardConta();
  cardConfirmacao_ = cardConfirmacao();
  innerLayout->addWidget(cardConta_);
  innerLayout->addWidget(cardConfirmacao_);
  column->addWidget(inner, 0, Qt::AlignHCenter);
  column->addStretch(1);
  // The check boxes draw on the card's ground: every widget of the form is transparent.
  content->setStyleSheet(QStringLiteral("background: transparent;"));
  coluna_ = scrolling(content);
  coluna_->setObjectName(QStringLiteral("AuthColumn"));
  layout->addWidget(coluna_, 1);

  // Must come after both cards are built, since it uses their widgets without null checks. It also
  // sets the first visible state before either coroutine reports back.
  atualizar();
  // The two tasks do not wait for each other, so slow credentials do not hold back the session
  // check, which is the one that ends the loading state.
  spawn(carregarCredenciais(), QStringLiteral("orvanta credenciais"));
  spawn(verificarSessao(), QStringLiteral("orvanta sessao"));
}

// Makes a line edit with an icon inside its left edge. rotulo serves as placeholder and as
// accessible name, since the field has no separate label. icon is a HomeIcon passed as an int and
// cast back below.
QLineEdit* OrvantaAuthPage::campo(const QString& objectName, const QString& rotulo, int icon,
                                  bool senha) {
  auto* field = new QLineEdit;
  field->setObjectName(objectName);
  field->setPlaceholderText(rotulo);
  field->setAccessibleName(rotulo);
  field->setMinimumHeight(44);
  if (senha) field->setEchoMode(QLineEdit::Password);
  QFont font = field->font();
  font.setPixelSize(15);
  field->setFont(font);
  field->setStyleSheet(
      QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: "
                     "10px; padding-left: 40px; padding-right: 40px; }"
                     "QLineEdit:focus { border: 2px solid %4; }")
          .arg(rgb(kValueBox), rgb(kText), rgb(kCardBorder), rgb(kBlue)));
  // The layout sits on the line edit itself, so its widgets lie over the text area and the 40 px
  // paddings keep the text clear of them. On the left the margin and icon take 12 + 18 = 30; on
  // the right the margin and an eye button take 8 + 32 = 40.
  auto* row = new QHBoxLayout(field);
  row->setContentsMargins(12, 0, 8, 0);
  auto* iconView = new HomeIconView(static_cast<HomeIcon>(icon), QColor::fromRgba(kBlue), 18);
  // A click on the icon falls through to the field and gives it the focus.
  iconView->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(iconView);
  // Pushes whatever is added later, the eye button of a password field, to the right edge.
  row->addStretch(1);
  return field;
}

// Builds the fields of both modes into one column. atualizar() then hides the name, confirmation
// and terms for sign-in, and the keep-signed-in row and the hint for sign-up. Enter moves from
// field to field and sends from the last one the mode shows.
QWidget* OrvantaAuthPage::cardConta() {
  QFrame* frame = card(QStringLiteral("AuthCardConta"));
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(32, 26, 32, 26);
  layout->setSpacing(12);
  layout->addWidget(logo(68));

  auto* tabs = new QHBoxLayout;
  tabs->setSpacing(0);
  abaEntrar_ = new QPushButton(QStringLiteral("ENTRAR"));
  abaEntrar_->setObjectName(QStringLiteral("AbaEntrar"));
  abaCriar_ = new QPushButton(QStringLiteral("CRIAR CONTA"));
  abaCriar_->setObjectName(QStringLiteral("AbaCriar"));
  for (QPushButton* tab : {abaEntrar_, abaCriar_}) {
    tab->setCursor(Qt::PointingHandCursor);
    tab->setMinimumHeight(40);
    tabs->addWidget(tab, 1);
  }
  connect(abaEntrar_, &QPushButton::clicked, this, [this] { trocarModo(false); });
  connect(abaCriar_, &QPushButton::clicked, this, [this] { trocarModo(true); });
  layout->addLayout(tabs);

  tituloCard_ = text(QString(), 20, kText, true);
  tituloCard_->setObjectName(QStringLiteral("AuthTitulo"));
  layout->addWidget(tituloCard_);

  nome_ = campo(QStringLiteral("AuthNome"), QStringLiteral("Nome"),
                static_cast<int>(HomeIcon::person), false);
  nomeBox_ = nome_;
  layout->addWidget(nome_);
  email_ = campo(QStringLiteral("AuthEmail"), QStringLiteral("E-mail"),
                 static_cast<int>(HomeIcon::mail), false);
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
  layout->addWidget(email_);
  connect(nome_, &QLineEdit::returnPressed, this, [this] { email_->setFocus(); });
  // senha_ is made further down; the lambda reads the member when Enter is pressed, and by then it
  // is set.
  connect(email_, &QLineEdit::returnPressed, this, [this] { senha_->setFocus(); });

  senha_ = campo(QStringLiteral("AuthSenha"), QStringLiteral("Senha"),
                 static_cast<int>(HomeIcon::lock), true);
  olhoSenha_ = new QPushButton(senha_);
  olhoSenha_->setObjectName(QStringLiteral("OlhoSenha"));
  layout->addWidget(senha_);
  connect(senha_, &QLineEdit::returnPressed, this, [this] {
    if (modoCadastro_) {
      confirmar_->setFocus();
    } else {
      enviar();
    }
  });

  manter_ = new QCheckBox;
  manter_->setObjectName(QStringLiteral("ManterLogado"));
  manter_->setChecked(manterLogado_);
  // The box writes to manterLogado_ and atualizar() writes the field back to the box. This does
  // not loop, because setChecked() emits toggled only when the state changes. The terms box works
  // the same way.
  connect(manter_, &QCheckBox::toggled, this, [this](bool on) { manterLogado_ = on; });
  auto* manterRow = new ToggleRow(manter_);
  auto* manterLayout = new QHBoxLayout(manterRow);
  manterLayout->setContentsMargins(0, 0, 0, 0);
  manterLayout->addWidget(manter_);
  QLabel* manterText = text(QStringLiteral("Manter logado"), 14, kText);
  // Lets a tap on the words reach the ToggleRow beneath, which toggles the box.
  manterText->setAttribute(Qt::WA_TransparentForMouseEvents);
  manterLayout->addWidget(manterText, 1);
  manterRow_ = manterRow;
  layout->addWidget(manterRow_);

  confirmar_ = campo(QStringLiteral("AuthConfirmarSenha"), QStringLiteral("Confirmar senha"),
                     static_cast<int>(HomeIcon::refresh), true);
  olhoConfirmar_ = new QPushButton(confirmar_);
  olhoConfirmar_->setObjectName(QStringLiteral("OlhoConfirmar"));
  confirmarBox_ = confirmar_;
  layout->addWidget(confirmar_);
  connect(confirmar_, &QLineEdit::returnPressed, this, [this] { enviar(); });

  for (QPushButton* eye : {olhoSenha_, olhoConfirmar_}) {
    eye->setFlat(true);
    eye->setCursor(Qt::PointingHandCursor);
    eye->setFixedSize(32, 32);
    eye->setStyleSheet(QStringLiteral("QPushButton { background: transparent; border: none; }"));
    auto* l = new QHBoxLayout(eye);
    // Margins of 6 on a 32 px button leave 32 - 12 = 20, the size of the icon.
    l->setContentsMargins(6, 6, 6, 6);
    l->addWidget(new HomeIconView(HomeIcon::eye, QColor::fromRgba(kMuted), 20));
    // The eye's parent is the field it was constructed with, and campo() gives each field a
    // QHBoxLayout, so the cast succeeds. A field made another way would give null here.
    auto* fieldLayout = qobject_cast<QHBoxLayout*>(eye->parentWidget()->layout());
    fieldLayout->addWidget(eye);
  }
  connect(olhoSenha_, &QPushButton::clicked, this, [this] {
    ocultarSenha_ = !ocultarSenha_;
    atualizar();
  });
  connect(olhoConfirmar_, &QPushButton::clicked, this, [this] {
    ocultarConfirmacao_ = !ocultarConfirmacao_;
    atualizar();
  });

  termos_ = new QCheckBox;
  termos_->setObjectName(QStringLiteral("AceitouTermos"));
  connect(termos_, &QCheckBox::toggled, this, [this](bool on) { aceitouTermos_ = on; });
  auto* termosRow = new ToggleRow(termos_);
  auto* termosLayout = new QHBoxLayout(termosRow);
  termosLayout->setContentsMargins(0, 0, 0, 0);
  termosLayout->addWidget(termos_, 0, Qt::AlignTop);
  // The paths below bring their own leading slash, so a webUrl that ended in one would produce a
  // double slash.
  const QString site = branding().webUrl;
  const QString link = QStringLiteral("<a style='color:%1' href='%2'>%3</a>");
  auto* termosText = new TermsText(
      QStringLiteral("<span style='color:%1'>Li e aceito os </span>").arg(rgb(kText)) +
      link.arg(rgb(kBlue), site + QStringLiteral("/termos/"), QStringLiteral("Termos de Uso")) +
      QStringLiteral("<span style='color:%1'> e a </span>").arg(rgb(kText)) +
      link.arg(rgb(kBlue), site + QStringLiteral("/privacidade/"),
               QStringLiteral("Política de Privacidade")) +
      QStringLiteral("<span style='color:%1'> do Orvanta.</span>").arg(rgb(kText)));
  termosText->setObjectName(QStringLiteral("TermosTexto"));
  termosText->setWordWrap(true);
  termosText->setTextFormat(Qt::RichText);
  // Links can be clicked but the text cannot be selected.
  termosText->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  termosText->setStyleSheet(QStringLiteral("background: transparent;"));
  // QLabel leaves opening to this handler, as its own opening of external links is off by default.
  connect(termosText, &QLabel::linkActivated, this, [this](const QString& url) {
    if (context_) openUrl(*context_, url);
  });
  termosLayout->addWidget(termosText, 1);
  termosRow_ = termosRow;
  layout->addWidget(termosRow_);

  erroConta_ = errorBox(QStringLiteral("AuthErro"));
  layout->addWidget(erroConta_);

  enviarButton_ = filledButton(QString(), kBlue);
  enviarButton_->setObjectName(QStringLiteral("AuthEnviar"));
  enviarButton_->setFixedHeight(48);
  // The spinner is laid over the middle of the button. atualizar() blanks the caption while the
  // spinner shows, so the two do not overlap.
  auto* enviarLayout = new QHBoxLayout(enviarButton_);
  enviarSpinner_ = new WaitingSpinner;
  enviarSpinner_->setFixedSize(22, 22);
  enviarLayout->addWidget(enviarSpinner_, 0, Qt::AlignCenter);
  connect(enviarButton_, &QPushButton::clicked, this, [this] { enviar(); });
  layout->addWidget(enviarButton_);

  dica_ = text(QStringLiteral("Não possui conta? Selecione CRIAR CONTA acima."), 13, kMuted);
  dica_->setAlignment(Qt::AlignCenter);
  layout->addWidget(dica_);
  return frame;
}

// Builds the second step, shown when the service asks for a confirmation. The sentence with the
// address is left empty here and filled by atualizar() from emailPendente_.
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
  textoConfirmacao_ = text(QString(), 14, kMuted);
  textoConfirmacao_->setObjectName(QStringLiteral("TextoConfirmacao"));
  textoConfirmacao_->setAlignment(Qt::AlignCenter);
  layout->addWidget(textoConfirmacao_);

  codigo_ = campo(QStringLiteral("AuthCodigo"), QStringLiteral("Código de confirmação"),
                  static_cast<int>(HomeIcon::lock), false);
  // At most six characters besides the blanks around them: a code pasted from an e-mail often
  // brings a blank or a line end along, and a plain length limit would cut its last digit.
  codigo_->setValidator(new OrvantaCodigoValidator(codigo_));
  codigo_->setAlignment(Qt::AlignCenter);
  // This is a hint for input methods such as on-screen keyboards and filters nothing: letters can
  // still arrive, and confirmarEmail() turns them away.
  codigo_->setInputMethodHints(Qt::ImhDigitsOnly);
  QFont big = codigo_->font();
  big.setPixelSize(22);
  big.setBold(true);
  big.setLetterSpacing(QFont::AbsoluteSpacing, 8);
  codigo_->setFont(big);
  connect(codigo_, &QLineEdit::returnPressed, this, [this] { confirmarEmail(); });
  layout->addWidget(codigo_);

  erroConfirmacao_ = errorBox(QStringLiteral("AuthErroConfirmacao"));
  layout->addWidget(erroConfirmacao_);

  confirmarButton_ = filledButton(QStringLiteral("CONFIRMAR E-MAIL"), kBlue);
  confirmarButton_->setObjectName(QStringLiteral("AuthConfirmar"));
  confirmarButton_->setFixedHeight(48);
  // Laid over the caption in the same way as the spinner of the send button.
  auto* confirmarLayout = new QHBoxLayout(confirmarButton_);
  confirmarSpinner_ = new WaitingSpinner;
  confirmarSpinner_->setFixedSize(22, 22);
  confirmarLayout->addWidget(confirmarSpinner_, 0, Qt::AlignCenter);
  connect(confirmarButton_, &QPushButton::clicked, this, [this] { confirmarEmail(); });
  layout->addWidget(confirmarButton_);

  reenviarButton_ = textButton(QStringLiteral("REENVIAR CÓDIGO"), kBlue);
  reenviarButton_->setObjectName(QStringLiteral("AuthReenviar"));
  reenviarButton_->setIcon(QIcon());
  connect(reenviarButton_, &QPushButton::clicked, this, [this] { reenviarCodigo(); });
  layout->addWidget(reenviarButton_);

  voltarButton_ = textButton(QStringLiteral("VOLTAR"), kMuted);
  voltarButton_->setObjectName(QStringLiteral("AuthVoltar"));
  connect(voltarButton_, &QPushButton::clicked, this, [this] { voltarDaConfirmacao(); });
  layout->addWidget(voltarButton_, 0, Qt::AlignHCenter);
  return frame;
}

// Carries the state fields over to the widgets; code that changes a field the widgets show calls
// this afterwards, or the old state stays on screen. Running it twice with the same state makes no
// difference. One of three views is visible: the spinner while carregando_ is set, whatever
// autenticado_ says; then the signed-in text if autenticado_ is set; otherwise the form.
void OrvantaAuthPage::atualizar() {
  spinner_->setVisible(carregando_);
  autenticadoText_->setVisible(!carregando_ && autenticado_);
  coluna_->setVisible(!carregando_ && !autenticado_);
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
  abaEntrar_->setStyleSheet(modoCadastro_ ? inactive : active);
  abaCriar_->setStyleSheet(modoCadastro_ ? active : inactive);
  tituloCard_->setText(modoCadastro_ ? QStringLiteral("Crie sua conta")
                                     : QStringLiteral("Acesse sua conta"));
  nomeBox_->setVisible(modoCadastro_);
  manterRow_->setVisible(!modoCadastro_);
  confirmarBox_->setVisible(modoCadastro_);
  termosRow_->setVisible(modoCadastro_);
  dica_->setVisible(!modoCadastro_);
  senha_->setEchoMode(ocultarSenha_ ? QLineEdit::Password : QLineEdit::Normal);
  confirmar_->setEchoMode(ocultarConfirmacao_ ? QLineEdit::Password : QLineEdit::Normal);
  // The icon tells what a press does: open eye while obscured.
  if (auto* eye = olhoSenha_->findChild<HomeIconView*>())
    eye->setIcon(ocultarSenha_ ? HomeIcon::eye : HomeIcon::eyeOff);
  if (auto* eye = olhoConfirmar_->findChild<HomeIconView*>())
    eye->setIcon(ocultarConfirmacao_ ? HomeIcon::eye : HomeIcon::eyeOff);
  manter_->setChecked(manterLogado_);
  termos_->setChecked(aceitouTermos_);

  // Both boxes get the same text, but only the one on the card in front is shown. Whether erro_
  // holds a value decides this, not whether its text is empty.
  const QString erro = erro_.value_or(QString());
  erroConta_->setText(erro);
  erroConta_->setVisible(erro_.has_value() && !aguardandoConfirmacao_);
  erroConfirmacao_->setText(erro);
  erroConfirmacao_->setVisible(erro_.has_value() && aguardandoConfirmacao_);

  // While a request runs the caption gives way to the spinner and the button is disabled. Both
  // cards follow the same enviando_, so neither can start a request beside the other's.
  enviarButton_->setText(enviando_       ? QString()
                         : modoCadastro_ ? QStringLiteral("CRIAR CONTA GRÁTIS")
                                         : QStringLiteral("ENTRAR"));
  enviarButton_->setEnabled(!enviando_);
  enviarSpinner_->setVisible(enviando_);
  confirmarButton_->setText(enviando_ ? QString() : QStringLiteral("CONFIRMAR E-MAIL"));
  confirmarButton_->setEnabled(!enviando_);
  confirmarSpinner_->setVisible(enviando_);
  reenviarButton_->setEnabled(!enviando_);
  voltarButton_->setEnabled(!enviando_);
  textoConfirmacao_->setText(QStringLiteral("Enviamos um código de 6 dígitos para\n") +
                             emailPendente_);
}

// Puts the stored e-mail and password into the form. The wait is limited by kCredenciaisLimit, and
// a failure or time-out is logged but not shown to the user. A key missing from the map gives an
// empty field.
TiedTask<void> OrvantaAuthPage::carregarCredenciais() {
  QVariantMap credenciais;
  bool lidas = false;
  try {
    credenciais = co_await withTimeLimit(QCoro::Task<QVariantMap>(service_->carregarCredenciais()),
                                         kCredenciaisLimit, QStringLiteral("time-out"));
    lidas = true;
  } catch (const OwnerGone&) {
    // Passed on instead of logged as a failed load: carrying on would reach the page's fields
    // below.
    throw;
  } catch (const std::exception& e) {
    logLine("Orvanta credenciais: ", e);
  }
  // After a failed load the map is empty, and going on would overwrite the fields with empty
  // texts.
  if (!lidas) co_return;
  email_->setText(credenciais.value(QStringLiteral("email")).toString());
  senha_->setText(credenciais.value(QStringLiteral("senha")).toString());
}

TiedTask<void> OrvantaAuthPage::verificarSessao() {
  std::optional<QVariantMap> usuario;
  try {
    usuario =
        co_await withTimeLimit(QCoro::Task<std::optional<QVariantMap>>(service_->usuarioAtual()),
                               kSessaoLimit, QStringLiteral("time-out"));
  } catch (const OwnerGone&) {
    // Passed on for the same reason as in carregarCredenciais(): the lines after the handlers
    // write to the page.
    throw;
  } catch (const std::exception& e) {
    logLine("Orvanta verificacao de sessao: ", e);
  }
  // No user, an error and a time-out all leave usuario empty, so each of them ends the spinner and
  // offers the form. A session that already exists only brings up the signed-in text;
  // onAutenticado_ is not called from here.
  autenticado_ = usuario.has_value();
  carregando_ = false;
  atualizar();
}

void OrvantaAuthPage::enviar() {
  // Enter in a field gets here without the button, so disabling the button alone would not stop a
  // second request.
  if (enviando_) return;
  const QString nome = nome_->text().trimmed();
  const QString email = email_->text().trimmed().toLower();
  const QString senha = senha_->text();
  const QString confirmacao = confirmar_->text();
  if (auto falha = validar(modoCadastro_, nome, email, senha, confirmacao, aceitouTermos_)) {
    erro_ = *falha;
    atualizar();
    return;
  }
  // Set before the task starts, so nothing else can be sent while it waits. An old error is
  // removed at the same time.
  enviando_ = true;
  erro_.reset();
  atualizar();
  // The values go in as copies: typing in the fields during the request does not change what is
  // sent.
  spawn(enviarPedido(modoCadastro_, nome, email, senha, manterLogado_),
        QStringLiteral("orvanta enviar"));
}

// Sends the sign-up or the sign-in and acts on the reply in one of three ways: move to the
// confirmation card, finish, or show the error and free the form for another try.
TiedTask<void> OrvantaAuthPage::enviarPedido(bool cadastro, QString nome, QString email,
                                             QString senha, bool manter) {
  QVariantMap reply;
  if (cadastro) {
    reply = co_await service_->cadastro(nome, email, senha);
  } else {
    reply = co_await service_->login(email, senha, manter);
  }
  // Tested before "ok", so a reply that carries both leads to the confirmation step and does not
  // finish the sign-in.
  if (isTrue(reply, "requer_confirmacao")) {
    aguardandoConfirmacao_ = true;
    const QString pendente = reply.value(QStringLiteral("email")).toString();
    // The address from the reply is preferred; if it is missing or blank, the one just submitted
    // is used. Confirming and resending both rely on this value.
    emailPendente_ = pendente.trimmed().isEmpty() ? email : pendente;
    codigo_->clear();
    enviando_ = false;
    erro_.reset();
    atualizar();
    co_return;
  }
  if (isTrue(reply, "ok")) {
    concluirAutenticacao();
    co_return;
  }
  // Reached when neither flag is a true boolean, which includes an empty reply; the fallback text
  // then stands in for a missing "erro".
  enviando_ = false;
  erro_ = erroDe(reply, QStringLiteral("Não foi possível continuar."));
  atualizar();
}

// Switches between sign-in and sign-up. Passwords, code and error are cleared while name and
// e-mail stay, so the address need not be typed again. Pressing the tab that is already active
// clears the same fields.
void OrvantaAuthPage::trocarModo(bool cadastro) {
  if (enviando_) return;
  modoCadastro_ = cadastro;
  aguardandoConfirmacao_ = false;
  codigo_->clear();
  erro_.reset();
  senha_->clear();
  confirmar_->clear();
  atualizar();
}

void OrvantaAuthPage::confirmarEmail() {
  if (enviando_) return;
  // Makes the exact check that the validator leaves open: " 123456 " passes once trimmed, while
  // "12345" and "12a456" get the message without a request being sent.
  static const QRegularExpression seis(QStringLiteral("^\\d{6}$"));
  const QString codigo = codigo_->text().trimmed();
  if (!seis.match(codigo).hasMatch()) {
    erro_ = QStringLiteral("Digite o código de 6 dígitos.");
    atualizar();
    return;
  }
  enviando_ = true;
  erro_.reset();
  atualizar();
  // Uses the address kept from the reply, not the form's e-mail field.
  spawn(pedirConfirmacao(emailPendente_, codigo), QStringLiteral("orvanta confirmar"));
}

// On a refusal the typed code stays in its field, so a single wrong digit can be corrected.
TiedTask<void> OrvantaAuthPage::pedirConfirmacao(QString email, QString codigo) {
  const QVariantMap reply = co_await service_->confirmarEmail(email, codigo);
  if (isTrue(reply, "ok")) {
    concluirAutenticacao();
    co_return;
  }
  enviando_ = false;
  erro_ = erroDe(reply, QStringLiteral("Não foi possível confirmar seu e-mail."));
  atualizar();
}

// Shares enviando_ with the confirmation, so a code cannot be confirmed while a new one is being
// requested.
void OrvantaAuthPage::reenviarCodigo() {
  if (enviando_) return;
  enviando_ = true;
  erro_.reset();
  atualizar();
  spawn(pedirNovoCodigo(emailPendente_), QStringLiteral("orvanta reenviar"));
}

TiedTask<void> OrvantaAuthPage::pedirNovoCodigo(QString email) {
  const QVariantMap reply = co_await service_->reenviarConfirmacao(email);
  // Cleared before the reply is examined, because both outcomes stay on this card and need its
  // buttons again.
  enviando_ = false;
  if (isTrue(reply, "ok")) {
    erro_.reset();
    codigo_->clear();
    // The context may have gone during the wait; then the toast is left out and the card is still
    // updated. The toast stays for 4 seconds instead of the default 3.
    if (context_)
      showToast(*context_, QStringLiteral("Novo código enviado para seu e-mail."),
                kToastDefaultAlignment, ToastOptions{std::chrono::milliseconds(4000), false});
  } else {
    erro_ = erroDe(reply, QStringLiteral("Não foi possível reenviar o código."));
  }
  atualizar();
}

// Returns to the form in the mode it was sent from. Its fields, passwords included, are still
// filled in, because the move to the confirmation card cleared only the code.
void OrvantaAuthPage::voltarDaConfirmacao() {
  if (enviando_) return;
  aguardandoConfirmacao_ = false;
  codigo_->clear();
  erro_.reset();
  atualizar();
}

// Ends both ways in, the direct reply and the confirmed e-mail. enviando_ stays set, so further
// presses are refused. The callback may replace this page, so callers must return straight after
// this without touching members.
void OrvantaAuthPage::concluirAutenticacao() {
  // The button keeps its spinner until the owner replaces this page.
  if (onAutenticado_) onAutenticado_();
}

}  // namespace orvanta
