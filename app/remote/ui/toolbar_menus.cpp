/*
 * Turns menu records and session state into the entries of the remote toolbar's control, display
 * and keyboard menus. The display menu and the keyboard modes need answers from the core, so
 * coroutines behind AsyncEntries build them: the menu first gets an empty container, and fillAsync
 * fills it and lays the menu out again once the answers are in. Press handlers that reach the
 * session hold it by QPointer and test it first, then spawn a task that sets the value in the core
 * before it refreshes the model that shows it. An entry built with an empty callback shows
 * disabled, which is how view-only, privacy mode and missing overflow block a choice. One
 * ScreenAdjustor per session is shared by the display menu and the resolution changes.
 */
#include "remote/ui/toolbar_menus.h"

#include <QBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QToolButton>

#include "base/debug_print.h"
#include "base/spawn.h"
#include "base/tied_task.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/state_global.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "remote/model/canvas_model.h"
#include "remote/model/input_model.h"
#include "remote/ui/custom_scale_base.h"
#include "remote/ui/kb_layout_type_chooser.h"
#include "remote/ui/screen_adjustor.h"
#include "remote/ui/toolbar_menu_model.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"
#include "shell/dialogs/session_dialogs.h"
#include "shell/menu/popup_menu.h"
#include "shell/menu/toolbar_buttons.h"
#include "shell/widgets/plain_text.h"
#include "shell/widgets/plugin_item.h"

namespace orvanta {

namespace {

QString tr(FFI& ffi, const char* key) {
  // The key must be Latin-1 text. Labels that come from the core as QString go to translate
  // directly.
  return translate(ffi.context(), QLatin1String(key));
}

std::shared_ptr<MenuEntryBase> divider() {
  return std::make_shared<MenuEntryDivider>();
}

std::shared_ptr<MenuEntryBase> ckb(const TToggleMenu& t, FFI& ffi) {
  return std::make_shared<toolbar::CkbMenuButton>(t.child, t.value, t.onChanged, &ffi);
}

std::shared_ptr<MenuEntryBase> rdo(const TRadioMenu<QString>& r, FFI& ffi, bool close = true) {
  return std::make_shared<toolbar::RdoMenuButton>(r.child, r.value, r.groupValue, r.onChanged, &ffi,
                                                  close);
}

// Keeps the entries of an AsyncEntries alive while their items show.
class EntriesHolder : public QObject {
 public:
  EntriesHolder(MenuEntries entries, QObject* parent)
      : QObject(parent), entries_(std::move(entries)) {}

