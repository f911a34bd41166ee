/*
 * Builds the controls the settings pages are made of: theme colours, titled cards, check and radio
 * rows, a numeric field, buttons and the bar that unlocks protected settings. Check and radio rows
 * do not change their own state on a click: they undo what Qt did to the button and report the
 * wish, and their owner sets what is shown. OptionCheckBox does this for a stored option by
 * writing it, reading it back and showing the result. Handlers that can run long after
 * construction hold the window context through a guarded pointer and do nothing once it is gone.
 */
#include "settings/ui/settings_controls.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "settings/ui/security_dialogs.h"
#include "settings/ui/set_password_dialog.h"
#include "shell/dialogs/secret_text.h"
#include "shell/theme/my_theme.h"
#include "shell/theme/theme_follow.h"
#include "shell/widgets/combo_box.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/translated_text.h"
#include "shell/widgets/view_helpers.h"

namespace orvanta {

namespace {

bool dark(WindowContext& context) {
  return context.theme().isDark();
}

// A greyed label: the theme's title colour at 60 %, again after each switch of the theme.
void greyLabel(WindowContext& context, QLabel* label, bool greyed) {
  if (!greyed) return;
  MyTheme& theme = context.theme();
  followTheme(theme, label, [label, &theme] {
    const std::optional<QColor> title = theme.current().titleLarge.color;
    // Without a title colour in the theme the label keeps the palette it has.
    if (!title) return;
    QColor color = *title;
    // 60 % of 255 gives an alpha of 153. It replaces the alpha the theme colour had.
    color.setAlpha(qRound(255 * 0.6));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
  });
}

// Wrapping is on so that long translations grow downwards; a caller that needs a single line turns
// it off, as subLabeledWidget does.
QLabel* rowLabel(const QString& text, int pixelSize = 15) {
  auto* label = plainLabel(text);
  label->setWordWrap(true);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  label->setFont(f);
  return label;
}

// The card's rounded frame, painted by hand: a style sheet on it would reach the controls inside.
// Its colours are read at each paint, so that it follows the theme.
class CardFrame : public QFrame {
 public:
  explicit CardFrame(WindowContext& context) : context_(&context) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!context_) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kavroBorderColor(*context_), 1));
    painter.setBrush(kavroCardColor(*context_));
    // A 1 pixel pen is centred on its path, so the path is moved in by half a pixel. On a card 100
    // wide it runs from 0.5 to 99.5, and the line fills the outermost pixels instead of being cut
    // at the edge.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }

 private:
  QPointer<WindowContext> context_;
};

// Qt sends the release to the widget that took the press, even when the pointer has left it. The
// check on the rectangle lets the user cancel a click by dragging away.
bool pointerInside(QWidget* w, QMouseEvent* event) {
  return event->button() == Qt::LeftButton && w->rect().contains(event->position().toPoint());
}

}  // namespace

// These colour functions give the colour for the theme at the moment of the call. A caller that
// stores the result, in a palette or a style sheet, has to ask again after a switch of the theme.
QColor kavroBgColor(WindowContext& context) {
  return dark(context) ? QColor::fromRgba(0xFF06111D) : QColor::fromRgba(0xFFF5F7FA);
}
QColor kavroSidebarColor(WindowContext& context) {
  return dark(context) ? QColor::fromRgba(0xFF081827) : QColor(Qt::white);
}
QColor kavroBorderColor(WindowContext& context) {
  return dark(context) ? QColor::fromRgba(0xFF12314C) : QColor::fromRgba(0xFFD9E1E8);
}
void styleSettingsScrollBars(WindowContext& context, QScrollArea* scroll) {
  const QString style =
      (dark(context) ? MyTheme::darkTheme() : MyTheme::lightTheme()).scrollBarStyleSheet();
  // The sheet is set only when it differs, because setting one makes Qt polish the widget again.
  // It does not follow the theme by itself, so this has to be called again after a switch.
  for (QScrollBar* bar : {scroll->verticalScrollBar(), scroll->horizontalScrollBar()})
    if (bar->styleSheet() != style) bar->setStyleSheet(style);
}

QColor kavroCardColor(WindowContext& context) {
  return dark(context) ? QColor::fromRgba(0xFF0B1E30) : QColor(Qt::white);
}

// Only the text changes with the theme: the bar beside a card's title keeps kSettingsAccent in
// both.
QColor kavroAccentText(WindowContext& context) {
  return dark(context) ? QColor::fromRgba(kSettingsAccent) : QColor::fromRgba(0xFFB35C00);
}
QColor kavroBlueText(WindowContext& context) {
  return dark(context) ? QColor::fromRgba(kSettingsBlue) : QColor::fromRgba(0xFF0F6FB0);
}

