/*
 * Lists voided records and restores the chosen one after a confirmation and a reason. refresh()
 * fills shown_ and builds the tree's rows from it, each row carrying its index in shown_, which
 * chosen() turns back into a record. The history button and restore() both start from chosen(). A
 * role that may not restore gets only a notice, and list_ and count_ stay null.
 */
#include "gui/corrections/voided_records_panel.h"

#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

#include "gui/kit/dialogs.h"
#include "gui/kit/fit_tree_view.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/shell/record_actions.h"

VoidedRecordsPanel::VoidedRecordsPanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  setObjectName(QStringLiteral("VoidedRecordsPanel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // Returning here leaves list_ null, which is what refresh() tests before it touches any control.
  if (!corrections::may_restore(app.user)) {
    ui::notice(this, QStringLiteral("当前角色无恢复作废记录的权限（仅科室主任或超级管理员可见）"))
        ->setObjectName(QStringLiteral("voided_refusal"));
    outer->addStretch(1);
    return;
  }
  ui::page_header(this, QStringLiteral("作废记录"),
                  QStringLiteral("作废的记录保留在数据库中，不再出现在列表、图表、报告与时间轴；可在此恢复"));
  auto* body = new QWidget(this);
  auto* lay = new QVBoxLayout(body);
  lay->setContentsMargins(ui::PAD_X, 0, ui::PAD_X, 8);
  lay->setSpacing(0);
  outer->addWidget(body, 1);
  ui::section(body, QStringLiteral("全部作废记录"));
  list_ = ui::scrollable_tree(body,
                              {QStringLiteral("类别"), QStringLiteral("患者"), QStringLiteral("记录"),
                               QStringLiteral("作废时间"), QStringLiteral("作废人"), QStringLiteral("作废原因")},
                              ui::TreeOptions().named(QStringLiteral("全部作废记录")).margins_of({0, 4, 0, 0}));
  list_->setObjectName(QStringLiteral("voided_list"));
  // Patient, record and time whole; the reason takes the rest.
  auto* fit = static_cast<ui::FitTreeView*>(list_);
  fit->set_content_widths(
      {fit->content_width(0, QStringLiteral("不良反应")),
       fit->content_width(1, QStringLiteral("张三丰(M00000000000000)")),
       fit->content_width(2, QStringLiteral("0000-00-00 米诺地尔 5%")),
       fit->content_width(3, QStringLiteral("0000-00-00 00:00:00")), fit->content_width(4, QStringLiteral("director")),
       fit->content_width(5, QStringLiteral("录入错误需更正"))},
      5);
  count_ = ui::text_label(body, QString(), ui::font(9), ui::MUTED);
  count_->setObjectName(QStringLiteral("voided_count"));
  ui::place(body, count_, {0, 6, 0, 0});
  record_actions::action_bar(body, {{QStringLiteral("btn_restore"), QStringLiteral("恢复…"), [this] { restore(); }},
                                    {QStringLiteral("btn_voided_history"), QStringLiteral("修改历史"), [this] {
                                       // The pointer leads into shown_ and holds only until the
                                       // next refresh(), so it is used at once and not kept.
                                       if (const corrections::VoidedRecord* r = chosen())
                                         record_actions::show_history(r->kind, r->id, this);
                                     }}});
}

void VoidedRecordsPanel::refresh() {
  if (!list_) return;
  // A failed read empties shown_, so the list and the count show no records instead of those of an
  // earlier read.
  if (!record_actions::run([this] { shown_ = corrections::voided_records(); }, this)) shown_.clear();
  std::vector<ui::Row> rows;
  rows.reserve(shown_.size());
  for (size_t i = 0; i < shown_.size(); ++i) {
    const corrections::VoidedRecord& r = shown_[i];
    // The row carries its position in shown_, not the record's id, so the rows must be set again
    // whenever shown_ changes.
    rows.push_back({{corrections::info(r.kind).label, r.patient, r.summary, r.voided_at, r.voided_by, r.reason},
                    QVariant::fromValue(static_cast<qint64>(i)),
                    {},
                    {}});
  }
  ui::rows_model(list_)->set_rows(std::move(rows));
  count_->setText(QStringLiteral("共 %1 条作废记录").arg(shown_.size()));
}

const corrections::VoidedRecord* VoidedRecordsPanel::chosen() {
  const std::optional<qint64> at = record_actions::selected_record(list_, this);
  // Covers no selection as well as an index outside shown_; callers need only test for null.
  if (!at || *at < 0 || static_cast<size_t>(*at) >= shown_.size()) return nullptr;
  return &shown_[static_cast<size_t>(*at)];
}

void VoidedRecordsPanel::restore() {
  const corrections::VoidedRecord* r = chosen();
  if (!r) return;
  // Copied because r points into shown_, and a refresh() while the dialogs below are open would
  // replace that vector's contents.
  const corrections::VoidedRecord record = *r;
  const QString label = corrections::info(record.kind).label;
  // Taken before the dialogs and passed to restore_record() at the end, so the restore is tied to
  // the row version from before the user was asked, not to one read after the answer.
  const std::optional<store::RowVersion> seen = record_actions::opened(record.kind, record.id, this);
  if (!seen) {
    refresh();
    return;
  }
  if (!ui::confirm(QStringLiteral("恢复"),
                   QStringLiteral("确定恢复%1「%2」（患者 %3）？\n恢复后该记录将重新出现在列表、图表、报告与时间轴中。")
                       .arg(label, record.summary, record.patient),
                   this))
    return;
  // No value means the user gave up. Like a declined confirmation, that ends here with the record
  // untouched and the list not read again.
  const std::optional<QString> reason =
      record_actions::ask_reason(QStringLiteral("恢复") + label, this, QStringLiteral("恢复原因"));
  if (!reason) return;
  // Success and failure both end in refresh(), so the list shows the stored state either way; only
  // success is announced.
  if (!record_actions::run([&] { corrections::restore_record(record.kind, record.id, *seen, *reason, app.user); },
                           this)) {
    refresh();
    return;
  }
  ui::info(QStringLiteral("恢复"), label + QStringLiteral("已恢复"), this);
  refresh();
}
