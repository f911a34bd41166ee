// Text that comes from outside the program (a peer, a connecting client, a server, a link, a file
// name, a stored record) is shown as written, never read as markup. A QLabel left at its default
// guesses rich text from the first tag it sees, and rich text loads the images it names: a peer
// ID holding <img src="/dev/zero"> would make the label read without end. Every label of the
// program is made through plainLabel; only the few texts the program itself writes as markup
// (its own links) switch a label to rich text, with their outside parts escaped.
#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace orvanta {

// A label that shows its text as plain text, now and after every later setText.
QLabel* plainLabel(QWidget* parent = nullptr);
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr);

// Makes an existing label (or a QLabel subclass) plain and sets its text.
void setPlainText(QLabel* label, const QString& text);

// A tooltip shows rich text whenever it looks like markup; this is the form of text that a
// tooltip shows as written.
QString plainToolTip(const QString& text);
void setPlainToolTip(QWidget* widget, const QString& text);

}  // namespace orvanta
