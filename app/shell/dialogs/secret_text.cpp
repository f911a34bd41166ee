#include "shell/dialogs/secret_text.h"

#include <algorithm>

namespace orvanta {

void wipeField(QLineEdit* field) {
  if (field == nullptr) return;
  // setText (unlike clear) drops the undo history, which holds what was typed.
  field->setText(QString());
}

void SecretContent::wipe() {
  for (const QPointer<QLineEdit>& field : fields_) wipeField(field);
  for (const auto& wiper : wipers_) wiper();
  wipers_.clear();
}

}  // namespace orvanta
