/*
 * Runs a second copy of the test program as a separate process that acts as one desk, and lets a
 * test steer it. Workstation starts the child with its own data folder and a given database, then
 * writes one JSON array per line to its standard input: a command name and its arguments as text.
 * The child builds the main window, prints a ready line and enters the event loop, where
 * CommandReader looks each command up in a table and prints a JSON object with ok and either value
 * or error. Commands are answered in the order they were sent.
 */
#include "support/workstation.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSocketNotifier>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "app/main_window.h"
#include "core/dictionary/dictionary_store.h"
#include "core/store/db.h"
#include "core/store/schema.h"
#include "gui/shell/app_state.h"
#include "gui/shell/base_panel.h"
#include "support/scripted_dialogs.h"

using nlohmann::json;

namespace {

std::string utf8(const QString& s) { return s.toStdString(); }
// Anything but a string, a missing value included, becomes empty text instead of throwing.
QString qstr(const json& j) { return j.is_string() ? QString::fromStdString(j.get<std::string>()) : QString(); }

}  // namespace

// ---- the test's side --------------------------------------------------------

Workstation::Workstation(const QString& database_url, const QString& username) {
  // A constructor has no result to return, so trouble is recorded as a test failure and the object
  // is left without a running child; callers ask running(), as TwoWorkstations::SetUp does.
  if (!dir_.isValid()) {
    ADD_FAILURE() << "no folder for the workstation";
    return;
  }
  QDir().mkpath(dir_.path() + QStringLiteral("/data"));
  QFile settings(dir_.path() + QStringLiteral("/data/settings.ini"));
  if (!settings.open(QIODevice::WriteOnly)) {
    ADD_FAILURE() << "cannot write the workstation's settings";
    return;
  }
  settings.write("DATABASE_URL=" + database_url.toUtf8() + "\n");
  // Closed before the child starts, since text still in the write buffer would be missing from the
  // file it reads.
  settings.close();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("FOLIVRA_HOME"), dir_.path());
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  process_.setProcessEnvironment(env);
  // Its errors and warnings show among the test's own.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The child is this same executable; the first argument sends it into run_workstation_if_asked,
  // the second names the account to log in.
  process_.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--workstation"), username});
  if (!process_.waitForStarted(20000)) {
    ADD_FAILURE() << "the workstation did not start: " << utf8(process_.errorString());
    return;
  }
  QByteArray line;
  if (!read_line(line, 60000)) {
    ADD_FAILURE() << "the workstation did not come up";
    process_.kill();
    process_.waitForFinished(5000);
    return;
  }
  // With exceptions off, unreadable text parses to a discarded value, which is no object, so it
  // takes the same path as a wrong answer.
  const json ready = json::parse(line.toStdString(), nullptr, false);
  if (!ready.is_object() || ready.value("value", json()) != "ready") {
    ADD_FAILURE() << "the workstation did not come up: " << line.toStdString();
    process_.kill();
    process_.waitForFinished(5000);
  }
}

Workstation::~Workstation() {
  if (process_.state() == QProcess::NotRunning) return;
  // Standard input closed is the child's signal to end.
  process_.closeWriteChannel();
  // A child stuck inside a command never gets to see that its input was closed, so it is killed
  // after 10 seconds.
  if (!process_.waitForFinished(10000)) {
    process_.kill();
    process_.waitForFinished(5000);
  }
}

// Returns the first complete line that begins with a brace. pending_ keeps what came after it for
// the next call, also half a line: if a chunk holds a library's message, an answer and the start
// of another, the message goes to standard error, the answer is returned and the rest waits. The
// timeout covers the whole call, not each wait, and a child that has ended stops the wait early.
bool Workstation::read_line(QByteArray& line, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    const qsizetype end = pending_.indexOf('\n');
    if (end >= 0) {
      line = pending_.left(end);
      pending_.remove(0, end + 1);
      // Anything a library prints on standard output is not an answer.
      if (line.startsWith('{')) return true;
      std::fprintf(stderr, "workstation: %s\n", line.constData());
      continue;
    }
    const qint64 left = timeout_ms - t.elapsed();
    if (left <= 0 || process_.state() != QProcess::Running) return false;
    if (process_.waitForReadyRead(int(left))) pending_ += process_.readAllStandardOutput();
  }
}

