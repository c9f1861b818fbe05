// Feeds arbitrary follow-up form data to its one reader (form literals of
// completed tasks and JSON diary payloads): it must give an object and
// never throw. The same bytes, cut into entries, are also written as a form
// literal, which must read back to exactly those entries.
#include <QSet>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "core/followup/followup_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  if (!followup_form::parse_form(text).is_object()) std::abort();

  // Entries: the text cut at U+0001, taken in (key, value) pairs, first key wins.
  std::vector<std::pair<QString, QString>> entries;
  QSet<QString> keys;
  const QStringList parts = text.split(QChar(1));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
    if (!keys.contains(parts[i])) {
      keys.insert(parts[i]);
      entries.emplace_back(parts[i], parts[i + 1]);
    }
  if (entries.empty()) return 0;
  const nlohmann::ordered_json back = followup_form::parse_form(followup_form::form_literal(entries));
  if (!back.is_object() || back.size() != entries.size()) std::abort();
  size_t i = 0;
  for (const auto& [key, value] : back.items()) {
    // Compared as UTF-8: QString::fromStdString would drop a leading U+FEFF.
    if (key != entries[i].first.toStdString() || !value.is_string() ||
        value.get<std::string>() != entries[i].second.toStdString())
      std::abort();
    ++i;
  }
  return 0;
}
