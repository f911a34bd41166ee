/*
 * Asks which of two layouts the local keyboard has and stores the answer in the core.
 * showKBLayoutTypeChooserIfNeeded copies the core's value into an observable kept by the window
 * and opens the dialog only when that value is neither known type. A click goes through choose to
 * runChoice, which awaits the setter; here that is storeType, which writes to the core, reads the
 * value back and reports whether the two match. The widgets take their marks from the observable
 * alone, through follow, so a click by itself does not move a mark.
 */
#include "remote/ui/kb_layout_type_chooser.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/assets.h"
#include "base/debug_print.h"
#include "base/spawn.h"
#include "bridge/pendrell.h"
#include "context/platform_ffi.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "shell/dialogs/custom_alert_dialog.h"
#include "shell/dialogs/dialog_button.h"
#include "shell/dialogs/dialog_parts.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// These two strings are compared with the stored value, written to the core and shown as labels,
// so a changed spelling would make an answer stored earlier count as none.
const QString kIso = QStringLiteral("ISO");
const QString kNotIso = QStringLiteral("Not ISO");
// Read as 0xAARRGGBB: the alpha is 0x7D, 125 of 255, so the frame is about half transparent. It
// has to go through QColor::fromRgba, since QColor's QRgb constructor ignores the alpha.
constexpr QRgb kHighlight = 0x7DCAF702;

struct KBLayoutTypeState {
  Observable<QString> value;
};

QString imageOf(const QString& type) {
  return type == kIso ? QStringLiteral("assets/kb_layout_iso.svg")
                      : QStringLiteral("assets/kb_layout_not_iso.svg");
}

// The picture of a layout in a rounded frame with a 4-pixel border: the highlight colour while
// its type is chosen, transparent otherwise.
class PictureButton : public QAbstractButton {
 public:
  PictureButton(const QString& asset, int imageWidth) : imageWidth_(imageWidth) {
    renderer_.load(assetPath(asset));
    // The height follows the SVG's own proportions; the 1000 only keeps the height from limiting
    // the scaling. An SVG that fails to load gets a 2:1 box, for example 140 by 70, so the choice
    // can still be pressed.
    const QSize image = renderer_.isValid() && !renderer_.defaultSize().isEmpty()
                            ? renderer_.defaultSize().scaled(imageWidth, 1000, Qt::KeepAspectRatio)
                            : QSize(imageWidth, imageWidth / 2);
    // The margins of 18 and 10 are the insets at which paintEvent draws the image, so the two
    // places must change together.
    setFixedSize(image.width() + 2 * 18, image.height() + 2 * 10);
    setCursor(Qt::PointingHandCursor);
  }
  void setHighlighted(bool on) {
    highlighted_ = on;
    update();
  }
  bool highlighted() const { return highlighted_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4-pixel pen is centred on this rectangle, so an inset of 2 at the top and bottom is just
    // enough to keep the whole stroke inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(8, 2, -8, -2);
    p.setPen(QPen(highlighted_ ? QColor::fromRgba(kHighlight) : QColor(Qt::transparent), 4));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(frame, 8, 8);
    const QRectF image = QRectF(rect()).adjusted(18, 10, -18, -10);
    if (renderer_.isValid()) renderer_.render(&p, image);
    Q_UNUSED(imageWidth_);
  }

 private:
  QSvgRenderer renderer_;
  int imageWidth_;
  bool highlighted_ = false;
};

// Success is judged by reading the value back, not by the write having ended. The observable takes
// what was read even when it differs from the request, so the window shows what the core holds.
TiedTask<bool> storeType(Tied<WindowContext> context, QString type) {
  Pendrell& core = orvanta::core(*context);
  co_await core.setLocalKbLayoutType(type);
  const QString stored = core.getLocalKbLayoutType();
  kbLayoutType(*context) = stored;
  co_return type == stored;
}

}  // namespace

// The first call creates the state and later calls return the same observable, which is how the
// dialog and the readers of the core share one value.
Observable<QString>& kbLayoutType(WindowContext& context) {
  return context.locator()
      .findOrPut<KBLayoutTypeState>([] { return std::make_shared<KBLayoutTypeState>(); }, QString(),
                                    /*permanent=*/true)
      .value;
}

QString getLocalPlatformForKBLayoutType(const QString& peerPlatform) {
  return peerPlatform == QLatin1String("Mac OS") ? QStringLiteral("Windows") : QString();
}

TiedTask<void> showKBLayoutTypeChooserIfNeeded(QString peerPlatform,
                                               Tied<OverlayDialogManager> dialogManager) {
  const QString platform = getLocalPlatformForKBLayoutType(peerPlatform);
  if (platform.isEmpty()) co_return;
  WindowContext& context = dialogManager->context();
  const QString stored = core(context).getLocalKbLayoutType();
  // Published before the check, so a chooser opened by the next line, or one already on screen,
  // starts from what the core holds.
  kbLayoutType(context) = stored;
  if (stored != kIso && stored != kNotIso) showKBLayoutTypeChooser(platform, *dialogManager);
}