// Returns the outer row, not the card; the frame inside is the one named "settings-card". The
// layouts make the children part of the card, which then owns them.
QWidget* settingsCard(WindowContext& context, const QString& titleKey,
                      const QList<QWidget*>& children) {
  // The card keeps its 540 in a row of its own, and shrinks with a narrower view.
  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(0, 0, 0, 0);
  auto* card = new CardFrame(context);
  // A switch of the theme repaints the window's widgets, the card among them.
  card->setObjectName(QStringLiteral("settings-card"));
  // Holds the key and not the translated text, so it stays the same in every language.
  card->setProperty("cardTitle", titleKey);
  card->setMaximumWidth(540);
  card->setMinimumWidth(200);
  card->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(16, 12, 16, 12);
  column->setSpacing(4);
  if (!titleKey.isEmpty()) {
    auto* titleRow = new QHBoxLayout;
    auto* bar = new QFrame;
    bar->setFixedSize(4, 18);
    bar->setAutoFillBackground(true);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::Window, QColor::fromRgba(kSettingsAccent));
    bar->setPalette(barPalette);
    titleRow->addWidget(bar);
    auto* title = rowLabel(QString(), 17);
    setTranslatedText(context, title, titleKey);
    title->setObjectName(QStringLiteral("settings-card-title"));
    QPointer<WindowContext> ctx(&context);
    followTheme(context.theme(), title, [title, ctx] {
      if (!ctx) return;
      QPalette titlePalette = title->palette();
      titlePalette.setColor(QPalette::WindowText, kavroAccentText(*ctx));
      title->setPalette(titlePalette);
    });
    QFont tf = title->font();
    tf.setBold(true);
    title->setFont(tf);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
  }
  // Null entries are skipped, so a caller can pass on the result of a function that may return
  // nothing, such as lockBar.
  for (QWidget* child : children)
    if (child != nullptr) column->addWidget(child);
  rowLayout->addWidget(card, 1);
  // Takes the width the card cannot use: in a row of 800 the card gets its 540 and the other 260
  // stay empty on the right.
  rowLayout->addStretch(0);
  return row;
}

// ---------------------------------------------------------------------------------------------

SettingCheckRow::SettingCheckRow(WindowContext& context, Options options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(options_.indent, 2, 0, 2);
  box_ = new QCheckBox;
  box_->setChecked(options_.value);
  box_->setEnabled(options_.boxEnabled);
  box_->setFocusPolicy(Qt::StrongFocus);
  // Qt has already flipped the box when clicked arrives. It is put back to options_.value, so that
  // it shows the old state until the owner confirms the new one through setValue.
  connect(box_, &QCheckBox::clicked, this, [this] {
    box_->setChecked(options_.value);
    if (options_.boxEnabled) toggle();
  });
  row->addWidget(box_);
  if (options_.warning) {
    warning_ = plainLabel();
    warning_->setObjectName(QStringLiteral("warning-icon"));
    warning_->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(16, 16));
    row->addWidget(warning_);
  }
  label_ = rowLabel(options_.label);
  if (!options_.labelKey.isEmpty()) setTranslatedText(context, label_, options_.labelKey);
  // Unless the caller decides otherwise, the label is grey exactly when the box is disabled.
  greyLabel(context, label_, options_.labelGreyed.value_or(!options_.boxEnabled));
  row->addWidget(label_, 1);
  if (!options_.tooltip.isEmpty()) setPlainToolTip(this, options_.tooltip);
}

// setChecked does not emit clicked, so a value set from here does not come back through onToggle.
void SettingCheckRow::setValue(bool value) {
  options_.value = value;
  box_->setChecked(value);
}

// Only asks for the opposite value; options_.value stays as it is. If the owner does not answer
// with setValue, the next click asks for the same value again.
void SettingCheckRow::toggle() {
  if (options_.onToggle) options_.onToggle(!options_.value);
}

// Makes the whole row clickable, label included. An enabled box takes its own clicks, so one click
// does not toggle twice.
void SettingCheckRow::mouseReleaseEvent(QMouseEvent* event) {
  if (pointerInside(this, event) && options_.rowEnabled) toggle();
}

// ---------------------------------------------------------------------------------------------