 private:
  // The list holds shared pointers, so this copy keeps each entry alive until the parent, the
  // section's container, deletes this object.
  MenuEntries entries_;
};

// Tied to the container: a menu closed before its entries arrive shows nothing.
TiedTask<void> fillAsync(Tied<QWidget> container, QCoro::Task<MenuEntries> task,
                         MenuConfig config) {
  MenuEntries entries;
  // A build that throws ends here with a log line: the section stays empty, and the menu's other
  // entries are not affected.
  try {
    entries = co_await std::move(task);
  } catch (const std::exception& e) {
    debugPrint(QStringLiteral("menu section: ") + QString::fromUtf8(e.what()));
    co_return;
  }
  // Made before the items, so that entries used by their widgets are still there after this
  // coroutine's own list is gone.
  new EntriesHolder(entries, container.get());
  const QList<QWidget*> items = buildMenuItems(entries, container.get(), config);
  for (QWidget* item : items) {
    container->layout()->addWidget(item);
    // Added to a menu already shown, an item would show only on a later turn, and until then the
    // layout leaves it out: the card would be measured without it. Shown now, unless hidden on
    // purpose.
    if (!(item->isHidden() && item->testAttribute(Qt::WA_WState_ExplicitShowHide)))
      item->setVisible(true);
  }
  // Sizes are refreshed from the inside out: first this container, then each ancestor up to the
  // route, then the card. An outer layout activated earlier would still work with the section's
  // old, empty size.
  container->layout()->activate();
  container->updateGeometry();
  // A container that sits in no popup route has no card to resize, and the work ends with its own
  // layout.
  if (PopupMenuRoute* route = PopupMenuRoute::of(container.get())) {
    if (QWidget* card = route->menu()) {
      for (QWidget* w = container->parentWidget(); w && w != route; w = w->parentWidget()) {
        if (w->layout()) w->layout()->activate();
        w->updateGeometry();
      }
      card->adjustSize();
    }
    // Comes last because the route has to place a card that already has its new size.
    route->relayout();
  }
}

}  // namespace

QList<QWidget*> AsyncEntries::build(QWidget* context, const MenuConfig& config) {
  auto* container = new QWidget;
  container->setObjectName(QStringLiteral("menu-async-section"));
  auto* layout = new QVBoxLayout(container);
  // Without margins and spacing the section's items line up with the rest of the menu, and a
  // section that stays empty adds no gap.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // The task is not waited for: build returns the container while it is still empty. The context
  // widget reaches make_, and the display menu uses it as the button through which it opens itself
  // again.
  if (make_) spawn(fillAsync(container, make_(context), config), QStringLiteral("menu section"));
  return {container};
}

// --- Control ---------------------------------------------------------------------------------

MenuEntries controlMenuEntries(FFI& ffi) {
  MenuEntries entries;
  // The records decide the order and which actions exist; a record without onPressed becomes a
  // disabled button.
  for (ControlEntry& e : toolbarControls(nullptr, ffi.id(), ffi)) {
    if (e.menu.divider) {
      entries.push_back(divider());
      continue;
    }
    auto button = std::make_shared<toolbar::MenuButton>(e.menu.child, e.menu.onPressed, &ffi,
                                                        e.menu.trailingIcon);
    // The name comes from the translation key and not from the shown text, so it stays the same in
    // every language.
    button->setObjectName(QStringLiteral("control-") + e.name);
    entries.push_back(std::move(button));
  }
  return entries;
}

// --- Resolutions -----------------------------------------------------------------------------

std::optional<Resolution> resolutionOfChoice(const QString& choice, const QString& customWidth,
                                             const QString& customHeight) {
  // Both flags start false and must be set by a successful parse. With choice "custom" and an
  // empty width field, toInt leaves okW false and the answer is none.
  bool okW = false, okH = false;
  int w = 0, h = 0;
  if (choice == QLatin1String("custom")) {
    w = customWidth.toInt(&okW);
    h = customHeight.toInt(&okH);
  } else {
    // A listed size has the form "1920x1080", which splits into 1920 and 1080. "1920" gives one
    // part and is refused here; "1920x" gives two, but the empty second part fails to parse.
    const QStringList parts = choice.split(QLatin1Char('x'));
    if (parts.size() != 2) return std::nullopt;
    w = parts[0].toInt(&okW);
    h = parts[1].toInt(&okH);
  }
  if (!okW || !okH) return std::nullopt;
  // A side of 0 (or more than four digits) is no size the peer can show.
  if (w < 1 || h < 1 || w > kMaxCustomResolution || h > kMaxCustomResolution) return std::nullopt;
  return Resolution{w, h};
}

std::optional<QRectF> scaledDisplayRect(const std::optional<EdgeRect>& rect, double scale) {
  if (!rect) return std::nullopt;
  // A scale of 1 or less counts as 1, so the size is never enlarged or divided by zero. With scale
  // 2, a rect of 2880x1800 answers 1440x900; left and top are passed on unscaled.
  const double s = scale > 1 ? scale : 1;
  return QRectF(rect->left, rect->top, rect->width() / s, rect->height() / s);
}

std::optional<Resolution> bestFitResolution(const std::optional<Resolution>& local, bool isVirtual,
                                            const QList<Resolution>& supported) {
  if (!local) return std::nullopt;
  // A virtual display takes the local size as it is, without a look at the supported list. Any
  // other display needs an exact match: with 1920x1080 here and only 1920x1200 offered, the answer
  // is none and no nearby size is picked.
  if (isVirtual) return local;
  for (const Resolution& r : supported)
    if (r == *local) return r;
  return std::nullopt;
}

namespace {

std::optional<Resolution> localResolution(FFI& ffi) {
  Pendrell& core = orvanta::core(ffi.context());
  const QString text = core.mainGetMainDisplay();
  // An empty answer means no main display is known and is not logged; text that is no JSON object
  // is logged below.
  if (text.isEmpty()) return std::nullopt;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
  if (!doc.isObject()) {
    debugPrint(QStringLiteral("Failed to decode ") + text + QStringLiteral(", ") +
               error.errorString());
    return std::nullopt;
  }
  const QJsonObject o = doc.object();
  // Both sides must be numbers. Otherwise toInt would answer 0 for the missing one and give a size
  // that looks valid.
  if (!o.value(QLatin1String("w")).isDouble() || !o.value(QLatin1String("h")).isDouble())
    return std::nullopt;
  return Resolution{o.value(QLatin1String("w")).toInt(), o.value(QLatin1String("h")).toInt()};
}

TiedTask<void> changeResolution(Tied<FFI> ffi, int width, int height,
                                std::shared_ptr<ScreenAdjustor> adjustor) {
  // The index is copied before the first wait, so the request goes to the display that was current
  // when the task began, even if the peer information changes meanwhile.
  const int display = ffi->ffiModel().pi().currentDisplay;
  // The request names one display by its index, and -1 is no such index.
  if (display == -1) co_return;
  co_await orvanta::core(ffi->context())
      .sessionChangeResolution(ffi->sessionId(), display, width, height);
  QPointer<FFI> session(ffi.pointer());
  // The timer is stored in the adjustor itself. A strong pointer in its callback would make the
  // adjustor own itself and keep it alive.
  std::weak_ptr<ScreenAdjustor> weak = adjustor;
  // The peer reports the new size some time later: fit the window to it then. The wait is the
  // adjustor's, so that it ends with the session's window.
  adjustor->followUp =
      ffi->context().clock().singleShot(std::chrono::seconds(3), [session, width, height, weak] {
        // Three seconds later the session or the adjustor may be gone; then there is no window to
        // fit.
        const auto a = weak.lock();
        if (!session || !a) return;
        const auto rect = session->ffiModel().currentDisplaysRect;
        // The window is fitted only if the peer really took the size. If 1280x720 was asked for
        // and the display still reports 1920x1080, or the user has moved on to another size, the
        // window is left alone.
        if (!rect || int(rect->width()) != width || int(rect->height()) != height) return;
        spawn(
            [](Tied<FFI> s, std::shared_ptr<ScreenAdjustor> adj) -> TiedTask<void> {
              // Session and adjustor are parameters and not captures: parameters are copied into
              // the coroutine's frame, while captures live in the lambda object, a temporary that
              // is gone once the coroutine is suspended. The other spawned lambdas in these menus
              // do the same.
              if (co_await adj->isWindowCanBeAdjusted(s)) co_await adj->doAdjustWindow(s);
            }(session, a),
            QStringLiteral("adjust window"));
      });
}

std::shared_ptr<ScreenAdjustor> screenAdjustorOf(FFI& ffi) {
  struct Holder {
    std::shared_ptr<ScreenAdjustor> adjustor;
  };
  WindowContext& context = ffi.context();
  // The adjustor is kept in the context's own locator and calls back into that context, so it
  // refers to it weakly.
  QPointer<WindowContext> ctx(&context);
  // The key contains the session id, so each session gets its own adjustor and a menu opened again
  // finds the same one. That keeps a pending followUp alive after the menu that started it has
  // closed.
  Holder& h = context.locator().findOrPut<Holder>(
      [&] {
        return std::make_shared<Holder>(Holder{std::make_shared<ScreenAdjustor>(ffi, [ctx] {
          if (ctx) ctx->stateGlobal().setFullscreen(false);
        })});
      },
      QStringLiteral("screen_adjustor_") + ffi.sessionId().toString(QUuid::WithoutBraces));
  return h.adjustor;
}

std::shared_ptr<MenuEntryBase> resolutionsMenu(FFI& ffi, std::shared_ptr<ScreenAdjustor> adjustor) {
  FfiModel& model = ffi.ffiModel();
  const PeerInfo& pi = model.pi();
  const bool isVirtual = model.isVirtualDisplayResolution();
  // A null answer means no submenu at all. One offered size leaves nothing to choose, so two are
  // needed; a virtual display is exempt because it also takes a typed size.
  if (!model.keyboard() || (!isVirtual && pi.resolutions.size() < 2) || pi.currentDisplay == -1)
    return nullptr;
  const QString peerId = ffi.id();
  const int display = pi.currentDisplay;
  // The current size is worked out in scaled units and is then compared with the listed sizes. A
  // rect of 2880x1800 at scale 2 gives sw 1440 and sh 900, which checks the choice "1440x900".
  const auto scaled = scaledDisplayRect(model.currentDisplaysRect, pi.scaleOfDisplay(display));
  const int sw = scaled ? int(scaled->width()) : 0;
  const int sh = scaled ? int(scaled->height()) : 0;
  const std::optional<Resolution> local = localResolution(ffi);
  const auto fit = bestFitResolution(local, isVirtual, pi.resolutions);
  // True also when the local size is unknown or the peer cannot match it, and then no fit entry
  // appears. With 1920x1080 here, 1280x720 on the peer and 1920x1080 in the list it is false, and
  // the entry is offered.
  const bool fitsLocal = !local || !fit || (scaled && fit->width == sw && fit->height == sh);
  StateGlobal& global = ffi.context().stateGlobal();
  // Only a stored "custom" is taken from the last choice. Otherwise the check follows the size the
  // peer has now, so it stays right when the size was changed by other means; a size outside the
  // list checks nothing.
  const QString group = global.getLastResolutionGroupValue(peerId, display) ==
                                std::optional<QString>(QStringLiteral("custom"))
                            ? QStringLiteral("custom")
                            : QStringLiteral("%1x%2").arg(sw).arg(sh);
  QPointer<FFI> session(&ffi);
  // The two texts are shared between the input fields, which write them, and onChanged, which
  // reads them at the press. They start with the current size, or empty when it is unknown.
  auto customW = std::make_shared<QString>(scaled ? QString::number(sw) : QString());
  auto customH = std::make_shared<QString>(scaled ? QString::number(sh) : QString());
  const std::function<void(QString)> onChanged = [session, peerId, display, sw, sh, customW,
                                                  customH, adjustor](QString choice) {
    // Checked again at the press, because the displays shown can change while the menu is open.
    if (!session || session->ffiModel().pi().currentDisplay == -1) return;
    // The choice is stored before the size is checked, so "custom" stays marked at the next
    // opening even if the typed size is unusable or equals the current one.
    session->context().stateGlobal().setLastResolutionGroupValue(peerId, display, choice);
    const auto size = resolutionOfChoice(choice, *customW, *customH);
    // An unusable size and the size already shown both end here without a request to the peer.
    if (!size || (size->width == sw && size->height == sh)) return;
    spawn(changeResolution(session, size->width, size->height, adjustor),
          QStringLiteral("change resolution"));
  };
  MenuEntries children;
  // Makes the press handler for a fixed size. Unlike onChanged, it leaves the stored group value
  // as it is.
  const auto change = [session, adjustor](int w, int h) {
    return [session, adjustor, w, h] {
      if (session) spawn(changeResolution(session, w, h, adjustor), QStringLiteral("resolution"));
    };
  };
  if (model.isOriginalResolutionSet() && !model.isOriginalResolution()) {
    if (const auto d = pi.tryGetDisplayIfNotAllDisplay()) {
      // The original size is offered only while the peer still lists it, and only when the display
      // has left it.
      if (pi.resolutions.contains(Resolution{d->originalWidth, d->originalHeight}))
        children.push_back(std::make_shared<toolbar::MenuButton>(
            tr(ffi, "resolution_original_tip") +
                QStringLiteral(" %1x%2").arg(d->originalWidth).arg(d->originalHeight),
            change(d->originalWidth, d->originalHeight), &ffi));
    }
  }
  if (!fitsLocal && fit)
    children.push_back(std::make_shared<toolbar::MenuButton>(
        tr(ffi, "resolution_fit_local_tip") +
            QStringLiteral(" %1x%2").arg(local ? local->width : 0).arg(local ? local->height : 0),
        change(fit->width, fit->height), &ffi));
  if (isVirtual) {
    const QString label = tr(ffi, "resolution_custom_tip");
    // The factory runs when the item is built, after this function has returned, so everything is
    // captured by copy. A reference to label or group would dangle by then.
    children.push_back(std::make_shared<toolbar::WidgetEntry>([=]() -> QWidget* {
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("resolution-custom"));
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(8, 0, 8, 0);
      auto* radio = new QRadioButton(label + QLatin1Char(' '));
      radio->setObjectName(QStringLiteral("resolution-custom-radio"));
      radio->setChecked(group == QLatin1String("custom"));
      layout->addWidget(radio);
      const auto field = [&](std::shared_ptr<QString> value, const char* name) {
        auto* edit = new QLineEdit(*value);
        edit->setObjectName(QLatin1String(name));
        edit->setFixedWidth(42);
        edit->setFrame(false);
        edit->setTextMargins(3, 3, 3, 3);
        edit->setInputMethodHints(Qt::ImhDigitsOnly);
        // Digits only, at most four.
        edit->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9]{0,4}")), edit));
        edit->setMaxLength(4);
        // Typing only updates the shared text. Nothing is sent until the radio button is clicked.
        QObject::connect(edit, &QLineEdit::textChanged, edit,
                         [value](const QString& t) { *value = t; });
        return edit;
      };
      layout->addWidget(field(customW, "resolution-custom-width"));
      layout->addWidget(plainLabel(QStringLiteral(" x ")));
      layout->addWidget(field(customH, "resolution-custom-height"));
      // clicked also fires when the button is already checked, so after an edit of the fields a
      // second click sends the new size. It does not fire for the setChecked call above, so
      // building the row changes nothing.
      QObject::connect(radio, &QRadioButton::clicked, row, [row, onChanged] {
        // onChanged may lead to the menu being closed and this row deleted, so the row is looked
        // at again only through the guard.
        QPointer<QWidget> guard(row);
        onChanged(QStringLiteral("custom"));
        if (guard)
          if (PopupMenuRoute* route = PopupMenuRoute::of(guard)) route->pop();
      });
      return row;
    }));
  }
  // The line is needed only when an original, fit or custom entry stands above the list.
  if (!children.empty()) children.push_back(divider());
  for (const Resolution& r : pi.resolutions) {
    const QString value = QStringLiteral("%1x%2").arg(r.width).arg(r.height);
    children.push_back(
        std::make_shared<toolbar::RdoMenuButton>(value, value, group, onChanged, &ffi));
  }
  return std::make_shared<toolbar::SubmenuButton>(tr(ffi, "Resolution"), std::move(children), &ffi);
}

