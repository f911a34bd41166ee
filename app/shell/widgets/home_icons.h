// The icons of the edition's home screen, drawn as vector shapes in any colour and size, so that
// they look the same on every machine whatever fonts it has.
#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

class QPainter;

namespace orvanta {

enum class HomeIcon {
  home,
  devices,
  contacts,
  account,
  settings,
  info,
  help,
  bolt,
  verifiedUser,
  desktop,
  group,
  computer,
  link,
  copy,
  globe,
  openInNew,
  mail,
  chat,
  lock,
  dot,
  person,
  personAdd,
  personRemove,
  edit,
  camera,
  trash,
  refresh,
  logout,
  eye,
  eyeOff,
  mailOpen,
  back,
};

// Draws icon centred in box (its side the smaller of the box's), in color.
void paintHomeIcon(QPainter& painter, HomeIcon icon, const QRectF& box, const QColor& color);

// A fixed-size widget that shows one icon.
class HomeIconView : public QWidget {
  Q_OBJECT
 public:
  HomeIconView(HomeIcon icon, QColor color, int size, QWidget* parent = nullptr);
  void setColor(const QColor& color);
  void setIcon(HomeIcon icon);
  HomeIcon icon() const { return icon_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HomeIcon icon_;
  QColor color_;
};

}  // namespace orvanta
