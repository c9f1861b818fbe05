// Feeds arbitrary dictionary-file texts to the loader. Whatever it takes,
// the tables must still keep their promises afterwards: a snapshot of them
// applies to itself unchanged and its file text reads back to the same
// snapshot.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "core/dictionary/dictionary_store.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  // A refused text leaves the tables as they were: nothing to check.
  if (dict_store::apply_text(bytes)) return 0;
  struct Reset {
    ~Reset() { dict_store::reset_to_builtin(); }
  } reset;
  const dict_store::Snapshot now = dict_store::collect();
  dict_store::apply(now);
  if (dict_store::collect() != now) std::abort();
  if (dict_store::Snapshot::parse(dict_store::to_text(now)) != now) std::abort();
  return 0;
}