// --- Display ---------------------------------------------------------------------------------

QWidget* customScaleControl(FFI& ffi) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("custom-scale-controls"));
  // The row owns the controls, so the scale logic lives exactly as long as the widgets that the
  // lambdas below point to.
  auto* controls = new CustomScaleControls(ffi, {}, row);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 0, 12, 0);
  const auto button = [&](const QString& text, const char* tip, const char* name, int delta) {
    auto* b = new QToolButton;
    b->setObjectName(QLatin1String(name));
    b->setText(text);
    setPlainToolTip(b, tr(ffi, tip));
    b->setMinimumSize(28, 28);
    // With controls as the receiver, the connection ends together with the object the lambda
    // calls.
    QObject::connect(b, &QToolButton::clicked, controls,
                     [controls, delta] { controls->nudgeScale(delta); });
    return b;
  };
  layout->addWidget(button(QStringLiteral("\u2212"), "Decrease", "custom-scale-minus", -1));
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(QStringLiteral("custom-scale-slider"));
  // The slider has whole steps from 0 to 995 and the controls use a position as a fraction. Both
  // conversions must use the same 995, or the handle would jump after a change.
  slider->setRange(0, 995);
  slider->setMinimumWidth(160);
  slider->setAccessibleName(tr(ffi, "Custom scale slider"));
  auto* value = plainLabel();
  value->setObjectName(QStringLiteral("custom-scale-value"));
  value->setMinimumWidth(52);
  value->setAlignment(Qt::AlignCenter);
  value->setStyleSheet(
      QStringLiteral("background:#2C8CFF;color:white;border-radius:4px;"
                     "font-size:12px;font-weight:600;"));
  layout->addWidget(slider, 1);
  layout->addWidget(value);
  layout->addWidget(button(QStringLiteral("+"), "Increase", "custom-scale-plus", 1));
  auto sync = [slider, value, controls] {
    // setValue would otherwise emit valueChanged and send the rounded position back as if the user
    // had moved the handle. A position of 0.5 becomes step 498, which read back is about 0.5005.
    const QSignalBlocker block(slider);
    slider->setValue(int(std::lround(controls->sliderPos() * 995)));
    value->setText(QString::number(controls->scaleValue()) + QLatin1Char('%'));
  };
  QObject::connect(controls, &CustomScaleControls::changed, row, sync);
  QObject::connect(slider, &QSlider::valueChanged, controls,
                   [controls](int v) { controls->onSliderChanged(v / 995.0); });
  // Shows the values the controls hold now. The stored scale is read afterwards, with the changed
  // signal already connected, so a change found by that read reaches the row.
  sync();
  spawn(controls->readInitial(), QStringLiteral("custom scale"));
  return row;
}