OptionCheckBox::OptionCheckBox(WindowContext& context, Options options, QWidget* parent)
    : QWidget(parent), context_(&context), options_(std::move(options)) {
  setObjectName(options_.option.keyText());
  fixed_ = isOptionFixed(context, options_.option);
  const bool fake = options_.fakeValue.has_value();
  // A fake value is for display only and turns the control off. An option that is fixed disables
  // box and row too, but leaves the label in its normal colour, since labelGreyed looks at enabled
  // alone.
  const bool enabled = options_.enabled && !fake;
  // Comparing with reverse flips the stored value when reverse is set: stored true then shows an
  // unticked box. A fake value is shown as given, without the flip.
  const bool shown = fake ? *options_.fakeValue : (read() != options_.reverse);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  QPointer<OptionCheckBox> self(this);
  row_ = new SettingCheckRow(context, SettingCheckRow::Options{
                                          .label = translate(context, options_.label),
                                          .labelKey = options_.label,
                                          .value = shown,
                                          .boxEnabled = enabled && !fixed_,
                                          .rowEnabled = enabled && !fixed_,
                                          .labelGreyed = !enabled,
                                          .onToggle =
                                              [self](bool asked) {
                                                if (self)
                                                  spawn(self->change(asked),
                                                        QStringLiteral("option check box"));
                                              },
                                          .tooltip = options_.tooltip,
                                          .indent = options_.indent,
                                      });
  layout->addWidget(row_);
}

// A getter given by the caller comes before the option store. Once the context is gone the answer
// is false.
bool OptionCheckBox::read() const {
  if (options_.optGetter) return options_.optGetter();
  if (!context_) return false;
  return readOption(*context_, options_.option);
}

TiedTask<void> OptionCheckBox::change(bool shown) {
  // The same comparison turns the shown state back into the stored one: with reverse set, ticking
  // the box gives true != true and writes false.
  const bool value = shown != options_.reverse;
  try {
    if (options_.optSetter) {
      co_await options_.optSetter(value);
    } else {
      co_await writeOption(*context_, options_.option, value);
    }
  } catch (const OwnerGone&) {
    // Must leave the function, because the lines after the handlers use row_ and options_ of this
    // widget.
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("writing ") + options_.option.keyText() +
               QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
  }
  // What the store holds now, whatever was asked for.
  const bool stored = read();
  // After a failed write this puts the old state back on show, as the read returns what was there
  // before.
  row_->setValue(stored != options_.reverse);
  // update receives the stored value, not the shown one, so with reverse set it is the opposite of
  // the tick. It also runs after a failed write.
  if (options_.update) options_.update(stored);
}

// ---------------------------------------------------------------------------------------------

SettingRadio::SettingRadio(WindowContext& context, const QString& value, const QString& group,
                           const QString& label, std::function<void(const QString&)> onChanged,
                           bool enabled, bool translateLabel, QWidget* parent)
    : QWidget(parent), value_(value), onChanged_(enabled ? std::move(onChanged) : nullptr) {
  setObjectName(QStringLiteral("radio:") + value);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(10, 0, 0, 0);
  radio_ = new QRadioButton;
  // Which button is on depends only on comparing value_ with the group's value, so Qt's own
  // exclusive handling is switched off.
  radio_->setAutoExclusive(false);
  radio_->setChecked(value == group);
  // onChanged_ is left empty when the radio is disabled, so it also serves as the enabled flag
  // here, for the label's grey and in choose.
  radio_->setEnabled(bool(onChanged_));
  connect(radio_, &QRadioButton::clicked, this, [this] {
    // Undoes the flip of the click, also on a button that was already on. The mark moves only when
    // the owner calls showGroup.
    radio_->setChecked(!radio_->isChecked());
    choose();
  });
  row->addWidget(radio_);
  QLabel* text = rowLabel(translateLabel ? QString() : label);
  if (translateLabel) setTranslatedText(context, text, label);
  greyLabel(context, text, !onChanged_);
  row->addWidget(text, 1);
}

// Reports the value even when it is already the chosen one; the receiver has to cope with a
// repeat.
void SettingRadio::choose() {
  if (onChanged_) onChanged_(value_);
}

void SettingRadio::showGroup(const QString& group) {
  radio_->setChecked(value_ == group);
}

void SettingRadio::mouseReleaseEvent(QMouseEvent* event) {
  if (pointerInside(this, event)) choose();
}

// ---------------------------------------------------------------------------------------------

