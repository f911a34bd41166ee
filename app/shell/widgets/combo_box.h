// The drop-down of dialogs and settings rows: keys and the texts shown for them, the initial key's
// text selected (the first when the key is missing), and onChanged with the key of a newly picked
// text. 42 high with 5 below, a rounded border in the theme's combo-box colour (grey when
// disabled); a disabled box cannot be opened.
#pragma once

#include <QComboBox>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "base/observable.h"

namespace orvanta {

// Set (true) on the inner box by an owner that styles its ground itself.
inline constexpr char kOwnGroundProperty[] = "orvantaOwnGround";

class ComboBox : public QWidget {
  Q_OBJECT
 public:
  struct Options {
    QStringList keys;
    QStringList values;  // same order and length as keys
    QString initialKey;
    std::function<void(const QString& key)> onChanged;
    bool enabled = true;
  };

  explicit ComboBox(Options options, QWidget* parent = nullptr);

  // The text shown; only the box itself changes it.
  const Observable<QString>& shownValue() const { return shown_; }
  QComboBox* dropDown() const { return box_; }
  // What a pick of the value at index does (as the user's choice in the list).
  void pick(int index);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void restyle();

  Options options_;
  QComboBox* box_;
  Observable<QString> shown_;
};

}  // namespace orvanta
