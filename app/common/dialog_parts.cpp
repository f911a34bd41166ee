/*
 * Makes the small widgets that dialogs are put together from, and finds the window's global dialog
 * manager. The widgets come without a parent, so the caller owns them until a layout or parent
 * takes them. The error label and the busy bar start hidden.
 */
#include "dialog_parts.h"

#include <QFont>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>

#include "common/my_theme.h"
#include "common/translation.h"
#include "common/widgets/overlay_dialog_manager.h"
#include "common/window_context.h"
#include "models/ffi.h"
#include "utils/debug_print.h"

namespace orvanta {

// The result is null without a global session object, so callers must check it; the text in what
// marks the log line.
OverlayDialogManager* globalDialogManager(WindowContext& context, const char* what) {
  FFI* ffi = context.globalFFI();
  if (ffi == nullptr) {
    debugPrint(QStringLiteral("%1: the window has no global session object").arg(what));
    return nullptr;
  }
  return &ffi->dialogManager();
}

QLabel* dialogTitle(WindowContext& context, const QString& key) {
  auto* label = new QLabel(translate(context, key));
  label->setObjectName(QStringLiteral("dialog-title"));
  QFont f = label->font();
  f.setPixelSize(21);
  label->setFont(f);
  label->setWordWrap(true);
  return label;
}

QLabel* smallText(const QString& text, int pixelSize) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  // This replaces the label's default flags, so the text can be selected but links in it do not
  // react to the mouse.
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  label->setFont(f);
  return label;
}

QLabel* errorLabel(QWidget* themed) {
  auto* label = smallText(QString());
  label->setObjectName(QStringLiteral("dialog-error"));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, MyTheme::currentTheme(themed).colorScheme.error);
  label->setPalette(palette);
  label->hide();
  return label;
}

void setError(QLabel* label, const QString& text) {
  label->setText(text);
  label->setVisible(!text.isEmpty());
}

QProgressBar* busyBar() {
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("dialog-progress"));
  // An equal minimum and maximum of 0 makes Qt show a moving busy indicator instead of a
  // percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  bar->hide();
  return bar;
}

}  // namespace orvanta
