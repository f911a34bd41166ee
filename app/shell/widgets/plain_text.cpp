#include "shell/widgets/plain_text.h"

#include <QLabel>
#include <QTextDocument>

namespace orvanta {

QLabel* plainLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QLabel* plainLabel(const QString& text, QWidget* parent) {
  // The format before the text: a label parses rich text as soon as it is given it.
  QLabel* label = plainLabel(parent);
  label->setText(text);
  return label;
}

void setPlainText(QLabel* label, const QString& text) {
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
}

QString plainToolTip(const QString& text) {
  if (text.isEmpty() || !Qt::mightBeRichText(text)) return text;
  // Escaped into a paragraph that keeps the blanks and line breaks: the tooltip shows the
  // characters as they were.
  return QStringLiteral("<p style=\"white-space:pre-wrap\">") + text.toHtmlEscaped() +
         QStringLiteral("</p>");
}

void setPlainToolTip(QWidget* widget, const QString& text) {
  widget->setToolTip(plainToolTip(text));
}

}  // namespace orvanta
