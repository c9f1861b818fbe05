/*
 * Builds data folders for the benchmarks on demand and starts programs on them. Each folder
 * function hands made() a name and a fill step; made() runs that step in a forked child with
 * FOLIVRA_HOME set to the folder, and an empty marker file written last lets later runs reuse it.
 * start() gives a spawned program the same variable, so both routes select a data folder through
 * the environment alone.
 */
#include "fixtures.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cstring>
#include <functional>
#include <stdexcept>

#include "core/store/db.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "followups.h"
#include "messages.h"
#include "patients.h"
#include "photos.h"
#include "signs.h"

namespace blackbox {

namespace {

// Makes the data folder `root/name` with `fill` in a child process, unless
// a finished one is there; a half-made one (the marker missing) is made anew.
QString made(const QString& root, const QString& name, const std::function<void()>& fill) {
  const QString home = QDir(root).filePath(name);
  const QString done = QDir(home).filePath(QStringLiteral("made"));
  if (QFileInfo::exists(done)) return home;
  // Without the marker, whatever an interrupted run left is cleared first, so the fill step begins
  // with an empty folder.
  QDir(home).removeRecursively();
  QDir().mkpath(home);
  std::fprintf(stderr, "making %s …\n", qPrintable(home));
  const pid_t child = fork();
  if (child == 0) {
    // Set in the child only, and before init_db(), so the parent's own environment keeps its
    // value.
    qputenv("FOLIVRA_HOME", home.toLocal8Bit());
    try {
      store::init_db();
      fill();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "%s: %s\n", qPrintable(name), e.what());
      // _exit() skips the exit handlers and stdio buffers copied from the parent by fork(), which
      // exit() would run and flush a second time.
      _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // A child killed by a signal counts as failed too. The throw comes before the marker is written,
  // so the next call makes the folder again.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("could not make " + name.toStdString());
  QFile(done).open(QIODevice::WriteOnly);
  return home;
}

}  // namespace

pid_t start(const char* program, const std::vector<std::string>& args, const QString& home, const char* log) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "FOLIVRA_HOME=", 13) != 0) env_text.emplace_back(*e);
  // The inherited entry was left out above (13 characters, the "=" included), so the program sees
  // one value for the variable.
  env_text.push_back("FOLIVRA_HOME=" + home.toStdString());
  std::vector<char*> env, argv{const_cast<char*>(program)};
  // Pointers are taken only once env_text is complete: a later push_back could move the strings
  // and leave them dangling.
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  // Standard error becomes a copy of descriptor 1, so this must follow the action that opens the
  // log there.
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  pid_t pid = 0;
  // Returns an error number instead of setting errno. On success the caller has a child to wait
  // for.
  const int failed = posix_spawn(&pid, program, &files, nullptr, argv.data(), env.data());
  posix_spawn_file_actions_destroy(&files);
  if (failed) throw std::runtime_error(std::string("cannot start ") + program);
  return pid;
}

QString login_home(const QString& root) {
  return made(root, QStringLiteral("login"), [] {
    bench::write_patients(10000);
    // The patient number and date in this prefix match the rows inserted below; change them
    // together.
    const QStringList files = bench::write_photos(store::image_dir(), QStringLiteral("p10000_202403010900"), 40);
    store::transaction([&](store::Connection& c) {
      for (const QString& path : files)
        c.execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
                                 "VALUES (10000, '2024-03-01', '皮肤镜', ?, '')"),
                  {path});
    });
  });
}

QString lists_home(const QString& root, int patients) {
  return made(root, QStringLiteral("lists-%1").arg(patients), [patients] { bench::write_patients(patients); });
}

QString followup_home(const QString& root) {
  return made(root, QStringLiteral("followups"), [] {
    bench::write_patients(10000);
    bench::write_followups(10000, 100000, QDate::currentDate());
  });
}

QString knowledge_home(const QString& root) {
  return made(root, QStringLiteral("knowledge"), [] {
    bench::write_patients(1000);
    bench::add_extra_signs(200);
  });
}

QString care_home(const QString& root) {
  return made(root, QStringLiteral("care"), [] {
    // The timeline benchmark makes its patient in the data folder it is given.
    const pid_t maker =
        start(BENCH_TIMELINE_EXE, {"--benchmark_filter=BM_TimelineRecords"}, store::base_dir(), "/dev/null");
    int status = 0;
    waitpid(maker, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("bench_timeline failed");
    // Runs after the benchmark has exited, so its rows are there; the highest id is taken as its
    // patient.
    const qint64 pid = *store::query(QStringLiteral("SELECT MAX(id) AS id FROM patients")).front().integer("id");
    store::transaction([pid](store::Connection& c) { bench::add_messages(c, pid, 1000, QDate::currentDate()); });
  });
}

QStringList photos(const QString& home, int count) {
  QStringList out;
  const QDir images(QDir(home).filePath(QStringLiteral("data/images")));
  // Names run in descending order, so a small count yields the last names. A missing folder gives
  // an empty list.
  for (const QFileInfo& f : images.entryInfoList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name | QDir::Reversed))
    if (out.size() < count) out << f.filePath();
  return out;
}

}  // namespace blackbox
