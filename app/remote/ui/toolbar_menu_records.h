// The records of the remote toolbar's menu model: functions that read the session when a menu
// opens answer lists of these, and the toolbar's menus turn them into entries. Nothing is kept:
// every opening asks again.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace orvanta {

// An action entry; without onPressed it shows disabled. A divider record is a line, whatever
// its other fields hold.
struct TTextMenu {
  QString child;
  std::function<void()> onPressed;
  std::function<QWidget*()> trailingIcon;
  bool divider = false;
};

// A check entry; without onChanged it shows disabled.
struct TToggleMenu {
  QString child;
  bool value = false;
  std::function<void(bool)> onChanged;
};

// One choice of a group; chosen when value equals groupValue. Without onChanged it shows
// disabled.
template <class T = QString>
struct TRadioMenu {
  QString child;
  T value;
  T groupValue;
  std::function<void(T)> onChanged;
};

}  // namespace orvanta
