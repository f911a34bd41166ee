// A text of the program's own words on a label or a button that stays in the chosen language:
// translated when it is set, and again when its window rebuilds after a language change, as a
// view that builds itself anew would be. Views that keep their widgets across a rebuild (a file
// transfer's panes, a port forward's table) set their fixed texts this way.
#pragma once

#include <QString>

class QAbstractButton;
class QLabel;
class QWidget;

namespace orvanta {

class WindowContext;

// A plain label showing the translation of key.
QLabel* translatedLabel(WindowContext& context, const QString& key, QWidget* parent = nullptr);
// Shows the translation of key on label or button, now and after each rebuild; on a label,
// followed by suffix (a caption's colon).
void setTranslatedText(WindowContext& context, QLabel* label, const QString& key,
                       const QString& suffix = QString());
void setTranslatedText(WindowContext& context, QAbstractButton* button, const QString& key);
// Shows the translation of key as widget's tool tip (plain text), now and after each rebuild.
void setTranslatedToolTip(WindowContext& context, QWidget* widget, const QString& key);
// Translates again every text and tool tip below root (root included) that was set with a key.
void retranslateTexts(WindowContext& context, QWidget* root);

}  // namespace orvanta
