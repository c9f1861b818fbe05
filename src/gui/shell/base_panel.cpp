/*
 * Gives work panels their place in a container, the check that a patient is chosen and still
 * stored, the guarded database write, and the test for unsaved edits. Typing is tracked by the
 * toolkit's own modified flags, choices by comparing a snapshot of their values with the present
 * ones. A successful db_write() clears both through forget_typing(); a failed one leaves them, so
 * the edits still count as unsaved.
 */
#include "gui/shell/base_panel.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>

#include "core/archive/patient_records.h"
#include "core/store/row_version.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/input_rules.h"

// Reuses the container's vertical layout or makes one without margins; stretch 1 gives the panel
// the spare height.
BasePanel::BasePanel(QWidget* container, AppState& state) : QFrame(container), app(state) {
  auto* lay = qobject_cast<QVBoxLayout*>(container->layout());
  if (!lay) {
    lay = new QVBoxLayout(container);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
  }
  lay->addWidget(this, 1);
}

// A change that names no patient never matches: without the first test it would equal an empty
// pid().
bool BasePanel::shows_change(const store::Change& change) const {
  return change.patient_id && change.patient_id == pid();
}

PatientId require_patient(const AppState& app, QWidget* parent, const QString& no_patient_text) {
  const PatientId p = app.current_patient_id();
  if (!p) {
    ui::warn(QStringLiteral("提示"), no_patient_text, parent);
    return std::nullopt;
  }
  // A chosen id can outlive its row, so the store is asked each time; a failed read counts as no
  // patient.
  bool exists = false;
  try {
    exists = archive::patient_exists(*p);
  } catch (const store::DbError& e) {
    ui::warn(QStringLiteral("数据库错误"), QString::fromUtf8(e.what()), parent);
    return std::nullopt;
  }
  if (!exists) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("该患者已不存在，请重新选择患者"), parent);
    return std::nullopt;
  }
  return p;
}

namespace {

// The one-line entries whose text is a form's: not a drop-down's entry,
// not a search field (named so by its "search" property).
bool form_entry(const QLineEdit* e) {
  return !e->isReadOnly() && !qobject_cast<const QComboBox*>(e->parent()) && !e->property("search").toBool();
}

}  // namespace

bool BasePanel::holds_unsaved_typing() const {
  for (const QLineEdit* e : findChildren<QLineEdit*>())
    if (form_entry(e) && e->isModified()) return true;
  for (const QPlainTextEdit* t : findChildren<QPlainTextEdit*>())
    if (!t->isReadOnly() && t->document()->isModified()) return true;
  for (const QTextEdit* t : findChildren<QTextEdit*>())
    if (!t->isReadOnly() && t->document()->isModified()) return true;
  return false;
}

void BasePanel::forget_typing() {
  for (QLineEdit* e : findChildren<QLineEdit*>()) e->setModified(false);
  for (QPlainTextEdit* t : findChildren<QPlainTextEdit*>()) t->document()->setModified(false);
  for (QTextEdit* t : findChildren<QTextEdit*>()) t->document()->setModified(false);
  mark_loaded();
}

// One "name=value" text per control, a checked box ending in "=1". The lists are compared by
// position, so a control added or removed since the snapshot also counts as a change.
QStringList BasePanel::choices() const {
  QStringList out;
  for (const QAbstractButton* b : findChildren<QAbstractButton*>())
    if (b->isCheckable() && !(b->group() && b->group()->exclusive()))
      out << b->objectName() + (b->isChecked() ? QStringLiteral("=1") : QStringLiteral("=0"));
  for (const QComboBox* c : findChildren<QComboBox*>()) out << c->objectName() + QLatin1Char('=') + c->currentText();
  for (const QAbstractSpinBox* s : findChildren<QAbstractSpinBox*>())
    out << s->objectName() + QLatin1Char('=') + s->text();
  return out;
}

void BasePanel::mark_loaded() { choices_at_load_ = choices(); }

// choices_at_load_ starts empty, so a panel with choice controls has to call mark_loaded() once
// they are filled.
bool BasePanel::holds_unsaved_edits() const { return holds_unsaved_typing() || choices() != choices_at_load_; }

bool db_write(QWidget* parent, const std::function<void()>& write, const QString& title, const QString& prefix) {
  if (ui::entry_too_long(parent, parent)) return false;
  try {
    // A throw skips the loop, so typing is forgotten only after write() has returned. `parent` may
    // sit inside the panel: the nearest panel at or above it is taken.
    write();
    // Saved: the typing of the panel the write belongs to is no longer unsaved.
    for (QWidget* w = parent; w; w = w->parentWidget())
      if (auto* panel = qobject_cast<BasePanel*>(w)) {
        panel->forget_typing();
        break;
      }
    return true;
  } catch (const store::RecordChanged&) {
    // The typing stays, unsaved, for the user to compare or redo.
    ui::warn(store::RECORD_CHANGED_TITLE, store::RECORD_CHANGED_TEXT, parent);
    return false;
  } catch (const store::DbError& e) {
    ui::warn(title, prefix + QString::fromUtf8(e.what()), parent);
    return false;
  }
}
