#pragma once
#include <QFrame>
#include <QString>
#include <functional>

#include "core/store/changes.h"
#include "gui/shell/app_state.h"

// The contract of every work panel: built into its container with the
// shared AppState, asked for the current patient when needed, re-reads what
// it shows in refresh() each time it is shown.
// The current patient of `app` when one is chosen and still exists.
// Otherwise warns "提示" / no_patient_text (none chosen) or "提示" /
// "该患者已不存在，请重新选择患者" (deleted since it was chosen), or shows the
// database's error, and returns none. Every write, and every window opened
// for the current patient, asks this first and does nothing on none.
// The warning of a panel that writes a patient's records when none is chosen.
inline const QString NO_PATIENT = QStringLiteral("请先建档并选中患者");

PatientId require_patient(const AppState& app, QWidget* parent,
                          const QString& no_patient_text = QStringLiteral("请先选择患者"));

// Runs a database write. A one-line entry inside `parent` longer than its
// limit is named in a warning first and nothing is written; a failing
// statement is shown as a warning over `parent` (title; prefix + the
// database's message), a record another workstation changed since its form
// was filled (store::RecordChanged) as "保存失败" / "该记录已被其他工作站修改，
// 请刷新后再保存". Either way false is returned, so that nothing is
// reported as saved.
bool db_write(QWidget* parent, const std::function<void()>& write, const QString& title = QStringLiteral("数据库错误"),
              const QString& prefix = {});

class BasePanel : public QFrame {
  Q_OBJECT
 public:
  BasePanel(QWidget* container, AppState& app);
  PatientId pid() const { return app.current_patient_id(); }
  virtual void refresh() {}
  // The panel is the first page of a main window still hidden (a login
  // being checked): it may start what its first screen reads, into memory
  // only, nothing shown.
  virtual void prefetch_first_screen() {}
  // Whether what the panel shows is still arriving (pictures being decoded).
  virtual bool still_loading() const { return false; }

  // Whether the panel shows rows of this change another workstation
  // committed: by default those of the current patient; a panel with a
  // list of all patients' rows says which tables it lists.
  virtual bool shows_change(const store::Change& change) const;
  // Shows what other workstations changed: by default what refresh() reads.
  virtual void reload_changes() { refresh(); }

  // Whether a text field of the panel holds typing that is neither saved
  // nor loaded: a one-line entry or text area the user changed since its
  // text was last set or saved (search fields and drop-downs' entries do
  // not count). A successful db_write() counts as saved.
  bool holds_unsaved_typing() const;
  void forget_typing();

  // Whether the panel holds anything the user changed and did not save:
  // typing, or a choice (a check box, drop-down, number or date field) other
  // than when the panel was last loaded or saved. Choices that only pick
  // what a list shows (the buttons of an exclusive group) do not count.
  bool holds_unsaved_edits() const;
  // The panel now shows what is stored: its choices count as unchanged.
  void mark_loaded();

 protected:
  // The shared patient check above, for this panel's patient; a write
  // writes and logs nothing on none.
  PatientId require_patient(const QString& no_patient_text = QStringLiteral("请先选择患者")) {
    return ::require_patient(app, this, no_patient_text);
  }

  // The shared database write above, for this panel's entries, its warnings
  // over this panel.
  bool db_write(const std::function<void()>& write, const QString& title = QStringLiteral("数据库错误"),
                const QString& prefix = {}) {
    return ::db_write(this, write, title, prefix);
  }

  AppState& app;

 private:
  QStringList choices() const;
  QStringList choices_at_load_;
};
