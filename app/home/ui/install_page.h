// The content of the install window (the "--install" process): a main-kind tab strip with one
// tab, "install", whose page is the install form: the install folder, three options, the licence
// note and the buttons that ask the core to install the program or to run it without install.
// "Accept and Install" follows the core's answer: a failure enables the form again and shows the
// core's error.
#pragma once

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "base/observable.h"
#include "base/tied_task.h"
#include "context/desktop_multi_window.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace orvanta {

class DesktopTab;
class DesktopTabController;
class WindowContext;

// The three options' start values from the core's install options (a JSON object of texts): the
// shortcuts are on unless their key is "0", the printer only when "PRINTER" is "1". A text that is
// no JSON object counts as an empty object.
struct InstallFlags {
  bool startmenu = true;
  bool desktopicon = true;
  bool printer = false;
  static InstallFlags fromOptions(const QString& optionsJson);
};

// " startmenu", " desktopicon", " printer" for the options that are on, in that order.
QString installOptionsText(bool startmenu, bool desktopicon, bool printer);
// The folder the user picked with the application's name as its last folder, in the folder's
// own separator style; a folder that already ends with that name is kept as it is.
QString installFolderFor(const QString& folder, const QString& appName);

// The page address behind the licence link (a setting of the build).
inline constexpr char kInstallLicenceUrl[] = "https://www.pendrell.example/privacy";

class InstallPageBody : public QWidget, public MultiWindowListener {
  Q_OBJECT
 public:
  // Asks the user for a folder: a path, or none when the dialog is cancelled.
  using FolderPicker = std::function<QCoro::Task<std::optional<QString>>()>;

  explicit InstallPageBody(WindowContext& context, QWidget* parent = nullptr);
  ~InstallPageBody() override;

  // Replaces the native folder dialog (tests).
  void setFolderPicker(FolderPicker picker) { pickFolder_ = std::move(picker); }

  QLineEdit* pathField() const { return path_; }
  QCheckBox* startmenuBox() const { return startmenuBox_; }
  QCheckBox* desktopiconBox() const { return desktopiconBox_; }
  QCheckBox* printerBox() const { return printerBox_; }
  QPushButton* changePathButton() const { return changePath_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* installButton() const { return install_; }
  // Null when the core says not to offer it.
  QPushButton* runWithoutInstallButton() const { return runWithoutInstall_; }
  QProgressBar* progressBar() const { return progress_; }
  QLabel* errorLabel() const { return error_; }
  // What a finished install did; hidden before.
  QLabel* outcomeLabel() const { return outcome_; }
  QLabel* licenceLink() const { return licence_; }
  bool btnEnabled() const { return btnEnabled_.value(); }
  bool showProgress() const { return showProgress_.value(); }

  void onWindowClose() override;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QWidget* optionLine(const QString& label, Observable<bool>& flag, QCheckBox*& box);
  void applyState();
  void changePath();
  void install();
  TiedTask<void> doInstall(QString options, QString path);
  TiedTask<void> pickAndSetFolder();
  TiedTask<void> pickAndSetFolderIn(Tied<WindowContext> ctx);
  TiedTask<void> closeWindow();

  QPointer<WindowContext> context_;
  FolderPicker pickFolder_;
  Observable<bool> startmenu_{true};
  Observable<bool> desktopicon_{true};
  Observable<bool> printer_{false};
  Observable<bool> showProgress_{false};
  Observable<bool> btnEnabled_{true};
  QLineEdit* path_ = nullptr;
  QCheckBox* startmenuBox_ = nullptr;
  QCheckBox* desktopiconBox_ = nullptr;
  QCheckBox* printerBox_ = nullptr;
  QPushButton* changePath_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* install_ = nullptr;
  QPushButton* runWithoutInstall_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* error_ = nullptr;
  QLabel* outcome_ = nullptr;
  QLabel* licence_ = nullptr;
  bool closing_ = false;
  bool installed_ = false;
};

class InstallPage : public QWidget {
  Q_OBJECT
 public:
  explicit InstallPage(WindowContext& context, QWidget* parent = nullptr);
  ~InstallPage() override;

  DesktopTabController& tabController() const { return *controller_; }
  DesktopTab& desktopTab() const { return *tab_; }
  InstallPageBody& body() const { return *body_; }

 private:
  QPointer<WindowContext> context_;
  DesktopTabController* controller_;
  DesktopTab* tab_;
  InstallPageBody* body_;
};

}  // namespace orvanta
