#pragma once
#include <QList>
#include <QStringList>
#include <QWidget>

#include "gui/shell/base_panel.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QTreeView;
class FollowupPanel;

// "标准化随访表单": the standard form for one follow-up task, a window of its
// own that does not block the main window; several may be open at once.
class FollowupFormWindow : public QWidget {
  Q_OBJECT
 public:
  FollowupFormWindow(FollowupPanel* panel, qint64 followup_id);

  qint64 followup_id() const { return followup_id_; }
  // "提交": hands the form to the panel, which closes the window once the
  // task is recorded.
  void submit();

  // The fields' texts, trimmed, in the order of the standard form.
  std::vector<std::pair<QString, QString>> entries() const;
  bool relapse() const;
  QString relapse_cause() const;
  QString relapse_plan() const;

 private:
  FollowupPanel* panel_;
  qint64 followup_id_;
  QList<QPlainTextEdit*> fields_;
  QCheckBox* relapse_ = nullptr;
  QLineEdit* cause_ = nullptr;
  QLineEdit* plan_ = nullptr;
};

// "随访管理": schedules follow-up tasks for the current patient by tier and
// cycle, turns those past their due date overdue, lists the tasks of all
// patients in three columns (pending and overdue, done, lost), completes a
// task with the standard form and calls a lost one back.
class FollowupPanel : public BasePanel {
  Q_OBJECT
 public:
  FollowupPanel(QWidget* container, AppState& app);

  // The overdue sweep, then the three lists, so each shows the true status.
  void refresh() override;
  void fill(QTreeView* table, const QStringList& statuses);
  QTreeView* make_tree(QWidget* parent, const QString& title);
  void create_task();
  void complete();
  void mark_lost();

  // Records the form of the window's task; false (the window stays open)
  // when nothing was recorded.
  bool submit_form(FollowupFormWindow* form);

 private:
  QComboBox* tier_ = nullptr;
  QComboBox* cycle_ = nullptr;
  QTreeView* open_list_ = nullptr;  // pending and overdue
  QTreeView* done_list_ = nullptr;
  QTreeView* lost_list_ = nullptr;
};