QWidget* edgeThicknessControl(FFI& ffi, int thickness) {
  auto* row = new QWidget;
  row->setObjectName(QStringLiteral("edge-thickness-controls"));
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 0, 12, 0);
  auto* slider = new QSlider(Qt::Horizontal);
  slider->setObjectName(QStringLiteral("edge-thickness-slider"));
  // The range must be set before the value: a new slider goes from 0 to 99 and would cut a
  // thickness of 100 down to 99.
  slider->setRange(20, 150);
  slider->setValue(thickness);
  auto* value = plainLabel(QString::number(thickness) + QStringLiteral("px"));
  value->setMinimumWidth(52);
  value->setAlignment(Qt::AlignCenter);
  layout->addWidget(slider, 1);
  layout->addWidget(value);
  QPointer<FFI> session(&ffi);
  // Connected after the first setValue, so opening the menu sends nothing. While the handle is
  // dragged, each new value starts its own task, and the label changes at once without waiting for
  // it.
  QObject::connect(slider, &QSlider::valueChanged, row, [session, value](int t) {
    value->setText(QString::number(t) + QStringLiteral("px"));
    if (!session) return;
    spawn(
        [](Tied<FFI> s, int v) -> TiedTask<void> {
          co_await core(s->context()).sessionSetEdgeScrollEdgeThickness(s->sessionId(), v);
          s->model<CanvasModel>().updateEdgeScrollEdgeThickness(v);
        }(session, t),
        QStringLiteral("edge thickness"));
  });
  return row;
}

