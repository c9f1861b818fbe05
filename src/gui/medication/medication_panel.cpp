/*
 * Shows one patient's medications, check-ins and adverse reactions side by side, each as an entry
 * form above a table. The constructor builds the three columns and ends with refresh(), which
 * needs their widgets, models and amendment forms to exist. A save button has two meanings: while
 * its AmendForm holds an id, the fields are saved as changes to that record; otherwise they become
 * a new one. A successful write is followed by refresh(), so the tables are read again rather than
 * patched. Stopping a medication and undoing that work on the selected row, not on the form.
 */
#include "gui/medication/medication_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/corrections/record_corrections.h"
#include "core/medication/medication_logic.h"
#include "core/reference/reference_tables.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/oplog.h"
#include "core/store/text_rules.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/fit_tree_view.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/shell/record_actions.h"

namespace {

// The order is the order of the drop-down. Amending a reaction looks its stored severity up among
// these texts, so changing one affects how existing records load into the form.
const QStringList SEVERITIES = {QStringLiteral("轻"), QStringLiteral("中"), QStringLiteral("重")};

// A read-only drop-down of the given choices.
QComboBox* choice(const char* name, const QStringList& items, int current) {
  // An index of -1 leaves the box with nothing chosen, which is how the severity box starts. The
  // box has no parent yet; the callers pass it on to ui::field.
  auto* cb = new QComboBox;
  cb->setObjectName(QLatin1String(name));
  cb->addItems(items);
  cb->setCurrentIndex(current);
  return cb;
}

// No choice becomes an empty string, so a reaction can be saved without a severity. For a flag box
// the same empty string would turn into 0 through toInt().
QString chosen(const QComboBox* cb) { return cb->currentIndex() < 0 ? QString() : cb->currentText(); }

// Called first in each build method, because the table is later placed through the column's
// layout.
QVBoxLayout* column_layout(QWidget* col) {
  auto* lay = new QVBoxLayout(col);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(6);
  return lay;
}

// The list rows of a query, three columns each.
std::vector<ui::Row> list_rows(const store::Records& records, const QStringList& columns) {
  // Each row gets one cell per name in `columns`, in that order: four for medications and
  // check-ins, three for reactions. The record's id travels as the row's key, so it stays with the
  // row without being displayed.
  std::vector<ui::Row> rows;
  for (const store::Record& r : records) {
    ui::Row row;
    for (const QString& c : columns) row.cells << r.text(c);
    row.key = r.value(QStringLiteral("id"));
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

MedicationPanel::MedicationPanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  setObjectName(QStringLiteral("MedicationPanel"));
  ui::page_header(this, QStringLiteral("用药与依从性管理"),
                  QStringLiteral("用药方案 + 依从性打卡 + 不良反应监测，三部分并列呈现"));
  // In fit mode the page is as wide as the view, so the three columns divide the visible width.
  QWidget* inner = ui::add_scroll(this, false);

  auto* row = new QWidget(inner);
  auto* row_lay = new QHBoxLayout(row);
  row_lay->setContentsMargins(ui::PAD_X, 0, ui::PAD_X, 8);
  row_lay->setSpacing(14);
  std::vector<QWidget*> cols;
  for (int i = 0; i < 3; ++i) {
    auto* col = new QWidget(row);
    col->setObjectName(QStringLiteral("med_column_%1").arg(i));
    if (i == 0) build_medications(col);
    if (i == 1) build_adherence(col);
    if (i == 2) build_reactions(col);
    cols.push_back(col);
  }
  // Comes after the build methods because no column may get narrower than the widest of them
  // needs, which depends on their finished contents.
  ui::add_equal_columns(row_lay, cols);
  ui::place(inner, row, {}, 1);

  // Has to stay last: it uses the name box, the rate label, all three models and all three
  // amendment forms.
  refresh();
}

// Builds the medication form, its save button, the table and the action bar, in that order from
// top to bottom. The AmendForm is given the table and the save button, so both must exist before
// it is made.
void MedicationPanel::build_medications(QWidget* col) {
  column_layout(col);
  ui::section(col, QStringLiteral("用药方案"));
  name_ = new QComboBox;
  name_->setObjectName(QStringLiteral("med_name"));
  name_->setEditable(true);
  name_->setFont(ui::font(9));
  // The list offers names; what is typed stays as typed: Enter does not
  // add it to the list, and no completion is put into the entry.
  name_->setInsertPolicy(QComboBox::NoInsert);
  // Must come after setEditable(true), which creates the line edit together with a default
  // completer; before that there is nothing to remove it from.
  name_->setCompleter(nullptr);
  ui::field(col, QStringLiteral("药品名称*"), name_);
  route_ = ui::entry_field(col, QStringLiteral("给药途径"), QStringLiteral("med_route"));
  dose_ = ui::entry_field(col, QStringLiteral("剂量"), QStringLiteral("med_dose"));
  course_ = ui::entry_field(col, QStringLiteral("疗程"), QStringLiteral("med_course"));
  contraindication_ = ui::entry_field(col, QStringLiteral("禁忌"), QStringLiteral("med_contraindication"));
  note_ = ui::entry_field(col, QStringLiteral("注意事项"), QStringLiteral("med_note"));
  QPushButton* save = ui::btn_primary(col, QStringLiteral("保存用药"), [this] { save_med(); });
  save->setObjectName(QStringLiteral("btn_save_med"));
  ui::place(col, save, {0, 4, 0, 0}, 0, Qt::AlignLeft);
  QTreeView* tree = ui::scrollable_tree(
      col, {QStringLiteral("药品"), QStringLiteral("途径"), QStringLiteral("剂量"), QStringLiteral("状态")},
      ui::TreeOptions().named(QStringLiteral("用药方案")).margins_of({0, 6, 0, 0}).rows(8));
  tree->setObjectName(QStringLiteral("med_tree"));
  // Kept as a member because stop_med() and undo_stop_med() start from the table's selection.
  med_tree_ = tree;
  med_model_ = ui::rows_model(tree);
  // The callback empties the form. The name is blanked through setEditText, since clear() on the
  // combo box would also remove the offered names.
  med_amend_ = std::make_unique<record_actions::AmendForm>(corrections::Kind::medication, tree, save, this, [this] {
    for (QLineEdit* e : {route_, dose_, course_, contraindication_, note_}) e->clear();
    name_->setEditText(QString());
  });
  record_actions::action_bar(
      col, med_amend_->actions(
               app, QStringLiteral("med"),
               [this](const store::Record& row) {
                 // Loads a stored record into the form for amending. setEditText also accepts a
                 // name that is no longer among the offered ones, so an old record keeps its name.
                 name_->setEditText(row.text(QStringLiteral("name")));
                 route_->setText(row.text(QStringLiteral("route")));
                 dose_->setText(row.text(QStringLiteral("dose")));
                 course_->setText(row.text(QStringLiteral("course")));
                 contraindication_->setText(row.text(QStringLiteral("contraindication")));
                 note_->setText(row.text(QStringLiteral("note")));
                 name_->setFocus();
               },
               [this] { refresh(); },
               {{QStringLiteral("btn_stop_med"), QStringLiteral("停药"), [this] { stop_med(); }},
                {QStringLiteral("btn_undo_stop_med"), QStringLiteral("撤销停药"), [this] { undo_stop_med(); }}}));
}

// Builds the check-in form and table. The form starts with today's date and all three flags at 1,
// so an ordinary full day takes a single click.
void MedicationPanel::build_adherence(QWidget* col) {
  column_layout(col);
  ui::section(col, QStringLiteral("依从性打卡"));
  adh_date_ = ui::entry_field(col, QStringLiteral("日期"), QStringLiteral("adh_date"), store::today());
  // Each text equals its index, and the code relies on that: setCurrentIndex(1) selects "1", and
  // saving reads the text back as the number 1.
  const QStringList flags = {QStringLiteral("0"), QStringLiteral("1")};
  adh_med_ = choice("adh_med", flags, 1);
  ui::field(col, QStringLiteral("用药完成"), adh_med_);
  adh_care_ = choice("adh_care", flags, 1);
  ui::field(col, QStringLiteral("护理完成"), adh_care_);
  adh_sleep_ = choice("adh_sleep", flags, 1);
  ui::field(col, QStringLiteral("作息饮食完成"), adh_sleep_);

  auto* buttons = new QWidget(col);
  auto* b_lay = new QHBoxLayout(buttons);
  b_lay->setContentsMargins(0, 0, 0, 0);
  b_lay->setSpacing(8);
  QPushButton* check_in = ui::btn_primary(buttons, QStringLiteral("打卡"), [this] { save_adh(); });
  check_in->setObjectName(QStringLiteral("btn_save_adh"));
  b_lay->addWidget(check_in);
  QPushButton* rate = ui::btn_ghost(buttons, QStringLiteral("查看本月依从率"), [this] { show_rate(); });
  rate->setObjectName(QStringLiteral("btn_show_rate"));
  b_lay->addWidget(rate);
  b_lay->addStretch(1);
  ui::place(col, buttons, {0, 4, 0, 0});

  rate_ = ui::text_label(col, QString(), ui::font(10, true), ui::PRIMARY_D);
  rate_->setObjectName(QStringLiteral("adh_rate"));
  rate_->setWordWrap(true);
  ui::place(col, rate_, {0, 8, 0, 0});
  QTreeView* tree = ui::scrollable_tree(
      col, {QStringLiteral("日期"), QStringLiteral("用药"), QStringLiteral("护理"), QStringLiteral("作息")},
      ui::TreeOptions().named(QStringLiteral("打卡记录")).margins_of({0, 6, 0, 0}).rows(8));
  tree->setObjectName(QStringLiteral("adh_tree"));
  // The date whole in a narrow column; the flags need a character each.
  auto* fit = static_cast<ui::FitTreeView*>(tree);
  // The widths are measured from sample texts: a ten-character date for column 0 and one character
  // for each flag, because refresh() shows the flags as 是 or 否 and not as numbers.
  fit->set_content_widths(
      {fit->content_width(0, QStringLiteral("0000-00-00")), fit->content_width(1, QStringLiteral("否")),
       fit->content_width(2, QStringLiteral("否")), fit->content_width(3, QStringLiteral("否"))},
      0);
  adh_model_ = ui::rows_model(tree);
  // Resetting this form restores its starting values instead of blanking it: today's date and
  // index 1 in each flag box.
  adh_amend_ = std::make_unique<record_actions::AmendForm>(corrections::Kind::checkin, tree, check_in, this, [this] {
    adh_date_->setText(store::today());
    for (QComboBox* cb : {adh_med_, adh_care_, adh_sleep_}) cb->setCurrentIndex(1);
  });
  record_actions::action_bar(col,
                             adh_amend_->actions(
                                 app, QStringLiteral("adh"),
                                 [this](const store::Record& row) {
                                   adh_date_->setText(row.text(QStringLiteral("date")));
                                   const auto show_flag = [&row](QComboBox* cb, const char* column) {
                                     // Reduces the stored number to the two choices: a missing
                                     // value or 0 selects "0", and any other number, such as 2,
                                     // selects "1".
                                     cb->setCurrentIndex(row.integer(QLatin1String(column)).value_or(0) != 0 ? 1 : 0);
                                   };
                                   show_flag(adh_med_, "medication_done");
                                   show_flag(adh_care_, "care_done");
                                   show_flag(adh_sleep_, "sleep_diet_done");
                                   adh_date_->setFocus();
                                 },
                                 [this] { refresh(); }));
}

// Builds the adverse-reaction form and table in the same order as the medication column. The
// symptom is required; the severity may stay unchosen, and an empty date is saved as today.
void MedicationPanel::build_reactions(QWidget* col) {
  column_layout(col);
  ui::section(col, QStringLiteral("不良反应监测"));
  symptom_ = ui::entry_field(col, QStringLiteral("症状*"), QStringLiteral("adv_symptom"));
  // Starts with nothing chosen, so a severity is recorded only when the user picks one.
  severity_ = choice("adv_severity", SEVERITIES, -1);
  ui::field(col, QStringLiteral("严重程度"), severity_);
  adv_date_ = ui::entry_field(col, QStringLiteral("记录日期"), QStringLiteral("adv_date"), store::today());
  adv_note_ = ui::entry_field(col, QStringLiteral("备注"), QStringLiteral("adv_note"));
  QPushButton* save = ui::btn_accent(col, QStringLiteral("登记不良反应"), [this] { save_adv(); });
  save->setObjectName(QStringLiteral("btn_save_adv"));
  ui::place(col, save, {0, 4, 0, 0}, 0, Qt::AlignLeft);
  QTreeView* tree =
      ui::scrollable_tree(col, {QStringLiteral("症状"), QStringLiteral("程度"), QStringLiteral("日期")},
                          ui::TreeOptions().named(QStringLiteral("不良反应监测")).margins_of({0, 6, 0, 0}).rows(8));
  tree->setObjectName(QStringLiteral("adv_tree"));
  adv_model_ = ui::rows_model(tree);
  adv_amend_ =
      std::make_unique<record_actions::AmendForm>(corrections::Kind::adverse_reaction, tree, save, this, [this] {
        // Clears the texts, but puts the severity back to unchosen and the date back to today, as
        // they were when the form was built.
        for (QLineEdit* e : {symptom_, adv_note_}) e->clear();
        severity_->setCurrentIndex(-1);
        adv_date_->setText(store::today());
      });
  record_actions::action_bar(
      col, adv_amend_->actions(
               app, QStringLiteral("adv"),
               [this](const store::Record& row) {
                 symptom_->setText(row.text(QStringLiteral("symptom")));
                 // findText gives -1 for a text that is not among the choices, an empty one
                 // included, and the box then shows nothing chosen.
                 severity_->setCurrentIndex(severity_->findText(row.text(QStringLiteral("severity"))));
                 adv_date_->setText(row.text(QStringLiteral("record_date")));
                 adv_note_->setText(row.text(QStringLiteral("note")));
                 symptom_->setFocus();
               },
               [this] { refresh(); }));
}

void MedicationPanel::refresh() {
  // The dictionary may have changed since the last time: offer its names
  // now, keeping whatever is typed.
  const QString typed = name_->currentText();
  // This also empties the entry, which is why the typed text was read first.
  name_->clear();
  name_->addItems(reference::MEDICATIONS);
  // Adding items to an empty combo box selects the first of them. Without this reset a medication
  // nobody chose would be current; the typed text goes back in afterwards, because this call
  // clears the entry as well.
  name_->setCurrentIndex(-1);
  name_->setEditText(typed);

  const PatientId p = pid();
  // The rate belongs to the patient it was worked out for, so it goes when the patient changes. A
  // refresh for the same patient, for example after a save, leaves it standing.
  if (p != shown_) rate_->clear();
  shown_ = p;
  // Comes before the test for no patient, so that the forms also learn that none is selected.
  for (const auto& form : {med_amend_.get(), adh_amend_.get(), adv_amend_.get()}) form->follow(p);
  if (!p) {
    // With no patient the tables are emptied, so no rows of the previous one stay on screen.
    med_model_->clear();
    adh_model_->clear();
    adv_model_->clear();
    return;
  }
  std::vector<ui::Row> meds =
      list_rows(medication::medications_of(*p),
                {QStringLiteral("name"), QStringLiteral("route"), QStringLiteral("dose"), QStringLiteral("stop_date")});
  // Replaces the stop date with the text for its state. This works on the last cell, so stop_date
  // must remain the last column asked for above.
  for (ui::Row& row : meds) row.cells.last() = medication::state_text(row.cells.last());
  med_model_->set_rows(std::move(meds));
  std::vector<ui::Row> checkins =
      list_rows(medication::checkins_of(*p), {QStringLiteral("date"), QStringLiteral("medication_done"),
                                              QStringLiteral("care_done"), QStringLiteral("sleep_diet_done")});
  // Cell 0 is the date and is skipped. In the others a nonzero number becomes 是 and anything else
  // 否: "1", "0" and an empty text show as 是, 否 and 否.
  for (ui::Row& row : checkins)
    for (qsizetype i = 1; i < row.cells.size(); ++i)
      row.cells[i] = row.cells[i].toInt() != 0 ? QStringLiteral("是") : QStringLiteral("否");
  adh_model_->set_rows(std::move(checkins));
  adv_model_->set_rows(
      list_rows(medication::adverse_reactions_of(*p),
                {QStringLiteral("symptom"), QStringLiteral("severity"), QStringLiteral("record_date")}));
}

// Returns the trimmed text, or nothing after warning with `missing`. Text made only of blanks
// counts as missing. The user has been told by then, so callers just return.
std::optional<QString> MedicationPanel::required_text(const QString& typed, const QString& missing) {
  const QString t = typed.trimmed();
  if (!t.isEmpty()) return t;
  ui::warn(QStringLiteral("必填"), missing, this);
  return std::nullopt;
}

// An empty field means today and a valid date is returned trimmed. Other text brings a warning and
// no value, so a caller must stop without a further message. The field itself is not rewritten.
std::optional<QString> MedicationPanel::typed_date(const QLineEdit* e) {
  const QString t = e->text().trimmed();
  if (t.isEmpty()) return store::today();
  if (store::is_date_text(t)) return t;
  ui::warn(QStringLiteral("提示"), QStringLiteral("日期须为 YYYY-MM-DD 格式的有效日期"), this);
  return std::nullopt;
}

// Checks the patient first and the name second, then either amends the opened record or adds a new
// one. Apart from the name, a field may be left empty.
void MedicationPanel::save_med() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const QString typed = name_->currentText();
  const std::optional<QString> name = required_text(typed, QStringLiteral("请填写药品名称"));
  if (!name) return;
  const medication::Medication m{*name,
                                 route_->text().trimmed(),
                                 dose_->text().trimmed(),
                                 course_->text().trimmed(),
                                 contraindication_->text().trimmed(),
                                 note_->text().trimmed(),
                                 store::today()};
  // An amendment sends only the fields the form shows. The date of today placed in `m` is left
  // out, so it is used for new medications only.
  if (med_amend_->id()) {
    const QVariantMap values{{QStringLiteral("name"), m.name},
                             {QStringLiteral("route"), m.route},
                             {QStringLiteral("dose"), m.dose},
                             {QStringLiteral("course"), m.course},
                             {QStringLiteral("contraindication"), m.contraindication},
                             {QStringLiteral("note"), m.note}};
    if (med_amend_->save(app, values)) refresh();
    return;
  }
  // A failed write ends here with the form untouched; the log entry and the confirmation below are
  // reached only for a medication that was stored.
  if (!db_write([&] { medication::add_medication(*p, m); })) return;
  // The name goes into the text last, so a "%1" typed in it is not taken for a place marker.
  store::log_action(app.user, QStringLiteral("用药方案"), QStringLiteral("患者"),
                    QStringLiteral("id=%1 %2").arg(*p).arg(typed));
  ui::info(QStringLiteral("保存"), QStringLiteral("用药方案已保存"), this);
  refresh();
}

// Works in steps that can each end the action without a change: open the selected record, ask for
// the date, check it, ask for the reason, write. The id and version come from the opening step and
// are passed to the write unchanged, however long the dialogs stay open.
void MedicationPanel::stop_med() {
  const std::optional<record_actions::Opened> med =
      record_actions::open_selected(corrections::Kind::medication, med_tree_, this);
  if (!med) return;
  const std::optional<QString> date =
      ui::ask_text(QStringLiteral("停药"), QStringLiteral("停药日期（YYYY-MM-DD）"), store::today(), this);
  if (!date) return;
  // A date the medication cannot have is refused before its reason is asked.
  if (!record_actions::run(
          [&] {
            // The row is read anew for this check instead of being taken from the table. If there
            // is no current row, nothing is checked here.
            if (const std::optional<store::Record> row =
                    corrections::current_row(corrections::Kind::medication, med->id))
              corrections::check_stop_date(*row, *date);
          },
          this))
    return;
  const std::optional<QString> reason =
      record_actions::ask_reason(QStringLiteral("停药"), this, QStringLiteral("停药原因"));
  if (!reason) return;
  if (record_actions::run([&] { corrections::stop_medication(med->id, med->version, *date, *reason, app.user); }, this))
    refresh();
}

// Follows the same steps as stop_med() without a date: only the reason is asked for, and
// cancelling it leaves the record as it is.
void MedicationPanel::undo_stop_med() {
  const std::optional<record_actions::Opened> med =
      record_actions::open_selected(corrections::Kind::medication, med_tree_, this);
  if (!med) return;
  const std::optional<QString> reason =
      record_actions::ask_reason(QStringLiteral("撤销停药"), this, QStringLiteral("撤销原因"));
  if (!reason) return;
  if (record_actions::run([&] { corrections::undo_stop(med->id, med->version, *reason, app.user); }, this)) refresh();
}

// Validates the date before looking at the mode, so the same limits hold for a new check-in and
// for an amended one.
void MedicationPanel::save_adh() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const std::optional<QString> date = typed_date(adh_date_);
  if (!date) return;
  // Comparing the texts compares the dates, because year, month and day are zero-padded and in
  // that order: month "10" sorts after "09". Today itself is accepted.
  if (*date > store::today()) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("打卡日期不能晚于今天"), this);
    return;
  }
  // Turns the chosen "0" or "1" into the number that is stored.
  const auto flag = [](const QComboBox* cb) { return chosen(cb).toInt(); };
  if (adh_amend_->id()) {
    const QVariantMap values{{QStringLiteral("date"), *date},
                             {QStringLiteral("medication_done"), flag(adh_med_)},
                             {QStringLiteral("care_done"), flag(adh_care_)},
                             {QStringLiteral("sleep_diet_done"), flag(adh_sleep_)}};
    if (adh_amend_->save(app, values)) refresh();
    return;
  }
  // The log entry and the message follow only when the check-in was stored.
  if (!db_write([&] { medication::add_adherence(*p, *date, flag(adh_med_), flag(adh_care_), flag(adh_sleep_)); }))
    return;
  store::log_action(app.user, QStringLiteral("依从打卡"), QStringLiteral("患者"), QStringLiteral("id=%1").arg(*p));
  ui::info(QStringLiteral("打卡"), QStringLiteral("已记录"), this);
  refresh();
}

