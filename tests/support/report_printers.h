#pragma once
#include <QString>
#include <ostream>

#include "core/report/sections.h"
#include "support/qt_printers.h"

// Readable failure messages for the report's types.
namespace report {
inline void PrintTo(const Section& s, std::ostream* os) {
  *os << kind_name(s.kind).toStdString() << "(" << s.text.toStdString();
  if (s.kind == SectionKind::kv) *os << " | " << s.value.toStdString();
  *os << ")";
}
}  // namespace report
