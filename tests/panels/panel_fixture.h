#pragma once
// A work panel of type P in a shown window on the offscreen platform, with a
// seeded data folder, a logged-in doctor, a fixed clock and scripted dialogs,
// and helpers to act on it as a user would.
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>
#include <memory>

#include "app/app_state.h"
#include "store/clock.h"
#include "store/db.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

struct LogEntry {
  QString action, target, detail;
  bool operator==(const LogEntry&) const = default;
};
inline void PrintTo(const LogEntry& e, std::ostream* os) {
  *os << e.action.toStdString() << " / " << e.target.toStdString() << " / \"" << e.detail.toStdString() << '"';
}

template <typename P>
class PanelFixture : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    set_day(QDate(2024, 3, 20));
    app = std::make_unique<AppState>(qobject_cast<QApplication*>(QCoreApplication::instance()));
    app->set_user(store::query(QStringLiteral("SELECT * FROM users WHERE username='doctor'")).at(0));
  }
  void TearDown() override {
    window.reset();
    app.reset();
    SeededHome::TearDown();
  }

  static void set_day(QDate d) { store::set_fixed_time(QDateTime(d, QTime(10, 0, 0))); }

  // Builds the panel into a shown window of the given size.
  P* open(QSize size = {1100, 700}) {
    window = std::make_unique<QWidget>();
    window->resize(size);
    panel = new P(window.get(), *app);
    window->show();
    QApplication::processEvents();
    return panel;
  }
  // Makes pid current and refreshes the panel, as the main window does.
  void select(PatientId pid) {
    app->current_patient_id = pid;
    panel->refresh();
  }

  QWidget* root() const { return panel; }
  template <typename W>
  W* find(const QString& name) const {
    W* w = root()->template findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }
  // The entry of that name, or the entry of the editable drop-down of that name.
  QLineEdit* line(const QString& name) const {
    if (auto* cb = root()->template findChild<QComboBox*>(name)) return cb->lineEdit();
    return find<QLineEdit>(name);
  }
  void type(const QString& field, const QString& text) {
    QLineEdit* e = line(field);
    ASSERT_NE(e, nullptr);
    e->setFocus();
    e->selectAll();
    e->del();
    // Key presses carrying the characters, as an input method delivers them
    // (QTest::keyClicks knows ASCII keys only).
    for (const QChar ch : text) {
      QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
      QApplication::sendEvent(e, &press);
    }
    ASSERT_EQ(e->text(), text);
  }
  void click(const QString& button) {
    QPushButton* b = find<QPushButton>(button);
    ASSERT_NE(b, nullptr);
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void choose(const QString& combo, const QString& item) {
    QComboBox* cb = find<QComboBox>(combo);
    ASSERT_NE(cb, nullptr);
    const int at = cb->findText(item);
    ASSERT_GE(at, 0) << item.toStdString();
    cb->setCurrentIndex(at);
  }

  static qint64 add_patient(const QString& name) {
    return store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES (?, ?)"),
                          {QStringLiteral("M-") + name, name});
  }
  static qint64 count(const QString& table) {
    return *store::query(QStringLiteral("SELECT COUNT(*) AS n FROM ") + table).at(0).integer(QStringLiteral("n"));
  }
  // The operation-log entries written by the panel (after the login).
  static std::vector<LogEntry> log_entries() {
    std::vector<LogEntry> out;
    for (const auto& r : store::query(QStringLiteral("SELECT action, target, detail FROM operation_logs ORDER BY id")))
      out.push_back({r.text(QStringLiteral("action")), r.text(QStringLiteral("target")), r.text(QStringLiteral("detail"))});
    return out;
  }

  std::unique_ptr<AppState> app;
  std::unique_ptr<QWidget> window;
  P* panel = nullptr;
  ScriptedDialogs dialogs;
};
