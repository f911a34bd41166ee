/*
 * Shows the install form and drives the core's installation from it. The form's state lives in
 * observable flags: clicks change a flag, each change runs applyState, and applyState writes the
 * flags back to the widgets. Accepting locks the form and spawns doInstall, which either gives the
 * form back with an error or marks the page installed and leaves the close button usable. Closing
 * goes through onWindowClose, which ends the session before it lets the window go. The outer page
 * wraps this form in a single tab that cannot be closed.
 */
#include "home/ui/install_page.h"

#include <nlohmann/json.hpp>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/core_errors.h"
#include "bridge/pendrell.h"
#include "context/desktop_tab_controller.h"
#include "context/main_window_control.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/translation.h"
#include "context/url_launcher.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "shell/frame/sub_window_drag_to_resize_area.h"
#include "shell/frame/tabbar_widget.h"
#include "shell/theme/my_theme.h"
#include "shell/theme/theme_follow.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

const QString kInstallKey = QStringLiteral("install");

// The shared style of the page's buttons: 14 px normal text, 12 px left and right, 15 above and
// below.
QPushButton* pageButton(const QString& text, const QIcon& icon, bool raised) {
  // The button is made without a parent; the layout it is added to gives it one.
  auto* button = new QPushButton(icon, text);
  QFont f = button->font();
  f.setPixelSize(14);
  f.setWeight(QFont::Normal);
  button->setFont(f);
  button->setStyleSheet(
      raised ? QStringLiteral("QPushButton{padding:15px 12px;background:#0071FF;color:white;"
                              "border:none;border-radius:6px}"
                              "QPushButton:disabled{background:#9E9E9E;color:#E0E0E0}")
             : QStringLiteral("QPushButton{padding:15px 12px;border:1px solid #9E9E9E;"
                              "border-radius:6px}"));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// A line that flips its flag on a click anywhere on it, while enabled.
class OptionLine : public QWidget {
 public:
  explicit OptionLine(std::function<void()> onTap) : onTap_(std::move(onTap)) {}

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Acts on release, so a press that is dragged off the line and let go outside it changes
    // nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap_)
      onTap_();
  }

 private:
  std::function<void()> onTap_;
};

// An error raised by a core call has its own message, which is shown as it is; other exceptions
// fall back to their what() text.
QString coreText(const std::exception& e) {
  if (const auto* call = dynamic_cast<const CoreCallError*>(&e)) return call->message();
  return QString::fromUtf8(e.what());
}

}  // namespace

// Turns the core's options text into the starting state of the three boxes. For example,
// {"DESKTOPSHORTCUTS":"0"} gives start menu on, desktop icon off and printer off.
InstallFlags InstallFlags::fromOptions(const QString& optionsJson) {
  InstallFlags flags;
  nlohmann::json options;
  try {
    options = nlohmann::json::parse(optionsJson.toStdString());
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("install options do not decode: ") + QString::fromUtf8(e.what()));
  }
  // After a failed parse the value is still null, and valid JSON may be an array or a number. Both
  // become an empty object, so the lookups below find nothing and the defaults apply.
  if (!options.is_object()) options = nlohmann::json::object();
  // Matches strings alone: the number 0 is not the text "0" and counts as not set.
  const auto is = [&options](const char* key, const char* text) {
    const auto it = options.find(key);
    return it != options.end() && it->is_string() && it->get<std::string>() == text;
  };
  // The shortcuts are on unless turned off with "0", while the printer is off unless asked for
  // with "1". A missing key therefore means yes for the first two and no for the last.
  flags.startmenu = !is("STARTMENUSHORTCUTS", "0");
  flags.desktopicon = !is("DESKTOPSHORTCUTS", "0");
  flags.printer = is("PRINTER", "1");
  return flags;
}

// Each word brings its own leading space: start menu and printer give " startmenu printer", and no
// choice gives an empty text.
QString installOptionsText(bool startmenu, bool desktopicon, bool printer) {
  QString text;
  if (startmenu) text += QStringLiteral(" startmenu");
  if (desktopicon) text += QStringLiteral(" desktopicon");
  if (printer) text += QStringLiteral(" printer");
  return text;
}