MenuEntries virtualDisplayEntries(FFI& ffi, const QString& peerId) {
  MenuEntries out;
  const PeerInfo& pi = ffi.ffiModel().pi();
  if (!showVirtualDisplayMenu(pi)) return out;
  QString privacy;
  // The lookup may throw when the peer has no privacy state; the text then stays empty, which
  // counts as privacy mode off.
  try {
    privacy = PrivacyModeState::find(ffi.context().locator(), peerId).value();
  } catch (const std::exception&) {
  }
  // While a privacy mode is active, the entries below are still listed but get no callbacks, so
  // the displays cannot be changed.
  const bool enabled = privacy.isEmpty();
  QPointer<FFI> session(&ffi);
  // The index has three uses: 1 to 4 switch that numbered display, 0 adds or removes one display
  // on the row with the counter, and -1 with off unplugs all.
  const auto toggle = [session](int index, bool on) {
    if (session)
      spawn(core(session->context()).sessionToggleVirtualDisplay(session->sessionId(), index, on),
            QStringLiteral("session_toggle_virtual_display"));
  };
  if (pi.isPendrellIdd()) {
    // Here the displays have fixed numbers, so each gets its own check entry. If the list holds 1
    // and 3, those two are checked and 2 and 4 are not.
    const QList<int> existing = pi.PendrellVirtualDisplays();
    for (int i = 1; i <= 4; ++i) {
      std::function<void(bool)> change;
      if (enabled) change = [toggle, i](bool v) { toggle(i, v); };
      out.push_back(std::make_shared<toolbar::CkbMenuButton>(
          tr(ffi, "Virtual display") + QLatin1Char(' ') + QString::number(i), existing.contains(i),
          change, &ffi));
    }
    out.push_back(divider());
    out.push_back(std::make_shared<toolbar::MenuButton>(
        tr(ffi, "Plug out all"),
        enabled ? std::function<void()>([toggle] { toggle(-1, false); }) : std::function<void()>(),
        &ffi));
  } else if (pi.isAmyuniIdd()) {
    // This kind is known only by its number of displays. The count is captured when the menu is
    // built, so the row shows the same number until the menu is opened again.
    const int count = pi.amyuniVirtualDisplayCount();
    out.push_back(std::make_shared<toolbar::WidgetEntry>([=]() -> QWidget* {
      auto* row = new QWidget;
      row->setObjectName(QStringLiteral("amyuni-row"));
      auto* layout = new QHBoxLayout(row);
      layout->setContentsMargins(12, 0, 12, 0);
      auto* remove = new QToolButton;
      remove->setObjectName(QStringLiteral("amyuni-remove"));
      remove->setText(QStringLiteral("\u2212"));
      // With a count of 0 there is nothing to remove; the matching rule below stops adding at 4.
      remove->setEnabled(enabled && count != 0);
      auto* add = new QToolButton;
      add->setObjectName(QStringLiteral("amyuni-add"));
      add->setText(QStringLiteral("+"));
      add->setEnabled(enabled && count != 4);
      QObject::connect(remove, &QToolButton::clicked, row, [toggle] { toggle(0, false); });
      QObject::connect(add, &QToolButton::clicked, row, [toggle] { toggle(0, true); });
      layout->addWidget(remove);
      layout->addWidget(plainLabel(QString::number(count)));
      layout->addWidget(add);
      return row;
    }));
    out.push_back(divider());
    out.push_back(std::make_shared<toolbar::MenuButton>(
        tr(ffi, "Plug out all"),
        enabled && count != 0 ? std::function<void()>([toggle] { toggle(-1, false); })
                              : std::function<void()>(),
        &ffi));
  }
  return out;
}

