// Forgetting secrets that a dialog held: the fields are emptied (which also drops their undo
// history) and our own copies overwritten before they are released.
#pragma once

#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

#include "base/wipe_text.h"

namespace orvanta {

// Empties the field and its undo history.
void wipeField(QLineEdit* field);

// A dialog's content that empties its secret fields when the dialog closes and at the latest
// when it goes.
class SecretContent : public QWidget {
 public:
  explicit SecretContent(QWidget* parent = nullptr) : QWidget(parent) {}
  ~SecretContent() override { wipe(); }

  void addSecretField(QLineEdit* field) { fields_ << field; }
  // Runs with wipe (for secrets held elsewhere than in fields: labels, codes, copies).
  void addWiper(std::function<void()> wiper) { wipers_ << std::move(wiper); }
  void wipe();

 private:
  QList<QPointer<QLineEdit>> fields_;
  QList<std::function<void()>> wipers_;
};

}  // namespace orvanta
