/*
 * Makes the small widgets that dialog bodies are assembled from: titles, selectable texts, an
 * error label, a busy bar, and the lookup of the window's dialog manager. The widgets are created
 * without a parent, so the caller must place them in a layout or give them one. errorLabel and
 * busyBar start hidden; setError shows or hides the label with its text.
 */
#include "shell/dialogs/dialog_parts.h"

#include <QFile>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QSvgRenderer>

#include "base/assets.h"
#include "base/debug_print.h"
#include "context/translation.h"
#include "context/window_context.h"
#include "session/ffi.h"
#include "shell/dialogs/overlay_dialog_manager.h"
#include "shell/theme/my_theme.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

// Callers have to check for null. The manager is a part of the session object, so the pointer must
// not be deleted or kept beyond it.
OverlayDialogManager* globalDialogManager(WindowContext& context, const char* what) {
  FFI* ffi = context.globalFFI();
  if (ffi == nullptr) {
    debugPrint(QStringLiteral("%1: the window has no global session object").arg(what));
    return nullptr;
  }
  return &ffi->dialogManager();
}

QLabel* dialogTitle(WindowContext& context, const QString& key) {
  auto* label = plainLabel(translate(context, key));
  label->setObjectName(QStringLiteral("dialog-title"));
  QFont f = label->font();
  f.setPixelSize(21);
  label->setFont(f);
  label->setWordWrap(true);
  return label;
}

QLabel* smallText(const QString& text, int pixelSize) {
  auto* label = plainLabel(text);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont f = label->font();
  f.setPixelSize(pixelSize);
  label->setFont(f);
  return label;
}

// The new label has no parent to find a theme through, so the colour comes from themed. It is read
// once and does not follow a later theme change.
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

QWidget* iconTitle(WindowContext& context, const QString& asset, const QColor& color,
                   const QString& key, int iconSize) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* icon = plainLabel();
  icon->setObjectName(QStringLiteral("dialog-title-icon"));
  QFile file(assetPath(asset));
  if (file.open(QIODevice::ReadOnly)) {
    QByteArray svg = file.readAll();
    // The colour is written into the SVG source before parsing; HexRgb leaves out any alpha.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    const qreal ratio = row->devicePixelRatioF();
    // The icon is drawn in device pixels and then tagged with the ratio: size 24 at ratio 2 makes
    // a 48 by 48 pixmap that still takes up 24 by 24 in the layout.
    QPixmap pixmap(QSize(iconSize, iconSize) * ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    pixmap.setDevicePixelRatio(ratio);
    icon->setPixmap(pixmap);
  } else {
    // An asset that cannot be opened is taken as the text to show, sized and coloured like the
    // icon it replaces.
    icon->setText(asset);
    QPalette palette = icon->palette();
    palette.setColor(QPalette::WindowText, color);
    icon->setPalette(palette);
    QFont f = icon->font();
    f.setPixelSize(iconSize);
    icon->setFont(f);
  }
  layout->addWidget(icon);
  layout->addWidget(dialogTitle(context, key), 1);
  return row;
}

QProgressBar* busyBar() {
  auto* bar = new QProgressBar;
  bar->setObjectName(QStringLiteral("dialog-progress"));
  // An equal minimum and maximum of 0 makes QProgressBar show a running busy indicator instead of
  // a percentage.
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedHeight(4);
  bar->hide();
  return bar;
}

}  // namespace orvanta
