#include "shell/widgets/translated_text.h"

#include <QAbstractButton>
#include <QLabel>

#include "context/translation.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// The dynamic properties that hold a widget's text key, what follows the text, and the key of
// its tool tip.
constexpr char kTextKey[] = "orvantaTextKey";
constexpr char kTextSuffix[] = "orvantaTextSuffix";
constexpr char kToolTipKey[] = "orvantaToolTipKey";

void show(WindowContext& context, QWidget* widget, const QString& key) {
  const QString text = translate(context, key) + widget->property(kTextSuffix).toString();
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->text() != text) setPlainText(label, text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (button->text() != text) button->setText(text);
  }
}

void showToolTip(WindowContext& context, QWidget* widget, const QString& key) {
  const QString tip = plainToolTip(translate(context, key));
  if (widget->toolTip() != tip) widget->setToolTip(tip);
}

}  // namespace

QLabel* translatedLabel(WindowContext& context, const QString& key, QWidget* parent) {
  QLabel* label = plainLabel(parent);
  setTranslatedText(context, label, key);
  return label;
}

void setTranslatedText(WindowContext& context, QLabel* label, const QString& key,
                       const QString& suffix) {
  if (label == nullptr) return;
  label->setProperty(kTextKey, key);
  label->setProperty(kTextSuffix, suffix.isEmpty() ? QVariant() : QVariant(suffix));
  show(context, label, key);
}

void setTranslatedText(WindowContext& context, QAbstractButton* button, const QString& key) {
  if (button == nullptr) return;
  button->setProperty(kTextKey, key);
  show(context, button, key);
}

void setTranslatedToolTip(WindowContext& context, QWidget* widget, const QString& key) {
  if (widget == nullptr) return;
  widget->setProperty(kToolTipKey, key);
  showToolTip(context, widget, key);
}

void retranslateTexts(WindowContext& context, QWidget* root) {
  if (root == nullptr) return;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : std::as_const(widgets)) {
    const QVariant key = widget->property(kTextKey);
    if (key.isValid()) show(context, widget, key.toString());
    const QVariant tipKey = widget->property(kToolTipKey);
    if (tipKey.isValid()) showToolTip(context, widget, tipKey.toString());
  }
}

}  // namespace orvanta
