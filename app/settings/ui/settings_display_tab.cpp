/*
 * Builds the cards for the session display defaults and writes a choice straight to the option
 * store. buildCards reads the stored values and lays out the cards; a click goes through
 * writeThenRebuild, so the new state shown is read back from the store and not taken from the
 * click. The edge slider during a drag and the trackpad widget write without a rebuild. Codec and
 * privacy-mode lists arrive from the core as JSON text; one that cannot be read is logged and
 * narrows what is offered. Handlers hold guarded pointers, because the tab or window may go first.
 */
#include "settings/ui/settings_display_tab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "settings/ui/settings_controls.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/setting_widgets.h"

namespace orvanta {

namespace {

// Pairs are label first, stored value second, the order radioCard unpacks them in. Swapping them
// would write the label into the store.
QList<QPair<QString, QString>> choices(
    std::initializer_list<std::pair<const char*, const char*>> l) {
  QList<QPair<QString, QString>> out;
  for (const auto& [label, value] : l)
    out << qMakePair(QString::fromUtf8(label), QString::fromLatin1(value));
  return out;
}

// The edge-thickness slider's range, in pixels.
constexpr int kEdgeMin = 20;
constexpr int kEdgeMax = 150;

}  // namespace

// Nothing is thrown on bad input: the result carries whatever flags were decided plus an error
// text, and the caller logs the error and still uses the flags.
HwDecodings HwDecodings::parse(const QString& text) {
  HwDecodings out;
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  if (!doc.isObject()) {
    // Text that is valid JSON but of another kind, such as [], has no parse error to quote, so it
    // gets its own message.
    out.error = parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                             : QStringLiteral("not a map");
    return out;
  }
  const QJsonObject map = doc.object();
  // In order: a bad "h265" keeps the H264 radio already decided.
  for (const auto& [name, flag] : {std::pair{"h264", &out.h264}, std::pair{"h265", &out.h265}}) {
    const QJsonValue v = map.value(QLatin1String(name));
    // A missing key is no error; its flag stays false and the codec is simply not offered.
    if (v.isUndefined()) continue;
    // With {"h264": true, "h265": 1} the result has h264 true, h265 false and the error set.
    if (!v.isBool()) {
      out.error = QStringLiteral("\"%1\" is not a bool").arg(QLatin1String(name));
      return out;
    }
    *flag = v.toBool();
  }
  return out;
}

DisplayTab::DisplayTab(WindowContext& context, QWidget* parent)
    : SettingsTabBase(context, QStringLiteral("DisplayTab"), parent) {
  // Called here and not left to the base constructor, where the buildCards override of this class
  // could not be reached yet.
  rebuild();
}

// Takes any option as text, so radios, the slider and the check boxes share one write path. The
// tab rebuilds afterwards, which is what moves the radio or tick to the new value.
void DisplayTab::setUserDefault(TextOption option, const QString& value) {
  QPointer<WindowContext> ctx(context());
  writeThenRebuild(
      [ctx, option, value]() -> QCoro::Task<void> {
        // The lambda is not a coroutine itself: it reads its captures and hands back a task, so no
        // suspended frame depends on the closure. With the window gone it still owes a task, hence
        // the empty one.
        if (!ctx) return []() -> QCoro::Task<void> { co_return; }();
        return writeOption(*ctx, option, value);
      },
      QStringLiteral("main_set_user_default_option ") + option.keyText());
}

QWidget* DisplayTab::radioCard(WindowContext& context, const QString& title, TextOption option,
                               const QList<QPair<QString, QString>>& options, QWidget* below) {
  // Read afresh at each build. A stored value that matches none of the choices leaves all the
  // radios unchecked.
  const QString group = readOption(context, option);
  const bool fixed = isOptionFixed(context, option);
  QPointer<DisplayTab> self(this);
  QList<QWidget*> rows;
  for (const auto& [label, value] : options) {
    rows << new SettingRadio(
        context, value, group, label,
        [self, option](const QString& chosen) {
          if (self) self->setUserDefault(option, chosen);
        },
        !fixed);
  }
  // The extra widget sits under the last radio in the same card, as a detail of the chosen value.
  if (below) rows << below;
  QWidget* card = settingsCard(context, title, rows);
  card->setObjectName(option.keyText());
  return card;
}

// Builds the slider with its pixel text. Values are written while dragging, but the rebuild waits
// for the release; a change made without dragging, for example by keyboard, writes and rebuilds in
// one go.
QWidget* DisplayTab::edgeThickness(WindowContext& context) {
  bool ok = false;
  double stored = readOption(context, kEdgeScrollEdgeThickness).trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(stored)) stored = 100;
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("edge-thickness"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(40, 0, 0, 0);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(QStringLiteral("edge-thickness-slider"));
  // Range and value are set before valueChanged is connected further down, so building the row
  // writes nothing to the store.
  slider->setRange(kEdgeMin, kEdgeMax);
  // A stored thickness outside the range shows at the nearest end; it is kept until moved.
  slider->setValue(std::clamp(int(std::lround(stored)), kEdgeMin, kEdgeMax));
  slider->setEnabled(!isOptionFixed(context, kEdgeScrollEdgeThickness));
  // The text shows the stored number unclamped: a stored 200 reads "200 px" while the slider
  // stands at 150.
  auto* shown = plainLabel(QString::number(std::lround(stored)) + QStringLiteral(" px"));
  shown->setObjectName(QStringLiteral("edge-thickness-text"));
  layout->addWidget(slider, 1);
  layout->addWidget(shown);
  QPointer<DisplayTab> self(this);
  QPointer<WindowContext> ctx(&context);
  // Every step is stored at once; the tab rebuilds once the slider is let go, so that a drag is
  // not cut short by its own rebuild.
  QObject::connect(slider, &QSlider::valueChanged, row, [self, ctx, slider, shown](int v) {
    shown->setText(QString::number(v) + QStringLiteral(" px"));
    if (!self || !ctx) return;
    // True only during a drag. Rebuilding at this point would replace the slider under the
    // pointer, so the value is written alone and the release handler does the rebuild.
    if (slider->isSliderDown()) {
      spawn(writeOption(*ctx, kEdgeScrollEdgeThickness, QString::number(v)),
            kEdgeScrollEdgeThickness.keyText());
    } else {
      self->setUserDefault(kEdgeScrollEdgeThickness, QString::number(v));
    }
  });
  QObject::connect(slider, &QSlider::sliderReleased, row, [self, slider] {
    if (self) self->setUserDefault(kEdgeScrollEdgeThickness, QString::number(slider->value()));
  });
  return row;
}

// Returns null, meaning no card, when the core's list cannot be read or leaves nothing to choose
// between.
QWidget* DisplayTab::privacyModeCard(WindowContext& context) {
  Pendrell& bridge = core(context);
  const QString text = bridge.mainSupportedPrivacyModeImpls();
  QJsonParseError parseError;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
  QList<QPair<QString, QString>> impls;
  QString error = doc.isArray()                                  ? QString()
                  : parseError.error != QJsonParseError::NoError ? parseError.errorString()
                                                                 : QStringLiteral("not a list");
  // For a document that is not an array, array() is empty, so the loop is skipped and the error
  // set above stands.
  for (const QJsonValue& entry : doc.array()) {
    const QJsonArray pair = entry.toArray();
    // One malformed entry rejects the whole list, unlike a missing codec key, which just drops
    // that codec.
    if (!entry.isArray() || pair.size() != 2 || !pair[0].isString() || !pair[1].isString()) {
      error = QStringLiteral("an entry is not a [key, name] pair");
      break;
    }
    impls << qMakePair(pair[0].toString(), pair[1].toString());
  }
  if (!error.isEmpty()) {
    debugPrint(QStringLiteral("failed to parse supported privacy mode impls, err=") + error);
    return nullptr;
  }
  if (impls.size() < 2) return nullptr;
  QString current = readOption(context, kPrivacyModeImplKey);
  // Until a choice has been stored, the radio of the core's own default is the one shown as
  // checked.
  if (current.isEmpty()) current = bridge.mainDefaultPrivacyModeImpl();
  QPointer<DisplayTab> self(this);
  QPointer<WindowContext> ctx(&context);
  QList<QWidget*> rows;
  for (const auto& [implKey, name] : impls) {
    rows << new SettingRadio(context, implKey, current, name, [self, ctx](const QString& v) {
      if (!self || !ctx) return;
      self->writeThenRebuild(
          [ctx, v]() -> QCoro::Task<void> { return writeOption(*ctx, kPrivacyModeImplKey, v); },
          QStringLiteral("main_set_option ") + kPrivacyModeImplKey.keyText());
    });
  }
  QWidget* card = settingsCard(context, QStringLiteral("Privacy mode"), rows);
  card->setObjectName(QStringLiteral("privacy-mode-card"));
  return card;
}

// Lists the on/off defaults. A click does not flip the box; the tick changes when the rebuild
// reads the stored value.
QWidget* DisplayTab::otherCard(WindowContext& context) {
  const bool customClient = context.isCustomClient();
  QPointer<DisplayTab> self(this);
  QList<QWidget*> rows;
  for (const auto& setting : otherDefaultSettings()) {
    const auto& label = setting.first;
    // Copied out of the list entry so that the click handler can capture it by value and use it
    // long after this loop.
    const BoolOption option = setting.second;
    const bool fixed = isOptionFixed(context, option);
    const bool ticked = readOption(context, option);
    // A fixed option has its box and row disabled, while labelGreyed false keeps the label in its
    // normal colour.
    auto* row = new SettingCheckRow(context, {.label = translate(context, label),
                                              .value = ticked,
                                              .boxEnabled = !fixed,
                                              .rowEnabled = !fixed,
                                              .labelGreyed = false,
                                              .onToggle = [self, option, customClient](bool asked) {
                                                // The store takes text, so the answer is converted
                                                // by bool2option for this option, and the switch's
                                                // key and store are repackaged as a text option for
                                                // setUserDefault.
                                                if (self)
                                                  self->setUserDefault(
                                                      TextOption{option.key, option.store},
                                                      bool2option(option, asked, customClient));
                                              }});
    row->setObjectName(option.keyText());
    rows << row;
  }
  QWidget* card = settingsCard(context, QStringLiteral("Other Default Options"), rows);
  card->setObjectName(QStringLiteral("other-default-options"));
  return card;
}

void DisplayTab::buildCards(WindowContext& context, QVBoxLayout* column) {
  Pendrell& bridge = core(context);
  column->addWidget(
      radioCard(context, QStringLiteral("Default View Style"), kViewStyle,
                choices({{"Scale original", "original"}, {"Scale adaptive", "adaptive"}})));
  // The thickness slider exists only while "scrolledge" is the stored style. Picking another style
  // rebuilds the tab and thereby removes it; the custom quality sliders below come and go the same
  // way.
  const bool edge = readOption(context, kScrollStyle) == QLatin1String("scrolledge");
  column->addWidget(radioCard(
      context, QStringLiteral("Default Scroll Style"), kScrollStyle,
      choices(
          {{"ScrollAuto", "scrollauto"}, {"Scrollbar", "scrollbar"}, {"ScrollEdge", "scrolledge"}}),
      edge ? edgeThickness(context) : nullptr));
  const bool custom = readOption(context, kImageQuality) == QLatin1String("custom");
  column->addWidget(radioCard(context, QStringLiteral("Default Image Quality"), kImageQuality,
                              choices({{"Good image quality", "best"},
                                       {"Balanced", "balanced"},
                                       {"Optimize reaction time", "low"},
                                       {"Custom", "custom"}}),
                              custom ? customImageQualitySetting(context) : nullptr));
  const HwDecodings hw = HwDecodings::parse(bridge.mainSupportedHwdecodings());
  if (!hw.error.isEmpty())
    debugPrint(QStringLiteral("failed to parse supported hwdecodings, err=") + hw.error);
  QList<QPair<QString, QString>> codecs =
      choices({{"Auto", "auto"}, {"VP8", "vp8"}, {"VP9", "vp9"}, {"AV1", "av1"}});
  // Hardware codecs join after the four fixed choices, and only when reported. If the report
  // failed to parse, a flag decided before the error still counts.
  if (hw.h264) codecs << qMakePair(QStringLiteral("H264"), QStringLiteral("h264"));
  if (hw.h265) codecs << qMakePair(QStringLiteral("H265"), QStringLiteral("h265"));
  column->addWidget(radioCard(context, QStringLiteral("Default Codec"), kCodecPreference, codecs));

  bool ok = false;
  const int speed = readOption(context, kTrackpadSpeed).toInt(&ok);
  // A missing or non-numeric speed starts at 100. That fallback is only shown; nothing is written
  // until the widget calls back.
  auto holder = std::make_shared<SimpleWrapper<int>>(ok ? speed : 100);
  QPointer<WindowContext> ctx(&context);
  // Writes without rebuilding the tab, so the widget being operated is not replaced by its own
  // change.
  auto* trackpad = new TrackpadSpeedWidget(context, holder, [ctx](int value) {
    if (ctx)
      spawn(writeOption(*ctx, kTrackpadSpeed, QString::number(value)), kTrackpadSpeed.keyText());
  });
  QWidget* trackpadCard =
      settingsCard(context, QStringLiteral("Default trackpad speed"), {trackpad});
  trackpadCard->setObjectName(QStringLiteral("trackpad-speed-card"));
  column->addWidget(trackpadCard);
  if (QWidget* privacy = privacyModeCard(context)) column->addWidget(privacy);
  column->addWidget(otherCard(context));
}

}  // namespace orvanta
