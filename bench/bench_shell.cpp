// Start-up, login and main-window benchmarks, each run as the user meets it.
//   xvfb-run -a build/bench/bench_shell --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
// Runs on the display it is given (an X server under xvfb-run), or on the
// offscreen platform without one, in private data folders.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "app/main_window.h"
#include "bench_engine.h"
#include "core/store/db.h"
#include "core/store/passwords.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "core/store/settings.h"
#include "gui/archive/gallery_view.h"
#include "gui/kit/theme.h"
#include "gui/log/log_viewer.h"
#include "gui/shell/app_state.h"
#include "photos.h"

namespace {

int g_argc = 1;
char g_arg0[] = "bench_shell";
char* g_argv[] = {g_arg0, nullptr};

// A data folder with `patients` patients, the newest of them holding 40
// camera photos, and 100,000 operation-log rows. It is made by a child
// process: making the photos starts Qt's worker threads, and a process
// that has them must not fork the login processes measured below.
struct Home {
  QTemporaryDir dir;
  explicit Home(int patients) {
    qputenv("FOLIVRA_HOME", dir.path().toLocal8Bit());
    bench::use_bench_engine();
    const pid_t child = fork();
    if (child == 0) {
      fill(patients);
      _exit(0);
    }
    waitpid(child, nullptr, 0);
    QStringList photos;
    for (const QFileInfo& f : QDir(store::image_dir()).entryInfoList({QStringLiteral("*.jpg")}, QDir::Files))
      photos << f.filePath();
    photo_mb = bench::mean_megabytes(photos);
  }
  static void fill(int patients) {
    store::init_db();
    store::transaction([patients](store::Connection& c) {
      for (int i = 0; i < patients; ++i)
        c.execute(
            "INSERT INTO patients (patient_no, name, gender, created_at, status) "
            "VALUES (?, ?, '女', '2024-01-01 00:00:00', 'active')",
            {QStringLiteral("M2024%1").arg(i, 10, 10, QLatin1Char('0')), QStringLiteral("患者%1").arg(i)});
      for (int i = 0; i < 100000; ++i)
        c.execute(
            "INSERT INTO operation_logs (user_id, username, action, target, detail, ts) VALUES "
            "(3, 'doctor', '保存', '患者', ?, '2024-01-01 00:00:00')",
            {QStringLiteral("id=%1").arg(i)});
    });
    const qint64 newest = *store::query("SELECT MAX(id) AS id FROM patients").front().integer("id");
    const QStringList photos =
        bench::write_photos(store::image_dir(), QStringLiteral("p%1_202403010900").arg(newest), 40);
    store::transaction([&](store::Connection& c) {
      for (const QString& path : photos)
        c.execute(
            "INSERT INTO images (patient_id, visit_date, image_type, image_path, note) "
            "VALUES (?, '2024-03-01', '皮肤镜', ?, '')",
            {newest, path});
    });
  }
  double photo_mb = 0;  // 0 when the photos could not be made
};

Home& home(int patients) {
  static std::map<int, std::unique_ptr<Home>> homes;
  auto& h = homes[patients];
  if (!h) h = std::make_unique<Home>(patients);
  qputenv("FOLIVRA_HOME", h->dir.path().toLocal8Bit());
  return *h;
}

// Runs the event loop until `done` holds (or 60 s pass).
template <class F>
bool wait_until(F done) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QThread::usleep(100);
  }
  return true;
}

bool exposed(QWidget* w) { return w && w->windowHandle() && w->windowHandle()->isExposed(); }

double resident_mb() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1e6;
}

// What one login in a fresh process measured; `stage` says where a failed
// one stopped (2 login window, 3 main window, 4 gallery, 5 password).
struct LoginRun {
  double login_s = 0;           // the click on "登 录" until the main window is on screen
  double first_screen_s = 0;    // the same click until every gallery cell on screen shows its thumbnail
  double gallery_s = 0;         // the same click until the gallery's last thumbnail is shown
  double resident_mb = 0;       // when the main window is on screen
  double resident_full_mb = 0;  // when the gallery is full
  double password_s = 0;        // the password check alone, timed once more after the login
  double statements = 0;        // sent to the database from the click until the main window is on screen
  bool ok = false;
  int stage = 0;
};