void fitComboToCard(WindowContext& context, QWidget* combo) {
  // findChild searches below the widget and not the widget itself, so combo has to be a wrapper
  // around the box. A bare QComboBox is left unchanged.
  auto* box = combo ? combo->findChild<QComboBox*>() : nullptr;
  if (box == nullptr) return;
  box->setProperty(kOwnGroundProperty, true);
  QPointer<WindowContext> ctx(&context);
  followTheme(context.theme(), box, [box, ctx] {
    if (!ctx) return;
    // The shown text in the theme's colour: under a style sheet the box does not take the
    // window's palette.
    const QColor text = ctx->theme().current().bodyMedium.color.value_or(Qt::black);
    // The text is written with its alpha, since a theme colour can be translucent: black at alpha
    // 153 becomes #99000000. The card colours are opaque, so the short form is enough for the
    // background.
    box->setStyleSheet(QStringLiteral("QComboBox { background: %1; color: %2; padding-left: 15px; }"
                                      "QComboBox::drop-down { border: none; width: 35px; }")
                           .arg(kavroCardColor(*ctx).name(), text.name(QColor::HexArgb)));
  });
}

QWidget* settingButton(WindowContext& context, const QString& labelKey,
                       std::function<void()> action, bool enabled, const QString& tipKey) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(15, 4, 0, 4);
  auto* button = new QPushButton;
  setTranslatedText(context, button, labelKey);
  button->setObjectName(QStringLiteral("setting-button"));
  button->setStyleSheet(
      QStringLiteral("QPushButton{background:#0F6FB0;color:white;border:none;border-radius:6px;"
                     "padding:8px 16px}QPushButton:disabled{background:#9EB7C9;color:#EEEEEE}"));
  // A button without an action is disabled. This has to read action before the connect below moves
  // it away.
  button->setEnabled(enabled && bool(action));
  if (!tipKey.isEmpty()) setTranslatedToolTip(context, button, tipKey);
  if (action) QObject::connect(button, &QPushButton::clicked, button, std::move(action));
  layout->addWidget(button);
  layout->addStretch(1);
  return row;
}

// Finds the button by the object name settingButton gives it, so that name must not change alone.
// A null row, or one without such a button, gives null.
QPushButton* settingButtonOf(QWidget* row) {
  return row ? row->findChild<QPushButton*>(QStringLiteral("setting-button")) : nullptr;
}

// ---------------------------------------------------------------------------------------------

namespace {

TiedTask<void> unlockByAdministrator(Tied<WindowContext> context,
                                     std::function<void()> onUnlocked) {
  bool allowed = false;
  try {
    // A refusal and a failure end alike: allowed is false, onUnlocked does not run, and the
    // settings stay locked.
    allowed = co_await callMainCheckSuperUserPermission(*context);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("administrator confirmation failed: ") + QString::fromUtf8(e.what()));
  }
  if (allowed && onUnlocked) onUnlocked();
}

}  // namespace

// The PIN is asked for only when one is set and its use is not disabled; otherwise the platform's
// administrator check decides. currentUnlockPin also returns an empty text when the core fails, so
// that case goes to the administrator check as well.
void runUnlockFlow(WindowContext& context, std::function<void()> onUnlocked) {
  QString pin = currentUnlockPin(context);
  if (!pin.isEmpty() && !isUnlockPinDisabled(context)) {
    checkUnlockPinDialog(context, pin, std::move(onUnlocked));
    wipeText(pin);
    return;
  }
  spawn(unlockByAdministrator(context, std::move(onUnlocked)), QStringLiteral("unlock"));
}

QWidget* lockBar(WindowContext& context, bool locked, const QString& labelKey,
                 std::function<void()> onUnlocked) {
  if (!locked) return nullptr;
  auto* button = new QPushButton(translate(context, labelKey));
  button->setObjectName(QStringLiteral("unlock-button"));
  button->setIcon(button->style()->standardIcon(QStyle::SP_VistaShield));
  button->setStyleSheet(
      QStringLiteral("QPushButton{background:#0F6FB0;color:white;border:none;"
                     "border-radius:6px;padding:10px}"));
  QPointer<WindowContext> ctx(&context);
  // The flow receives a copy of onUnlocked and moves from that, so the button still works when the
  // user cancels and clicks again.
  QObject::connect(button, &QPushButton::clicked, button, [ctx, onUnlocked] {
    if (ctx) runUnlockFlow(*ctx, onUnlocked);
  });
  QWidget* card = settingsCard(context, QString(), {button});
  // This names the outer row that settingsCard returned; the frame inside keeps its own name.
  card->setObjectName(QStringLiteral("lock-bar"));
  return card;
}

// enabled only greys the label. The child is not touched, so the caller has to disable it, as
// NumericSubRow does with its field.
QWidget* subLabeledWidget(WindowContext& context, const QString& labelKey, QWidget* child,
                          bool enabled) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(48, 0, 0, 0);
  QLabel* label = rowLabel(translate(context, labelKey) + QStringLiteral(": "));
  label->setWordWrap(false);
  label->setObjectName(QStringLiteral("sub-label"));
  greyLabel(context, label, !enabled);
  layout->addWidget(label);
  layout->addSpacing(8);
  layout->addWidget(child);
  layout->addStretch(1);
  return row;
}

