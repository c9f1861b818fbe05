// How long the stored forms take to read: the follow-up and diary form
// reader over objects of many members, and the patient portal's refresh for
// a patient whose diary holds one damaged row of a huge note.
//
//   QT_QPA_PLATFORM=offscreen build/bench/bench_forms --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// BM_JsonReadOrdered is nlohmann's own ordered reader, the one the forms
// and the dictionary file were read with before; BM_JsonReadLinear is
// util::read_json, which they use now. BM_DictionaryLoad/100000 is the
// start-up's dictionary load of a hand-edited file with two tables of
// 100,000 entries (left out by the loader's bound), beside the same file
// read from the disk alone (`read_ms`). BM_PortalHugeNote/{10,50} is the portal's refresh with a
// diary row of 10 / 50 MB beside 200 ordinary ones; its limit is the same
// refresh without that row (/0), measured in the same run (`ratio_to_plain`).
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <map>
#include <string>

#include "core/dictionary/dictionary_store.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/schema.h"
#include "core/util/json_reader.h"
#include "diary.h"
#include "gui/portal/patient_portal_panel.h"
#include "gui/shell/app_state.h"
#include "stats.h"

namespace {

// A diary form whose scores hold `members` members.
std::string form_of(int members) {
  std::string text = R"({"type": "symptom_diary", "scores": {)";
  for (int i = 0; i < members; ++i) text += (i ? ", \"s" : "\"s") + std::to_string(i) + "\": " + std::to_string(i % 5);
  return text + R"(}, "note": "好转"})";
}

void report_members(benchmark::State& state, double ms) {
  state.counters["median_ms"] = ms;
  state.counters["ns_per_member"] = ms * 1e6 / double(state.range(0));
}

void BM_JsonReadOrdered(benchmark::State& state) {
  const std::string text = form_of(int(state.range(0)));
  report_members(state, bench::timed_median(state, [&text] {
                   benchmark::DoNotOptimize(nlohmann::ordered_json::parse(text, nullptr, false));
                 }));
}
BENCHMARK(BM_JsonReadOrdered)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JsonReadLinear(benchmark::State& state) {
  const std::string text = form_of(int(state.range(0)));
  report_members(state, bench::timed_median(state, [&text] { benchmark::DoNotOptimize(util::read_json(text)); }));
}
BENCHMARK(BM_JsonReadLinear)->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DictionaryLoad(benchmark::State& state) {
  QTemporaryDir dir;
  qputenv("FOLIVRA_HOME", dir.path().toLocal8Bit());
  std::string medications, categories;
  for (int i = 0; i < int(state.range(0)); ++i) {
    medications += (i ? ", \"药" : "\"药") + std::to_string(i) + '"';
    categories += (i ? ", \"病" : "\"病") + std::to_string(i) + "\": \"瘢痕性\"";
  }
  QDir().mkpath(dir.path() + QStringLiteral("/data"));
  QFile file(dict_store::dictionary_path());
  file.open(QIODevice::WriteOnly);
  file.write(QByteArray::fromStdString("{\"medications\": [" + medications + "], \"disease_category\": {" + categories +
                                       "}}"));
  file.close();
  double read_ms = 0;
  const double ms = bench::timed_median(state, [&read_ms] {
    QElapsedTimer t;
    t.start();
    QFile f(dict_store::dictionary_path());
    f.open(QIODevice::ReadOnly);
    benchmark::DoNotOptimize(f.readAll());
    read_ms = t.nsecsElapsed() / 1e6;
    dict_store::load_and_apply();
  });
  state.counters["median_ms"] = ms;
  state.counters["read_ms"] = read_ms;
}
BENCHMARK(BM_DictionaryLoad)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// One data folder: a patient per note size (0: no huge row), each with 200
// ordinary diary entries.
struct Diaries {
  QTemporaryDir dir;
  std::map<int, qint64> patient;  // note MB → patient id

  Diaries() {
    qputenv("FOLIVRA_HOME", dir.path().toLocal8Bit());
    store::init_db();
    store::set_fixed_time(QDateTime(QDate(2024, 12, 31), QTime(20, 0, 0)));
    store::transaction([this](store::Connection& c) {
      for (const int mb : {0, 10, 50}) {
        const qint64 pid = c.execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES (?, ?)"),
                                     {QStringLiteral("M%1").arg(mb), QStringLiteral("患者%1").arg(mb)});
        patient[mb] = pid;
        for (int i = 0; i < 200; ++i)
          bench::add_diary_entry(
              c, pid, QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate) + QStringLiteral(" 20:00:00"),
              QStringLiteral(R"({"type": "symptom_diary", "scores": {"fall": %1, "itch": 1}, "note": "第 %2 次"})")
                  .arg(i % 5)
                  .arg(i));
        if (mb)
          bench::add_diary_entry(c, pid, QStringLiteral("2024-12-30 20:00:00"),
                                 QStringLiteral(R"({"type": "symptom_diary", "scores": {"fall": 3}, "note": ")") +
                                     QString(mb * 1000 * 1000, QLatin1Char('x')) + QStringLiteral("\"}"));
      }
    });
  }
};

Diaries& diaries() {
  static Diaries d;
  return d;
}

double g_plain_ms = 0;

void BM_PortalHugeNote(benchmark::State& state) {
  Diaries& d = diaries();
  AppState app(qobject_cast<QApplication*>(QCoreApplication::instance()));
  app.set_patient(d.patient.at(int(state.range(0))));
  QWidget window;
  window.resize(1366, 768);
  auto* panel = new PatientPortalPanel(&window, app);
  window.show();
  QApplication::processEvents();
  const double ms = bench::timed_median(state, [panel] {
    panel->refresh();
    QApplication::processEvents();  // until the page is laid out and painted
  });
  if (state.range(0) == 0) g_plain_ms = ms;
  state.counters["median_ms"] = ms;
  if (g_plain_ms > 0) state.counters["ratio_to_plain"] = ms / g_plain_ms;
}
BENCHMARK(BM_PortalHugeNote)->Arg(0)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
