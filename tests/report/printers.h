#pragma once
#include <QString>
#include <ostream>

#include "report/sections.h"

// Readable failure messages for the report's types.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace report {
inline void PrintTo(const Section& s, std::ostream* os) {
  *os << kind_name(s.kind).toStdString() << "(" << s.text.toStdString();
  if (s.kind == SectionKind::kv) *os << " | " << s.value.toStdString();
  *os << ")";
}
}  // namespace report
