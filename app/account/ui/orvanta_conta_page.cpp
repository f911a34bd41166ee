/*
 * Builds the account page's one visible view from two pieces of state, the held user and the
 * loading flag. The constructor, the timer, the refresh button and the sign-in page's callback
 * start carregar, which asks the service for the current user, stores the result and calls
 * showCurrent. That method picks the spinner, the sign-in page or the user's card and swaps it
 * into the layout. A change of state shows up only through showCurrent, so the fields are set
 * first and the call comes after.
 */
#include "account/ui/orvanta_conta_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "account/model/orvanta_auth_service.h"
#include "account/ui/orvanta_auth_page.h"
#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/time_limit.h"
#include "context/window_context.h"
#include "shell/dialogs/waiting_spinner.h"
#include "shell/frame/page_factories.h"
#include "shell/theme/orvanta_style.h"
#include "shell/theme/theme_follow.h"
#include "shell/widgets/home_icons.h"

namespace orvanta {

using namespace orvanta_palette;
using namespace orvanta_style;

namespace {

// Outside the coroutines: g++ 12 cannot build a text literal in a coroutine's handler.
void logLoadFailure(const std::exception& e) {
  debugPrint(QStringLiteral("Orvanta Minha Conta: ") + QString::fromUtf8(e.what()));
}

// Gives an empty string for a missing key as well as for a null value; a caller that must tell
// them apart asks the map itself.
QString textOf(const QVariantMap& map, const char* key) {
  const QVariant v = map.value(QLatin1String(key));
  return v.isValid() && !v.isNull() ? v.toString() : QString();
}

}  // namespace

// The layout has to exist before showCurrent adds a view to it. As carregando_ starts true, the
// first view is the spinner, and the showCurrent at the start of carregar(false) finds that mode
// already shown and keeps it.
OrvantaContaPage::OrvantaContaPage(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context), service_(&OrvantaAuthService::of(context)) {
  setObjectName(QStringLiteral("OrvantaContaPage"));
  // The account's dark screen, also as a tab of the settings in the light theme.
  darkSurface(this, true);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  showCurrent();
  spawn(carregar(false), QStringLiteral("orvanta conta"));
  QPointer<OrvantaContaPage> self(this);
  // Ticks without a user do nothing, so a signed-out page sends no periodic requests; the reload
  // started after a sign-in fills usuario_ and the ticks count again.
  timer_ = context.clock().periodic(kReloadInterval, [self] {
    if (self && self->usuario_) spawn(self->carregar(true), QStringLiteral("orvanta conta"));
  });
}

OrvantaContaPage::~OrvantaContaPage() {
  timer_.cancel();
}

// With silencioso the current view stays up during the wait; otherwise the spinner replaces it at
// once.
TiedTask<void> OrvantaContaPage::carregar(bool silencioso) {
  if (!silencioso) {
    carregando_ = true;
    showCurrent();
  }
  std::optional<QVariantMap> reply;
  try {
    reply =
        co_await withTimeLimit(QCoro::Task<std::optional<QVariantMap>>(service_->usuarioAtual()),
                               kUserLimit, QStringLiteral("time-out"));
  } catch (const OwnerGone&) {
    // Passed on instead of logged, so the member writes, the rebuild and the signal below do not
    // run in this case.
    throw;
  } catch (const std::exception& e) {
    logLoadFailure(e);
  }
  // Cleared only after the wait, so a silent reload keeps the old data on screen meanwhile. A
  // failure, a time-out, an empty reply or a "usuario" that is not a map then ends with no user,
  // which brings up the sign-in page.
  usuario_.reset();
  if (reply) {
    const QVariant u = reply->value(QStringLiteral("usuario"));
    if (u.typeId() == QMetaType::QVariantMap) usuario_ = u.toMap();
  }
  // Both flags drop before showCurrent, which reads them for the mode and the button; loaded comes
  // last, so its receivers see the finished view.
  carregando_ = false;
  atualizando_ = false;
  showCurrent();
  emit loaded();
}

// A second press during a refresh is ignored. The flag is set before showCurrent so that the
// button is rebuilt disabled with its waiting text, and carregar clears it at the end.
void OrvantaContaPage::refreshNow() {
  if (atualizando_) return;
  atualizando_ = true;
  showCurrent();
  spawn(carregar(true), QStringLiteral("orvanta conta"));
}

void OrvantaContaPage::sair() {
  spawn(signOutTask(), QStringLiteral("orvanta sair"));
}

// The user stays on screen until logout has finished; only then is the state cleared and the
// sign-in page shown.
TiedTask<void> OrvantaContaPage::signOutTask() {
  co_await service_->logout();
  usuario_.reset();
  carregando_ = false;
  atualizando_ = false;
  showCurrent();
}

void OrvantaContaPage::showCurrent() {
  // Loading wins over a held user: with carregando_ true and usuario_ set the mode is still
  // "carregando".
  const QString mode = carregando_ ? QStringLiteral("carregando")
                       : usuario_  ? QStringLiteral("usuario")
                                   : QStringLiteral("entrar");
  // The sign-in page stays as it is while nobody is signed in.
  if (shown_ && shown_->property("mode").toString() == mode && mode != QLatin1String("usuario"))
    return;
  // Deletion is deferred because this can run inside a click of the old view's own button, as when
  // "Atualizar" calls refreshNow; deleting the sender there would pull it from under its signal.
  if (shown_) {
    layout_->removeWidget(shown_);
    shown_->hide();
    shown_->deleteLater();
  }
  refreshButton_.clear();
  QWidget* view = nullptr;
  if (carregando_) {
    view = new QWidget;
    auto* l = new QVBoxLayout(view);
    auto* spinner = new WaitingSpinner;
    spinner->setObjectName(QStringLiteral("ContaSpinner"));
    l->addWidget(spinner, 0, Qt::AlignCenter);
  } else if (!usuario_) {
    QPointer<OrvantaContaPage> self(this);
    // The sign-in page hands over no user data; its callback starts a full load, whose spinner
    // replaces that page.
    authPage_ = new OrvantaAuthPage(*context_, [self] {
      if (self) spawn(self->carregar(false), QStringLiteral("orvanta conta"));
    });
    view = authPage_;
  } else {
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("ContaUsuario"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 8, 28, 24);
    column->setSpacing(18);
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->addWidget(text(QStringLiteral("Minha Conta"), 26, kText, true));
    titles->addWidget(text(QStringLiteral("Dados da sua conta Orvanta"), 14, kMuted));
    header->addLayout(titles, 1);
    refreshButton_ = outlinedButton(
        atualizando_ ? QStringLiteral("Atualizando...") : QStringLiteral("Atualizar"), kBlue);
    refreshButton_->setObjectName(QStringLiteral("ContaAtualizar"));
    refreshButton_->setEnabled(!atualizando_);
    // Makes room for the icon laid over the button: a 10 px margin and 18 px of icon end at 28,
    // and the text starts at 34. Appending keeps the button's own style.
    refreshButton_->setStyleSheet(refreshButton_->styleSheet() +
                                  QStringLiteral("QPushButton { padding-left: 34px; }"));
    auto* buttonLayout = new QHBoxLayout(refreshButton_);
    buttonLayout->setContentsMargins(10, 0, 0, 0);
    if (atualizando_) {
      auto* spinner = new WaitingSpinner;
      spinner->setFixedSize(18, 18);
      buttonLayout->addWidget(spinner);
    } else {
      buttonLayout->addWidget(new HomeIconView(HomeIcon::refresh, QColor::fromRgba(kBlue), 18));
    }
    buttonLayout->addStretch(1);
    connect(refreshButton_, &QPushButton::clicked, this, [this] { refreshNow(); });
    header->addWidget(refreshButton_, 0, Qt::AlignTop);
    column->addLayout(header);

    QFrame* accountCard = card(QStringLiteral("ContaCard"));
    auto* cardRow = new QHBoxLayout(accountCard);
    cardRow->setContentsMargins(24, 22, 24, 22);
    cardRow->setSpacing(18);
    cardRow->addWidget(new HomeIconView(HomeIcon::account, QColor::fromRgba(kBlue), 64));
    auto* names = new QVBoxLayout;
    const QString name = textOf(*usuario_, "nome");
    // The placeholder stands only for an absent key: a map without "nome" shows "Usuário", while
    // an empty or null "nome" shows an empty label.
    QLabel* nameLabel = text(name.isEmpty() && !usuario_->contains(QStringLiteral("nome"))
                                 ? QStringLiteral("Usuário")
                                 : name,
                             22, kText, true);
    nameLabel->setObjectName(QStringLiteral("ContaNome"));
    names->addWidget(nameLabel);
    QLabel* emailLabel = text(textOf(*usuario_, "email"), 14, kMuted);
    emailLabel->setObjectName(QStringLiteral("ContaEmail"));
    names->addWidget(emailLabel);
    cardRow->addLayout(names, 1);
    column->addWidget(accountCard);

    QPushButton* signOutButton = outlinedButton(QStringLiteral("Sair da conta"), kRed);
    signOutButton->setObjectName(QStringLiteral("ContaSair"));
    signOutButton->setStyleSheet(signOutButton->styleSheet() +
                                 QStringLiteral("QPushButton { padding-left: 34px; }"));
    auto* signOutLayout = new QHBoxLayout(signOutButton);
    signOutLayout->setContentsMargins(10, 0, 0, 0);
    signOutLayout->addWidget(new HomeIconView(HomeIcon::logout, QColor::fromRgba(kRed), 18));
    signOutLayout->addStretch(1);
    connect(signOutButton, &QPushButton::clicked, this, [this] { sair(); });
    column->addWidget(signOutButton, 0, Qt::AlignLeft);
    column->addStretch(1);
    view = scrolling(content);
  }
  // The old sign-in page lives on until its deferred deletion, so the pointer is cleared by hand
  // for authPage() to return null right away.
  if (mode != QLatin1String("entrar")) authPage_.clear();
  // Set on the outermost widget, the scrolling wrapper in the user's case, since shown_ points
  // there and the next call compares its mode.
  view->setProperty("mode", mode);
  shown_ = view;
  layout_->addWidget(view, 1);
  view->show();
}

namespace {

// The shell makes the account page from the module's loading on.
[[maybe_unused]] const bool kRegistered = registerAccountPageFactory(
    [](WindowContext& context) -> QWidget* { return new OrvantaContaPage(context); });

}  // namespace

}  // namespace orvanta
