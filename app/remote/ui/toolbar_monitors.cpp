/*
 * Turns the peer's display list and the session's current display into toolbar widgets, and turns
 * presses on them into a display switch. The builders read that state once, to fix labels, maps
 * and colours; the press handlers hold guarded pointers and read the current display again when
 * they run. A numbered button and a step of the cycle both end in chooseDisplay, which picks
 * between this tab and a separate window. Index -1 stands for all displays throughout. The
 * privacy-mode rule stands apart: neither chooseDisplay nor the builders ask it.
 */
#include "remote/ui/toolbar_monitors.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "base/spawn.h"
#include "context/multi_window_helpers.h"
#include "context/option_helpers.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "session/ffi_model.h"
#include "session/shared_state.h"
#include "shell/menu/toolbar_buttons.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

bool allowDisplaySwitchInPrivacyMode(const QString& platform, bool versionAtLeast148,
                                     const QString& privacyModeKey) {
  if (platform == QLatin1String("Mac OS")) return true;
  // Version and mode must both fit: a recent enough Windows peer with some other key is refused,
  // and so is an older one with either of these two keys.
  return platform == QLatin1String("Windows") && versionAtLeast148 &&
         (privacyModeKey == QLatin1String("privacy_mode_impl_mag") ||
          privacyModeKey == QLatin1String("privacy_mode_impl_exclude_from_capture"));
}

bool displaySwitchAllowed(const QString& privacyModeKey, const QString& platform,
                          bool versionAtLeast148) {
  // The empty key is tested first, so with privacy mode off neither platform nor version matters.
  return privacyModeKey.isEmpty() ||
         allowDisplaySwitchInPrivacyMode(platform, versionAtLeast148, privacyModeKey);
}

bool displaySwitchAllowed(WindowContext& context, FFI& ffi, const QString& peerId) {
  const QString key = PrivacyModeState::find(context.locator(), peerId).value();
  // Ends here with privacy mode off, so the version is compared only while a mode is on.
  if (key.isEmpty()) return true;
  const PeerInfo& pi = ffi.ffiModel().pi();
  // Stays false when the comparison throws: a Windows peer whose version can't be compared counts
  // as too old, while "Mac OS" passes regardless.
  bool atLeast = false;
  try {
    atLeast = versionCmp(context, pi.version, QStringLiteral("1.4.8")) >= 0;
  } catch (const std::exception&) {
  }
  return displaySwitchAllowed(key, pi.platform, atLeast);
}

QString MonitorCycle::label() const {
  // current counts from zero and the label from one: with total 3, current 1 gives "2". A current
  // of -1, or one past the last display, gives "*".
  return inRange() ? QString::number(current + 1) : QStringLiteral("*");
}

QString MonitorCycle::tooltip(const QString& switchDisplay) const {
  return switchDisplay + QStringLiteral(" (") + label() + QLatin1Char('/') +
         QString::number(total) + QLatin1Char(')');
}

std::optional<int> MonitorCycle::next() const {
  if (total <= 1) return std::nullopt;
  // With total 3 the steps are 0 to 1, 1 to 2 and 2 back to 0. From -1 or a stale index it
  // restarts at 0, so stepping never leads to all displays.
  return inRange() ? (current + 1) % total : 0;
}

std::optional<DisplaysMap> displaysMap(const QList<Display>& displays) {
  const std::optional<EdgeRect> union_ = unionRect(displays, true);
  // A union without area would divide by zero: nothing is drawn.
  if (!union_ || !(union_->height() > 0) || !(union_->width() > 0)) return std::nullopt;
  const EdgeRect r = *union_;
  // Scales the union's height to 24 of the 32 px, whatever the displays' real size; the width
  // follows by the same factor and may grow long.
  const double k = 32 / r.height() * 0.75;
  // Half of what the height leaves over, 4 px, used as the margin on all four sides.
  const double c = (32 - r.height() * k) / 2;
  DisplaysMap map;
  for (int i = 0; i < displays.size(); ++i) {
    const Display& d = displays[i];
    // Sizes are divided by the display's scale, but positions are used as they come. A scale of 1
    // or less, such as an unset 0, counts as 1, which also avoids a division by zero.
    const double s = d.scale > 1 ? d.scale : 1;
    const double w = std::trunc(d.width / s);
    const double h = std::trunc(d.height / s);
    DisplaysMapBox box;
    box.index = i;
    // Taking off the union's corner brings displays at negative coordinates into the box. Two
    // 1920x1080 displays side by side at scale 1 give k = 24/1080, so each box is about 42.7 x 24
    // and the second starts at x = 46.7.
    box.rect = QRectF((d.x - r.left) * k + c, (d.y - r.top) * k + c, w * k, h * k);
    // The shorter side decides, so the number also fits a narrow upright display: a box 42.7 x 24
    // gets 15.6.
    box.fontSize = 0.65 * std::min(w * k, h * k);
    map.boxes << box;
  }
  // The height always comes to 32; the width of the two-display example is 85.3 + 8 = 93.3.
  map.size = QSizeF(r.width() * k + 2 * c, r.height() * k + 2 * c);
  return map;
}

