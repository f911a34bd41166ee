// The edition's home screen, the whole content of the main window's Home tab: a side bar of seven
// entries and the chosen page beside it. The start page shows this computer's ID and one-time
// password (to receive support) and a field for a peer ID with the connect button (to give it).
// The screen keeps its own dark palette whatever the app's theme is.
//
// Its state also runs the edition's start-up tasks once after the first frame and asks the core
// every 6 s whether the recent peers are online (nothing is asked while there are none).
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "base/clock.h"
#include "shell/theme/orvanta_style.h"

class QPushButton;
class QVBoxLayout;

namespace orvanta {

class HomeIconView;
class OrvantaContacts;
class WindowContext;

class OrvantaHomeV2 : public QWidget {
  Q_OBJECT
 public:
  // The page keys, in the side bar's order.
  static const QStringList& pageKeys();
  // The side bar's width for a window of that width: 250 from 1000 on, else 210.
  static int sidebarWidthFor(int windowWidth);
  // Starts decoding the home screen's pictures off the UI thread (called at start-up, before the
  // window is built).
  static void preloadImages();
  // The value boxes' texts: the value, or its placeholder while it is empty.
  static QString shownId(const QString& serverId);
  static QString shownPassword(const QString& serverPasswd);
  // The interval of the online query of the recent peers.
  static constexpr std::chrono::milliseconds kOnlineQueryInterval{6000};

  explicit OrvantaHomeV2(WindowContext& context, QWidget* parent = nullptr);
  ~OrvantaHomeV2() override;

  const QString& paginaAtual() const { return paginaAtual_; }
  // What a tap on a side-bar entry does: shows the page of key (the start page for an unknown
  // key); the page shown is kept when key is already shown.
  void selectPage(const QString& key);
  QWidget* sidebar() const { return sidebar_; }
  QWidget* currentPage() const { return page_; }
  // The start page's widgets; null while another page is shown.
  QLineEdit* idField() const { return idField_; }
  QPushButton* connectButton() const { return connectButton_; }
  OrvantaContacts& contatos() const { return *contatos_; }

  // The online query: the IDs of the recent peers, when there are any, to the core.
  void consultarStatusOnline();

  void setVisible(bool visible) override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* buildSidebar();
  QWidget* buildPage(const QString& key);
  QWidget* startPage();
  QWidget* paginaSobre();
  QWidget* paginaAjuda();
  QWidget* receiveCard(QWidget* parent);
  QWidget* accessCard(QWidget* parent);
  QWidget* footer(QWidget* parent);
  QWidget* valueBox(const QString& objectName, bool large, QWidget* parent);
  void updateSidebar();
  void updateReceiveCard();
  void updateStatus();
  void copyShown(const QString& objectName);
  void connectPeer();
  // Opens the peer's port-forward tab (or, with rdp, its remote-desktop-protocol tunnel).
  void connectTunnel(bool rdp);
  void abrirLink(const QString& link);
  void runStartupTasks();
  bool serviceStopped() const;

  QPointer<WindowContext> context_;
  // The contact set and its cloud mirror (built before the pages that show it).
  OrvantaContacts* contatos_ = nullptr;
  QString paginaAtual_ = QStringLiteral("inicio");
  // The text of the access card's ID field; it outlives the field while other pages are shown.
  QString idText_;
  ClockTimer timerOnline_;
  bool startupDone_ = false;
  // Start-up timing (ORVANTA_REPORT_FIRST_PAINT): "home-ready" on standard output once the ID
  // and the password have been painted.
  bool reportReady_ = false;
  bool readyReported_ = false;
  QWidget* sidebar_ = nullptr;
  QVBoxLayout* contentLayout_ = nullptr;
  QPointer<QWidget> page_;
  QPointer<QLineEdit> idField_;
  QPointer<QPushButton> connectButton_;
  QPointer<QLabel> idValue_;
  QPointer<QLabel> passwordValue_;
  QPointer<QLabel> readyText_;
  QPointer<HomeIconView> readyDot_;
  QPointer<QLabel> onlineText_;
  QPointer<QLabel> serverText_;
  QPointer<HomeIconView> onlineDot_;
};

// The two lines of the operating-system note: its name and its word size ("64 bits").
QStringList systemNoteLines();

}  // namespace orvanta
