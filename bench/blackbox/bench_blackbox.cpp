// The program as the clinic meets it: the built `folivra` started by exec on
// an X server with a window manager, typed into and clicked with X input,
// each step timed from the input until its last paint (until the damage the
// X server reports has settled), against the limit measured in the same run
// and interleaved with it. Run by hand, through the script beside it, which
// starts the X server and the window manager:
//
//   bench/blackbox/run [--rounds N] [--rows startup,gallery,dropdown,chooser,timeline,portal,followup,zoom,
//                                          knowledge]
//                      [--patients 100000,1000000] [--data DIR] [--programs A,B]
//
// The data folders are made under DIR (kept, so that a second run starts at
// once) or under a temporary folder removed at the end. `--programs` names
// builds of the program to compare in the start-up and first-screen rows,
// round by round.
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/store/picture_cache.h"
#include "fixtures.h"
#include "followups.h"
#include "photos.h"
#include "stats.h"
#include "xsession.h"

namespace {

using blackbox::Clock;
using blackbox::Mapped;
using blackbox::XSession;

constexpr int QUIET_MS = 500;          // painting stopped this long: the screen is final
constexpr int GALLERY_QUIET_MS = 900;  // thumbnails arrive one by one: a longer pause ends them
constexpr int FRAME_GAP_MS = 4;        // the rectangles of one frame come closer together than this
constexpr int FRAME_QUIET_MS = 150;    // one frame of a drag or a wheel: nothing follows it this long
constexpr int TIMEOUT_MS = 120000;
// How long a user looks at the first screen after login before reaching for
// the patient field: what the program may do meanwhile in the background.
constexpr int LOOK_MS = 2000;
constexpr const char* PASSWORD = "580746";  // the seeded accounts' first password
constexpr const char* CHINESE_LINE = "当前患者：王小明 (M20240101090000)";
// The thumbnails the timeline shows on a 1366 × 768 screen (bench_timeline).
constexpr int TIMELINE_THUMBS = 31;

struct Options {
  int rounds = 5;
  std::set<std::string> rows = {"startup", "gallery",  "dropdown", "chooser",  "timeline",
                                "portal",  "followup", "zoom",     "knowledge"};
  std::vector<int> patients = {100000, 1000000};
  QString data;
  // The programs the start-up and first-screen rows compare, interleaved
  // round by round (another build of the program beside this one).
  std::vector<std::string> programs = {FOLIVRA_EXE};
};

// The samples of one figure, printed with its goal.
struct Figure {
  std::string name;
  std::string goal;
  std::vector<double> ms;
};
std::vector<Figure> g_figures;
std::map<std::string, size_t> g_index;

// With FOLIVRA_BLACKBOX_SHOTS naming a folder, the screen as each figure
// was first taken, for a look at what was measured.
void screenshot(const std::string& name) {
  const char* dir = std::getenv("FOLIVRA_BLACKBOX_SHOTS");
  if (!dir) return;
  std::string file;
  for (const char c : name) file += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  const std::string command = std::string("import -window root '") + dir + "/" + file + ".png'";
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "screenshot failed: %s\n", command.c_str());
}

void add(const std::string& name, double ms, const std::string& goal = "") {
  if (!g_index.count(name)) {
    screenshot(name);
    g_index[name] = g_figures.size();
    g_figures.push_back({name, goal, {}});
  }
  g_figures[g_index[name]].ms.push_back(ms);
  std::fprintf(stderr, "  %-44s %8.1f ms\n", name.c_str(), ms);
}

double median_of(const std::string& name) {
  return g_index.count(name) ? bench::percentile(g_figures[g_index[name]].ms, 0.5) : 0;
}

