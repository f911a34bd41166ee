// The program's assets (icons, fonts) live in the "assets" folder beside the UI module.
#pragma once

#include <QString>

namespace orvanta {

// The file of an asset named like "assets/icon.svg".
QString assetPath(const QString& name);

}  // namespace orvanta