// Collects the sections one after another, so the awaits also fix the menu order. The list is
// handed over as a whole: an exception that leaves any await empties the entire menu, not just one
// section.
TiedTask<MenuEntries> buildDisplayMenu(Tied<FFI> ffi, QPointer<QWidget> button) {
  FFI& f = *ffi;
  const QString peerId = f.id();
  const bool remote = f.connType() == ConnType::defaultConn;
  Pendrell& core = orvanta::core(f.context());
  const QUuid sid = f.sessionId();
  MenuEntries out;
  auto adjustor = screenAdjustorOf(f);
  co_await adjustor->updateScreen(ffi);
  // 1. Adjust Window.
  if (co_await adjustor->isWindowCanBeAdjusted(ffi)) {
    QPointer<FFI> session(ffi.pointer());
    out.push_back(std::make_shared<toolbar::MenuButton>(
        tr(f, "Adjust Window"),
        [session, adjustor] {
          if (session) spawn(adjustor->doAdjustWindow(session), QStringLiteral("adjust window"));
        },
        &f));
    out.push_back(divider());
  }
  // 2. View style with the custom scale.
  const auto styles = co_await toolbarViewStyle(ffi);
  // The current style is read from the first record's group value. Without records it is empty, so
  // neither the custom scale nor the scroll section appears.
  const QString current = styles.empty() ? QString() : styles.front().groupValue;
  const bool isCustom = current == QLatin1String("custom");
  // The record is copied because the custom choice gets a different handler. When custom is
  // already active, its own handler is kept.
  for (TRadioMenu<QString> r : styles) {
    if (r.value == QLatin1String("custom") && !isCustom) {
      // Choosing custom keeps the menu: it opens again with the scale controls.
      QPointer<FFI> session(ffi.pointer());
      r.onChanged = [session, button](QString v) {
        if (!session) return;
        spawn(
            [](Tied<FFI> s, QString value, QPointer<QWidget> b) -> TiedTask<void> {
              // The order matters: the style must be set and the canvas updated before the menu
              // opens again, because the new menu asks for the style anew and adds the scale
              // controls only when it reads "custom".
              co_await orvanta::core(s->context()).sessionSetViewStyle(s->sessionId(), value);
              co_await s->model<CanvasModel>().updateViewStyle();
              // The button may have been deleted during the waits; the cast of a null pointer is
              // null and nothing opens. A submenu that is still showing is not opened a second
              // time.
              if (auto* menuButton = qobject_cast<IconSubmenuButton*>(b.data()))
                if (!menuButton->submenu() || menuButton->submenu()->popped())
                  menuButton->openSubmenu();
            }(session, v, button),
            QStringLiteral("view style"));
      };
    }
    out.push_back(rdo(r, f));
  }
  if (!isCustom) out.push_back(divider());
  if (isCustom) {
    QPointer<FFI> session(ffi.pointer());
    // The factory may run after the session has ended. It must still answer a widget, so it
    // answers an empty one.
    out.push_back(std::make_shared<toolbar::WidgetEntry>(
        [session]() -> QWidget* { return session ? customScaleControl(*session) : new QWidget; }));
    out.push_back(divider());
  }
  // 3. Scroll style.
  if (current == QLatin1String("original") || isCustom) {
    const QString scroll = (co_await core.sessionGetScrollStyle(sid)).value_or(QString());
    // Without a stored thickness 100 is used, which lies inside the slider's range of 20 to 150.
    const int thickness = (co_await core.sessionGetEdgeScrollEdgeThickness(sid)).value_or(100);
    // Read once, at opening. If the image fits the window there is nothing to scroll, so the three
    // choices get no callback.
    const bool overflow = f.model<CanvasModel>().imageOverflow.value();
    QPointer<FFI> session(ffi.pointer());
    const std::function<void(QString)> change = [session](QString v) {
      if (!session) return;
      spawn(
          [](Tied<FFI> s, QString value) -> TiedTask<void> {
            co_await orvanta::core(s->context()).sessionSetScrollStyle(s->sessionId(), value);
            co_await s->model<CanvasModel>().updateScrollStyle();
          }(session, v),
          QStringLiteral("scroll style"));
    };
    for (const auto& [label, value] :
         {std::pair{"ScrollAuto", "scrollauto"}, std::pair{"Scrollbar", "scrollbar"},
          std::pair{"ScrollEdge", "scrolledge"}})
      out.push_back(std::make_shared<toolbar::RdoMenuButton>(
          tr(f, label), QLatin1String(value), scroll,
          overflow ? change : std::function<void(QString)>(), &f));
    // Decided by the style read above, so after a change to "scrolledge" the thickness slider
    // appears at the next opening.
    if (scroll == QLatin1String("scrolledge")) {
      out.push_back(std::make_shared<toolbar::WidgetEntry>([session, thickness]() -> QWidget* {
        return session ? edgeThicknessControl(*session, thickness) : new QWidget;
      }));
    }
    out.push_back(divider());
  }
  // 4. Image quality.
  {
    MenuEntries children;
    for (const auto& r : co_await toolbarImageQuality(ffi, peerId)) children.push_back(rdo(r, f));
    out.push_back(
        std::make_shared<toolbar::SubmenuButton>(tr(f, "Image Quality"), std::move(children), &f));
  }
  // 5. Codec.
  {
    const auto codecs = co_await toolbarCodec(ffi);
    // toolbarCodec answers no records when there is no choice, and the submenu is then left out.
    if (!codecs.empty()) {
      MenuEntries children;
      for (const auto& r : codecs) children.push_back(rdo(r, f));
      out.push_back(
          std::make_shared<toolbar::SubmenuButton>(tr(f, "Codec"), std::move(children), &f));
    }
  }
  // 6. Resolution.
  if (remote)
    if (auto menu = resolutionsMenu(f, adjustor)) out.push_back(menu);
  // 7. Virtual displays.
  if (remote && showVirtualDisplayMenu(f.ffiModel().pi())) {
    MenuEntries children = virtualDisplayEntries(f, peerId);
    // The peer can qualify for the menu and still match neither kind of virtual display; an empty
    // submenu is not shown.
    if (!children.empty())
      out.push_back(std::make_shared<toolbar::SubmenuButton>(tr(f, "Virtual display"),
                                                             std::move(children), &f));
  }
  // 8. Cursor toggles.
  if (remote) {
    const auto cursor = co_await toolbarCursor(ffi, peerId);
    // The divider belongs to the cursor entries and is left out together with them.
    if (!cursor.empty()) {
      out.push_back(divider());
      for (const auto& t : cursor) out.push_back(ckb(t, f));
    }
  }
  // 9 and 10. Display toggles.
  out.push_back(divider());
  for (const auto& t : co_await toolbarDisplayToggle(ffi, peerId)) out.push_back(ckb(t, f));
  // 11. Privacy mode.
  if (remote) {
    QString state;
    try {
      // The state is the active implementation, empty when privacy mode is off. A failed lookup is
      // treated as off.
      state = PrivacyModeState::find(f.context().locator(), peerId).value();
    } catch (const std::exception&) {
    }
    const PeerInfo& pi = f.ffiModel().pi();
    // An active privacy mode meets both halves by itself, so its entries stay reachable even if
    // the peer no longer reports the feature or keyboard() has become false. When it is off, both
    // the feature and keyboard() are needed.
    if ((pi.features.privacyMode || !state.isEmpty()) &&
        (f.ffiModel().keyboard() || !state.isEmpty())) {
      const auto privacy = toolbarPrivacyMode(state, f, peerId);
      // A single entry goes straight into the menu; with two or more, they move into a submenu
      // behind a divider.
      if (privacy.size() == 1) {
        out.push_back(ckb(privacy.front(), f));
      } else if (privacy.size() > 1) {
        MenuEntries children;
        for (const auto& t : privacy) children.push_back(ckb(t, f));
        out.push_back(divider());
        out.push_back(std::make_shared<toolbar::SubmenuButton>(tr(f, "Privacy mode"),
                                                               std::move(children), &f));
      }
    }
  }
  // 12. The plugins' controls for this menu.
  if (remote) {
    QPointer<FFI> session(ffi.pointer());
    out.push_back(std::make_shared<toolbar::WidgetEntry>([session, peerId]() -> QWidget* {
      if (!session) return new QWidget;
      return LocationItem::createLocationItem(session->context(), peerId, session.data());
    }));
  }
  co_return out;
}