void chooseDisplay(WindowContext& context, FFI& ffi, const QString& peerId, int display,
                   bool updateCursorPos) {
  const PeerInfo& pi = ffi.ffiModel().pi();
  if (pi.isSupportMultiUiSession) {
    // Stays empty when the read throws. An empty optional differs from "Y", so the display then
    // opens in this tab.
    std::optional<QString> individual;
    try {
      individual = core(context).sessionGetDisplaysAsIndividualWindows(ffi.sessionId());
    } catch (const std::exception&) {
    }
    if (individual == QStringLiteral("Y")) {
      openMonitorInNewTabOrWindow(context, display, peerId, pi.displayCount());
      // The separate window takes the choice over: this tab's display stays as it is, and
      // updateCursorPos has no effect on this path.
      return;
    }
  }
  openMonitorInTheSameTab(display, ffi, true, updateCursorPos);
}

namespace {

constexpr QRgb kGrey800 = 0xFF424242;

// The map of the displays, the current one in highlight.
class DisplaysMapView : public QWidget {
 public:
  // quarterTurns: 1 turns the map a quarter clockwise (left edge), 3 three quarters (right).
  DisplaysMapView(DisplaysMap map, int current, QColor highlight, int quarterTurns = 0)
      : map_(std::move(map)), current_(current), highlight_(highlight), turns_(quarterTurns) {
    // Rounded up so that a fractional width keeps its last column: 93.3 becomes 94.
    const int along = int(std::ceil(map_.size.width()));
    // An odd number of quarter turns swaps the sides, so the map's length runs down the toolbar.
    if (turns_ % 2 == 1)
      setFixedSize(32, along);
    else
      setFixedSize(along, 32);
    // Lets presses and hover through to the button underneath, which does the work.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The boxes are drawn in unturned map coordinates, and the painter is turned instead. After
    // this quarter turn the map's x runs down the widget; the shift by the width brings the
    // picture back into view, since the turn alone would put it left of the widget.
    if (turns_ == 1) {
      p.translate(width(), 0);
      p.rotate(90);
    } else if (turns_ == 3) {
      // Here the map's x runs upwards from the bottom edge, hence the shift by the height.
      p.translate(0, height());
      p.rotate(270);
    }
    const double top = (32 - map_.size.height()) / 2;
    for (const DisplaysMapBox& box : map_.boxes) {
      const QRectF r = box.rect.translated(0, top);
      const bool current = box.index == current_;
      // Set anew for each box, because the number drawn for the box before has changed the pen.
      p.setPen(QPen(QColor(0xFF9E9E9E), 1));
      // With current at -1 no box matches, so every box stays white.
      p.setBrush(current ? highlight_ : QColor(Qt::white));
      p.drawRect(r);
      QFont font = p.font();
      font.setBold(true);
      // Qt accepts only pixel sizes above zero, and a tiny box can truncate to 0: 0.65 * 1.2 =
      // 0.78.
      font.setPixelSize(std::max(1, int(box.fontSize)));
      p.setFont(font);
      p.setPen(current ? QColor(Qt::white) : QColor(kGrey800));
      p.drawText(r, Qt::AlignCenter, QString::number(box.index + 1));
    }
  }

