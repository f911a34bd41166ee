// Raw pixels into images the painter can draw.
#pragma once

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QImage>
#include <optional>

namespace orvanta {

// Four bytes per pixel in R, G, B, A order, rows packed. Nothing when the bytes do not describe
// a width × height image; the failure is logged.
QCoro::Task<std::optional<QImage>> decodeImageFromPixels(QByteArray rgba, int width, int height);

}  // namespace orvanta
