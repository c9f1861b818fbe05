#include "store/clock.h"

namespace store {
namespace {
std::optional<QDateTime> fixed_time;
}

QDateTime current_time() { return fixed_time ? *fixed_time : QDateTime::currentDateTime(); }
void set_fixed_time(std::optional<QDateTime> t) { fixed_time = std::move(t); }

QString today() { return current_time().toString(QStringLiteral("yyyy-MM-dd")); }

bool is_date_text(const QString& text) {
  const QString form = QStringLiteral("yyyy-MM-dd");
  // The parser is lenient about the number of digits; the text must also be
  // the date's own form, digit for digit.
  const QDate d = QDate::fromString(text, form);
  return d.isValid() && d.toString(form) == text;
}
QString now() { return current_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
QString compact_stamp() { return current_time().toString(QStringLiteral("yyyyMMddHHmmss")); }
QString gen_patient_no() { return QStringLiteral("M") + compact_stamp(); }

}  // namespace store
