#include "core/store/clock.h"

namespace store {
namespace {
std::optional<QDateTime> fixed_time;
}

QDateTime current_time() { return fixed_time ? *fixed_time : QDateTime::currentDateTime(); }
void set_fixed_time(std::optional<QDateTime> t) { fixed_time = std::move(t); }

QString today() { return current_time().toString(QStringLiteral("yyyy-MM-dd")); }
QString now() { return current_time().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }
QString compact_stamp() { return current_time().toString(QStringLiteral("yyyyMMddHHmmss")); }
QString gen_patient_no() { return QStringLiteral("M") + compact_stamp(); }

}  // namespace store
