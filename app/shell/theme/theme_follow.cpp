/*
 * Keeps widgets with colours of their own in step with the theme, and pins a page to the dark
 * palette.
 */
#include "shell/theme/theme_follow.h"

#include <QWidget>

#include "shell/theme/my_theme.h"
#include "shell/theme/orvanta_style.h"

namespace orvanta {

void followTheme(MyTheme& theme, QObject* owner, std::function<void()> restyle) {
  if (owner == nullptr || !restyle) return;
  // Runs before the connection below, which moves restyle away. With owner as the connection's
  // context, Qt drops it when owner is destroyed.
  restyle();
  QObject::connect(&theme, &MyTheme::themeChanged, owner, std::move(restyle));
}

namespace orvanta_style {

void darkSurface(QWidget* page, bool fillGround) {
  if (page == nullptr) return;
  page->setProperty(kDarkSurfaceProperty, true);
  QPalette palette = MyTheme::darkTheme().palette();
  palette.setColor(QPalette::Window, QColor::fromRgba(orvanta_palette::kBackground));
  palette.setColor(QPalette::WindowText, QColor::fromRgba(orvanta_palette::kText));
  page->setPalette(palette);
  // Without fillGround, whatever lies behind the page shows through.
  page->setAutoFillBackground(fillGround);
}

}  // namespace orvanta_style

}  // namespace orvanta
