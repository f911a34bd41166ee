#include "base/assets.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <future>
#include <map>
#include <mutex>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvanta {

namespace {

// The folder of the module that holds this code (libapp.so in the data folder).
QString moduleDirectory() {
#if defined(Q_OS_WIN)
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&moduleDirectory), &module);
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
  return QFileInfo(QString::fromWCharArray(path, static_cast<int>(n))).absolutePath();
#else
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&moduleDirectory), &info) == 0 || info.dli_fname == nullptr)
    return QDir::currentPath();
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
#endif
}

struct Preloaded {
  std::mutex mutex;
  std::map<QString, std::shared_future<QImage>> images;
};

// The file's image in the format a pixmap of it has, so that making the pixmap on the UI thread
// is a copy (a 16-bit picture would otherwise be converted there).
QImage readPixmapImage(const QString& path) {
  // Read as the format its name gives: probing would load every image plugin of the toolkit, and
  // each load holds the process's library lock, which the UI thread needs while it starts.
  QImageReader reader(path, QFileInfo(path).suffix().toLower().toLatin1());
  reader.setAutoDetectImageFormat(false);
  QImage image = reader.read();
  // A picture whose name does not say its format is probed after all.
  if (image.isNull()) image = QImage(path);
  return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                       : QImage::Format_RGB32);
}

Preloaded& preloaded() {
  static Preloaded instance;
  return instance;
}

}  // namespace

void preloadAssetImages(const QStringList& names) {
  Preloaded& p = preloaded();
  std::lock_guard lock(p.mutex);
  for (const QString& name : names) {
    if (p.images.count(name) != 0) continue;
    // QImage and its readers may be used on any thread; only the pixmap made of it is the UI's.
    p.images.emplace(name, std::async(std::launch::async, [path = assetPath(name)] {
                             return readPixmapImage(path);
                           }).share());
  }
}

QImage assetImage(const QString& name) {
  std::shared_future<QImage> image;
  {
    Preloaded& p = preloaded();
    std::lock_guard lock(p.mutex);
    const auto it = p.images.find(name);
    if (it != p.images.end()) image = it->second;
  }
  return image.valid() ? image.get() : readPixmapImage(assetPath(name));
}

QString assetPath(const QString& name) {
  static const QString directory = moduleDirectory();
  return directory + QLatin1Char('/') + name;
}

}  // namespace orvanta