 private:
  DisplaysMap map_;
  int current_;
  QColor highlight_;
  int turns_;
};

// An SVG with a label over it.
class LabelledIcon : public QWidget {
 public:
  LabelledIcon(QString asset, int side, QColor iconColor, QString label, QColor labelColor,
               int fontSize, double raise)
      : asset_(std::move(asset)),
        iconColor_(iconColor),
        label_(std::move(label)),
        labelColor_(labelColor),
        fontSize_(fontSize),
        raise_(raise) {
    setFixedSize(side, side);
    // The icon lies over a button, so it must not take the mouse from it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.drawPixmap(0, 0, svgIcon(asset_, size(), iconColor_, devicePixelRatioF()));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(fontSize_);
    p.setFont(font);
    p.setPen(labelColor_);
    // Slightly above the middle: alignment (0, raise) on a -1..1 scale.
    const QRectF text(0, 0, width(), height());
    const QRectF bound = p.fontMetrics().boundingRect(label_);
    // A raise of 0 centres the label and a negative one lifts it. In a 32 px icon with a label 14
    // px high, -0.125 gives 9 * 0.875 = 7.875 rather than 9.
    const double y = (height() - bound.height()) / 2 * (1 + raise_);
    p.drawText(QRectF(0, y, text.width(), bound.height()), Qt::AlignCenter, label_);
  }

 private:
  QString asset_;
  QColor iconColor_;
  QString label_;
  QColor labelColor_;
  int fontSize_;
  double raise_;
};

// A snapshot of the count and the current display. Labels use the one taken at build time, while
// cycleNext takes a new one for each press.
MonitorCycle cycleOf(WindowContext& context, FFI& ffi, const QString& peerId) {
  MonitorCycle cycle;
  cycle.total = ffi.ffiModel().pi().displayCount();
  cycle.current = CurrentDisplayState::find(context.locator(), peerId).value();
  return cycle;
}

void cycleNext(QPointer<WindowContext> context, QPointer<FFI> ffi, const QString& peerId) {
  // Either object may be gone by the time of the press; the guarded pointers are then null and the
  // press does nothing.
  if (!context || !ffi) return;
  if (const auto target = cycleOf(*context, *ffi, peerId).next())
    chooseDisplay(*context, *ffi, peerId, *target, false);
}

// Builds the button of display i, or of all displays for -1. Highlight and colours come from the
// display current now and are not updated here, so the button must be built again to show a
// change. inRow separates the toolbar row from the submenu, whose buttons get a tooltip, margins
// and a dismissal on press.
QWidget* monitorButton(WindowContext& context, FFI& ffi, const QString& peerId, int i, bool inRow) {
  const int current = CurrentDisplayState::find(context.locator(), peerId).value();
  const PeerInfo& pi = ffi.ffiModel().pi();
  const bool isCurrent = i == current;
  IconMenuButton::Options options;
  options.topLevel = false;
  if (i == -1) {
    const auto map = displaysMap(pi.displays.value());
    // Displays without area still get a button: an empty 32 x 32 map stands in.
    const DisplaysMap m = map.value_or(DisplaysMap{{}, QSizeF(32, 32)});
    // A factory that captures copies, so it can make the icon after this function's locals are
    // gone.
    options.icon = [m, current] { return new DisplaysMapView(m, current, toolbar_theme::kBlue); };
    options.width = std::ceil(m.size.width());
  } else {
    const QString label = QString::number(i + 1);
    options.icon = [label, isCurrent] {
      return new LabelledIcon(QStringLiteral("assets/screen.svg"), 32, Qt::white, label,
                              isCurrent ? toolbar_theme::kBlue : QColor(kGrey800), 12, 0);
    };
  }
  if (!inRow) {
    // The number inside the braces counts from one, so display 0 asks for "#{1} monitor".
    options.tooltip = i == -1 ? translate(context, QStringLiteral("All monitors"))
                              : translate(context, QStringLiteral("#{") + QString::number(i + 1) +
                                                       QStringLiteral("} monitor"));
    options.hMargin = 6;
    options.vMargin = 12;
  }
  options.color = isCurrent ? toolbar_theme::kBlue : toolbar_theme::kInactive;
  options.hoverColor = isCurrent ? toolbar_theme::kHoverBlue : toolbar_theme::kHoverInactive;
  QPointer<WindowContext> ctx(&context);
  QPointer<FFI> session(&ffi);
  options.onPressed = [ctx, session, peerId, i, inRow] {
    if (!ctx || !session) return;
    // Comes before the test for the current display, so pressing the one already shown also
    // dismisses the menu.
    if (!inRow) menuDismissCallback(session);
    // Reads the display that is current now, not the one the button was coloured for, since it may
    // have changed since.
    if (i == CurrentDisplayState::find(ctx->locator(), peerId).value()) return;
    // Only a choice from the submenu asks for the cursor position to be updated; the row, like the
    // cycle buttons, passes false.
    chooseDisplay(*ctx, *session, peerId, i, !inRow);
  };
  auto* button = new IconMenuButton(options);
  button->setObjectName(QStringLiteral("monitor-button-%1").arg(i));
  return button;
}

QList<int> monitorIndexes(const PeerInfo& pi) {
  QList<int> out;
  for (int i = 0; i < pi.displayCount(); ++i) out << i;
  // The entry for all displays comes last, and only where it differs from a single display: three
  // displays on such a peer give 0, 1, 2, -1.
  if (pi.isSupportMultiUiSession && pi.displayCount() > 1) out << -1;
  return out;
}

}  // namespace

