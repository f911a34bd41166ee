// The program's assets (icons, fonts) live in the "assets" folder beside the UI module.
#pragma once

#include <QImage>
#include <QString>
#include <QStringList>

namespace orvanta {

// The file of an asset named like "assets/icon.svg".
QString assetPath(const QString& name);

// Starts decoding the images of these assets, one after the other on a thread of their own, so
// that a screen built soon after (the home screen at start-up) may find them decoded. Each asset
// is decoded ahead once and kept.
void preloadAssetImages(const QStringList& names);
// The decoded image of an asset: the one decoded before (ahead or by an earlier call), else the
// file read now; it never waits for a decode ahead that has not ended. Null when the file is
// missing or not an image. It comes in the format a pixmap of it has (32-bit, premultiplied when
// it has transparency).
QImage assetImage(const QString& name);

}  // namespace orvanta
