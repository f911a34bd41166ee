#include "id_field.h"

#include <QLineEdit>

#include "session/id_formatter.h"

namespace orvanta {

void attachIdField(IDTextEditingController& controller, QLineEdit* field) {
  if (field == nullptr) return;
  field->setText(controller.text());
  // Each side ignores a text it already has, so the two connections do not echo.
  QObject::connect(&controller, &IDTextEditingController::textChanged, field,
                   [field](const QString& text) {
                     if (field->text() != text) field->setText(text);
                   });
  QObject::connect(field, &QLineEdit::textChanged, &controller,
                   [&controller](const QString& text) { controller.setText(text); });
}

}  // namespace orvanta
