/*
 * Gives each fresh data folder its own database by creating one over a short-lived libpq
 * connection and writing its connection string into the folder's settings file.
 */
#include "bench_engine.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <QFile>
#include <cstdio>
#include <cstdlib>

#include "core/store/db.h"
#include "core/store/paths.h"

namespace bench {
namespace {

QString server() { return QString::fromLocal8Bit(qgetenv("FOLIVRA_BENCH_SERVER")); }

}  // namespace

const char* engine_label() { return server().isEmpty() ? "sqlite" : "server"; }

void use_bench_engine() {
  store::disconnect();
  if (server().isEmpty()) return;
  static int serial = 0;
  // The serial separates folders within one run, the process id parallel runs: process 4120's
  // third call makes bench_4120_3.
  const QString name = QStringLiteral("bench_%1_%2").arg(::getpid()).arg(++serial);
  PGconn* c = PQconnectdb((server() + QStringLiteral(" dbname=postgres")).toUtf8().constData());
  PGresult* r = PQexec(c, QStringLiteral("CREATE DATABASE %1").arg(name).toUtf8().constData());
  // Also catches a failed connection: PQexec then returns null, which PQresultStatus reports as a
  // fatal error.
  if (PQresultStatus(r) != PGRES_COMMAND_OK) {
    std::fprintf(stderr, "cannot create the benchmark database: %s", PQerrorMessage(c));
    std::exit(1);
  }
  PQclear(r);
  PQfinish(c);
  store::make_private_dir(store::data_dir());
  QFile settings(store::data_dir() + QStringLiteral("/settings.ini"));
  if (!settings.open(QIODevice::WriteOnly)) std::exit(1);
  settings.write("DATABASE_URL=" + (server() + QStringLiteral(" dbname=") + name).toUtf8() + "\n");
}

}  // namespace bench
