/*
 * Turns raw BGRA pixels sent over a method channel into cursors, keeps them by key and puts them
 * on the engine's window. Each call goes from handle to the table built by makeCalls, whose
 * handlers share the cursor table and the window pointer. A key has to be created before it can be
 * set, and a deleted key can no longer be set.
 */
#include "custom_cursor_plugin.h"

#include <QImage>
#include <QPixmap>

#include "plugin_channels.h"
#include "plugin_support.h"

namespace orvanta::plugins {

namespace {

constexpr int kMaxCursorSide = 1024;

// The system cursors by their names on the channel; any other name is the arrow.
constexpr std::pair<const char*, Qt::CursorShape> kSystemCursors[] = {
    {"none", Qt::BlankCursor},    {"text", Qt::IBeamCursor},   {"click", Qt::PointingHandCursor},
    {"grab", Qt::OpenHandCursor}, {"move", Qt::SizeAllCursor},
};

Qt::CursorShape systemShape(const QString& name) {
  for (const auto& [text, shape] : kSystemCursors)
    if (name == QLatin1String(text)) return shape;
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
  return calls_.dispatch(call);
}

ChannelCallTable<> CustomCursorPlugin::makeCalls() {
  using namespace custom_cursor;
  ChannelCallTable<> t(kCustomCursorChannel);
  t.on<CreateCursor>([this](const CursorImage& c) {
    const qint64 width = c.width, height = c.height;
    // The sides are bounded first, in 64-bit values, so the product can't overflow; a 32 by 32
    // image needs at least 4096 bytes.
    if (c.key.isEmpty() || !c.buffer || width <= 0 || height <= 0 || width > kMaxCursorSide ||
        height > kMaxCursorSide || c.buffer->size() < width * height * 4)
      throw MethodCallError(QStringLiteral("bad_cursor"), QStringLiteral("Invalid cursor image."));
    // BGRA bytes in memory are ARGB32 words on a little-endian machine.
    QImage image(reinterpret_cast<const uchar*>(c.buffer->constData()), int(width), int(height),
                 int(width) * 4, QImage::Format_ARGB32);
    // The hot spot has to lie inside the image: at width 32, a hotX of 40 becomes 31 and -3
    // becomes 0.
    const int hotX = int(std::clamp<double>(c.hotX, 0, double(width - 1)));
    const int hotY = int(std::clamp<double>(c.hotY, 0, double(height - 1)));
    // QImage only borrows the call's buffer, so the copy gives the cursor pixels of its own; a key
    // used before is replaced.
    cursors_.insert(c.key, QCursor(QPixmap::fromImage(image.copy()), hotX, hotY));
    return c.key;
  });
  t.on<SetCursor>([this](const Key& key) {
    const QString k = key.value.value_or(QString());
    // An unknown key leaves the window's cursor as it was.
    if (!cursors_.contains(k)) return false;
    if (window_) window_->setCursor(cursors_.value(k));
    return true;
  });
  t.on<DeleteCursor>(
      [this](const Key& key) { return cursors_.remove(key.value.value_or(QString())) > 0; });
  t.on<SetSystemCursor>([this](const auto& cursor) {
    if (window_) window_->setCursor(systemShape(cursor.value.value_or(QString())));
  });
  return t;
}

}  // namespace orvanta::plugins