// --- Keyboard --------------------------------------------------------------------------------

TiedTask<MenuEntries> keyboardModeEntries(Tied<FFI> ffi) {
  FFI& f = *ffi;
  Pendrell& core = orvanta::core(f.context());
  const QUuid sid = f.sessionId();
  // The core may have no mode stored for the session; "legacy" is then shown as the chosen one.
  const QString current =
      (co_await core.sessionGetKeyboardMode(sid)).value_or(QStringLiteral("legacy"));
  // Support is asked of the core mode by mode, in direct calls without a wait, so the reference to
  // core is used only during this call.
  const QStringList modes = offeredKeyboardModes(
      f.context().stateGlobal().getInputSource(), f.ffiModel().pi().isWayland(),
      [&core, sid](const QString& m) { return core.sessionIsKeyboardModeSupported(sid, m); });
  QPointer<FFI> session(ffi.pointer());
  std::function<void(QString)> change;
  if (!f.ffiModel().viewOnly)
    change = [session](QString mode) {
      if (!session) return;
      spawn(
          [](Tied<FFI> s, QString m) -> TiedTask<void> {
            // The input model is updated after the core has the new mode; in the other order it
            // could pick up the old one.
            co_await orvanta::core(s->context()).sessionSetKeyboardMode(s->sessionId(), m);
            co_await s->model<InputModel>().updateKeyboardMode();
          }(session, mode),
          QStringLiteral("keyboard mode"));
    };
  MenuEntries out;
  for (const QString& mode : modes) {
    // Any mode other than "legacy" and "map" gets the translate label, so a further mode needs its
    // own branch here.
    QString label = mode == QLatin1String("legacy") ? tr(f, "Legacy mode")
                    : mode == QLatin1String("map")
                        ? tr(f, "Map mode")
                        : tr(f, "Translate mode") + QStringLiteral(" beta");
    out.push_back(std::make_shared<toolbar::RdoMenuButton>(label, mode, current, change, &f));
  }
  co_return out;
}

}  // namespace

MenuEntries displayMenuEntries(FFI& ffi) {
  QPointer<FFI> session(&ffi);
  // Nothing is asked of the core until the menu is built. The lambda is no coroutine itself: it
  // only passes its arguments on, so its captures need not outlive the call.
  return {std::make_shared<AsyncEntries>([session](QWidget* button) -> QCoro::Task<MenuEntries> {
    return buildDisplayMenu(session, button);
  })};
}