// Sends one command and waits for its answer. Every failure is recorded against the test and gives
// a null value, so the wrappers below check the type before they read: text() then returns empty
// text and visible() returns false.
json Workstation::send(const QString& name, const QStringList& args, int timeout_ms) {
  json command = json::array({utf8(name)});
  for (const QString& a : args) command.push_back(utf8(a));
  if (!running()) {
    ADD_FAILURE() << "the workstation is not running: " << command.dump();
    return {};
  }
  process_.write(QByteArray::fromStdString(command.dump() + "\n"));
  process_.waitForBytesWritten(timeout_ms);
  QByteArray line;
  if (!read_line(line, timeout_ms)) {
    ADD_FAILURE() << "no answer from the workstation to " << command.dump();
    return {};
  }
  const json answer = json::parse(line.toStdString(), nullptr, false);
  // The object test comes first because value() throws on anything that is not an object.
  if (!answer.is_object() || !answer.value("ok", false)) {
    ADD_FAILURE() << command.dump() << " → " << line.toStdString();
    return {};
  }
  return answer.value("value", json());
}

// For commands that ought to be refused: an error is returned instead of failing the test, and
// empty text is returned when the command succeeded.
QString Workstation::send_expecting_error(const QString& name, const QStringList& args) {
  json command = json::array({utf8(name)});
  for (const QString& a : args) command.push_back(utf8(a));
  process_.write(QByteArray::fromStdString(command.dump() + "\n"));
  QByteArray line;
  if (!read_line(line, 10000)) return QStringLiteral("no answer");
  const json answer = json::parse(line.toStdString(), nullptr, false);
  return answer.value("ok", false) ? QString() : qstr(answer.value("error", json()));
}

QString Workstation::text(const QString& object_name) { return qstr(send(QStringLiteral("text"), {object_name})); }

// A name that no widget bears is an error in the child and fails the test; the exists command asks
// that question without failing.
bool Workstation::visible(const QString& object_name) {
  const json v = send(QStringLiteral("visible"), {object_name});
  return v.is_boolean() && v.get<bool>();
}

std::vector<QStringList> Workstation::rows(const QString& object_name) {
  std::vector<QStringList> out;
  const json v = send(QStringLiteral("rows"), {object_name});
  if (!v.is_array()) return out;
  for (const json& row : v) {
    QStringList cells;
    for (const json& c : row) cells << qstr(c);
    out.push_back(cells);
  }
  return out;
}

bool Workstation::holds_unsaved_typing() {
  const json v = send(QStringLiteral("typing"));
  return v.is_boolean() && v.get<bool>();
}

// Carries the value over as a kind and a text, which the child's answer command turns back into a
// variant. A null value goes as none, true as bool and 1, and anything else as text, so the number
// 5 arrives as the text 5.
void Workstation::answer(const QVariant& v) {
  if (v.isNull())
    send(QStringLiteral("answer"), {QStringLiteral("none")});
  else if (v.typeId() == QMetaType::Bool)
    send(QStringLiteral("answer"), {QStringLiteral("bool"), v.toBool() ? QStringLiteral("1") : QStringLiteral("0")});
  else
    send(QStringLiteral("answer"), {QStringLiteral("text"), v.toString()});
}

// The child clears its list after reporting it, so each dialog is returned by one call only.
std::vector<ui::DialogCall> Workstation::dialogs() {
  std::vector<ui::DialogCall> out;
  const json v = send(QStringLiteral("dialogs"));
  if (!v.is_array()) return out;
  for (const json& d : v)
    out.push_back({qstr(d.value("kind", json())), qstr(d.value("title", json())), qstr(d.value("text", json())),
                   qstr(d.value("initial", json()))});
  return out;
}

