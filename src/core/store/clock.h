#pragma once
#include <QDateTime>
#include <QString>
#include <optional>

// The one clock every "current time" reads; tests may fix it.
namespace store {

QDateTime current_time();
void set_fixed_time(std::optional<QDateTime> t);

QString today();           // 2024-03-07
QString now();             // 2024-03-07 09:05:03
QString gen_patient_no();  // M20240307090503
QString compact_stamp();   // 20240307090503, for archive file names

}  // namespace store