QWidget* makeMonitorMenu(WindowContext& context, FFI& ffi, const QString& peerId,
                         ToolbarEdge edge) {
  const PeerInfo& pi = ffi.ffiModel().pi();
  // Stays false when the option can't be read, which leads to the single button with the submenu.
  bool row = false;
  try {
    row = readOption(context, kShowMonitorsToolbar);
  } catch (const std::exception&) {
  }
  if (row) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("monitor-row"));
    // Turned with the edge: on the right edge the row reads from bottom to top, on the left
    // from top to bottom.
    QBoxLayout::Direction direction = QBoxLayout::LeftToRight;
    // Matches the turned map: on the right edge its left end also points down.
    if (edge == ToolbarEdge::right) direction = QBoxLayout::BottomToTop;
    if (edge == ToolbarEdge::left) direction = QBoxLayout::TopToBottom;
    auto* layout = new QBoxLayout(direction, holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i : monitorIndexes(pi))
      layout->addWidget(monitorButton(context, ffi, peerId, i, true));
    return holder;
  }
  const auto map = displaysMap(pi.displays.value());
  const DisplaysMap m = map.value_or(DisplaysMap{{}, QSizeF(32, 32)});
  const int current = CurrentDisplayState::find(context.locator(), peerId).value();
  // Quarter turns clockwise as DisplaysMapView counts them; an edge other than left or right
  // leaves the map upright.
  const int turns = edge == ToolbarEdge::left ? 1 : edge == ToolbarEdge::right ? 3 : 0;
  QPointer<WindowContext> ctx(&context);
  QPointer<FFI> session(&ffi);
  // The submenu's content is made by callbacks that run later, so they capture guarded pointers
  // and the peer id, and nothing by reference.
  auto* button = new IconSubmenuButton(
      &ffi,
      [ctx, session, peerId](IconSubmenuButton&) -> MenuEntries {
        MenuEntries entries;
        if (!ctx || !session) return entries;
        entries.push_back(
            std::make_shared<toolbar::WidgetEntry>([ctx, session, peerId]() -> QWidget* {
              auto* row = new QWidget;
              row->setObjectName(QStringLiteral("monitor-submenu-row"));
              auto* layout = new QHBoxLayout(row);
              layout->setContentsMargins(0, 0, 0, 0);
              layout->setSpacing(0);
              // Checked again because this inner callback runs separately from the one around it;
              // if either object is gone the row stays empty.
              if (ctx && session) {
                // Takes the peer info afresh, so the buttons follow the display list as it is when
                // the row is made.
                for (int i : monitorIndexes(session->ffiModel().pi()))
                  layout->addWidget(monitorButton(*ctx, *session, peerId, i, false));
              }
              return row;
            }));
        if (session->ffiModel().pi().isSupportMultiUiSession) {
          entries.push_back(std::make_shared<MenuEntryDivider>());
          // A failed read shows the box unticked, in line with chooseDisplay, which then stays in
          // this tab.
          std::optional<QString> value;
          try {
            value = core(*ctx).sessionGetDisplaysAsIndividualWindows(session->sessionId());
          } catch (const std::exception&) {
          }
          entries.push_back(std::make_shared<toolbar::CkbMenuButton>(
              translate(*ctx, QStringLiteral("Show displays as individual windows")),
              value == QStringLiteral("Y"),
              [ctx, session](bool on) {
                if (!ctx || !session) return;
                // Started without waiting. chooseDisplay reads the same setting at each choice, so
                // the new value counts from the next choice after it is stored.
                spawn(core(*ctx).sessionSetDisplaysAsIndividualWindows(
                          session->sessionId(), on ? QStringLiteral("Y") : QStringLiteral("N")),
                      QStringLiteral("session_set_displays_as_individual_windows"));
              },
              session));
        }
        return entries;
      },
      translate(context, QStringLiteral("Select Monitor")), QString(),
      [m, current, turns] {
        // A translucent black marks the current display here, where the buttons for all displays
        // use blue.
        QColor mark(Qt::black);
        mark.setAlphaF(0.38);
        return new DisplaysMapView(m, current, mark, turns);
      },
      std::ceil(m.size.width()), QMargins(6, 0, 6, 0));
  button->setObjectName(QStringLiteral("select-monitor"));
  // Turned with the edge: a quarter on the left edge, three quarters on the right.
  if (turns != 0) button->setFaceSize(32, std::ceil(m.size.width()));
  return button;
}