// Works out the rate only when asked, for the month the store's clock is in. With no patient it
// returns silently, using pid() where the save methods use require_patient(). If db_write reports
// failure, the label keeps its previous text.
void MedicationPanel::show_rate() {
  const PatientId p = pid();
  if (!p) return;
  QString text;
  if (!db_write(
          [&] { text = medication::monthly_rate_text(*p, store::current_time().toString(QStringLiteral("yyyy-MM"))); }))
    return;
  rate_->setText(text);
}

// Tests the patient, the symptom and the date in that order and stops at the first that fails, so
// the user sees one warning at a time. The same checked values serve an amendment and a new
// record.
void MedicationPanel::save_adv() {
  const PatientId p = require_patient(NO_PATIENT);
  if (!p) return;
  const QString typed = symptom_->text();
  const std::optional<QString> symptom = required_text(typed, QStringLiteral("请填写症状"));
  if (!symptom) return;
  const std::optional<QString> date = typed_date(adv_date_);
  if (!date) return;
  // While a record is open for amending, the method ends inside this branch, so pressing the
  // button cannot add a second reaction. The table is reloaded only if the amendment was saved.
  if (adv_amend_->id()) {
    const QVariantMap values{{QStringLiteral("symptom"), *symptom},
                             {QStringLiteral("severity"), chosen(severity_)},
                             {QStringLiteral("record_date"), *date},
                             {QStringLiteral("note"), adv_note_->text().trimmed()}};
    if (adv_amend_->save(app, values)) refresh();
    return;
  }
  if (!db_write([&] {
        medication::add_adverse_reaction(*p, *symptom, chosen(severity_), *date, adv_note_->text().trimmed());
      }))
    return;
  store::log_action(app.user, QStringLiteral("不良反应"), QStringLiteral("患者"),
                    QStringLiteral("id=%1 %2").arg(*p).arg(typed));
  ui::info(QStringLiteral("登记"), QStringLiteral("不良反应已登记(风险实时预警)"), this);
  // Reads the reactions back, so the new one appears as it was stored.
  refresh();
}
