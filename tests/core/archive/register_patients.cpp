// One registration desk for the case-number test: registers patients the way
// the archive's "新建患者" does, on the data folder FOLIVRA_HOME names (and
// the database server its settings name, if any).
//
//   register_patients <count> <yyyy-MM-ddTHH:mm:ss>
//
// The clock is fixed at the given second, so that every desk started with
// the same one proposes the same numbers. Prints "ready" once connected,
// waits for a line on standard input, then registers `count` patients and
// prints each one's case number on a line. Exit status 0 when every
// registration succeeded, 1 (the error on standard error) otherwise.
#include <cstdio>
#include <iostream>
#include <string>

#include "core/archive/archive_logic.h"
#include "core/archive/patient_records.h"
#include "core/store/clock.h"
#include "core/store/db.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int count = std::atoi(argv[1]);
  const QDateTime at = QDateTime::fromString(QString::fromLatin1(argv[2]), Qt::ISODate);
  if (count <= 0 || !at.isValid()) return 2;
  try {
    store::query(QStringLiteral("SELECT 1 AS one"));
    std::printf("ready\n");
    std::fflush(stdout);
    std::string go;
    std::getline(std::cin, go);
    store::set_fixed_time(at);
    for (int i = 0; i < count; ++i) {
      archive::BaseData d;
      d.patient_no = archive::free_patient_no();  // what the form shows
      d.name = QStringLiteral("挂号%1").arg(i);
      const qint64 id = archive::insert_patient(d, std::nullopt, archive::CaseNumber::proposed);
      std::printf("%s\n", archive::patient_no(id).toUtf8().constData());
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
