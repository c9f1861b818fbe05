/*
 * Builds the detection panel in SetUp, so a test can act on it at once, without ever showing its
 * container. Widgets are reached by object name, except buttons, which are found by their text.
 * select() is the way to change patient, since it sets the patient in the state first and then has
 * the panel refresh from it.
 */
#pragma once
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QWidget>
#include <memory>

#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_store.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "gui/detection/detection_panel.h"
#include "gui/shell/app_state.h"
#include "support/find_child.h"
#include "support/scripted_dialogs.h"
#include "support/temp_home.h"

// A seeded data folder, a logged-in doctor, a fixed clock and a detection
// panel in a plain container, driven through its widgets.
class DetectionFixture : public SeededHome {
 protected:
  void SetUp() override {
    SeededHome::SetUp();
    store::set_fixed_time(QDateTime(QDate(2024, 5, 1), QTime(9, 30, 15)));
    app = std::make_unique<AppState>(qobject_cast<QApplication*>(QCoreApplication::instance()));
    // front() needs a row, so the seeded data must hold the user named doctor.
    app->user = store::query(QStringLiteral("SELECT * FROM users WHERE username='doctor'")).front();
    container = std::make_unique<QWidget>();
    // As the container stays hidden, isVisible() is false for every widget in it; tests can ask
    // isHidden() instead.
    panel = new DetectionPanel(container.get(), *app);
  }
  void TearDown() override {
    // Takes the panel with it while app, which the panel refers to, is still alive.
    container.reset();
    // The dictionary is not part of the fixture, so a test's changes to it would otherwise reach
    // the next test.
    dict_store::reset_to_builtin();
    SeededHome::TearDown();
  }

  // Id 7 gives the number M7 and returns 7. Without an id the number comes from the name, so Anna
  // becomes M-Anna.
  qint64 add_patient(const QString& name, std::optional<qint64> id = std::nullopt) {
    if (id) {
      store::execute(QStringLiteral("INSERT INTO patients (id, patient_no, name) VALUES (?, ?, ?)"),
                     {*id, QStringLiteral("M%1").arg(*id), name});
      return *id;
    }
    return store::execute(QStringLiteral("INSERT INTO patients (patient_no, name) VALUES (?, ?)"),
                          {QStringLiteral("M-") + name, name});
  }
  // nullopt leaves no patient selected.
  void select(std::optional<qint64> pid) {
    app->set_patient(pid);
    panel->refresh();
  }

  template <typename W>
  W* child(const QString& name) const {
    return find_child<W>(panel, name);
  }
  QLineEdit* entry(const QString& key) const { return child<QLineEdit>(QStringLiteral("metric_") + key); }
  QCheckBox* sign(const QString& key) const { return child<QCheckBox>(QStringLiteral("sign_") + key); }
  QComboBox* combo(const QString& name) const { return child<QComboBox>(name); }
  // Returns the first button with exactly this text. Unlike child(), it records a failure and
  // returns null, which click() checks for.
  QPushButton* button(const QString& text) const {
    for (QPushButton* b : panel->findChildren<QPushButton*>())
      if (b->text() == text) return b;
    ADD_FAILURE() << "no button " << text.toStdString();
    return nullptr;
  }
  void click(const QString& text) const {
    if (QPushButton* b = button(text)) b->click();
  }
  QString assessment_text() const { return child<QTextEdit>(QStringLiteral("assessment"))->toPlainText(); }

  std::unique_ptr<AppState> app;
  std::unique_ptr<QWidget> container;
  DetectionPanel* panel = nullptr;
};
