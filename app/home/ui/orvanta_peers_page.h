// The edition home's connections page (every recent peer, with its online pill, the contact,
// rename and connect buttons) and contacts page (the recent peers that are contacts). Both
// rebuild whenever the recent-peer list or the contact set changes. A peer's avatar shows its
// photo (a local image file the user chose) and opens the photo picker when tapped.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "base/tied_task.h"
#include "home/model/recent_peers_model.h"

class QLineEdit;
class QVBoxLayout;

namespace orvanta {

class OrvantaContacts;
class WindowContext;

// How the avatar's photo is chosen: the full path of one image file, or "" when cancelled. The
// window may hold one (tests); else the native open dialog.
struct OrvantaPhotoPicker {
  std::function<QString(QWidget* parent)> pick;
};

class OrvantaPeersPage : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { connections, contacts };

  OrvantaPeersPage(WindowContext& context, OrvantaContacts& contatos, Kind kind,
                   QWidget* parent = nullptr);

  Kind kind() const { return kind_; }
  // The peers the page shows, in the recent list's order.
  QList<RecentPeer> shownPeers() const;

  // The card actions.
  void alternarContato(const QString& id);
  void selecionarFotoPeer(const QString& id);
  void editarNomeComputador(const QString& id);
  void connectPeer(const QString& id);

 private:
  void rebuild();
  QWidget* card(const RecentPeer& peer);
  QWidget* avatar(const RecentPeer& peer, QRgb accent, int fallbackIcon);
  TiedTask<void> renamePeer(QString id, QString alias);

  QPointer<WindowContext> context_;
  QPointer<OrvantaContacts> contatos_;
  Kind kind_;
  QVBoxLayout* list_ = nullptr;
};

// The rename dialog: an overlay over the window with one field ("Nome"), "Cancelar" and
// "Salvar"; Enter saves, a click outside cancels. done gets the trimmed text, or nothing.
class OrvantaRenameDialog : public QWidget {
  Q_OBJECT
 public:
  OrvantaRenameDialog(QWidget* window, const QString& initial,
                      std::function<void(std::optional<QString>)> done);
  QLineEdit* field() const { return field_; }
  void finish(std::optional<QString> result);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* panel_ = nullptr;
  QLineEdit* field_ = nullptr;
  std::function<void(std::optional<QString>)> done_;
};

}  // namespace orvanta
