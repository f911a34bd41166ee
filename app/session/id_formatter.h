// Peer IDs as people read them: digits grouped by three with blanks, and back.
#pragma once

#include <QObject>
#include <QString>

namespace orvanta {

// The display form of a peer ID; a text that is no integer comes back as it was given.
QString formatID(const QString& id);
// The id with every blank removed.
QString trimID(const QString& id);

// A text-field controller for peer IDs: id() reads the text without blanks, setId writes the
// display form. A field that shows the text keeps it in step both ways (see id_field.h).
class IDTextEditingController : public QObject {
  Q_OBJECT
 public:
  explicit IDTextEditingController(QObject* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  QString id() const { return trimID(text()); }
  void setId(const QString& id) { setText(formatID(id)); }

 signals:
  void textChanged(const QString& text);

 private:
  QString text_;
};

}  // namespace orvanta
