#pragma once
#include <QList>
#include <QStringList>
#include <QWidget>

#include "core/followup/followup_logic.h"
#include "gui/shell/base_panel.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QCloseEvent;
class QPushButton;
class QLineEdit;
class QPlainTextEdit;
class QTreeView;
class FollowupPanel;

// "标准化随访表单 - {name}（{due date}）": the standard form for one follow-up
// task, a window of its own that does not block the main window; several may
// be open at once. Escape closes it, asking first when something was typed.
class FollowupFormWindow : public QWidget {
  Q_OBJECT
 public:
  // `seen` is the task's version read before the task: what its save is
  // checked against.
  FollowupFormWindow(FollowupPanel* panel, const followup::TaskRecord& task, store::RowVersion seen);

  qint64 followup_id() const { return followup_id_; }
  const store::RowVersion& seen() const { return seen_; }
  // "提交": hands the form to the panel, which closes the window once the
  // task is recorded.
  void submit();

  // The fields' texts, trimmed, in the order of the standard form.
  std::vector<std::pair<QString, QString>> entries() const;
  bool relapse() const;
  QString relapse_cause() const;
  QString relapse_plan() const;
  // Whether anything was typed or ticked since the window opened.
  bool holds_input() const;
  // Closes without asking (the task is recorded).
  void close_recorded();

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  FollowupPanel* panel_;
  bool recorded_ = false;
  qint64 followup_id_;
  store::RowVersion seen_;
  QList<QPlainTextEdit*> fields_;
  QCheckBox* relapse_ = nullptr;
  QLineEdit* cause_ = nullptr;
  QLineEdit* plan_ = nullptr;
};

// "随访管理": schedules follow-up tasks for the current patient by tier and
// cycle, turns those past their due date overdue, lists the tasks of all
// patients in three columns (pending and overdue, done, lost) under one
// filter bar, completes a task with the standard form, shows what a done
// task recorded and calls a lost one back. A row's patient is made current
// and shown in the archive by a double click (or Enter).
class FollowupPanel : public BasePanel {
  Q_OBJECT
 public:
  FollowupPanel(QWidget* container, AppState& app);

  // The overdue sweep, then the three lists, so each shows the true status.
  void refresh() override;
  // The lists hold every patient's tasks.
  bool shows_change(const store::Change& change) const override;
  // Read again with the chosen rows still chosen, so that a change at
  // another desk does not take away the task the user is about to act on.
  void reload_changes() override;
  void fill(QTreeView* table, const QStringList& statuses);
  QTreeView* make_tree(QWidget* parent, const QString& title);
  void create_task();
  void complete();
  void mark_lost();
  // "改期…" (a new due date and a reason), "取消任务" (a void with a reason)
  // and "标记失访" (attempts and notes) for the open task selected; each
  // writes only while the task is as it was when the action opened.
  void reschedule();
  void cancel_task();
  void mark_task_lost();
  // "修改历史" of the task chosen last in any of the three lists.
  void show_task_history();
  // The filter bar's choice and the lists' order by due date.
  void set_choice(followup::ListChoice choice);
  void set_latest_due_first(bool latest_first);
  // Makes the patient of the list's row current and asks for the archive.
  void open_patient(QTreeView* table, int row);
  // The read-back pane shows the done task selected, or its placeholder.
  void show_done_record();

  // Records the form of the window's task; false (the window stays open)
  // when nothing was recorded.
  bool submit_form(FollowupFormWindow* form);

 private:
  // The open task selected, read afresh after its version as an action on
  // it opens; none after a warning when nothing is chosen or the task is no
  // longer open (done, cancelled or gone since the lists were read, which
  // are then read again).
  struct OpenedTask {
    followup::TaskRecord task;
    store::RowVersion version;
  };
  std::optional<OpenedTask> opened_task();
  QTreeView* last_chosen_ = nullptr;  // the list whose row was chosen last
  QComboBox* tier_ = nullptr;
  QComboBox* cycle_ = nullptr;
  QTreeView* open_list_ = nullptr;  // pending and overdue
  QTreeView* done_list_ = nullptr;
  QTreeView* lost_list_ = nullptr;
  QButtonGroup* choices_ = nullptr;
  QPushButton* order_btn_ = nullptr;
  QPlainTextEdit* record_ = nullptr;  // what the selected done task recorded
  followup::ListChoice choice_ = followup::ListChoice::All;
  bool latest_due_first_ = false;
};