// Gives the folder to install into: the picked folder with the program's name added, unless it
// already ends in that name. With the name "Foo", "D:\Apps\" becomes "D:\Apps\Foo", while "D:\foo"
// is returned unchanged because case is ignored.
QString installFolderFor(const QString& folder, const QString& appName) {
  // The separator the folder itself uses: a Windows path keeps its backslashes.
  const bool backslash = folder.contains(QLatin1Char('\\'));
  const QChar sep = backslash ? QLatin1Char('\\') : QLatin1Char('/');
  QString base = folder;
  // Stopping at one character keeps the root "/" from being chopped to nothing.
  while (base.size() > 1 && (base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\'))))
    base.chop(1);
  // "C:\" stays a drive root: chopping left "C:".
  if (base.size() == 2 && base.at(1) == QLatin1Char(':')) base += sep;
  // Splits at either separator, since a path may mix them. For a drive root such as "C:\" the last
  // part is empty and does not match a name.
  const QString last = base.section(QRegularExpression(QStringLiteral("[\\\\/]")), -1);
  if (!appName.isEmpty() && last.compare(appName, Qt::CaseInsensitive) == 0) return base;
  // A root already ends in the separator, so "C:\" gives "C:\Foo" and not a doubled backslash.
  if (base.endsWith(sep)) return base + appName;
  return base + sep + appName;
}

InstallPageBody::InstallPageBody(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(QStringLiteral("InstallPageBody"));
  // Without the core the page is still built, with an empty path and the default flags, and
  // without the button to run uninstalled.
  Pendrell* core = context.platformFFI().hasFfiBind() ? &orvanta::core(context) : nullptr;
  QString installPath;
  InstallFlags flags;
  bool offerRunWithoutInstall = false;
  // The three reads share one try block: if one throws, the values read before it are kept and the
  // later ones stay at their defaults.
  if (core != nullptr) {
    try {
      installPath = core->installInstallPath();
      flags = InstallFlags::fromOptions(core->installInstallOptions());
      offerRunWithoutInstall = core->installShowRunWithoutInstall();
    } catch (const std::exception& e) {
      debugPrint(QStringLiteral("reading the install settings failed: ") +
                 QString::fromUtf8(e.what()));
    }
  }
  // Set before the change signals are connected below, so these first values reach the boxes
  // through the direct call of applyState at the end of the constructor.
  startmenu_ = flags.startmenu;
  desktopicon_ = flags.desktopicon;
  printer_ = flags.printer;
  // The picker is a replaceable member. A cancelled dialog returns an empty path, which is passed
  // on as no choice.
  pickFolder_ = [this]() -> QCoro::Task<std::optional<QString>> {
    const QString dir = QFileDialog::getExistingDirectory(this);
    co_return dir.isEmpty() ? std::nullopt : std::optional<QString>(dir);
  };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll);
  auto* form = new QWidget;
  scroll->setWidget(form);
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(52, 39, 52, 39);
  column->setSpacing(0);

  auto* heading = plainLabel(translate(context, QStringLiteral("Installation")));
  heading->setObjectName(QStringLiteral("install-heading"));
  QFont hf = heading->font();
  hf.setPixelSize(28);
  heading->setFont(hf);
  column->addWidget(heading);
  column->addSpacing(20);

  auto* pathRow = new QHBoxLayout;
  pathRow->addWidget(
      plainLabel(translate(context, QStringLiteral("Installation Path")) + QStringLiteral(":")));
  path_ = new QLineEdit(installPath);
  path_->setObjectName(QStringLiteral("install-path"));
  // The path changes through the folder picker, which applies installFolderFor; typing here would
  // go round that.
  path_->setReadOnly(true);
  pathRow->addWidget(path_, 1);
  changePath_ = pageButton(translate(context, QStringLiteral("Change Path")),
                           style()->standardIcon(QStyle::SP_DirIcon), false);
  changePath_->setObjectName(QStringLiteral("install-change-path"));
  connect(changePath_, &QPushButton::clicked, this, [this] { changePath(); });
  pathRow->addWidget(changePath_);
  column->addLayout(pathRow);
  column->addSpacing(12);

  column->addWidget(optionLine(translate(context, QStringLiteral("Create start menu shortcuts")),
                               startmenu_, startmenuBox_));
  column->addSpacing(7);
  column->addWidget(optionLine(translate(context, QStringLiteral("Create desktop icon")),
                               desktopicon_, desktopiconBox_));
  column->addSpacing(7);
  column->addWidget(optionLine(translate(context, QStringLiteral("Install {") + appName(context) +
                                                      QStringLiteral("} Printer")),
                               printer_, printerBox_));
  // The boxes exist only once optionLine has filled in the three pointers, so they are named after
  // the lines are added.
  startmenuBox_->setObjectName(QStringLiteral("install-startmenu"));
  desktopiconBox_->setObjectName(QStringLiteral("install-desktopicon"));
  printerBox_->setObjectName(QStringLiteral("install-printer"));
  column->addSpacing(16);

  auto* info = new QFrame;
  info->setObjectName(QStringLiteral("install-agreement"));
  info->setStyleSheet(
      QStringLiteral("#install-agreement{border:1px solid #9E9E9E;border-radius:8px}"));
  auto* infoRow = new QHBoxLayout(info);
  infoRow->setContentsMargins(12, 12, 12, 12);
  auto* infoIcon = plainLabel();
  infoIcon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation).pixmap(32, 32));
  infoRow->addWidget(infoIcon, 0, Qt::AlignTop);
  auto* infoColumn = new QVBoxLayout;
  auto* tip = plainLabel(translate(context, QStringLiteral("agreement_tip")));
  tip->setWordWrap(true);
  infoColumn->addWidget(tip);
  const QString url = QString::fromLatin1(kInstallLicenceUrl);
  licence_ = plainLabel();
  licence_->setTextFormat(Qt::RichText);  // the program's own link, its text escaped
  licence_->setObjectName(QStringLiteral("install-licence"));
  // A link in rich text takes its colour when its text is set, not from the window's palette:
  // it is set again in the theme's link colour after each switch.
  const QString licenceText =
      translate(context, QStringLiteral("End-user license agreement")).toHtmlEscaped();
  followTheme(context.theme(), licence_, [this, url, licenceText] {
    // The window's context can go before the label does; plain blue then stands in for the theme's
    // link colour.
    const QColor link =
        context_ ? context_->theme().current().palette().color(QPalette::Link) : QColor(Qt::blue);
    // The three values are put in by one call, so a percent sign followed by a digit inside the
    // address or the translated text is not taken for a placeholder.
    licence_->setText(QStringLiteral("\u2197 <a href=\"%1\" style=\"color:%3\">%2</a>")
                          .arg(url.toHtmlEscaped(), licenceText, link.name()));
  });
  setPlainToolTip(licence_, url);
  licence_->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  licence_->setCursor(Qt::PointingHandCursor);
  // The label does not open links by itself, so the click arrives here and goes through the
  // window's own opener.
  connect(licence_, &QLabel::linkActivated, this, [this](const QString& link) {
    if (context_) openUrl(*context_, link);
  });
  infoColumn->addWidget(licence_);
  infoRow->addLayout(infoColumn, 1);
  column->addWidget(info);
  column->addSpacing(12);

  // The error and the outcome both start hidden; doInstall shows the one that applies.
  error_ = plainLabel();
  error_->setObjectName(QStringLiteral("install-error"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color:#E53935"));
  error_->hide();
  column->addWidget(error_);
  outcome_ = plainLabel();
  outcome_->setObjectName(QStringLiteral("install-outcome"));
  outcome_->setWordWrap(true);
  outcome_->setStyleSheet(QStringLiteral("color:#2E7D32"));
  outcome_->hide();
  column->addWidget(outcome_);
  column->addStretch(1);

  auto* buttons = new QHBoxLayout;
  progress_ = new QProgressBar;
  progress_->setObjectName(QStringLiteral("install-progress"));
  progress_->setRange(0, 0);  // indeterminate
  progress_->setTextVisible(false);
  progress_->setMaximumHeight(6);
  // Keeps the row's layout when hidden: the bar fills the free width only while shown.
  buttons->addWidget(progress_, 1);
  // Takes the free width while the bar is hidden, with the same stretch factor, so the buttons
  // stay at the right end. applyState finds it by this object name, so the two places must agree.
  auto* filler = new QWidget;
  filler->setObjectName(QStringLiteral("install-filler"));
  buttons->addWidget(filler, 1);
  cancel_ = pageButton(translate(context, QStringLiteral("Cancel")),
                       style()->standardIcon(QStyle::SP_DialogCloseButton), false);
  cancel_->setObjectName(QStringLiteral("install-cancel"));
  connect(cancel_, &QPushButton::clicked, this, [this] {
    if (context_) spawn(MainWindowControl::close(*context_), QStringLiteral("install cancel"));
  });
  buttons->addWidget(cancel_);
  install_ = pageButton(translate(context, QStringLiteral("Accept and Install")),
                        style()->standardIcon(QStyle::SP_DialogApplyButton), true);
  install_->setObjectName(QStringLiteral("install-accept"));
  connect(install_, &QPushButton::clicked, this, [this] { install(); });
  buttons->addWidget(install_);
  // Made only when the core offers it; applyState therefore checks the pointer before using it.
  if (offerRunWithoutInstall) {
    runWithoutInstall_ = pageButton(translate(context, QStringLiteral("Run without install")),
                                    style()->standardIcon(QStyle::SP_ComputerIcon), false);
    runWithoutInstall_->setObjectName(QStringLiteral("install-run-without"));
    connect(runWithoutInstall_, &QPushButton::clicked, this, [this] {
      if (context_ && context_->platformFFI().hasFfiBind())
        spawn(orvanta::core(*context_).installRunWithoutInstall(),
              QStringLiteral("install_run_without_install"));
    });
    buttons->addWidget(runWithoutInstall_);
  }
  column->addLayout(buttons);
  // Connected after all widgets exist, because applyState uses them without checks, apart from the
  // optional button.
  for (Observable<bool>* o : {&startmenu_, &desktopicon_, &printer_, &showProgress_, &btnEnabled_})
    connect(o, &ObservableBase::changed, this, [this] { applyState(); });
  applyState();
  // Paired with the removal in the destructor, so the window does not keep a pointer to a page
  // that is gone.
  MainWindowControl::addListener(context, this);
}

InstallPageBody::~InstallPageBody() {
  if (context_) MainWindowControl::removeListener(*context_, this);
}

// Builds one line with its box and hands the box back through the last parameter. The click
// handlers keep a pointer to the flag, so the flag must live as long as the line; the callers pass
// members of this page.
QWidget* InstallPageBody::optionLine(const QString& label, Observable<bool>& flag,
                                     QCheckBox*& box) {
  Observable<bool>* f = &flag;
  auto* line = new OptionLine([this, f] {
    if (btnEnabled_.value()) *f = !f->value();
  });
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  box = new QCheckBox;
  // The box reports a click as the line does; its own toggling stays off so the flag decides.
  box->setFocusPolicy(Qt::NoFocus);
  QCheckBox* b = box;
  // The box has already toggled itself when this signal comes. It is first put back to the flag's
  // value, then the flag is flipped and applyState sets the box. With the flag true, the click
  // unchecks the box, this line checks it again, the flag becomes false and the box ends
  // unchecked. Setting the state from code does not emit the clicked signal, so there is no loop.
  connect(box, &QCheckBox::clicked, this, [this, f, b] {
    b->setChecked(f->value());
    if (btnEnabled_.value()) *f = !f->value();
  });
  row->addWidget(box);
  row->addWidget(plainLabel(label), 1);
  return line;
}

// Writes the whole state to the widgets each time, so it can run after any change and as often as
// needed.
void InstallPageBody::applyState() {
  const bool enabled = btnEnabled_.value();
  startmenuBox_->setChecked(startmenu_.value());
  desktopiconBox_->setChecked(desktopicon_.value());
  printerBox_->setChecked(printer_.value());
  for (QCheckBox* b : {startmenuBox_, desktopiconBox_, printerBox_}) b->setEnabled(enabled);
  // Cancel is locked along with the rest while the core installs, which also turns off Escape.
  for (QPushButton* b : {changePath_, cancel_, install_, runWithoutInstall_})
    if (b != nullptr) b->setEnabled(enabled);
  // Installed: the form stays as it was sent, and the window can be closed.
  if (installed_) cancel_->setEnabled(true);
  progress_->setVisible(showProgress_.value());
  // Shown in turn with the bar, so exactly one of them fills the row.
  findChild<QWidget*>(QStringLiteral("install-filler"))->setVisible(!showProgress_.value());
}

void InstallPageBody::keyPressEvent(QKeyEvent* event) {
  // Escape does what the enabled "Cancel" (or, once installed, "Close") does; nothing while the
  // core installs.
  if (event->key() == Qt::Key_Escape && cancel_->isEnabled()) {
    event->accept();
    cancel_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void InstallPageBody::changePath() {
  // The form may have been locked by a running installation; the path must stay the one that was
  // sent.
  if (!btnEnabled_.value()) return;
  spawn(pickAndSetFolder(), QStringLiteral("install change path"));
}

TiedTask<void> InstallPageBody::pickAndSetFolder() {
  if (!pickFolder_ || !context_) co_return;
  co_await pickAndSetFolderIn(context_);
}

// Tied to the page and to its window, which may go while the folder is picked.
TiedTask<void> InstallPageBody::pickAndSetFolderIn(Tied<WindowContext> ctx) {
  const std::optional<QString> folder = co_await pickFolder_();
  // A cancelled choice leaves the shown path as it was.
  if (!folder || folder->isEmpty()) co_return;
  QString name;
  try {
    // The name is asked for after the choice, and if that fails the path also stays unchanged,
    // since the folder cannot be completed without it.
    name = co_await core(*ctx).mainGetAppName();
  } catch (const OwnerGone&) {
    // Passed on before the general handler can take it: the page or its window is gone, and the
    // coroutine must end without touching members.
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("main_get_app_name failed: ") + QString::fromUtf8(e.what()));
    co_return;
  }
  path_->setText(installFolderFor(*folder, name));
}

void InstallPageBody::install() {
  // Together with the next line this stops a second click from starting a second installation.
  if (!btnEnabled_.value() || !context_) return;
  btnEnabled_ = false;
  showProgress_ = true;
  // Clears the error of an earlier attempt before the new one starts.
  error_->hide();
  spawn(doInstall(installOptionsText(startmenu_, desktopicon_, printer_), path_->text()),
        QStringLiteral("do_install"));
}

// The texts are taken by value, so the coroutine keeps its own copies while it waits.
TiedTask<void> InstallPageBody::doInstall(QString options, QString path) {
  // The core installs, and may end or restart this process; an answer that does come back is
  // shown: a failure gives the form back with the core's error.
  try {
    co_await core(*context_).installInstallMe(options, path);
  } catch (const OwnerGone&) {
    // As with the folder choice, a vanished owner is no failed installation: the code below would
    // write to widgets that are gone.
    throw;
  } catch (const std::exception& e) {
    const QString message = coreText(e);
    debugPrint(QStringLiteral("install failed: ") + message);
    // The bar goes and the form is enabled again, so the user can change the choices and retry.
    showProgress_ = false;
    btnEnabled_ = true;
    // The core's message is itself looked up as a translation key.
    error_->setText(translate(*context_, QStringLiteral("Failed")) + QStringLiteral(": ") +
                    translate(*context_, message));
    error_->show();
    co_return;
  }
  // The core may carry on with the program; the page says what was done and lets the window go.
  installed_ = true;
  cancel_->setText(translate(*context_, QStringLiteral("Close")));
  outcome_->setText(translate(*context_, QStringLiteral("Installation complete.")) +
                    QLatin1Char(' ') + path);
  outcome_->show();
  // btnEnabled_ stays false after success, so the boxes, the path and the install button remain
  // locked; applyState makes an exception for the close button alone.
  showProgress_ = false;
  applyState();
  // Comes after applyState because a disabled button cannot take the focus.
  cancel_->setFocus();
}

void InstallPageBody::onWindowClose() {
  // closeWindow itself ends by asking the window to close; the flag keeps a repeated request from
  // starting the sequence again.
  if (closing_ || !context_) return;
  closing_ = true;
  spawn(closeWindow(), QStringLiteral("install close"));
}

// The order matters: the session is closed while the window still exists, then the prevention is
// lifted, and only then is the window asked to close. With the prevention still on, the last call
// would be held back like the first request.
TiedTask<void> InstallPageBody::closeWindow() {
  if (FFI* ffi = context_->globalFFI()) co_await ffi->close();
  co_await MainWindowControl::setPreventClose(*context_, false);
  co_await MainWindowControl::close(*context_);
}

InstallPage::InstallPage(WindowContext& context, QWidget* parent)
    : QWidget(parent), context_(&context) {
  setObjectName(QStringLiteral("InstallPage"));
  controller_ = new DesktopTabController(DesktopTabType::main, this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Made without a parent and handed to the resize area, which the layout then places in the page.
  tab_ = new DesktopTab(context, *controller_, DesktopTab::Options{}, nullptr);
  auto* area = new SubWindowDragToResizeArea(
      context, 0, tab_, context.stateGlobal().resizeEdgeSize().value(), Qt::transparent, {}, {},
      windowManagerEnableResizeEdges);
  layout->addWidget(area);
  body_ = new InstallPageBody(context);
  controller_->add(TabInfo{
      .key = kInstallKey,
      .label = kInstallKey,
      .closable = false,
      .page = body_,
  });
}

InstallPage::~InstallPage() {
  // The window's untagged tab controller goes with the page.
  if (context_) {
    const DesktopTabController* tabs = context_->mainTabs();
    // Clears the registration only if it is empty or still this page's controller; one that
    // another page has registered since is left in place.
    if (tabs == nullptr || tabs == controller_) registerTabController(*context_, nullptr);
  }
}

}  // namespace orvanta