void print_figures(const std::vector<std::pair<std::string, std::string>>& ratios) {
  std::printf("\n%4s %12s %12s  %s\n", "n", "median", "p95", "figure (goal)");
  for (const Figure& f : g_figures)
    std::printf("%4zu %9.1f ms %9.1f ms  %s%s%s%s\n", f.ms.size(), bench::percentile(f.ms, 0.5),
                bench::percentile(f.ms, 0.95), f.name.c_str(), f.goal.empty() ? "" : " (", f.goal.c_str(),
                f.goal.empty() ? "" : ")");
  for (const auto& [a, b] : ratios)
    if (g_index.count(a) && g_index.count(b))
      std::printf("ratio %s / %s: %.2f (medians)\n", a.c_str(), b.c_str(), median_of(a) / median_of(b));
}

std::string g_log;  // where the programs' output goes

// One program started for a measurement, ended (SIGTERM) when it goes.
class Run {
 public:
  Run(XSession& x, const char* program, const std::vector<std::string>& args, const QString& home)
      : x_(x), start_(Clock::now()), pid_(blackbox::start(program, args, home, g_log.c_str())) {}
  ~Run() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    // What the window covered is painted again: the next step starts on a still screen.
    x_.settle(Clock::now(), 300, 10000);
  }
  Clock::time_point started() const { return start_; }
  // The program's resident memory now and at its peak, in MB.
  std::pair<double, double> resident_mb() const {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid_));
    double rss = 0, peak = 0;
    if (status.open(QIODevice::ReadOnly))
      for (const QByteArray& line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2) continue;
        if (parts[0] == "VmRSS:") rss = parts[1].toDouble() / 1024;
        if (parts[0] == "VmHWM:") peak = parts[1].toDouble() / 1024;
      }
    return {rss, peak};
  }

 private:
  XSession& x_;
  Clock::time_point start_;
  pid_t pid_;
};

Mapped need(std::optional<Mapped> m, const char* what) {
  if (!m) throw std::runtime_error(std::string("did not appear: ") + what);
  return *m;
}

double need(std::optional<double> ms, const char* what) {
  if (!ms) throw std::runtime_error(std::string("painting did not settle: ") + what);
  return *ms;
}

auto titled(const std::string& title) {
  return [title](const Mapped& m) { return !m.popup && m.title == title; };
}
bool any_popup(const Mapped& m) { return m.popup; }

// The time from `since` until the window `accept` picks is on screen and
// its painting has stopped.
double until_painted(XSession& x, Clock::time_point since, const std::function<bool(const Mapped&)>& accept,
                     const char* what, int quiet_ms = QUIET_MS, Mapped* mapped = nullptr) {
  const Mapped m = need(x.wait_mapped(since, accept, TIMEOUT_MS), what);
  if (mapped) *mapped = m;
  return need(x.settle(since, quiet_ms, TIMEOUT_MS), what);
}

void rest(XSession& x) { x.settle(Clock::now(), 250, 10000); }

// Started and logged in as the doctor: the main window on screen. Returns
// the main window; `first_screen_ms` (when asked for) gets the time from the
// login key until its last paint.
Mapped log_in(XSession& x, const Run& run, double* startup_ms = nullptr, double* first_screen_ms = nullptr) {
  const double up = until_painted(x, run.started(), titled("Folivra - 登录"), "the login window");
  if (startup_ms) *startup_ms = up;
  // The user name is filled in and the password field has the focus.
  x.type(PASSWORD);
  x.key("Tab");
  rest(x);
  const auto click = x.key("Return");
  Mapped main;
  const double painted = until_painted(x, click, titled("Folivra"), "the main window", GALLERY_QUIET_MS, &main);
  if (first_screen_ms) *first_screen_ms = painted;
  return main;
}

// Opens the `menu`th menu of the main window's menu bar (from 0) and steps
// onto its `item`th entry (from 0); the caller's Return chooses it.
void open_menu(XSession& x, const Mapped& main, int menu, int item) {
  const auto [ox, oy] = x.origin(main.client);
  auto t = x.click(ox + 14, oy + 10);
  need(x.wait_mapped(t, any_popup, 10000), "the first menu");
  for (int i = 0; i < menu; ++i) {
    t = x.key("Right");
    need(x.wait_mapped(t, any_popup, 10000), "the next menu");
  }
  for (int i = 0; i < item; ++i) x.key("Down");
  rest(x);
}

