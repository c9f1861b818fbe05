#pragma once
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>
#include <vector>

#include "core/corrections/record_corrections.h"
#include "gui/shell/app_state.h"
#include "gui/shell/base_panel.h"

class QPushButton;
class QTreeView;
class QWidget;

// What every panel does to correct a saved record: the reason asked through
// the dialog seam, a refused correction shown as a warning, the history of
// a record shown in a box, and a form that amends the record chosen in its
// list.
namespace record_actions {

// A button under a list: object name, text, what it does.
struct Action {
  QString name;
  QString text;
  std::function<void()> run;
};
// A row of such buttons placed in `col`.
void action_bar(QWidget* col, const std::vector<Action>& actions);

// Asks `label` under `title`; none when cancelled or left empty (after the
// warning "请填写{label}").
std::optional<QString> ask_reason(const QString& title, QWidget* parent,
                                  const QString& label = QStringLiteral("修改原因"));

// The key of the list row selected; none after the warning "请先选择一条记录".
std::optional<qint64> selected_record(const QTreeView* list, QWidget* parent);

// Runs a correction. A refusal is shown as "提示" / its message ("输入错误"
// for a refused date), a record changed since its form or action was opened
// as "保存失败" / "该记录已被其他工作站修改，请刷新后再保存", and a database error
// as "数据库错误" / its message; returns whether it happened.
bool run(const std::function<void()>& change, QWidget* parent);

// The version of record `id` read as an action on it opens, before anything
// is asked: what its change is checked against. None, after a warning, when
// the record is gone.
std::optional<store::RowVersion> opened(corrections::Kind kind, qint64 id, QWidget* parent);

// The record selected in `list` with its version read now: selected_record,
// then opened().
struct Opened {
  qint64 id = 0;
  store::RowVersion version;
};
std::optional<Opened> open_selected(corrections::Kind kind, const QTreeView* list, QWidget* parent);

// Asks the reason and voids the record ("作废…") opened at version `seen`;
// returns whether it was voided.
bool void_asked(const AppState& app, corrections::Kind kind, qint64 id, const store::RowVersion& seen, QWidget* parent);

// "修改历史": one line per change, newest first, or "暂无修改记录".
void show_history(corrections::Kind kind, qint64 id, QWidget* parent);

// A panel's form while it amends a saved record instead of adding one:
// "修改…" fills it from the record chosen in the list, its save button reads
// "保存修改", and saving asks the reason and writes the amendment. Leaving
// that record (saved, voided, another patient chosen) gives the form back
// to adding records, emptied by the panel's `reset`.
class AmendForm {
 public:
  AmendForm(corrections::Kind kind, QTreeView* list, QPushButton* save, BasePanel* panel, std::function<void()> reset);

  // The record chosen in the list, read afresh, now the one the form
  // amends; none after a warning when nothing is chosen or the record has
  // been voided or removed since the list was read.
  std::optional<store::Record> start();
  // The record the form amends, if any.
  std::optional<qint64> id() const { return id_; }
  // Asks the reason and writes `values` over the record, unless another
  // workstation changed it since the form was filled ("保存失败"); when it
  // is written, the form is reset and true returned. A cancelled reason or
  // a refusal keeps the form as it is.
  bool save(const AppState& app, const QVariantMap& values);
  // Resets the form when it amends a record of another patient than `pid`
  // (after a change of patient), so that nothing of the other patient is
  // shown or saved as this one's.
  void follow(PatientId pid);
  // Back to adding records, the form reset.
  void stop();

  // The buttons "修改…" (with `fill` taking the record read by start()),
  // any `extra` ones, "作废…" and "修改历史" for the list's records, named
  // btn_amend_{name}, btn_void_{name} and btn_{name}_history; after a void
  // the form stops amending that record and `changed` re-reads the panel.
  std::vector<Action> actions(const AppState& app, const QString& name, std::function<void(const store::Record&)> fill,
                              std::function<void()> changed, const std::vector<Action>& extra = {});

 private:
  void show_focus();

  corrections::Kind kind_;
  QTreeView* list_;
  QPointer<QPushButton> save_;
  QString save_text_;
  BasePanel* panel_;
  std::function<void()> reset_;
  std::optional<qint64> id_;
  store::RowVersion version_;  // the record's when the form was filled
  std::optional<qint64> patient_;
};

}  // namespace record_actions
