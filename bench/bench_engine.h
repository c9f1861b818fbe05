#pragma once
#include <QString>

namespace bench {

// The engine the benchmarks run on: SQLite, or, when FOLIVRA_BENCH_SERVER
// holds a libpq connection string (without dbname) of a PostgreSQL server
// (tools/bench_engines starts one on the loopback interface), a fresh
// database on that server for each data folder, named in its settings.ini.
// Called with FOLIVRA_HOME set, before the data folder's database is made.
void use_bench_engine();

// "sqlite" or "server", for the benchmarks' labels.
const char* engine_label();

}  // namespace bench