// `count` pictures decoded by `decode` (the index of one; false when it
// cannot) on as many threads as the program's decoding pool has.
double on_pool_threads(int count, const std::function<bool(int)>& decode) {
  const int threads = std::max(1, int(std::thread::hardware_concurrency()) - 1);
  std::atomic<int> next{0}, failed{0};
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < std::min(threads, count); ++t)
    pool.emplace_back([&] {
      for (int i = next++; i < count; i = next++) failed += decode(i) ? 0 : 1;
    });
  for (std::thread& t : pool) t.join();
  if (failed > 0) throw std::runtime_error("a picture of the floor did not decode");
  return blackbox::ms_between(start, Clock::now());
}

// The files decoded at the JPEG decoder's eighth on the pool's threads: the
// floor of showing them as thumbnails.
double decode_floor(const QStringList& files) {
  return on_pool_threads(int(files.size()), [&](int i) {
    QImageReader reader(files[i]);
    reader.setScaledSize(reader.size() / 8);
    return !reader.read().isNull();
  });
}

// Up to `count` of the thumbnails the program keeps in the data folder's
// cache, read and decoded at a quarter (about a timeline cell) on the
// pool's threads: the floor of showing kept thumbnails.
double kept_decode_floor(const QString& home, int count) {
  const QDir cache(QDir(home).filePath(QStringLiteral("data/cache")));
  QStringList entries;
  for (const QString& name : cache.entryList({QStringLiteral("*.thumb")}, QDir::Files))
    if (entries.size() < count) entries << cache.filePath(name);
  if (entries.size() < count) throw std::runtime_error("fewer kept thumbnails than the timeline shows");
  return on_pool_threads(count, [&](int i) {
    QBuffer buffer;
    buffer.setData(store::kept_thumbnail(entries[i]).jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setScaledSize(reader.size() / 4);
    return !reader.read().isNull();
  });
}

// The patient list's statement stepped on bare SQLite, every value read as
// text: the floor of any list of every patient.
double bare_sqlite_patients(const QString& home) {
  const QByteArray file = QDir(home).filePath(QStringLiteral("data/hair_management.db")).toUtf8();
  const auto start = Clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
    throw std::runtime_error("cannot open the database");
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT id, name, patient_no, phone, id_card, gender FROM patients ORDER BY id DESC", -1, &st,
                     nullptr);
  size_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW)
    for (int c = 0; c < 6; ++c)
      bytes += static_cast<size_t>(sqlite3_column_bytes(st, c)) + (sqlite3_column_text(st, c) != nullptr);
  sqlite3_finalize(st);
  sqlite3_close(db);
  const double ms = blackbox::ms_between(start, Clock::now());
  return bytes ? ms : -1;
}

void bench_startup_and_gallery(XSession& x, const Options& o, const QString& root) {
  const QString home = blackbox::login_home(root);
  const QStringList first_screen = blackbox::photos(home, 8);
  // The login window's size on this screen: 60 % × 70 %, at least 760 × 480.
  const std::string size = std::to_string(std::min(std::max(int(x.screen_width() * 0.6), 760), x.screen_width())) +
                           "x" +
                           std::to_string(std::min(std::max(int(x.screen_height() * 0.7), 480), x.screen_height()));
  const bool startup = o.rows.count("startup"), gallery = o.rows.count("gallery");
  for (int round = 0; round < o.rounds; ++round) {
    std::fprintf(stderr, "start-up and first screen, round %d\n", round + 1);
    if (startup) {
      {
        Run bare(x, BARE_WINDOW_EXE, {size}, home);
        add("bare Qt window: exec → painted", until_painted(x, bare.started(), titled("bare"), "the bare window"));
      }
      {
        Run bare(x, BARE_WINDOW_EXE, {size, CHINESE_LINE}, home);
        add("bare window, a line of Chinese", until_painted(x, bare.started(), titled("bare"), "the bare window"));
      }
    }
    for (const std::string& program : o.programs) {
      const std::string of = o.programs.size() > 1 ? " [" + program + "]" : "";
      Run run(x, program.c_str(), {}, home);
      double up = 0, first = 0;
      log_in(x, run, &up, gallery ? &first : nullptr);
      if (startup) add("exec → login window painted" + of, up, "≤ 1.3 × the window with Chinese");
      if (gallery) add("login key → first screen painted" + of, first, "≤ 300 ms");
    }
    if (gallery) add("decode floor: 8 thumbnails", decode_floor(first_screen));
  }
}

