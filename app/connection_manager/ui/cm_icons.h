// The small one-colour icons of the connection-manager window (permissions, panel buttons, the
// log's actions), drawn from vector shapes in the colour asked for.
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace orvanta {

// The icon of name ("keyboard", "clipboard", "audio", "file", "restart", "recording",
// "block_input", "privacy_mode", "shield", "phone", "phone_end", "phone_off", "reply",
// "link_off", "delete", "new_folder", "rename", "chat") in colour; an empty pixmap for an
// unknown name.
QPixmap cmIcon(const QString& name, const QColor& color, int size);
// An SVG asset ("assets/chat2.svg") tinted in colour, height pixels high.
QPixmap tintedAsset(const QString& asset, const QColor& color, int height, qreal rotation = 0);

}  // namespace orvanta
