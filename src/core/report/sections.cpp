/*
 * Gives section kinds their names and writes a section list as plain text, one pass in list order
 * with the layout chosen by kind.
 */
#include "core/report/sections.h"

#include <QStringList>

namespace report {

QString kind_name(SectionKind kind) {
  switch (kind) {
    case SectionKind::h1:
      return QStringLiteral("h1");
    case SectionKind::title:
      return QStringLiteral("title");
    case SectionKind::center:
      return QStringLiteral("center");
    case SectionKind::blank:
      return QStringLiteral("blank");
    case SectionKind::h2:
      return QStringLiteral("h2");
    case SectionKind::kv:
      return QStringLiteral("kv");
    case SectionKind::line:
      return QStringLiteral("line");
    case SectionKind::sign:
      return QStringLiteral("sign");
  }
  // Reached only by a value outside the enumerators.
  return {};
}

QString sections_to_text(const Sections& secs) {
  QStringList lines;
  for (const Section& s : secs) {
    switch (s.kind) {
      case SectionKind::blank:
        lines.append(QString());
        break;
      case SectionKind::h1:
      case SectionKind::title:
      case SectionKind::center:
        lines.append(s.text);
        break;
      case SectionKind::h2:
      case SectionKind::sign:
        // This empty line comes on top of a blank section before it: blank, h2 "A", kv "B" and "C"
        // give two empty lines, "A" and "  B：C".
        lines.append(QString());
        lines.append(s.text);
        break;
      case SectionKind::kv:
        lines.append(QStringLiteral("  ") + s.text + QStringLiteral("：") + s.value);
        break;
      case SectionKind::line:
        lines.append(QStringLiteral("  ") + s.text);
        break;
    }
  }
  // An empty list gives an empty string.
  return lines.join(QLatin1Char('\n'));
}

}  // namespace report