// The probe runs before the clock is looked at, so a condition that already holds passes even with
// a timeout of 0, and one that comes true during the last wait still counts. qWait keeps this
// process's own event loop running between probes.
bool Workstation::wait_until(const std::function<bool()>& probe, int timeout_ms) {
  QElapsedTimer t;
  t.start();
  for (;;) {
    if (probe()) return true;
    if (t.elapsed() > timeout_ms) return false;
    QTest::qWait(20);
  }
}

void TwoWorkstations::SetUp() {
  if (!on_server()) GTEST_SKIP() << "two workstations share a database server; this run has none";
  SeededHome::SetUp();
  // An ASSERT that fails in the base class returns from that method only, so the failure has to be
  // looked for here.
  if (HasFatalFailure()) return;
  const auto [first, second] = accounts();
  a = std::make_unique<Workstation>(server_url(), first);
  // The failure is already recorded, so the second child is not started.
  if (!a->running()) return;
  b = std::make_unique<Workstation>(server_url(), second);
}

// Runs after a skipped SetUp as well, when both pointers are still null. The children end first,
// because the base class drops the database they are connected to.
void TwoWorkstations::TearDown() {
  a.reset();
  b.reset();
  SeededHome::TearDown();
}

// ---- the child's side -------------------------------------------------------

namespace {

// A local static is created on first use, so commands can also be added while other static objects
// are being initialised, in whatever order that happens.
std::map<QString, WorkstationCommand>& command_table() {
  static std::map<QString, WorkstationCommand> table;
  return table;
}

// Several widgets may share an object name, so a visible one is preferred. A hidden one is still
// returned when there is no other, which lets a test ask about it.
QWidget* first_named(const QWidget* root, const QString& name) {
  const QList<QWidget*> found = root->findChildren<QWidget*>(name);
  const auto shown = std::find_if(found.begin(), found.end(), [](QWidget* w) { return w->isVisible(); });
  if (shown != found.end()) return *shown;
  return found.isEmpty() ? nullptr : found.front();
}

QWidget* active_panel(const WorkstationContext& c) {
  for (const MainWindow::PanelSlot& s : c.window.panels())
    if (s.name == c.window.active()) return s.panel;
  return nullptr;
}

// Text as a Chinese input method commits it, over what the field holds.
void commit_text(QWidget* w, const QString& text) {
  // Callers select the whole content first, so a commit replaces it and Delete empties the field.
  if (text.isEmpty()) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    return;
  }
  QInputMethodEvent commit;
  commit.setCommitString(text);
  QApplication::sendEvent(w, &commit);
}

// sendEvent hands the event straight to the widget, so conditions that would stop a user are
// checked here and thrown as errors. QTextEdit and QPlainTextEdit share no text-editing base
// class, hence a branch for each.
json type_into(QWidget* w, const QString& text) {
  if (!w->isEnabled()) throw std::runtime_error("the field is disabled");
  // Focus first: entering a field may change its selection.
  w->setFocus();
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    if (e->isReadOnly()) throw std::runtime_error("the entry is read-only");
    e->selectAll();
    commit_text(e, text);
  } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
    t->selectAll();
    commit_text(t, text);
  } else if (auto* p = qobject_cast<QPlainTextEdit*>(w)) {
    p->selectAll();
    commit_text(p, text);
  } else if (auto* cb = qobject_cast<QComboBox*>(w)) {
    if (cb->isEditable()) {
      cb->lineEdit()->selectAll();
      commit_text(cb->lineEdit(), text);
    } else {
      const int i = cb->findText(text);
      if (i < 0) throw std::runtime_error("the drop-down offers no such choice");
      cb->setCurrentIndex(i);
      // setCurrentIndex does not emit activated, as a user's choice would, so slots connected to
      // it need this.
      Q_EMIT cb->activated(i);
    }
  } else {
    throw std::runtime_error("not a field one types into");
  }
  return true;
}

