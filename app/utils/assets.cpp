/*
 * Builds asset paths from the folder of the module this code is linked into, found through the
 * address of one of its own functions.
 */
#include "assets.h"

#include <QDir>
#include <QFileInfo>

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
  // The reference count stays unchanged, so there is no handle to free afterwards.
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

}  // namespace

QString assetPath(const QString& name) {
  // Looked up at the first call and then kept, so later changes of the working directory do not
  // matter.
  static const QString directory = moduleDirectory();
  return directory + QLatin1Char('/') + name;
}

}  // namespace orvanta
