// Peer IDs as people read them: digits grouped by three with blanks, and back.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;

namespace orvanta {

// The display form of a peer ID; a text that is no integer comes back as it was given.
QString formatID(const QString& id);
// The id with every blank removed.
QString trimID(const QString& id);

// A text-field controller for peer IDs: id() reads the field without blanks, setId writes the
// display form.
class IDTextEditingController : public QObject {
  Q_OBJECT
 public:
  explicit IDTextEditingController(QObject* parent = nullptr);

  // The field that shows the text (optional); the controller keeps the text without one.
  void attach(QLineEdit* field);

  QString text() const;
  void setText(const QString& text);
  QString id() const { return trimID(text()); }
  void setId(const QString& id) { setText(formatID(id)); }

 private:
  QPointer<QLineEdit> field_;
  QString text_;
};

}  // namespace orvanta