// A fresh process (fork) starts, shows the login window, and the doctor
// types the name and password and clicks "登 录": the password is checked,
// the main window built and shown with the newest patient current.
LoginRun login_in_fresh_process() {
  int fds[2];
  if (pipe(fds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    LoginRun run;
    store::init_db();
    QApplication a(g_argc, g_argv);
    ui::setup(a);
    AppState s(&a);
    s.exit_process = [] {};
    s.show_login();
    QWidget* login = s.login_win.data();
    if (!wait_until([&] { return exposed(login); })) _exit(2);
    login->findChild<QLineEdit*>(QStringLiteral("username"))->setText(QStringLiteral("doctor"));
    login->findChild<QLineEdit*>(QStringLiteral("password"))->setText(store::initial_password());
    auto* button = login->findChild<QPushButton*>(QStringLiteral("login_button"));
    const quint64 before = store::statements_run();
    QElapsedTimer t;
    t.start();
    QTest::mouseClick(button, Qt::LeftButton);
    if (!wait_until([&] { return exposed(s.main_win.data()); })) _exit(3);
    run.login_s = t.nsecsElapsed() / 1e9;
    run.statements = double(store::statements_run() - before);
    run.resident_mb = resident_mb();
    auto* gallery = s.main_win->findChild<ImageGallery*>();
    const auto first_screen = [&] {
      if (!gallery || gallery->cells().size() != 40) return false;
      for (const GalleryCell* cell : gallery->cells()) {
        const auto* thumb = cell->findChild<QLabel*>();
        if (!cell->visibleRegion().isEmpty() && (!thumb || thumb->pixmap().isNull())) return false;
      }
      return true;
    };
    if (!gallery || !wait_until(first_screen)) _exit(4);
    run.first_screen_s = t.nsecsElapsed() / 1e9;
    if (!wait_until([&] { return gallery->cells().size() == 40 && !gallery->decoding(); })) _exit(4);
    run.gallery_s = t.nsecsElapsed() / 1e9;
    run.resident_full_mb = resident_mb();
    const QString stored = s.user->text(QStringLiteral("password"));
    t.restart();
    if (!store::check_password(store::initial_password(), stored)) _exit(5);
    run.password_s = t.nsecsElapsed() / 1e9;
    run.ok = true;
    if (write(fds[1], &run, sizeof run) != sizeof run) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  LoginRun run;
  if (read(fds[0], &run, sizeof run) != sizeof run) run.ok = false;
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (!run.ok) run.stage = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// From process start (a fresh fork) until the login window is exposed, on an
// existing database.
void BM_StartupToLoginWindow(benchmark::State& state) {
  home(10000);
  for (auto _ : state) {
    int fds[2];
    if (pipe(fds) != 0) state.SkipWithError("pipe");
    const pid_t child = fork();
    if (child == 0) {
      close(fds[0]);
      const auto t0 = std::chrono::steady_clock::now();
      store::init_db();
      QApplication a(g_argc, g_argv);
      ui::setup(a);
      AppState s(&a);
      s.show_login();
      if (!wait_until([&] { return exposed(s.login_win.data()); })) _exit(1);
      const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (write(fds[1], &secs, sizeof secs) != sizeof secs) _exit(1);
      _exit(0);
    }
    close(fds[1]);
    double secs = 0;
    if (read(fds[0], &secs, sizeof secs) != sizeof secs) state.SkipWithError("child failed");
    close(fds[0]);
    waitpid(child, nullptr, 0);
    state.SetIterationTime(secs);
  }
}
BENCHMARK(BM_StartupToLoginWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Login to the main window at 10,000 and 100,000 patients, the newest with
// 40 photos of 3–4 MB. Counters: the resident memory after login and the
// time until the gallery is full (it fills after the window is shown). The
// second argument 1: the thumbnails kept at an earlier login are read; 0:
// every photo shown for the first time (what is kept dropped before each).
void BM_LoginToMainWindow(benchmark::State& state) {
  const Home& h = home(int(state.range(0)));
  const bool kept = state.range(1) == 1;
  if (kept) login_in_fresh_process();
  double gallery = 0, first_screen = 0, resident = 0, resident_full = 0, password = 0, statements = 0;
  for (auto _ : state) {
    if (!kept) bench::drop_kept_thumbnails(store::data_dir());
    const LoginRun run = login_in_fresh_process();
    if (!run.ok) {
      state.SkipWithError(("login failed at stage " + std::to_string(run.stage)).c_str());
      break;
    }
    state.SetIterationTime(run.login_s);
    gallery += run.gallery_s;
    first_screen += run.first_screen_s;
    password += run.password_s;
    statements = run.statements;
    resident = std::max(resident, run.resident_mb);
    resident_full = std::max(resident_full, run.resident_full_mb);
  }
  state.counters["gallery_full_ms"] = gallery * 1e3 / double(state.iterations());
  state.counters["first_screen_ms"] = first_screen * 1e3 / double(state.iterations());
  state.counters["password_check_ms"] = password * 1e3 / double(state.iterations());
  state.counters["resident_MB"] = resident;
  state.counters["resident_full_MB"] = resident_full;
  state.counters["photo_MB"] = h.photo_mb;
  state.counters["statements"] = statements;
  state.SetLabel(bench::engine_label());
}
BENCHMARK(BM_LoginToMainWindow)
    ->Args({10000, 0})
    ->Args({10000, 1})
    ->Args({100000, 0})
    ->Args({100000, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

QApplication& app() {
  static QApplication* a = [] {
    auto* q = new QApplication(g_argc, g_argv);
    ui::setup(*q);
    return q;
  }();
  return *a;
}

void BM_OpenLogViewer(benchmark::State& state) {
  home(10000);
  app();
  AppState s(&app());
  s.exit_process = [] {};
  s.set_user(store::query("SELECT * FROM users WHERE username='admin'").front());
  auto* w = new MainWindow(s);
  for (auto _ : state) {
    auto* v = new LogViewer(w);
    if (!QTest::qWaitForWindowExposed(v)) state.SkipWithError("viewer not shown");
    state.PauseTiming();
    delete v;
    state.ResumeTiming();
  }
  delete w;
}
BENCHMARK(BM_OpenLogViewer)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
