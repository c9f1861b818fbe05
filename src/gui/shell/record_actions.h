#pragma once
#include <QString>
#include <functional>
#include <optional>
#include <vector>

#include "core/corrections/record_corrections.h"
#include "gui/shell/app_state.h"

class QTreeView;
class QWidget;

// What every panel does to correct a saved record: the reason asked through
// the dialog seam, a refused correction shown as a warning, the history of
// a record shown in a box.
namespace record_actions {

// A button under a list: object name, text, what it does.
struct Action {
  const char* name;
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

// Runs a correction. A refusal is shown as "提示" / its message and a
// database error as "数据库错误" / its message; returns whether it happened.
bool run(const std::function<void()>& change, QWidget* parent);

// Asks the reason and voids the record ("作废…"); returns whether it was voided.
bool void_asked(const AppState& app, corrections::Kind kind, qint64 id, QWidget* parent);

// "修改历史": one line per change, newest first, or "暂无修改记录".
void show_history(corrections::Kind kind, qint64 id, QWidget* parent);

}  // namespace record_actions
