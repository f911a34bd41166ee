// A line edit that shows a peer-ID controller's text.
#pragma once

class QLineEdit;

namespace orvanta {

class IDTextEditingController;

// Shows the controller's text in field and keeps the two in step both ways: the controller's
// changes replace the field's text, the field's edits become the controller's text. The link
// ends with either of them.
void attachIdField(IDTextEditingController& controller, QLineEdit* field);

}  // namespace orvanta