QWidget* subButton(WindowContext& context, bool enabled) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(48, 2, 0, 2);
  auto* button = new QPushButton(translate(context, QStringLiteral("Set permanent password")));
  button->setObjectName(QStringLiteral("set-permanent-password"));
  button->setEnabled(enabled);
  button->setStyleSheet(
      QStringLiteral("QPushButton{background:#0F6FB0;color:white;border:none;border-radius:6px;"
                     "padding:6px 12px}QPushButton:disabled{background:#9EB7C9;color:#EEEEEE}"));
  QPointer<WindowContext> ctx(&context);
  // No callback is passed, so nothing here is told when a password has been stored.
  QObject::connect(button, &QPushButton::clicked, button, [ctx] {
    if (ctx) setPasswordDialog(*ctx);
  });
  layout->addWidget(button);
  layout->addStretch(1);
  return row;
}

// ---------------------------------------------------------------------------------------------

bool isNumericSubRowText(const QString& text) {
  // Accepts 0 to 65535 without leading zeros, one alternative for each range of numbers: "65535"
  // matches the last one, while "65536" and "007" match none. It ends in \z because $ would also
  // accept a line break after the number. An empty text does not match.
  static const QRegularExpression pattern(QStringLiteral(
      "^([0-9]|[1-9]\\d|[1-9]\\d{2}|[1-9]\\d{3}|[1-5]\\d{4}|6[0-4]\\d{3}|65[0-4]\\d{2}|655[0-2]\\d|"
      "6553[0-5])\\z"));
  return pattern.match(text).hasMatch();
}

// An empty text is accepted, as it stands for no port entered; 0 is refused.
bool isPortText(const QString& text) {
  return text.isEmpty() || (isNumericSubRowText(text) && text != QLatin1String("0"));
}

NumericSubRow::NumericSubRow(WindowContext& context, const QString& labelKey, TextOption subOption,
                             const QString& hint, bool unlocked, bool portOnly, QWidget* parent)
    : QWidget(parent), context_(&context), subOption_(subOption) {
  setObjectName(subOption.keyText());
  // Decided once, at construction: a later lock or unlock needs a new row.
  enabledRow_ = unlocked && !isOptionFixed(context, subOption);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* inner = new QWidget;
  auto* row = new QHBoxLayout(inner);
  row->setContentsMargins(0, 0, 0, 0);
  field_ = new QLineEdit(readOption(context, subOption));
  field_->setObjectName(QStringLiteral("numeric-field"));
  field_->setPlaceholderText(hint);
  field_->setFixedWidth(90);
  field_->setEnabled(enabledRow_);
  row->addWidget(field_);
  apply_ = new QPushButton(translate(context, QStringLiteral("Apply")));
  apply_->setObjectName(QStringLiteral("apply-button"));
  row->addWidget(apply_);
  // An edit whose whole text the pattern refuses leaves the field empty.
  connect(field_, &QLineEdit::textEdited, this, [this, portOnly](const QString& text) {
    // Runs at each keystroke, which works because the beginnings of a valid number are valid too.
    // Typing 65536 passes up to 6553, and the last 6 empties the field. textEdited is not emitted
    // by clear(), so the handler does not call itself.
    const bool ok = portOnly ? isPortText(text) : (text.isEmpty() || isNumericSubRowText(text));
    if (!ok) field_->clear();
    // Set after a refused edit too, so Apply can then store the empty text.
    edited_ = true;
    updateApply();
  });
  connect(apply_, &QPushButton::clicked, this, [this] {
    // Cleared before the write starts, so Apply goes off at once and a double click does not write
    // twice. The next edit turns it on again.
    edited_ = false;
    updateApply();
    // The text is handed over by value, so typing during the write does not change what is stored.
    spawn(applyText(field_->text()), QStringLiteral("apply ") + subOption_.keyText());
  });
  layout->addWidget(subLabeledWidget(context, labelKey, inner, enabledRow_));
  updateApply();
}

// Has to be called after each change of edited_, as nothing else refreshes the button.
void NumericSubRow::updateApply() {
  apply_->setEnabled(edited_ && enabledRow_);
}

TiedTask<void> NumericSubRow::applyText(QString text) {
  try {
    co_await writeOption(*context_, subOption_, text);
  } catch (const OwnerGone&) {
    throw;
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("writing ") + subOption_.keyText() + QStringLiteral(" failed: ") +
               QString::fromUtf8(e.what()));
  }
}

}  // namespace orvanta
