#include "shell/widgets/translated_text.h"

#include <QAbstractButton>
#include <QLabel>

#include "context/translation.h"
#include "shell/widgets/plain_text.h"

namespace orvanta {

namespace {

// The dynamic property that holds a widget's text key.
constexpr char kTextKey[] = "orvantaTextKey";

void show(WindowContext& context, QWidget* widget, const QString& key) {
  const QString text = translate(context, key);
  if (auto* label = qobject_cast<QLabel*>(widget)) {
    if (label->text() != text) setPlainText(label, text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    if (button->text() != text) button->setText(text);
  }
}

}  // namespace

QLabel* translatedLabel(WindowContext& context, const QString& key, QWidget* parent) {
  QLabel* label = plainLabel(parent);
  setTranslatedText(context, label, key);
  return label;
}

void setTranslatedText(WindowContext& context, QLabel* label, const QString& key) {
  if (label == nullptr) return;
  label->setProperty(kTextKey, key);
  show(context, label, key);
}

void setTranslatedText(WindowContext& context, QAbstractButton* button, const QString& key) {
  if (button == nullptr) return;
  button->setProperty(kTextKey, key);
  show(context, button, key);
}

void retranslateTexts(WindowContext& context, QWidget* root) {
  if (root == nullptr) return;
  QList<QWidget*> widgets = root->findChildren<QWidget*>();
  widgets.prepend(root);
  for (QWidget* widget : std::as_const(widgets)) {
    const QVariant key = widget->property(kTextKey);
    if (key.isValid()) show(context, widget, key.toString());
  }
}

}  // namespace orvanta
