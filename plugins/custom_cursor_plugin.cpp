#include "custom_cursor_plugin.h"

#include <QImage>
#include <QPixmap>

#include "codec.h"
#include "plugin_channels.h"
#include "plugin_support.h"

namespace orvanta::plugins {

namespace {

constexpr int kMaxCursorSide = 1024;

// The bytes of a codec value: bytes, typed data or a list of integers 0..255.
std::optional<QByteArray> bytesOf(const QVariant& value) {
  if (value.metaType().id() == QMetaType::QByteArray) return value.toByteArray();
  if (const auto view = typedView(value))
    return QByteArray(reinterpret_cast<const char*>(view->data),
                      static_cast<qsizetype>(view->byteLength));
  if (value.metaType().id() == QMetaType::QVariantList) {
    QByteArray out;
    for (const QVariant& item : value.toList()) {
      const auto v = integerValue(item);
      if (!v || *v < 0 || *v > 255) return std::nullopt;
      out.append(static_cast<char>(*v));
    }
    return out;
  }
  return std::nullopt;
}

Qt::CursorShape systemShape(const QString& name) {
  if (name == QLatin1String("none")) return Qt::BlankCursor;
  if (name == QLatin1String("text")) return Qt::IBeamCursor;
  if (name == QLatin1String("click")) return Qt::PointingHandCursor;
  if (name == QLatin1String("grab")) return Qt::OpenHandCursor;
  if (name == QLatin1String("move")) return Qt::SizeAllCursor;
  return Qt::ArrowCursor;
}

}  // namespace

void CustomCursorPlugin::registerWith(const PluginRegistrar& registrar) {
  addChannelPlugin(registrar, new CustomCursorPlugin(registrar.window()), kCustomCursorChannel,
                   &CustomCursorPlugin::handle);
}

CustomCursorPlugin* CustomCursorPlugin::of(Engine& engine) {
  return PluginRegistrar::find<CustomCursorPlugin>(engine,
                                                   QString::fromLatin1(kCustomCursorPlugin));
}

QVariant CustomCursorPlugin::handle(const MethodCall& call) {
  const QVariantMap a = argumentMap(call);
  const QString key = textArg(a, "key");
  if (call.method == QLatin1String("createCursor")) {
    const qint64 width = intArg(a, "width"), height = intArg(a, "height");
    const auto bytes = bytesOf(a.value("buffer"));
    if (key.isEmpty() || !bytes || width <= 0 || height <= 0 || width > kMaxCursorSide ||
        height > kMaxCursorSide || bytes->size() < width * height * 4)
      throw MethodCallError(QStringLiteral("bad_cursor"), QStringLiteral("Invalid cursor image."));
    // BGRA bytes in memory are ARGB32 words on a little-endian machine.
    QImage image(reinterpret_cast<const uchar*>(bytes->constData()), int(width), int(height),
                 int(width) * 4, QImage::Format_ARGB32);
    const int hotX = int(std::clamp<qint64>(intArg(a, "hotX"), 0, width - 1));
    const int hotY = int(std::clamp<qint64>(intArg(a, "hotY"), 0, height - 1));
    cursors_.insert(key, QCursor(QPixmap::fromImage(image.copy()), hotX, hotY));
    return key;
  }
  if (call.method == QLatin1String("setCursor")) {
    if (!cursors_.contains(key)) return false;
    if (window_) window_->setCursor(cursors_.value(key));
    return true;
  }
  if (call.method == QLatin1String("deleteCursor")) return cursors_.remove(key) > 0;
  if (call.method == QLatin1String("setSystemCursor")) {
    if (window_) window_->setCursor(systemShape(textArg(a, "cursor")));
    return {};
  }
  notImplemented(QString::fromLatin1(kCustomCursorChannel), call);
}

}  // namespace orvanta::plugins
