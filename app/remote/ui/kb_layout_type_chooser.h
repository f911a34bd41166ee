// Before this computer controls a Mac, the user tells the core whether the local keyboard has the
// ISO layout. The window keeps the last value read (KBLayoutType); a session to a Mac asks once,
// when nothing valid is stored, and the keyboard menu opens the chooser at any time.
#pragma once

#include <qcoro/qcorotask.h>
#include <QString>
#include <QWidget>
#include <functional>

#include "base/observable.h"
#include "base/tied_task.h"

class QAbstractButton;
class QRadioButton;

namespace orvanta {

class OverlayDialogManager;
class WindowContext;

// The window's layout type as last read from the core ("ISO", "Not ISO", or what it holds).
Observable<QString>& kbLayoutType(WindowContext& context);

// "Windows" for a peer on "Mac OS", else empty: no question is needed.
QString getLocalPlatformForKBLayoutType(const QString& peerPlatform);

// Reads the stored type for a Mac peer and shows the chooser when it is neither "ISO" nor
// "Not ISO"; ends once that is decided (not when the dialog closes).
TiedTask<void> showKBLayoutTypeChooserIfNeeded(QString peerPlatform,
                                               Tied<OverlayDialogManager> dialogManager);
// Shows the chooser dialog for localPlatform; returns at once. Only Close or Escape ends it.
void showKBLayoutTypeChooser(const QString& localPlatform, OverlayDialogManager& dialogManager);

// The two choices side by side; the chosen one framed in the highlight colour. A press runs the
// setter (true once the core holds the choice) and then marks it.
class KBLayoutTypeChooser : public QWidget {
  Q_OBJECT
 public:
  using Setter = std::function<QCoro::Task<bool>(QString type)>;
  KBLayoutTypeChooser(Observable<QString>& current, int width, int height, int dividerWidth,
                      Setter setter, QWidget* parent = nullptr);

  QAbstractButton* picture(const QString& type) const;
  QRadioButton* radio(const QString& type) const;
  QAbstractButton* textButton(const QString& type) const;
  // What a press on a choice does.
  void choose(const QString& type);

 private:
  void follow();
  TiedTask<void> runChoice(QString type);

  QPointer<Observable<QString>> current_;
  Setter setter_;
  QList<QString> types_;
  QList<QAbstractButton*> pictures_;
  QList<QRadioButton*> radios_;
  QList<QAbstractButton*> texts_;
};

}  // namespace orvanta