QString shown_text(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* cb = qobject_cast<QComboBox*>(w)) return cb->currentText();
  if (auto* t = qobject_cast<QTextEdit*>(w)) return t->toPlainText();
  if (auto* p = qobject_cast<QPlainTextEdit*>(w)) return p->toPlainText();
  if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
  return w->windowTitle();
}

// This and the next two helpers throw instead of returning null; CommandReader::answer turns the
// exception into an error reply.
QAbstractItemView* item_view(QWidget* w) {
  auto* v = qobject_cast<QAbstractItemView*>(w);
  if (!v || !v->model()) throw std::runtime_error("not a list or table");
  return v;
}

// A click on a hidden or disabled button would do nothing, and the test would only notice later;
// the error gives the reason at once.
QAbstractButton* button(QWidget* w) {
  auto* b = qobject_cast<QAbstractButton*>(w);
  if (!b) throw std::runtime_error("not a button");
  if (!b->isVisible()) throw std::runtime_error("the button is not shown");
  if (!b->isEnabled()) throw std::runtime_error("the button is disabled");
  return b;
}

QModelIndex row_index(QAbstractItemView* v, const QString& row) {
  bool ok = false;
  const int r = row.toInt(&ok);
  const QModelIndex i = v->model()->index(r, 0);
  // toInt gives 0 for text it cannot read, and row 0 may well exist, so ok is tested besides the
  // index.
  if (!ok || !i.isValid()) throw std::runtime_error("no such row");
  v->scrollTo(i);
  return i;
}

void add_common_commands() {
  const auto add = [](const char* name, WorkstationCommand fn) {
    // emplace keeps an entry that is already there, so a command added earlier under the same name
    // wins over the one given here.
    command_table().emplace(QString::fromLatin1(name), std::move(fn));
  };
  add("panel", [](WorkstationContext& c, const QStringList& a) -> json {
    c.window.show_panel(a.value(0));
    // show_panel's effect is judged by what is active afterwards.
    if (c.window.active() != a.value(0)) throw std::runtime_error("no such panel");
    return true;
  });
  add("patient", [](WorkstationContext& c, const QStringList& a) -> json {
    // As the chooser does: make it current, then show the panel afresh.
    if (!c.app.choose_patient(a.value(0).toLongLong())) return false;
    c.window.show_panel(c.window.active());
    return true;
  });
  add("type", [](WorkstationContext& c, const QStringList& a) { return type_into(c.widget(a.value(0)), a.value(1)); });
  // The answer goes out only when the click has been handled. If the click opens a window with its
  // own event loop, later commands stay in the buffer until that window closes; click_later is for
  // that case.
  add("click", [](WorkstationContext& c, const QStringList& a) -> json {
    QTest::mouseClick(button(c.widget(a.value(0))), Qt::LeftButton);
    return true;
  });
  // For a button that opens a window running its own event loop: clicked
  // once this answer is sent, so that the next commands reach that window.
  add("click_later", [](WorkstationContext& c, const QStringList& a) -> json {
    // The timer fires after the reader has finished with this command, so it is no longer busy
    // when the new window's loop runs. The guarded pointer turns null if the button is deleted
    // before then.
    QPointer<QAbstractButton> b = button(c.widget(a.value(0)));
    QTimer::singleShot(0, [b] {
      if (b) QTest::mouseClick(b, Qt::LeftButton);
    });
    return true;
  });
  add("select", [](WorkstationContext& c, const QStringList& a) -> json {
    QAbstractItemView* v = item_view(c.widget(a.value(0)));
    const QModelIndex i = row_index(v, a.value(1));
    const QRect r = v->visualRect(i);
    // A real click also reaches slots that listen for clicks. A row without a visible rectangle
    // cannot be hit, so the selection is set directly there.
    if (v->isVisible() && !r.isEmpty())
      QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, r.center());
    else
      v->selectionModel()->setCurrentIndex(i, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    return true;
  });
  add("activate", [](WorkstationContext& c, const QStringList& a) -> json {
    QAbstractItemView* v = item_view(c.widget(a.value(0)));
    const QModelIndex i = row_index(v, a.value(1));
    v->setCurrentIndex(i);
    // Which gesture activates an item depends on the platform's style, so the signal is emitted
    // directly.
    Q_EMIT v->activated(i);
    return true;
  });
  add("text",
      [](WorkstationContext& c, const QStringList& a) -> json { return utf8(shown_text(c.widget(a.value(0)))); });
  add("checked", [](WorkstationContext& c, const QStringList& a) -> json {
    auto* b = qobject_cast<QAbstractButton*>(c.widget(a.value(0)));
    if (!b || !b->isCheckable()) throw std::runtime_error("not a check box");
    return b->isChecked();
  });
  add("visible", [](WorkstationContext& c, const QStringList& a) -> json { return c.widget(a.value(0))->isVisible(); });
  add("exists", [](WorkstationContext& c, const QStringList& a) -> json {
    try {
      c.widget(a.value(0));
      return true;
    } catch (const std::runtime_error&) {
      return false;
    }
  });
  // Reads the model, not the screen, so rows scrolled out of sight and hidden columns are
  // included; children of tree rows are not.
  add("rows", [](WorkstationContext& c, const QStringList& a) -> json {
    const QAbstractItemModel* m = item_view(c.widget(a.value(0)))->model();
    json rows = json::array();
    for (int r = 0; r < m->rowCount(); ++r) {
      json row = json::array();
      for (int col = 0; col < m->columnCount(); ++col)
        row.push_back(utf8(m->data(m->index(r, col), Qt::DisplayRole).toString()));
      rows.push_back(row);
    }
    return rows;
  });
  add("typing", [](WorkstationContext& c, const QStringList&) -> json {
    // The cast gives null for no active panel as well as for one of another class, and both answer
    // false.
    const auto* p = qobject_cast<BasePanel*>(active_panel(c));
    return p && p->holds_unsaved_typing();
  });
  add("answer", [](WorkstationContext& c, const QStringList& a) -> json {
    if (a.value(0) == QLatin1String("bool"))
      c.dialogs.answer(a.value(1) == QLatin1String("1"));
    else if (a.value(0) == QLatin1String("text"))
      c.dialogs.answer(a.value(1));
    else
      c.dialogs.answer(QVariant());
    return true;
  });
  add("dialogs", [](WorkstationContext& c, const QStringList&) -> json {
    json out = json::array();
    for (const ui::DialogCall& d : c.dialogs.calls())
      out.push_back(
          {{"kind", utf8(d.kind)}, {"title", utf8(d.title)}, {"text", utf8(d.text)}, {"initial", utf8(d.initial)}});
    c.dialogs.clear();
    return out;
  });
}

