// The opened core library and its symbol lookup.
#pragma once

#include <QString>

namespace orvanta {

class CoreLibrary {
 public:
  // Opens the library at path (a full path, or a file name for the loader's search); throws
  // CoreLoaderError with the loader's text when it cannot. The library stays loaded for the
  // life of the process: other engines and the core's own threads use it.
  explicit CoreLibrary(const QString& path);
  CoreLibrary(const CoreLibrary&) = delete;
  CoreLibrary& operator=(const CoreLibrary&) = delete;

  // The address of an exported symbol; throws CoreLoaderError with the loader's text.
  void* lookup(const char* symbol) const;
  // The address of an exported symbol, or null.
  void* find(const char* symbol) const;
  const QString& path() const { return path_; }

 private:
  QString path_;
  void* handle_ = nullptr;
};

}  // namespace orvanta