void showKBLayoutTypeChooser(const QString& localPlatform, OverlayDialogManager& dialogManager) {
  DialogBuilder builder = [localPlatform](DialogHandle& dialog) -> QWidget* {
    WindowContext& ctx = dialog.context();
    QPointer<WindowContext> guarded(&ctx);
    DialogHandle handle = dialog;
    auto close = [handle]() mutable { handle.close(); };
    QLabel* title = dialogTitle(ctx, QStringLiteral("Select local keyboard type"));
    // Replaces the text given to dialogTitle with the translation plus the platform, as in "Select
    // local keyboard type (Windows)". The platform stays outside the translation key.
    title->setText(translate(ctx, QStringLiteral("Select local keyboard type")) +
                   QStringLiteral(" (") + localPlatform + QLatin1Char(')'));
    title->setObjectName(QStringLiteral("kb-layout-title"));
    auto* chooser = new KBLayoutTypeChooser(
        kbLayoutType(ctx), 360, 200, 4, [guarded](QString type) -> QCoro::Task<bool> {
          // With the window gone the answer is a task that yields false, so runChoice marks
          // nothing. The inner lambda captures nothing, so its coroutine needs nothing from the
          // temporary closure.
          if (!guarded) return []() -> QCoro::Task<bool> { co_return false; }();
          return storeType(guarded.data(), std::move(type));
        });
    return new CustomAlertDialog(CustomAlertDialog::Options{
        .title = title,
        .content = chooser,
        .actions = {dialogButton(ctx, QStringLiteral("Close"), close)},
        .maxContentWidth = 500,
        .onCancel = close,
    });
  };
  spawn(dialogManager.show(std::move(builder)), QStringLiteral("kb layout chooser"));
}

// -------------------------------------------------------------------------------------------

KBLayoutTypeChooser::KBLayoutTypeChooser(Observable<QString>& current, int width, int height,
                                         int dividerWidth, Setter setter, QWidget* parent)
    : QWidget(parent), current_(&current), setter_(std::move(setter)) {
  setObjectName(QStringLiteral("kb-layout-chooser"));
  setFixedSize(width, height);
  // With a width of 360 and a dividerWidth of 4 each choice gets (360 - 8) / 2 = 176, and 176 + 8
  // + 176 fills the row. The picture is then 176 - 36 = 140 wide, which its side margins bring
  // back to 176.
  const int choiceWidth = (width - 2 * dividerWidth) / 2;
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  row->addStretch(1);
  for (const QString& type : {kIso, kNotIso}) {
    if (type == kNotIso) {
      auto* divider = new QFrame;
      divider->setFrameShape(QFrame::VLine);
      divider->setFixedWidth(2 * dividerWidth);
      row->addWidget(divider);
    }
    auto* choice = new QWidget;
    choice->setFixedWidth(choiceWidth);
    auto* column = new QVBoxLayout(choice);
    column->setContentsMargins(0, 0, 0, 0);
    column->setAlignment(Qt::AlignHCenter);
    auto* picture = new PictureButton(imageOf(type), choiceWidth - 36);
    picture->setObjectName(QStringLiteral("picture:") + type);
    column->addWidget(picture, 0, Qt::AlignHCenter);
    auto* text = new QToolButton;
    text->setObjectName(QStringLiteral("text:") + type);
    text->setAutoRaise(true);
    auto* textRow = new QHBoxLayout(text);
    textRow->setContentsMargins(4, 0, 4, 0);
    auto* radio = new QRadioButton;
    radio->setObjectName(QStringLiteral("radio:") + type);
    // Each radio sits alone in its own tool button, so Qt's exclusivity among siblings could not
    // link the two. follow() sets both instead.
    radio->setAutoExclusive(false);
    textRow->addWidget(radio);
    textRow->addWidget(plainLabel(type));  // the type's own name, untranslated
    // A tool button computes its size from its own text and icon, not from a layout placed inside
    // it, so the row's size is set by hand.
    text->setMinimumSize(textRow->sizeHint());
    column->addWidget(text, 0, Qt::AlignHCenter);
    for (QAbstractButton* b :
         {static_cast<QAbstractButton*>(picture), static_cast<QAbstractButton*>(text),
          static_cast<QAbstractButton*>(radio)}) {
      connect(b, &QAbstractButton::clicked, this, [this, type] { choose(type); });
    }
    // The four lists run in parallel: follow() and the lookups use one index for all of them, so
    // each pass must append to every list.
    types_ << type;
    pictures_ << picture;
    radios_ << radio;
    texts_ << text;
    row->addWidget(choice);
  }
  row->addStretch(1);
  connect(&current, &ObservableBase::changed, this, &KBLayoutTypeChooser::follow);
  follow();
}

QAbstractButton* KBLayoutTypeChooser::picture(const QString& type) const {
  const qsizetype i = types_.indexOf(type);
  return i < 0 ? nullptr : pictures_[i];
}

QRadioButton* KBLayoutTypeChooser::radio(const QString& type) const {
  const qsizetype i = types_.indexOf(type);
  return i < 0 ? nullptr : radios_[i];
}

QAbstractButton* KBLayoutTypeChooser::textButton(const QString& type) const {
  const qsizetype i = types_.indexOf(type);
  return i < 0 ? nullptr : texts_[i];
}

// If the observable is gone, the value matches neither type and both marks are cleared. The cast
// holds because the constructor puts only PictureButtons into pictures_.
void KBLayoutTypeChooser::follow() {
  const QString value = current_ ? current_->value() : QString();
  for (int i = 0; i < types_.size(); ++i) {
    static_cast<PictureButton*>(pictures_[i])->setHighlighted(types_[i] == value);
    radios_[i]->setChecked(types_[i] == value);
  }
}

// Clicking a radio has already toggled it when this runs, which is why the marks are first set
// back. They move once the setter has succeeded.
void KBLayoutTypeChooser::choose(const QString& type) {
  // The radio shows the stored choice, not the click.
  follow();
  if (type.isEmpty() || !setter_) return;
  spawn(runChoice(type), QStringLiteral("kb layout type"));
}

// The type is taken by value because it is used again after the wait. The last follow() also
// covers a failed store, where the observable may not have changed and so sent no signal.
TiedTask<void> KBLayoutTypeChooser::runChoice(QString type) {
  const bool stored = co_await setter_(type);
  if (stored && current_) *current_ = type;
  follow();
}

}  // namespace orvanta