// Reads command lines from standard input as they come, inside the event
// loop; one command at a time, also when one runs an event loop of its own.
class CommandReader : public QObject {
 public:
  explicit CommandReader(WorkstationContext& context)
      : context_(context), notifier_(STDIN_FILENO, QSocketNotifier::Read) {
    connect(&notifier_, &QSocketNotifier::activated, this, [this] { read_input(); });
  }

 private:
  void read_input() {
    char chunk[4096];
    // A read gives whatever has arrived, up to 4096 bytes: part of a line or several lines.
    // buffer_ joins the pieces.
    const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (n <= 0) {
      // The test is done with this workstation: end at once, as the
      // program itself does.
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    }
    buffer_.append(chunk, n);
    // A command that runs an event loop can bring us back in here before it has returned. The new
    // bytes are only stored then, and the outer call's loop, which searches the buffer anew each
    // time round, answers them afterwards. Without this, a later command would be answered before
    // the earlier one.
    if (busy_) return;
    busy_ = true;
    for (qsizetype end; (end = buffer_.indexOf('\n')) >= 0;) {
      const QByteArray line = buffer_.left(end);
      buffer_.remove(0, end + 1);
      answer(line);
    }
    busy_ = false;
  }

  // Turns one line into one reply. Unreadable JSON, an unknown name and an exception from the
  // command itself all end in the catch below, so that none of them passes into Qt's event loop.
  // For ["select", "list", "2"] the name is select and the arguments are list and 2.
  void answer(const QByteArray& line) {
    json reply;
    try {
      const json command = json::parse(line.toStdString());
      QStringList args;
      for (size_t i = 1; i < command.size(); ++i) args << qstr(command[i]);
      const QString name = qstr(command.at(0));
      const auto it = command_table().find(name);
      if (it == command_table().end()) throw std::runtime_error("unknown command " + utf8(name));
      reply = {{"ok", true}, {"value", it->second(context_, args)}};
    } catch (const std::exception& e) {
      reply = {{"ok", false}, {"error", e.what()}};
    }
    std::fputs((reply.dump() + "\n").c_str(), stdout);
    // Standard output is a pipe here and so buffered in blocks; unflushed, the reply would stay in
    // this process while the test waits for it.
    std::fflush(stdout);
  }

