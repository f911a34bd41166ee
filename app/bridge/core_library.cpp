/*
 * Opens a shared library through the platform's own loader, LoadLibraryW on Windows and dlopen
 * elsewhere, and resolves symbols in it. A null from the loader becomes a CoreLoaderError with the
 * system's text, except in find, which hands the null back.
 */
#include "bridge/core_library.h"

#include "bridge/core_errors.h"

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace orvanta {

#if defined(Q_OS_WIN)

namespace {
// Reads the thread's last error code, which a later system call can replace, so it belongs
// directly after the failure.
QString lastErrorText() {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in the pointer
  // passed here; LocalFree releases it below.
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                 GetLastError(), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const QString out = QString::fromWCharArray(text).trimmed();
  LocalFree(text);
  return out;
}
}  // namespace

CoreLibrary::CoreLibrary(const QString& path) : path_(path) {
  handle_ = LoadLibraryW(reinterpret_cast<const wchar_t*>(path.utf16()));
  if (handle_ == nullptr) throw CoreLoaderError(path + QStringLiteral(": ") + lastErrorText());
}

void* CoreLibrary::find(const char* symbol) const {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), symbol));
}

void* CoreLibrary::lookup(const char* symbol) const {
  void* address = find(symbol);
  if (address == nullptr)
    throw CoreLoaderError(QStringLiteral("Failed to lookup symbol '%1': %2")
                              .arg(QLatin1String(symbol), lastErrorText()));
  return address;
}

#else

CoreLibrary::CoreLibrary(const QString& path) : path_(path) {
  // RTLD_NOW resolves every undefined function at once, so a missing dependency fails here and not
  // at a first call.
  handle_ = dlopen(path.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw CoreLoaderError(QString::fromLocal8Bit(dlerror()));
}

void* CoreLibrary::find(const char* symbol) const {
  return dlsym(handle_, symbol);
}

void* CoreLibrary::lookup(const char* symbol) const {
  // Clears any older error, so that the text read after dlsym belongs to this symbol.
  dlerror();
  void* address = dlsym(handle_, symbol);
  if (address == nullptr) {
    const char* error = dlerror();
    throw CoreLoaderError(QStringLiteral("Failed to lookup symbol '%1': %2")
                              .arg(QLatin1String(symbol),
                                   error ? QString::fromLocal8Bit(error) : QStringLiteral("null")));
  }
  return address;
}

#endif

}  // namespace orvanta