void bench_lists(XSession& x, const Options& o, const QString& root) {
  for (const int n : o.patients) {
    const QString home = blackbox::lists_home(root, n);
    const std::string at = " at " + std::to_string(n);
    for (int round = 0; round < o.rounds; ++round) {
      std::fprintf(stderr, "lists at %d patients, round %d\n", n, round + 1);
      Run run(x, FOLIVRA_EXE, {}, home);
      const Mapped main = log_in(x, run);
      std::this_thread::sleep_for(std::chrono::milliseconds(LOOK_MS));
      rest(x);
      std::fprintf(stderr, "  resident memory after login%s: %.0f MB\n", at.c_str(), run.resident_mb().first);
      if (o.rows.count("dropdown")) {
        // The patient field lies in the top bar, right of the 212-pixel
        // sidebar and its caption; a click on it lists every patient.
        const auto [ox, oy] = x.origin(main.client);
        const std::string goal = n <= 100000 ? "≤ 100 ms" : "≤ 300 ms";
        for (const char* which : {"first", "again"}) {
          const auto t = x.click(ox + 440, oy + 54);
          add(std::string("patient drop-down opened, ") + which + at,
              until_painted(x, t, any_popup, "the patient drop-down"), goal);
          x.key("Escape");
          rest(x);
        }
      }
      if (o.rows.count("chooser")) {
        open_menu(x, main, 1, 2);  // 患者 → 切换患者…
        const auto t = x.key("Return");
        Mapped dialog;
        add("患者 → 切换患者… painted" + at,
            until_painted(x, t, titled("切换患者"), "the patient chooser", QUIET_MS, &dialog),
            n <= 100000 ? "≤ 100 ms" : "≤ 300 ms");
        x.key("Escape");
        rest(x);
      }
      // Memory is a figure of its own, printed beside the times.
      const auto [rss, peak] = run.resident_mb();
      std::fprintf(stderr, "  resident memory with the lists used%s: %.0f MB, peak %.0f MB (≤ 200 MB at 1000000)\n",
                   at.c_str(), rss, peak);
      add("bare SQLite: the patients' statement" + at, bare_sqlite_patients(home));
    }
  }
}

// The sidebar's button of the `index`th panel (from 0: 建档, 毛发检测, 诊疗方案,
// 随访管理, …) in the main window: below the brand (58 pixels and a line),
// one button of 11-point text with 11 pixels above and below it each. The
// sidebar is SIDEBAR pixels wide; the panels lie right of it.
constexpr int SIDEBAR = 212;
std::pair<int, int> sidebar_button(XSession& x, const Mapped& main, int index) {
  constexpr int MENU_BAR = 25, BRAND = 59, BUTTON = 44;
  const auto [ox, oy] = x.origin(main.client);
  return {ox + 100, oy + MENU_BAR + BRAND + BUTTON * index + BUTTON / 2};
}

