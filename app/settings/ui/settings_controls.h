// The controls that every settings tab builds its rows from: the card, the check-box row (plain,
// and bound to an option: it writes, reads the store again and shows what the store holds), the
// radio row, the button, the lock bar with its unlock flow, the indented label and button, the
// numeric sub-row, and the edition's colours. No control caches a setting: each shows what the
// core answers.
#pragma once

#include <qcoro/qcorotask.h>
#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "base/observable.h"
#include "base/tied_task.h"
#include "context/option_keys.h"

class QLineEdit;
class QPushButton;

class QScrollArea;

namespace orvanta {

class WindowContext;

// The edition's colours of the settings page.
QColor kavroBgColor(WindowContext& context);
QColor kavroSidebarColor(WindowContext& context);
QColor kavroBorderColor(WindowContext& context);
QColor kavroCardColor(WindowContext& context);
// The accent and the blue as text (titles, the chosen tab) on the page's grounds: readable at
// 4.5:1 or more in either theme.
QColor kavroAccentText(WindowContext& context);
QColor kavroBlueText(WindowContext& context);
// Gives the page's scroll bars a thumb that stands out from the page (the platform's light thumb
// on a grey track read as a bar moving against the page) in the page's theme.
void styleSettingsScrollBars(WindowContext& context, QScrollArea* scroll);
inline constexpr QRgb kSettingsAccent = 0xFFFF8A00;
inline constexpr QRgb kSettingsBlue = 0xFF1597E5;

// A card 540 wide: an orange bar and the translated title, then the children one under another.
QWidget* settingsCard(WindowContext& context, const QString& titleKey,
                      const QList<QWidget*>& children);

// A check box with its translated label. The box shows value; a click on the box or on the row
// asks for the opposite (onToggle), while the box (boxEnabled) or the row (rowEnabled) allows it.
// The box itself never flips: the owner shows the new value once it is stored.
class SettingCheckRow : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString label;  // already translated
    // The label's translation key, when it has one: the label follows a language change in place.
    QString labelKey;
    bool value = false;
    bool boxEnabled = true;
    bool rowEnabled = true;
    // The label in the disabled colour (by default: when the box is disabled).
    std::optional<bool> labelGreyed;
    std::function<void(bool asked)> onToggle;
    QString tooltip;
    bool warning = false;  // an amber warning sign between box and label
    int indent = 0;
  };
  SettingCheckRow(WindowContext& context, Options options, QWidget* parent = nullptr);

  QCheckBox* box() const { return box_; }
  QLabel* label() const { return label_; }
  QLabel* warningIcon() const { return warning_; }
  bool value() const { return options_.value; }
  void setValue(bool value);
  bool rowEnabled() const { return options_.rowEnabled; }
  // What a click asks for (as a click would), when allowed.
  void toggle();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  Options options_;
  QCheckBox* box_;
  QLabel* label_;
  QLabel* warning_ = nullptr;
};

// A check box bound to one switch of the core's option stores; it is named after the option's key.
class OptionCheckBox : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QString label;  // translation key
    BoolOption option;
    bool enabled = true;
    std::optional<bool> fakeValue;
    std::function<bool()> optGetter;
    std::function<QCoro::Task<void>(bool value)> optSetter;
    bool reverse = false;
    // Gets the value read after a write (the stored one, not the shown one).
    std::function<void(bool stored)> update;
    QString tooltip;
    int indent = 0;
  };
  OptionCheckBox(WindowContext& context, Options options, QWidget* parent = nullptr);

  SettingCheckRow* row() const { return row_; }
  QCheckBox* box() const { return row_->box(); }
  bool fixed() const { return fixed_; }
  // The value the store holds now (through optGetter or the store).
  bool read() const;

 private:
  TiedTask<void> change(bool shown);

  QPointer<WindowContext> context_;
  Options options_;
  bool fixed_ = false;
  SettingCheckRow* row_;
};

// A radio row: selected when value equals group; a click on the row or the radio calls
// onChanged with value. Without onChanged (or not enabled) it is disabled and greyed.
class SettingRadio : public QWidget {
  Q_OBJECT
 public:
  SettingRadio(WindowContext& context, const QString& value, const QString& group,
               const QString& label, std::function<void(const QString&)> onChanged,
               bool enabled = true, bool translateLabel = true, QWidget* parent = nullptr);
  QRadioButton* radio() const { return radio_; }
  const QString& value() const { return value_; }
  void choose();
  // Shows the radio checked when the group's value is its own (as at construction).
  void showGroup(const QString& group);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString value_;
  std::function<void(const QString&)> onChanged_;
  QRadioButton* radio_;
};

// Gives a drop-down of a card the card's own background (a transparent one shows black on some
// window systems).
void fitComboToCard(WindowContext& context, QWidget* combo);

// A blue raised button with the translated label, inset 15 on the left; disabled without an
// action or when not enabled; tipKey shows as its tooltip.
QWidget* settingButton(WindowContext& context, const QString& labelKey,
                       std::function<void()> action, bool enabled = true,
                       const QString& tipKey = QString());
// The button inside settingButton's row.
QPushButton* settingButtonOf(QWidget* row);

// The unlock flow of a locked tab: the PIN dialog when a PIN is set and PIN unlocking is
// allowed, else the system's administrator confirmation. onUnlocked runs after a success.
void runUnlockFlow(WindowContext& context, std::function<void()> onUnlocked);
// Nothing (null) while unlocked; otherwise a card with one full-width shield button labelled
// labelKey that runs the unlock flow.
QWidget* lockBar(WindowContext& context, bool locked, const QString& labelKey,
                 std::function<void()> onUnlocked);

// An indented row: the translated label and ": " (greyed when not enabled), then child.
QWidget* subLabeledWidget(WindowContext& context, const QString& labelKey, QWidget* child,
                          bool enabled);
// The indented "Set permanent password" button; opens the set-password dialog when enabled.
QWidget* subButton(WindowContext& context, bool enabled);

// The whole numbers a port or timeout field accepts: 0 to 65535 without leading zeros.
bool isNumericSubRowText(const QString& text);
// A port accepts only 1 to 65535 (and the empty text, which clears it).
bool isPortText(const QString& text);

// The sub-row of a switched option: a field showing the stored sub-option (hint when empty) and
// "Apply", which stores the field's text after an edit. Hidden (null) while the main option is
// off. A text the pattern refuses empties the field.
class NumericSubRow : public QWidget {
  Q_OBJECT
 public:
  NumericSubRow(WindowContext& context, const QString& labelKey, TextOption subOption,
                const QString& hint, bool unlocked, bool portOnly, QWidget* parent = nullptr);
  QLineEdit* field() const { return field_; }
  QPushButton* applyButton() const { return apply_; }
  bool edited() const { return edited_; }

 private:
  void updateApply();
  TiedTask<void> applyText(QString text);

  QPointer<WindowContext> context_;
  TextOption subOption_;
  bool enabledRow_ = false;
  bool edited_ = false;
  QLineEdit* field_;
  QPushButton* apply_;
};

}  // namespace orvanta
