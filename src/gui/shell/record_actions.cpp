/*
 * Amends and voids the records of a panel's list and shows their history. For an amendment,
 * start() reads the selected record and its version, the caller's `fill` puts it into the form,
 * and save() hands that version back with the new values and a reason. stop() ends the amendment
 * after a save, when the record itself is voided, or when the patient changes. Changes go through
 * run(), which turns the known errors into warnings and a false result.
 */
#include "gui/shell/record_actions.h"

#include <QPushButton>
#include <QScrollArea>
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
    b->setObjectName(a.name);
    lay->addWidget(b);
  }
  ui::place(col, bar, {0, 4, 0, 0});
}

// Cancelling returns none silently, a blank reason returns none after a warning, and a given one
// comes back trimmed: "  typo " gives "typo".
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

// Returns true only when `change` ran to its end. Exceptions of other types pass through to the
// caller.
bool run(const std::function<void()>& change, QWidget* parent) {
  try {
    change();
    return true;
  } catch (const corrections::InputError& e) {
    ui::warn(QStringLiteral("输入错误"), e.message(), parent);
  } catch (const corrections::CorrectionError& e) {
    ui::warn(QStringLiteral("提示"), e.message(), parent);
  } catch (const store::RecordChanged&) {
    ui::warn(store::RECORD_CHANGED_TITLE, store::RECORD_CHANGED_TEXT, parent);
  } catch (const store::DbError& e) {
    ui::warn(QStringLiteral("数据库错误"), QString::fromUtf8(e.what()), parent);
  }
  return false;
}

std::optional<store::RowVersion> opened(corrections::Kind kind, qint64 id, QWidget* parent) {
  store::RowVersion version;
  if (!run([&] { version = store::row_version(corrections::info(kind).table, id); }, parent)) return std::nullopt;
  // An empty version stands for a row that is gone; a failed read was already warned about by
  // run().
  if (version.isEmpty()) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("该记录已不存在"), parent);
    return std::nullopt;
  }
  return version;
}

std::optional<Opened> open_selected(corrections::Kind kind, const QTreeView* list, QWidget* parent) {
  const std::optional<qint64> id = selected_record(list, parent);
  if (!id) return std::nullopt;
  const std::optional<store::RowVersion> version = opened(kind, *id, parent);
  if (!version) return std::nullopt;
  return Opened{*id, *version};
}

bool void_asked(const AppState& app, corrections::Kind kind, qint64 id, const store::RowVersion& seen,
                QWidget* parent) {
  // `seen` was read before this dialog opens, so it describes the record as it was then, however
  // long the reason takes to type.
  const std::optional<QString> reason = ask_reason(QStringLiteral("作废%1").arg(corrections::info(kind).label), parent);
  if (!reason) return false;
  return run([&] { corrections::void_record(kind, id, seen, *reason, app.user); }, parent);
}

void show_history(corrections::Kind kind, qint64 id, QWidget* parent) {
  QStringList lines;
  try {
    // Two lines per entry: time, user, action and reason, then the old row. The four texts go into
    // one arg() call, which fills all places at once, so a "%1" typed in a reason stays as it is.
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

AmendForm::AmendForm(corrections::Kind kind, QTreeView* list, QPushButton* save, BasePanel* panel,
                     std::function<void()> reset)
    : kind_(kind), list_(list), save_(save), save_text_(save->text()), panel_(panel), reset_(std::move(reset)) {}

std::optional<store::Record> AmendForm::start() {
  const std::optional<qint64> id = selected_record(list_, panel_);
  if (!id) return std::nullopt;
  std::optional<store::Record> row;
  store::RowVersion version;
  // The version first: a change between the two reads then refuses the
  // save rather than letting it overwrite what was not shown.
  if (!run(
          [&] {
            version = store::row_version(corrections::info(kind_).table, *id);
            row = corrections::current_row(kind_, *id);
          },
          panel_))
    return std::nullopt;
  if (!row) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("该记录已作废或已不存在"), panel_);
    panel_->refresh();
    return std::nullopt;
  }
  // Set only after both reads succeeded and the row was found, so a failed start leaves an earlier
  // amendment as it was.
  id_ = id;
  version_ = version;
  patient_ = row->integer(QStringLiteral("patient_id"));
  if (save_) save_->setText(QStringLiteral("保存修改"));
  return row;
}

// False covers no amendment under way, a cancelled or blank reason, and a refused change. In the
// last two cases id_ and version_ stay, so the form is still in amendment and the user can try
// again.
bool AmendForm::save(const AppState& app, const QVariantMap& values) {
  if (!id_) return false;
  const corrections::KindInfo& k = corrections::info(kind_);
  const std::optional<QString> reason = ask_reason(QStringLiteral("修改") + k.label, panel_);
  if (!reason) return false;
  if (!run([&] { corrections::amend_record(kind_, *id_, version_, values, *reason, app.user); }, panel_)) return false;
  stop();
  ui::info(QStringLiteral("修改"), k.label + QStringLiteral("已修改"), panel_);
  return true;
}

void AmendForm::show_focus() {
  // The form may be scrolled out of sight above its list: bring the field
  // `fill` gave the focus into view.
  QWidget* field = panel_->focusWidget();
  if (!field) return;
  // Only the nearest scroll area around the field is moved, and the walk ends at the panel.
  for (QWidget* w = field->parentWidget(); w && w != panel_; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) {
      area->ensureWidgetVisible(field);
      return;
    }
}

// A repeated call for the same patient keeps the amendment: with a record of patient 7 open,
// follow(7) does nothing, while follow(8) or none ends it.
void AmendForm::follow(PatientId pid) {
  if (id_ && patient_ != pid) stop();
}

void AmendForm::stop() {
  id_.reset();
  version_.clear();
  patient_.reset();
  if (save_) save_->setText(save_text_);
  reset_();
  // Last, since reset_() may change the fields: the reset form then counts as having no unsaved
  // edits.
  panel_->forget_typing();
}

// Builds the buttons in the order amend, extra, void, history; for the name "x" the fixed ones are
// btn_amend_x, btn_void_x and btn_x_history. The callbacks hold this form and `app` by address, so
// both have to outlive the buttons.
std::vector<Action> AmendForm::actions(const AppState& app, const QString& name,
                                       std::function<void(const store::Record&)> fill, std::function<void()> changed,
                                       const std::vector<Action>& extra) {
  std::vector<Action> out{{QStringLiteral("btn_amend_") + name, QStringLiteral("修改…"), [this, fill] {
                             if (const std::optional<store::Record> row = start()) {
                               fill(*row);
                               // The values just filled in are the stored ones, so they do not
                               // count as the user's edits.
                               panel_->forget_typing();
                               show_focus();
                             }
                           }}};
  out.insert(out.end(), extra.begin(), extra.end());
  out.push_back({QStringLiteral("btn_void_") + name, QStringLiteral("作废…"), [this, &app, changed] {
                   const std::optional<Opened> chosen = open_selected(kind_, list_, panel_);
                   if (!chosen || !void_asked(app, kind_, chosen->id, chosen->version, panel_)) return;
                   // Voiding the record being amended ends its amendment; with another record in
                   // the form, the typing stays.
                   if (id_ == chosen->id) stop();
                   changed();
                 }});
  out.push_back({QStringLiteral("btn_") + name + QStringLiteral("_history"), QStringLiteral("修改历史"), [this] {
                   if (const std::optional<qint64> id = selected_record(list_, panel_))
                     show_history(kind_, *id, panel_);
                 }});
  return out;
}

}  // namespace record_actions
