#include "app/startup.h"

#include <QApplication>
#include <QScopedValueRollback>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <thread>

#include "app/copy_command.h"
#include "app/login_window.h"
#include "app/main_window.h"
#include "core/archive/patient_search.h"
#include "core/dictionary/dictionary_store.h"
#include "core/store/data_lock.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/modules.h"
#include "core/store/oplog.h"
#include "core/store/paths.h"
#include "core/store/schema.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/theme.h"
#include "gui/shell/app_state.h"
#include "version.h"

namespace {

// Whether a window can be shown (a display or an explicit Qt platform).
bool display_available() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    if (const char* s = std::getenv(v); s && *s) return true;
  return false;
}

constexpr const char* HELP_TEXT =
    "用法 / Usage: folivra [--version] [--help] [--copy-to-server]\n"
    "\n"
    "  --version, -v     显示版本并退出 / print the version and exit\n"
    "  --help, -h        显示本说明并退出 / print this help and exit\n"
    "  --copy-to-server  把本地数据库（及 dictionaries.json）复制到 settings.ini 中 DATABASE_URL\n"
    "                    指定的空数据库服务器，核对每张表的行数与校验和后退出；本地数据库不变\n"
    "                    / copy the local database (and dictionaries.json) onto the empty server\n"
    "                    DATABASE_URL names, check every table's rows and checksum, and exit;\n"
    "                    the local files are kept\n"
    "\n"
    "数据文件夹 data 在程序旁；环境变量 FOLIVRA_HOME 可指定其所在目录。\n"
    "The data folder lies beside the program; FOLIVRA_HOME names the folder that holds it instead.\n";

// The toolkit's own options, which QApplication takes from the command line:
// those followed by a value, then those that stand alone.
constexpr const char* QT_VALUE_OPTIONS[] = {"-platform",        "-platformpluginpath",
                                            "-platformtheme",   "-plugin",
                                            "-qwindowgeometry", "-qwindowicon",
                                            "-qwindowtitle",    "-style",
                                            "-stylesheet",      "-session",
                                            "-display",         "-geometry"};
constexpr const char* QT_FLAG_OPTIONS[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};

bool one_of(const char* a, const auto& names) {
  return std::any_of(std::begin(names), std::end(names), [a](const char* n) { return !std::strcmp(a, n); });
}

// --version and --help answer on standard output and end the program before
// the dictionaries, the database or any window is touched; so does an
// argument the program does not know, with the usage on standard error and
// status 2, before anything is created. The toolkit's options pass through.
std::optional<int> answer_command_line(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!std::strcmp(a, "--version") || !std::strcmp(a, "-v")) {
      std::printf("Folivra %s\n", FOLIVRA_VERSION);
      return 0;
    }
    if (!std::strcmp(a, "--help") || !std::strcmp(a, "-h")) {
      std::fputs(HELP_TEXT, stdout);
      return 0;
    }
    if (one_of(a, QT_VALUE_OPTIONS) && i + 1 < argc) {
      ++i;
      continue;
    }
    if (one_of(a, QT_FLAG_OPTIONS) || !std::strcmp(a, "--copy-to-server")) continue;
    std::fprintf(stderr, "folivra: 未知参数 / unknown argument: %s\n\n", a);
    std::fputs(HELP_TEXT, stderr);
    return 2;
  }
  return std::nullopt;
}

// Says why start-up stops, on standard error and, where a window can be
// shown, in an error box; returns the exit status.
int refuse_start(int& argc, char** argv, const QString& msg) {
  std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
  if (display_available()) {
    std::optional<QApplication> own;
    if (!qApp) own.emplace(argc, argv);
    ui::setup(*qApp);
    ui::error(QStringLiteral("启动失败"), msg);
  }
  return 1;
}

// Why the data folder or the database cannot be used, from the error that
// `failure` holds, as refuse_start says it.
int refuse_start(int& argc, char** argv, const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const store::ServerUnreachable& e) {
    return refuse_start(argc, argv, QStringLiteral("无法连接数据库服务器：%1\n%2").arg(e.host(), e.detail()));
  } catch (const store::ModuleMissing& e) {
    return refuse_start(argc, argv, QStringLiteral("Folivra 无法启动：%1").arg(QString::fromUtf8(e.what())));
  } catch (const std::exception& e) {
    return refuse_start(argc, argv,
                        QStringLiteral("Folivra 无法启动：数据文件夹或数据库无法创建或打开。\n%1\n数据文件夹：%2")
                            .arg(QString::fromUtf8(e.what()), store::data_dir()));
  }
}