MenuEntries keyboardMenuEntries(FFI& ffi) {
  MenuEntries out;
  FfiModel& model = ffi.ffiModel();
  // When keyboard() is false the whole menu is empty, including entries that send no keys, such as
  // the view mode.
  if (!model.keyboard()) return out;
  Pendrell& core = orvanta::core(ffi.context());
  const PeerInfo& pi = ffi.ffiModel().pi();
  // Taken at opening and used to leave out the callbacks of the entries that view-only blocks. The
  // view mode entry itself is not blocked by it, or there would be no way back from this menu.
  const bool viewOnly = model.viewOnly;
  QPointer<FFI> session(&ffi);
  const QString peerId = ffi.id();
  // 1. Keyboard modes.
  out.push_back(std::make_shared<AsyncEntries>(
      [session](QWidget*) -> QCoro::Task<MenuEntries> { return keyboardModeEntries(session); }));
  // 2. Local keyboard type: only a session to a Mac needs the local keyboard's layout.
  const QString localPlatform = getLocalPlatformForKBLayoutType(pi.platform);
  // An empty text means this peer platform does not depend on the local keyboard's layout.
  if (!localPlatform.isEmpty()) {
    out.push_back(divider());
    std::function<void()> open;
    if (!viewOnly)
      open = [session, localPlatform] {
        if (session) showKBLayoutTypeChooser(localPlatform, session->dialogManager());
      };
    const auto trailing = []() -> QWidget* {
      auto* icon = plainLabel(QStringLiteral("\u2699"));
      icon->setObjectName(QStringLiteral("local-keyboard-type-icon"));
      return icon;
    };
    out.push_back(std::make_shared<toolbar::MenuButton>(
        translate(ffi.context(), QStringLiteral("Local keyboard type")) + QStringLiteral(": ") +
            kbLayoutType(ffi.context()).value(),
        open, &ffi, trailing));
  }
  // 3. Input sources.
  const QString sources = core.mainSupportedInputSource();
  // An empty answer leaves the section out silently; text that is no JSON array is logged. An
  // array with fewer than two items offers no choice and adds nothing.
  if (!sources.isEmpty()) {
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(sources.toUtf8(), &error);
    if (!doc.isArray()) {
      debugPrint(QStringLiteral("Failed to decode ") + sources + QStringLiteral(", ") +
                 error.errorString());
    } else if (doc.array().size() >= 2) {
      out.push_back(divider());
      const QString current = ffi.context().stateGlobal().getInputSource();
      for (const QJsonValue& v : doc.array()) {
        const QJsonArray pair = v.toArray();
        // Each item is a pair of key and label. An item that is no array turns into an empty one,
        // so it is skipped here like a pair of the wrong length.
        if (pair.size() != 2) continue;
        const QString key = pair[0].toString();
        std::function<void(QString)> change;
        if (!viewOnly)
          change = [session](QString k) {
            if (!session) return;
            spawn(
                [](Tied<FFI> s, QString value) -> TiedTask<void> {
                  // The source is set first because the keyboard modes on offer depend on it. Then
                  // the mode is checked against the new source, and only after that does the input
                  // model read it.
                  co_await s->context().stateGlobal().setInputSource(s->sessionId(), value);
                  co_await s->ffiModel().checkDesktopKeyboardMode();
                  co_await s->model<InputModel>().updateKeyboardMode();
                }(session, k),
                QStringLiteral("input source"));
          };
        out.push_back(std::make_shared<toolbar::RdoMenuButton>(
            translate(ffi.context(), pair[1].toString()), key, current, change, &ffi));
      }
    }
  }
  out.push_back(divider());
  // 5. View mode.
  {
    std::function<void(bool)> change;
    bool allowed = false;
    // View mode needs a peer of version 1.2.0 or later: 1.1.9 compares below 0 and the entry shows
    // disabled. A version that cannot be compared is treated as too old.
    try {
      allowed = versionCmp(ffi.context(), pi.version, QStringLiteral("1.2.0")) >= 0;
    } catch (const std::exception&) {
    }
    if (allowed && model.keyboard())
      change = [session, peerId](bool next) {
        if (!session) return;
        spawn(
            [](Tied<FFI> s, QString peer, bool value) -> TiedTask<void> {
              Pendrell& c = orvanta::core(s->context());
              // The core call flips the option and takes no target value, so the result is read
              // back. The value from the check box serves only when the core gives no answer.
              co_await flipSessionToggle(c, s->sessionId(), kToggleViewOnly);
              const auto v = co_await loadSessionToggle(c, s->sessionId(), kToggleViewOnly);
              s->ffiModel().setViewOnly(peer, v.value_or(value));
              // The cursor option is read again as well, so that the model matches what the core
              // holds after the flip.
              const auto cur = co_await loadSessionToggle(c, s->sessionId(), kToggleShowMyCursor);
              s->ffiModel().setShowMyCursor(cur.value_or(value));
            }(session, peerId, next),
            QStringLiteral("view mode"));
      };
    out.push_back(
        std::make_shared<toolbar::CkbMenuButton>(tr(ffi, "View Mode"), viewOnly, change, &ffi));
  }
  // 6. Show my cursor.
  if (pi.platform == QLatin1String("Windows") || pi.platform == QLatin1String("Mac OS") ||
      pi.platform == QLatin1String("Linux")) {
    // Stays enabled in view-only mode, as it can be used there: the handler tests viewOnly itself
    // when pressed.
    out.push_back(std::make_shared<toolbar::CkbMenuButton>(
        tr(ffi, "Show my cursor"), model.showMyCursor,
        [session, peerId](bool next) {
          if (!session) return;
          spawn(
              [](Tied<FFI> s, QString peer, bool value) -> TiedTask<void> {
                Pendrell& c = orvanta::core(s->context());
                co_await flipSessionToggle(c, s->sessionId(), kToggleShowMyCursor);
                const auto v = co_await loadSessionToggle(c, s->sessionId(), kToggleShowMyCursor);
                const bool shown = v.value_or(value);
                s->ffiModel().setShowMyCursor(shown);
                // Showing the own cursor brings view-only with it. If view-only is off and the
                // cursor is switched on, the option is flipped and the model set to view-only;
                // switching the cursor off leaves view-only as it is. Because the call flips,
                // doing it while view-only is already on would turn it off.
                if (shown && !s->ffiModel().viewOnly) {
                  co_await flipSessionToggle(c, s->sessionId(), kToggleViewOnly);
                  const auto vo = co_await loadSessionToggle(c, s->sessionId(), kToggleViewOnly);
                  s->ffiModel().setViewOnly(peer, vo.value_or(value));
                }
              }(session, peerId, next),
              QStringLiteral("show my cursor"));
        },
        &ffi));
  }
  out.push_back(divider());
  // 8. Toggles.
  const auto toggles = toolbarKeyboardToggles(ffi);
  for (const auto& t : toggles) out.push_back(ckb(t, ffi));
  // The divider above closes the view section; this one is added only when there were toggles to
  // set apart.
  if (!toggles.empty()) out.push_back(divider());
  // 9. Trackpad speed.
  out.push_back(std::make_shared<toolbar::MenuButton>(
      tr(ffi, "Trackpad speed"),
      viewOnly ? std::function<void()>() : std::function<void()>([session] {
        if (session) trackpadSpeedDialog(session->sessionId(), *session);
      }),
      &ffi));
  // 10. Android keys.
  bool android127 = false;
  try {
    // The version is compared only for Android peers, since && stops at the platform. 1.2.7 passes
    // and 1.2.6 does not; a failed comparison leaves the flag false.
    android127 = pi.platform == QLatin1String("Android") &&
                 versionCmp(ffi.context(), pi.version, QStringLiteral("1.2.7")) >= 0;
  } catch (const std::exception&) {
  }
  if (android127) {
    out.push_back(divider());
    using Action = TiedTask<void> (InputModel::*)();
    // Each label is paired with a member function of the input model, so a further key needs only
    // a new line here.
    const std::pair<const char*, Action> keys[] = {{"Back", &InputModel::onMobileBack},
                                                   {"Home", &InputModel::onMobileHome},
                                                   {"Apps", &InputModel::onMobileApps},
                                                   {"Volume up", &InputModel::onMobileVolumeUp},
                                                   {"Volume down", &InputModel::onMobileVolumeDown},
                                                   {"Power", &InputModel::onMobilePower}};
    for (const auto& key : keys) {
      // Copied out of the table because the table is local to this function and gone by the time
      // the entry is pressed.
      const Action action = key.second;
      out.push_back(std::make_shared<toolbar::MenuButton>(
          tr(ffi, key.first),
          [session, action] {
            if (session)
              spawn((session->model<InputModel>().*action)(), QStringLiteral("mobile key"));
          },
          &ffi));
    }
  }
  return out;
}

}  // namespace orvanta
