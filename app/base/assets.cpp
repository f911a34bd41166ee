#include "base/assets.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <vector>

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

// The decoded pictures, and the decodes ahead that may still be running (ended by the process's
// exit at the latest).
struct Preloaded {
  std::mutex mutex;
  std::map<QString, QImage> images;
  std::set<QString> started;
  std::vector<std::future<void>> decodes;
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
  QStringList fresh;
  for (const QString& name : names) {
    if (p.started.insert(name).second) fresh << name;
  }
  if (fresh.isEmpty()) return;
  // One thread for the list: the pictures are small, and each thread more costs the UI thread
  // its start while the program loads.
  // QImage and its readers may be used on any thread; only the pixmap made of it is the UI's.
  p.decodes.push_back(std::async(std::launch::async, [&p, fresh] {
    for (const QString& name : fresh) {
      QImage image = readPixmapImage(assetPath(name));
      std::lock_guard lock(p.mutex);
      p.images.emplace(name, std::move(image));
    }
  }));
}

QImage assetImage(const QString& name) {
  Preloaded& p = preloaded();
  {
    std::lock_guard lock(p.mutex);
    const auto it = p.images.find(name);
    if (it != p.images.end()) return it->second;
  }
  // Not decoded yet: read here rather than wait for a thread that a busy machine may not run
  // for a while; a small picture decodes in well under a millisecond.
  QImage image = readPixmapImage(assetPath(name));
  std::lock_guard lock(p.mutex);
  return p.images.emplace(name, std::move(image)).first->second;
}

QString assetPath(const QString& name) {
  static const QString directory = moduleDirectory();
  return directory + QLatin1Char('/') + name;
}

}  // namespace orvanta
