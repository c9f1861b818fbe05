/*
 * Resolves each listed libpq function by name on the first pq() call and keeps the table; a throw
 * leaves it unset, so the next call tries again.
 */
#include "core/store/libpq.h"

#include "core/store/modules.h"

namespace store {

const Libpq& pq() {
  static const Libpq functions = [] {
    const Library library{QStringLiteral("pq"), 5, QStringLiteral("数据库服务器的客户端库 libpq.so.5")};
    Libpq f;
#define FOLIVRA_LIBPQ_RESOLVE(name) f.name = library_function<decltype(&::name)>(library, #name);
    FOLIVRA_LIBPQ_FUNCTIONS(FOLIVRA_LIBPQ_RESOLVE)
#undef FOLIVRA_LIBPQ_RESOLVE
    return f;
  }();
  return functions;
}

}  // namespace store
