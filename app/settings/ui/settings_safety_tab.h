// The Security tab of the settings page: who may reach this computer and how. Locked at its
// creation when the program is installed (unlocked with the PIN, checked by the core, or the
// system's administrator confirmation), then the Permissions, Password, 2FA, ID and Security
// cards, each control reading and writing the core's stores. The tab rebuilds after every change
// so that dependent rows follow at once.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace orvanta {

class WindowContext;

// The access mode that the stored "access-mode" stands for, and what it forces the 13
// permission boxes to show (nothing for custom).
struct AccessModeView {
  QString selectedKey;         // "full", "view" or "" (custom)
  std::optional<bool> forced;  // shown instead of each stored permission
  static AccessModeView of(const QString& stored);
};

// The verification method's key for the display text chosen (its position in the list of the
// three translated texts); empty for a text that is none of them.
QString verificationKeyForText(WindowContext& context, const QString& text);

class SafetyTab : public QWidget {
  Q_OBJECT
 public:
  explicit SafetyTab(WindowContext& context, QWidget* parent = nullptr);

  bool locked() const { return locked_; }
  void unlock();
  // Builds the content again from what the core holds now (at once; the old content goes on
  // the next turn of the loop).
  void rebuild();
  QWidget* content() const { return content_; }

 private:
  QWidget* permissionsCard();
  QWidget* passwordCard();
  QWidget* tfaCard();
  QWidget* changeIdCard();
  QWidget* moreCard();

  QPointer<WindowContext> context_;
  bool locked_ = false;
  QScrollArea* scroll_;
  QPointer<QWidget> content_;
};

}  // namespace orvanta
