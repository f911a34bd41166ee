// The program's assets (icons, fonts) live in the "assets" folder beside the UI module.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace orvanta {

// The file of an asset named like "assets/icon.svg".
QString assetPath(const QString& name);

// Starts decoding the images of these assets on threads of their own, so that a screen built
// soon after (the home screen at start-up) finds them decoded instead of decoding them on the UI
// thread. Each asset is decoded once and kept.
void preloadAssetImages(const QStringList& names);
// The decoded image of an asset: the preloaded one (waiting for its decode to end), else the file
// read now. Null when the file is missing or not an image. It comes in the format a pixmap of it
// has (32-bit, premultiplied when it has transparency).
QImage assetImage(const QString& name);

}  // namespace orvanta