// Some overdue tasks pending again, as if they had fallen due since the last
// look, so that every overdue sweep has work to do (500 of them, as in the
// in-process benchmark).
void fall_due(const QString& home) {
  const QByteArray file = QDir(home).filePath(QStringLiteral("data/hair_management.db")).toUtf8();
  sqlite3* db = nullptr;
  if (sqlite3_open(file.constData(), &db) != SQLITE_OK ||
      sqlite3_exec(db,
                   "UPDATE followups SET status='pending' WHERE id IN "
                   "(SELECT id FROM followups WHERE status='overdue' ORDER BY id LIMIT 500)",
                   nullptr, nullptr, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    throw std::runtime_error("cannot make follow-ups due");
  }
  sqlite3_close(db);
}

void bench_followups(XSession& x, const Options& o, const QString& root) {
  const QString home = blackbox::followup_home(root);
  const QString db = QDir(home).filePath(QStringLiteral("data/hair_management.db"));
  for (int round = 0; round < (o.rounds + 1) / 2; ++round) {
    std::fprintf(stderr, "follow-ups, process %d\n", round + 1);
    Run run(x, FOLIVRA_EXE, {}, home);
    const Mapped main = log_in(x, run);
    rest(x);
    const auto [fx, fy] = sidebar_button(x, main, 3);
    const auto [ax, ay] = sidebar_button(x, main, 0);
    // A panel's paint, not its sidebar button's.
    const auto panel_area = [](const XRectangle& r) { return r.x >= SIDEBAR && r.width >= 300 && r.height >= 100; };
    const auto shown = [&](int bx, int by, const char* what) {
      const auto t = x.click(bx, by);
      if (!x.wait_painted(t, panel_area, TIMEOUT_MS)) throw std::runtime_error(std::string("not shown: ") + what);
      return need(x.settle(t, QUIET_MS, TIMEOUT_MS), what);
    };
    for (const char* which : {"first", "again", "again"}) {
      fall_due(home);
      add(std::string("follow-up panel shown and painted, ") + which, shown(fx, fy, "the follow-ups"),
          "≤ 3 × bare SQLite, < 300 ms");
      shown(ax, ay, "the archive");
      fall_due(home);
      const auto bare = Clock::now();
      if (bench::bare_followup_statements(db, QDate::currentDate()) == 0)
        throw std::runtime_error("no follow-ups read");
      add("bare SQLite: the follow-up statements", blackbox::ms_between(bare, Clock::now()));
    }
  }
}

// The time from `since` until the end of the first frame painted after it:
// the first paint, and those that follow it with no pause of FRAME_GAP_MS
// (one frame reaches the server as a burst of rectangles; what is painted
// later, a thumbnail decoded meanwhile, is a frame of its own).
double first_frame(XSession& x, Clock::time_point since, const char* what) {
  if (!x.wait_painted(
          since, [](const XRectangle&) { return true; }, TIMEOUT_MS))
    throw std::runtime_error(std::string("nothing painted: ") + what);
  return need(x.settle(since, FRAME_GAP_MS, TIMEOUT_MS), what);
}

// Wheel steps over the middle of the timeline's axis, in as far as it zooms
// (a five-year span narrows to two weeks in 22 steps) and out again, each
// timed until its frame is painted, and until the thumbnails it brought on
// screen are painted too; between them the window exposed whole, the floor
// of putting one of its frames on the screen.
void zoom_steps(XSession& x, const Mapped& timeline) {
  constexpr int STEPS = 20;
  constexpr int TOOLBAR = 44;  // the zoom and export buttons above the axis
  constexpr int AXIS = 40;     // the axis strip's height
  const auto [ox, oy] = x.origin(timeline.client);
  const auto [w, h] = x.size(timeline.client);
  x.move_pointer(ox + w / 2, oy + TOOLBAR + AXIS / 2);
  rest(x);
  for (int step = 0; step < 2 * STEPS; ++step) {
    const auto t = x.wheel(step < STEPS);
    const double frame = first_frame(x, t, "the zoom step");
    add("timeline zoom step: wheel → its frame painted", frame, "≤ 16 ms at p95");
    if (step == 0) add("timeline zoom step, the first", frame, "≤ 16 ms");
    add("timeline zoom step, its thumbnails painted too",
        need(x.settle(t, FRAME_QUIET_MS, TIMEOUT_MS), "the thumbnails"));
    add("bare repaint: the timeline exposed", first_frame(x, x.expose(timeline.client), "the expose"));
    rest(x);
  }
  x.move_pointer(x.screen_width() - 1, x.screen_height() - 1);
}

void bench_care(XSession& x, const Options& o, const QString& root) {
  const QString home = blackbox::care_home(root);
  const QStringList thumbs = blackbox::photos(home, TIMELINE_THUMBS);
  const QStringList newest = blackbox::photos(home, 1);
  for (int round = 0; round < (o.rounds + 1) / 2; ++round) {
    std::fprintf(stderr, "five-year patient, process %d\n", round + 1);
    // Every other process starts with no thumbnail kept, so that its first
    // opening shows photos never shown before; the others start with the
    // thumbnails an earlier process kept, as a later day's session does.
    const bool never_shown = round % 2 == 0;
    if (never_shown) bench::drop_kept_thumbnails(QDir(home).filePath(QStringLiteral("data")));
    Run run(x, FOLIVRA_EXE, {}, home);
    const Mapped main = log_in(x, run);
    rest(x);
    for (int step = 0; step < 2; ++step) {
      if (o.rows.count("timeline") || o.rows.count("zoom")) {
        open_menu(x, main, 1, 3);  // 患者 → 病程时间轴…
        const auto t = x.key("Return");
        Mapped window;
        const double ms = until_painted(
            x, t, [](const Mapped& m) { return !m.popup && m.title.find("时间轴") != std::string::npos; },
            "the timeline", QUIET_MS, &window);
        if (o.rows.count("timeline"))
          add(step == 1     ? "timeline opened again, kept thumbnails"
              : never_shown ? "timeline opened, photos never shown"
                            : "timeline opened, thumbnails kept by an earlier process",
              ms, "≤ 300 ms every time");
        if (o.rows.count("zoom")) zoom_steps(x, window);
        x.key("Escape");
        rest(x);
        if (o.rows.count("timeline")) {
          add("decode floor: 31 thumbnails", decode_floor(thumbs));
          add("decode floor: 31 kept thumbnails", kept_decode_floor(home, TIMELINE_THUMBS));
        }
      }
      if (o.rows.count("portal")) {
        open_menu(x, main, 2, 6);  // 医生工作台 → 患者端（演示）
        auto t = x.key("Return");
        add("portal shown and painted", need(x.settle(t, QUIET_MS, TIMEOUT_MS), "the portal"), "< 150 ms");
        add("decode floor: the preview photo", decode_floor(newest));
        open_menu(x, main, 2, 0);  // 医生工作台 → 建档
        t = x.key("Return");
        need(x.settle(t, QUIET_MS, TIMEOUT_MS), "the archive");
      }
    }
  }
}

// A window's width dragged by 2 pixels a step, `STEPS` steps out and as many
// back, each step timed until the window is painted at its new size.
void resize_steps(XSession& x, Window w, int from, int height, const std::string& figure, const std::string& goal) {
  constexpr int STEPS = 25;
  x.resize(w, from, height);
  need(x.settle(Clock::now(), QUIET_MS, TIMEOUT_MS), "the first size");
  for (int step = 1; step <= 2 * STEPS; ++step) {
    const int width = from + 2 * (step <= STEPS ? step : 2 * STEPS - step);
    const auto t = x.resize(w, width, height);
    add(figure, need(x.settle(t, FRAME_QUIET_MS, TIMEOUT_MS), figure.c_str()), goal);
  }
}

// The knowledge browser in the main window, out of its maximized state and
// resized step by step; then, in the same round, a bare window of the same
// size resized the same way.
void bench_knowledge(XSession& x, const Options& o, const QString& root) {
  const QString home = blackbox::knowledge_home(root);
  // Room for the frame of the window manager on either side.
  const int from = x.screen_width() - 220, height = std::min(700, x.screen_height() - 60);
  for (int round = 0; round < (o.rounds + 1) / 2; ++round) {
    std::fprintf(stderr, "knowledge browser, round %d\n", round + 1);
    {
      Run run(x, FOLIVRA_EXE, {}, home);
      const Mapped main = log_in(x, run);
      rest(x);
      open_menu(x, main, 3, 0);  // 皮肤镜 → 皮肤镜知识
      need(x.settle(x.key("Return"), QUIET_MS, TIMEOUT_MS), "the knowledge browser");
      x.unmaximize(main.client);
      rest(x);
      resize_steps(x, main.client, from, height, "knowledge browser resized 2 px: → painted",
                   "≤ 8.3 ms at p95, one frame at 120 Hz");
    }
    Run bare(x, BARE_WINDOW_EXE, {std::to_string(from) + "x" + std::to_string(height)}, home);
    Mapped window;
    until_painted(x, bare.started(), titled("bare"), "the bare window", QUIET_MS, &window);
    resize_steps(x, window.client, from, height, "bare window resized 2 px: → painted", "");
  }
}

Options parse(int argc, char** argv) {
  Options o;
  const auto list = [](const char* s) {
    std::vector<std::string> out;
    for (const QString& part : QString::fromUtf8(s).split(QLatin1Char(','), Qt::SkipEmptyParts))
      out.push_back(part.toStdString());
    return out;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!value) throw std::runtime_error("missing value after " + a);
    ++i;
    if (a == "--rounds") {
      o.rounds = std::max(1, std::atoi(value));
    } else if (a == "--rows") {
      const auto rows = list(value);
      o.rows = {rows.begin(), rows.end()};
    } else if (a == "--patients") {
      o.patients.clear();
      for (const std::string& n : list(value)) o.patients.push_back(std::stoi(n));
    } else if (a == "--programs") {
      o.programs = list(value);
    } else if (a == "--data") {
      o.data = QString::fromUtf8(value);
    } else {
      throw std::runtime_error("unknown option " + a);
    }
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  // The image readers load their plugins through the application.
  QCoreApplication app(argc, argv);
  try {
    const Options o = parse(argc, argv);
    QTemporaryDir scratch;
    const QString root = o.data.isEmpty() ? scratch.path() : o.data;
    QDir().mkpath(root);
    g_log = QDir(root).filePath(QStringLiteral("programs.log")).toStdString();
    XSession x;
    std::fprintf(stderr, "screen %d × %d; the programs' output goes to %s\n", x.screen_width(), x.screen_height(),
                 g_log.c_str());
    x.move_pointer(x.screen_width() - 1, x.screen_height() - 1);
    if (o.rows.count("startup") || o.rows.count("gallery")) bench_startup_and_gallery(x, o, root);
    if (o.rows.count("dropdown") || o.rows.count("chooser")) bench_lists(x, o, root);
    if (o.rows.count("followup")) bench_followups(x, o, root);
    if (o.rows.count("timeline") || o.rows.count("portal") || o.rows.count("zoom")) bench_care(x, o, root);
    if (o.rows.count("knowledge")) bench_knowledge(x, o, root);
    std::vector<std::pair<std::string, std::string>> ratios = {
        {"exec → login window painted", "bare window, a line of Chinese"},
        {"exec → login window painted", "bare Qt window: exec → painted"},
        {"login key → first screen painted", "decode floor: 8 thumbnails"},
        {"timeline opened, photos never shown", "decode floor: 31 thumbnails"},
        {"timeline opened, thumbnails kept by an earlier process", "decode floor: 31 kept thumbnails"},
        {"timeline opened again, kept thumbnails", "decode floor: 31 kept thumbnails"},
        {"portal shown and painted", "decode floor: the preview photo"},
        {"follow-up panel shown and painted, first", "bare SQLite: the follow-up statements"},
        {"follow-up panel shown and painted, again", "bare SQLite: the follow-up statements"},
        {"timeline zoom step: wheel → its frame painted", "bare repaint: the timeline exposed"},
        {"knowledge browser resized 2 px: → painted", "bare window resized 2 px: → painted"}};
    for (const int n : o.patients) {
      const std::string at = " at " + std::to_string(n);
      ratios.push_back({"patient drop-down opened, first" + at, "bare SQLite: the patients' statement" + at});
      ratios.push_back({"患者 → 切换患者… painted" + at, "bare SQLite: the patients' statement" + at});
    }
    print_figures(ratios);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_blackbox: %s\n", e.what());
    return 1;
  }
  return 0;
}
