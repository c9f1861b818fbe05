#include "gui/shell/record_actions.h"

#include <QPushButton>
#include <QStringList>
#include <QTreeView>

#include "gui/kit/dialogs.h"
#include "gui/kit/flow_layout.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"

namespace record_actions {

void action_bar(QWidget* col, const std::vector<Action>& actions) {
  // The buttons wrap onto further lines in a narrow column.
  auto* bar = new QWidget(col);
  auto* lay = new ui::FlowLayout(bar);
  lay->setContentsMargins(0, 0, 0, 0);
  for (const Action& a : actions) {
    QPushButton* b = ui::btn_ghost(bar, a.text, a.run);
    b->setObjectName(QLatin1String(a.name));
    lay->addWidget(b);
  }
  ui::place(col, bar, {0, 4, 0, 0});
}

std::optional<QString> ask_reason(const QString& title, QWidget* parent, const QString& label) {
  const std::optional<QString> reason = ui::ask_text(title, label, {}, parent);
  if (!reason) return std::nullopt;
  if (reason->trimmed().isEmpty()) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请填写") + label, parent);
    return std::nullopt;
  }
  return reason->trimmed();
}

std::optional<qint64> selected_record(const QTreeView* list, QWidget* parent) {
  const int row = ui::selected_row(list);
  if (row < 0) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请先选择一条记录"), parent);
    return std::nullopt;
  }
  return ui::rows_model(list)->key(row).toLongLong();
}

bool run(const std::function<void()>& change, QWidget* parent) {
  try {
    change();
    return true;
  } catch (const corrections::CorrectionError& e) {
    ui::warn(QStringLiteral("提示"), e.message(), parent);
  } catch (const store::DbError& e) {
    ui::warn(QStringLiteral("数据库错误"), QString::fromUtf8(e.what()), parent);
  }
  return false;
}

bool void_asked(const AppState& app, corrections::Kind kind, qint64 id, QWidget* parent) {
  const std::optional<QString> reason = ask_reason(QStringLiteral("作废%1").arg(corrections::info(kind).label), parent);
  if (!reason) return false;
  return run([&] { corrections::void_record(kind, id, *reason, app.user); }, parent);
}

void show_history(corrections::Kind kind, qint64 id, QWidget* parent) {
  QStringList lines;
  try {
    for (const store::Record& r : corrections::history(kind, id))
      lines << QStringLiteral("%1  %2  %3：%4")
                   .arg(r.text(QStringLiteral("ts")), r.text(QStringLiteral("username")),
                        corrections::action_label(r.text(QStringLiteral("action"))), r.text(QStringLiteral("reason")))
            << QStringLiteral("  原值：%1").arg(r.text(QStringLiteral("old_row")));
  } catch (const store::DbError& e) {
    ui::warn(QStringLiteral("数据库错误"), QString::fromUtf8(e.what()), parent);
    return;
  }
  ui::info(QStringLiteral("修改历史"), lines.isEmpty() ? QStringLiteral("暂无修改记录") : lines.join(QLatin1Char('\n')),
           parent);
}

}  // namespace record_actions