  WorkstationContext& context_;
  QSocketNotifier notifier_;
  QByteArray buffer_;
  bool busy_ = false;
};

}  // namespace

QWidget* WorkstationContext::widget(const QString& object_name) const {
  // The active panel comes first, since other panels in the window may use the same names. Then
  // follow the rest of the main window and the other visible top-level windows, such as dialogs. A
  // hidden match in the main window is taken before a visible one in a dialog. The result is never
  // null: a name not found throws.
  if (const QWidget* panel = active_panel(*this))
    if (QWidget* w = first_named(panel, object_name)) return w;
  if (QWidget* w = first_named(&window, object_name)) return w;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    if (!top->isVisible()) continue;
    if (top->objectName() == object_name) return top;
    if (QWidget* w = first_named(top, object_name)) return w;
  }
  throw std::runtime_error("no widget named " + utf8(object_name));
}

bool add_workstation_command(const QString& name, WorkstationCommand fn) {
  // False means that the name was taken and the earlier command stays.
  return command_table().emplace(name, std::move(fn)).second;
}

std::optional<int> run_workstation_if_asked(int argc, char** argv) {
  // No value tells the caller that this is an ordinary test run; a number is the exit code of a
  // finished workstation. The QApplication must exist by the time this goes on, as qApp is used
  // below.
  if (argc < 3 || std::string(argv[1]) != "--workstation") return std::nullopt;
  add_common_commands();
  // What the program does at start-up, then a login as the account named.
  dict_store::load_and_apply();
  store::init_db();
  const store::Records users =
      store::query(QStringLiteral("SELECT * FROM users WHERE username=?"), {QString::fromUtf8(argv[2])});
  if (users.empty()) {
    std::fprintf(stderr, "workstation: no account %s\n", argv[2]);
    return 1;
  }
  // Declared before the AppState, so it can answer dialogs opened while the window is built and
  // outlives the state.
  ScriptedDialogs dialogs;
  AppState app(qApp);
  app.exit_process = [] {
    std::fflush(stdout);
    std::_Exit(0);
  };
  app.set_user(users.front());
  app.show_main();
  auto* window = qobject_cast<MainWindow*>(app.main_win.data());
  // The wait runs the event loop in which the panels get built; a slot counts as done once its
  // build function is empty.
  const bool built = QTest::qWaitFor(
      [window] {
        return std::none_of(window->panels().begin(), window->panels().end(),
                            [](const MainWindow::PanelSlot& s) { return bool(s.build); });
      },
      30000);
  // Ready once it hears the other workstations too.
  const bool listening = QTest::qWaitFor([window] { return window->listens_for_changes(); }, 30000);
  if (!built || !listening) {
    std::fprintf(stderr, "workstation: the panels were not built, or it does not hear the server\n");
    return 1;
  }
  WorkstationContext context{app, *window, dialogs};
  CommandReader reader(context);
  // The test takes the first line with a brace as the sign of readiness, so nothing may be
  // answered before this. Commands sent from now on wait in the pipe until exec() runs the reader.
  std::fputs((json{{"ok", true}, {"value", "ready"}}.dump() + "\n").c_str(), stdout);
  std::fflush(stdout);
  return QApplication::exec();
}