// Dictionary edits reach the reference tables before anything reads them:
// the data folder's file on SQLite, the server's shared version once it is
// connected. Answers the error that stopped it, if any.
std::exception_ptr open_database() {
  try {
    dict_store::load_and_apply();
    store::init_db();
    dict_store::take_newer_version();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

}  // namespace

void AppState::show_login() {
  auto* w = new LoginWindow(*this);
  login_win = w;
}

void AppState::prepare_main(const store::Record& account) {
  drop_prepared_main();
  before_prepared_ = current_patient_id_;
  const QScopedValueRollback as_account(user, std::optional<store::Record>(account));
  prepared_main_ = new MainWindow(*this, MainWindow::Shown::Later);
  prepared_for_ = account;
}

void AppState::drop_prepared_main() {
  if (!prepared_main_) return;
  delete prepared_main_.data();
  prepared_for_.reset();
  if (current_patient_id_ != before_prepared_) set_patient(before_prepared_);
}

void AppState::show_main() {
  store::log_action(user, QStringLiteral("登录"), QStringLiteral("系统"));
  const auto same = [this](const QString& column) { return prepared_for_->value(column) == user->value(column); };
  auto* window = qobject_cast<MainWindow*>(prepared_main_.data());
  if (window && user && same(QStringLiteral("id")) && same(QStringLiteral("role"))) {
    prepared_main_ = nullptr;
    prepared_for_.reset();
  } else {
    drop_prepared_main();
    window = new MainWindow(*this, MainWindow::Shown::Later);
  }
  main_win = window;
  // The patient lists' index is read in the background once the first
  // screen is complete, so that the first opening of a list finds it.
  QObject::connect(window, &MainWindow::first_screen_shown, window,
                   [this] { patients_kept = archive::PatientIndex::keep_ready(); });
  window->reveal();
  if (login_win) {
    // Hidden and deleted without a close event, which would end the process.
    login_win->hide();
    login_win->deleteLater();
  }
  login_win = nullptr;
}

int run_folivra(int argc, char** argv) {
  if (const auto status = answer_command_line(argc, argv)) return *status;
  ui::read_font_configuration_early();
  QCoreApplication::setApplicationName(QStringLiteral("Folivra"));
  QCoreApplication::setApplicationVersion(QStringLiteral(FOLIVRA_VERSION));
  try {
    const bool copying =
        std::any_of(argv + 1, argv + argc, [](const char* a) { return !std::strcmp(a, "--copy-to-server"); });
    // One process per data folder on SQLite, until the process ends; on the
    // server, one per computer and cache folder. The copy reads the data
    // folder's database file, so it claims the data folder, so that no
    // program writes the file while it is read.
    const bool shared = store::engine() == store::Engine::Postgres && !copying;
    const auto say = [](const QString& notice) { std::fprintf(stderr, "%s\n", notice.toLocal8Bit().constData()); };
    switch (shared ? store::claim_cache_folder(say) : store::claim_data_folder(say)) {
      case store::FolderClaim::Claimed:
        break;
      case store::FolderClaim::InUse:
        return refuse_start(argc, argv,
                            shared ? QStringLiteral("Folivra 已在运行（本机缓存文件夹已被另一进程使用）")
                                   : QStringLiteral("Folivra 已在运行（数据文件夹已被另一进程使用）"));
      case store::FolderClaim::ReadOnly:
        return refuse_start(argc, argv,
                            QStringLiteral("Folivra 无法启动：数据文件夹是只读的，无法保存任何数据。\n数据文件夹：%1")
                                .arg(store::data_dir()));
    }
    if (copying) return run_copy_to_server();
  } catch (...) {
    return refuse_start(argc, argv, std::current_exception());
  }
  // The database is opened and checked on a thread of its own while the
  // toolkit connects to the display; the login window waits for both.
  // Without a display the toolkit cannot start, so a refusal comes first.
  std::exception_ptr failure;
  std::optional<QApplication> root;
  {
    std::thread opening([&failure] { failure = open_database(); });
    if (display_available()) root.emplace(argc, argv);
    opening.join();
  }
  if (failure) return refuse_start(argc, argv, failure);
  if (!root) root.emplace(argc, argv);
  ui::setup(*root);
  AppState state(&*root);
  state.show_login();
  root->exec();
  hard_exit();
}
