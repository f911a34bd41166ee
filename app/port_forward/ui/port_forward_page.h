// The page of one port-forward tab: its own session object to the peer, started as a port-forward
// session. In tunnel mode it lists the peer's forwarding rules (its model reads them from the
// peer's record and asks the core for changes) with a line to add one and a remove button per
// rule; in remote-desktop-protocol mode it shows the fixed tunnel and "New RDP". A green banner
// says the tunnels listen. The session, and with it every tunnel of the tab, ends when the page
// goes.
#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include "base/tied_task.h"
#include "port_forward/model/port_forward_model.h"

class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace orvanta {

class DesktopTabController;
class FFI;
class WindowContext;

class PortForwardPage : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString id;
    std::optional<QString> password;
    QPointer<DesktopTabController> tabController;
    bool isRDP = false;
    std::optional<bool> forceRelay;
    std::optional<bool> isSharedPassword;
    std::optional<QString> connToken;
  };

  using PortForward = PortForwardModel::PortForward;

  PortForwardPage(WindowContext& context, Options options, QWidget* parent = nullptr);
  ~PortForwardPage() override;

  const Options& options() const { return options_; }
  FFI* ffi() const { return ffi_.get(); }
  PortForwardModel& model() const { return *model_; }
  const QList<PortForward>& rules() const { return model_->rules(); }

  // Reads the rules from the peer's record; a record that cannot be read keeps the rules.
  void refreshTunnelConfig() { model_->refresh(); }
  // "Add" (or Enter in a field): the fields' rule, when both ports are from 1, the host is not
  // only blanks (empty means "localhost") and no rule has the local port yet; otherwise a line
  // under the fields says what to mend and nothing is sent.
  TiedTask<void> addRule();
  TiedTask<void> removeRule(int localPort);
  TiedTask<void> newRdp();

  QLineEdit* localPortField() const { return localPort_; }
  QLineEdit* remoteHostField() const { return remoteHost_; }
  QLineEdit* remotePortField() const { return remotePort_; }
  QWidget* banner() const { return banner_; }
  // The line that says why "Add" sent nothing; hidden when there is nothing to say.
  QLabel* ruleError() const { return ruleError_; }

 signals:
  void rulesChanged();

 private:
  QWidget* buildTunnelList();
  QWidget* buildRdpList();
  void onRulesChanged();
  void rebuildRules();
  void updateBanner();
  void showRuleError(const QString& text);

  QPointer<WindowContext> context_;
  Options options_;
  std::shared_ptr<FFI> ffi_;
  PortForwardModel* model_ = nullptr;
  QWidget* banner_ = nullptr;
  QLineEdit* localPort_ = nullptr;
  QLineEdit* remoteHost_ = nullptr;
  QLineEdit* remotePort_ = nullptr;
  QLabel* ruleError_ = nullptr;
  QVBoxLayout* ruleRows_ = nullptr;
};

}  // namespace orvanta
