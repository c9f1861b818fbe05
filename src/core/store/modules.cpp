#include "core/store/modules.h"

#include <QDir>
#include <QLibrary>
#include <map>
#include <memory>
#include <mutex>

#include "core/store/paths.h"

namespace store {

Library own_module(const QString& file_name, const QString& part) {
  return {QDir(module_dir()).filePath(file_name), -1, part};
}

void* library_symbol(const Library& library, const char* symbol) {
  static std::mutex guard;
  // Never unloaded: what a module made (a vtable, a string) may outlive any caller.
  static std::map<std::pair<QString, int>, std::unique_ptr<QLibrary>> loaded;
  const std::lock_guard lock(guard);
  std::unique_ptr<QLibrary>& lib = loaded[{library.file, library.version}];
  if (!lib) lib = std::make_unique<QLibrary>(library.file, library.version);
  const auto missing = [&library](const QString& why) {
    return ModuleMissing(QStringLiteral("缺少%1：%2").arg(library.part, why).toStdString());
  };
  if (!lib->isLoaded() && !lib->load()) throw missing(lib->errorString());
  void* address = reinterpret_cast<void*>(lib->resolve(symbol));
  // A module of another version may lack a function.
  if (!address) throw missing(QStringLiteral("%1 中没有 %2").arg(lib->fileName(), QLatin1String(symbol)));
  return address;
}

}  // namespace store
