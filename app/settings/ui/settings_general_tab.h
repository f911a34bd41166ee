// The General tab of the settings page: the incoming-connection service, the theme, the language
// (the UI's texts change at once in every window), hardware coding, the audio input, session
// recording and its folders, the Wayland screen selection and the Other card's switches. Every
// card reads its options again at each rebuild.
#pragma once

#include <QPushButton>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "base/observable.h"
#include "settings/ui/settings_tab_base.h"

namespace orvanta {

// The languages the Language card offers: "Padrão do sistema" under defaultKey first, then the
// edition's languages (pt_PT, en, es, fr, in that order, with the edition's names) that the
// core's list [[code, name], …] holds. A list that does not decode offers the default alone.
struct LanguageChoices {
  QStringList keys;
  QStringList names;
  // The stored "lang" when it is offered, else the default key.
  QString selected(const QString& stored) const;
  static LanguageChoices of(const QString& coreLangs, const QString& defaultKey,
                            QString* error = nullptr);
};

// The button that runs its action and then stays disabled for a number of seconds, showing the
// seconds left ("5 s" … "0 s"); it is back to its label one tick after "0 s".
class SettingsCountDownButton : public QPushButton {
  Q_OBJECT
 public:
  SettingsCountDownButton(WindowContext& context, const QString& labelKey,
                          std::function<void()> action, int seconds, QWidget* parent = nullptr);
  bool counting() const { return disabled_; }
  int countdownSeconds() const { return countdownSeconds_; }
  // Shows its label in the language chosen now (a count under way stays).
  void retranslate();

 private:
  void press();
  void tick();
  void redraw();

  QString labelKey_;
  QString label_;
  std::function<void()> action_;
  int seconds_;
  bool disabled_ = false;
  int countdownSeconds_ = 0;
  QPointer<WindowContext> context_;
  ClockTimer timer_;
};

// How the General tab asks for a folder and for an account login: the system's folder chooser,
// the window's account user and the account login dialog. A test sets its own.
struct GeneralTabServices {
  std::function<QString(QWidget* parent)> chooseFolder;
  // The signed-in account user's name (empty: nobody).
  std::function<QString()> accountUserName;
  // The account login dialog; true when the user logged in.
  std::function<QCoro::Task<bool>()> loginDialog;
  static std::shared_ptr<GeneralTabServices> makeDefault(WindowContext& context);
};

class GeneralTab : public SettingsTabBase {
  Q_OBJECT
 public:
  explicit GeneralTab(WindowContext& context, QWidget* parent = nullptr);

  Observable<bool>& serviceStopped() const { return *serviceStopped_; }
  // The tab's folder chooser and account login; a test replaces them.
  GeneralTabServices& services() { return *services_; }
  const Observable<bool>& serviceButtonEnabled() const { return serviceEnabled_; }
  // Builds the cards anew, or, within a language change picked on this tab, translates their
  // texts where they stand (nothing else changed).
  void rebuild() override;

 protected:
  void buildCards(WindowContext& context, QVBoxLayout* column) override;

 private:
  QWidget* serviceCard(WindowContext& context);
  QWidget* themeCard(WindowContext& context);
  QWidget* languageCard(WindowContext& context);
  QWidget* hwcodecCard(WindowContext& context);
  QWidget* audioInputCard(WindowContext& context);
  QWidget* recordingCard(WindowContext& context);
  QWidget* waylandCard(WindowContext& context);
  QWidget* otherCard(WindowContext& context);
  QWidget* wallpaperRow(WindowContext& context);
  TiedTask<void> pressService();
  TiedTask<void> chooseLanguage(QString code);
  TiedTask<void> chooseLanguageIn(Tied<WindowContext> ctx, QString code);
  TiedTask<void> monitorSwitchChanged(bool stored);
  void retranslate();

  std::shared_ptr<GeneralTabServices> services_;
  std::shared_ptr<Observable<bool>> serviceStopped_;
  Observable<bool> serviceEnabled_{true};
  ClockTimer serviceTimer_;
  QPointer<QWidget> minToolbarRow_;
  bool scrollToMinToolbar_ = false;
  // The core's list of languages once it answered: the rebuilds after a language change show
  // the Language card at once instead of asking again (the list does not change while the
  // program runs).
  std::optional<QString> langs_;
  // Set while this tab's language pick rebuilds the windows: the rebuild translates in place.
  bool retranslateOnly_ = false;
  QPointer<QWidget> audioCard_;
};

}  // namespace orvanta