QWidget* makeMainMonitorSwitchButton(WindowContext& context, FFI& ffi, const QString& peerId) {
  const MonitorCycle cycle = cycleOf(context, ffi, peerId);
  // With fewer than two displays there is nothing to cycle through. The caller still gets a
  // widget, so it can lay out the result without a null check.
  if (ffi.ffiModel().pi().displayCount() < 2) return new QWidget;
  QPointer<WindowContext> ctx(&context);
  QPointer<FFI> session(&ffi);
  IconMenuButton::Options options;
  // Tooltip and label hold the display current at build time; only the step on a press uses the
  // live one.
  options.tooltip = cycle.tooltip(translate(context, QStringLiteral("Switch display")));
  const QString label = cycle.label();
  options.icon = [label] {
    return new LabelledIcon(QStringLiteral("assets/display_switcher.svg"), 32, Qt::white, label,
                            Qt::black, 11, -0.125);
  };
  options.onPressed = [ctx, session, peerId] { cycleNext(ctx, session, peerId); };
  auto* button = new IconMenuButton(options);
  button->setObjectName(QStringLiteral("main-monitor-switch"));
  return button;
}

// Makes a button for any display count. With one display or none, MonitorCycle::next gives nothing
// and a press has no effect.
QWidget* makeMinimizedMonitorSwitchButton(WindowContext& context, FFI& ffi, const QString& peerId) {
  const MonitorCycle cycle = cycleOf(context, ffi, peerId);
  QPointer<WindowContext> ctx(&context);
  QPointer<FFI> session(&ffi);
  auto* button = new QPushButton;
  button->setObjectName(QStringLiteral("minimized-monitor-switch"));
  button->setFlat(true);
  button->setFixedSize(20, 20);
  setPlainToolTip(button, cycle.tooltip(translate(context, QStringLiteral("Switch display"))));
  button->setStyleSheet(
      QStringLiteral("QPushButton{border:none;padding:0;background:transparent;}"
                     "QPushButton:hover{background:rgba(44,140,255,38);}"));
  auto* icon = new LabelledIcon(QStringLiteral("assets/display_switcher.svg"), 20,
                                toolbar_theme::kBlue, cycle.label(), Qt::white, 9, -0.125);
  // The button now owns the icon. Both are 20 px square, so the icon covers the button, and clicks
  // reach it only because the icon ignores the mouse.
  icon->setParent(button);
  // With the button as context object, the connection ends when the button is destroyed.
  QObject::connect(button, &QPushButton::clicked, button,
                   [ctx, session, peerId] { cycleNext(ctx, session, peerId); });
  return button;
}

}  // namespace orvanta
