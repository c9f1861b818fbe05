/*
 * Changes saved clinical records of seven kinds without deleting any: a correction, a voiding, a
 * restore, a stopped medication, a moved or lost follow-up. Each such operation builds its own
 * UPDATE and hands it to change(), which checks the user, re-reads the row in a transaction, runs
 * the update and stores the earlier row as JSON in record_amendments. The table of kinds supplies
 * the table names, permitted columns and permission module the checks and statements rely on.
 * Callers pass the row version they last saw, so an edit based on a stale view is refused. The
 * remaining functions read back current rows, histories and the list of voided records.
 */
#include "core/corrections/record_corrections.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <algorithm>
#include <array>
#include <functional>

#include "core/store/clock.h"
#include "core/store/oplog.h"
#include "core/store/text_rules.h"
#include "core/users/roles.h"

namespace corrections {

namespace {

// info() indexes this array by the enum's numeric value, so the rows must stand in the order of
// Kind's enumerators, and a new kind needs its row at the matching place and a larger array size.
// Each row gives kind, key, table, label, permission module, the columns amend_record() may set
// and the columns summarising a voided record. Key and table can differ: check-ins live in
// adherence, and they share the medication module.
const std::array<KindInfo, 7>& kinds() {
  static const std::array<KindInfo, 7> all = {{
      {Kind::detection,
       QStringLiteral("detection"),
       QStringLiteral("detections"),
       QStringLiteral("检测记录"),
       QStringLiteral("detection"),
       {"visit_date", "follicle_density", "hair_thickness", "vellus_ratio", "oil", "inflammation", "scale", "atrophy",
        "grade", "risk", "report_note", "thin_hair_ratio", "follicular_opening_lost", "pull_test", "signs_json",
        "assessment_json", "assessment_rules_version", "assessment_dictionary_sha256"},
       {"visit_date"}},
      {Kind::plan,
       QStringLiteral("plan"),
       QStringLiteral("treatments"),
       QStringLiteral("治疗方案"),
       QStringLiteral("plan"),
       {"plan_name", "plan_details", "stage", "is_custom", "adjust_reason", "start_date", "end_date", "note"},
       {"start_date", "plan_name"}},
      {Kind::followup,
       QStringLiteral("followup"),
       QStringLiteral("followups"),
       QStringLiteral("随访任务"),
       QStringLiteral("followup"),
       {"tier", "due_date", "form_data", "relapse_recorded", "relapse_cause", "relapse_plan"},
       {"due_date", "tier"}},
      {Kind::efficacy,
       QStringLiteral("efficacy"),
       QStringLiteral("efficacy"),
       QStringLiteral("疗效评估"),
       QStringLiteral("efficacy"),
       {"period", "follicle_density", "regrowth", "inflammation_improve", "symptom_improve", "satisfaction",
        "conclusion", "eval_date"},
       {"eval_date", "period"}},
      {Kind::medication,
       QStringLiteral("medication"),
       QStringLiteral("medications"),
       QStringLiteral("用药记录"),
       QStringLiteral("medication"),
       {"name", "route", "dose", "course", "contraindication", "note", "start_date"},
       {"start_date", "name", "dose"}},
      {Kind::checkin,
       QStringLiteral("checkin"),
       QStringLiteral("adherence"),
       QStringLiteral("打卡记录"),
       QStringLiteral("medication"),
       {"date", "medication_done", "care_done", "sleep_diet_done", "note"},
       {"date", "note"}},
      {Kind::adverse_reaction,
       QStringLiteral("adverse_reaction"),
       QStringLiteral("adverse_reactions"),
       QStringLiteral("不良反应"),
       QStringLiteral("medication"),
       {"medication_id", "symptom", "severity", "record_date", "note"},
       {"record_date", "symptom", "severity"}},
  }};
  // Static storage, so references handed out by info() stay valid for the rest of the program.
  return all;
}

// With no user the role is an empty string, which matches neither role in may_restore().
QString role_of(const User& user) { return user ? user->text(QStringLiteral("role")) : QString(); }

// The whole row, keyed by column name, as kept in the history. Columns and values are paired by
// index. QJsonObject sorts its keys, so the text doesn't keep the table's column order.
QString json_of(const store::Record& row) {
  QJsonObject o;
  for (qsizetype i = 0; i < row.columns().size(); ++i)
    o.insert(row.columns()[i], QJsonValue::fromVariant(row.values()[i]));
  return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The state a record must be in for a change: restoring needs a voided one, the other operations a
// current one.
enum class Needs { current, voided };

// Runs `apply` on the record inside one transaction with its history row,
// then logs the change. The record must exist, still be at version `seen`
// and be current (or voided, for a restore); `apply` may refuse the change
// from the row as it is.
void change(Kind kind, qint64 id, const store::RowVersion& seen, const QString& action, const QString& reason,
            const User& user, Needs needs, const std::function<void(store::Connection&, const store::Record&)>& apply) {
  const KindInfo& k = info(kind);
  // This comes before the transaction and before any callback runs, which is why the callbacks
  // below can dereference `user` without a test of their own.
  if (!user) throw CorrectionError(QStringLiteral("请先登录"));
  if (!has_perm(role_of(user), k.module)) throw CorrectionError(QStringLiteral("无权限修改%1").arg(k.label));
  if (reason.trimmed().isEmpty()) throw CorrectionError(QStringLiteral("请填写修改原因"));
  store::transaction([&](store::Connection& c) {
    // The table name comes from the kinds above, never from input.
    const store::Records rows = c.query(QStringLiteral("SELECT * FROM %1 WHERE id=?").arg(k.table), {id});
    if (rows.empty()) throw CorrectionError(QStringLiteral("%1不存在").arg(k.label));
    // A row that changed after this read is a version other than `seen` too.
    store::expect_unchanged(c, k.table, id, seen);
    // Read before `apply` runs and not refreshed afterwards, so it still holds the earlier values
    // when the history row is written below.
    const store::Record& row = rows.front();
    const bool voided = !row.value(QStringLiteral("voided_at")).isNull();
    if (needs == Needs::current && voided) throw CorrectionError(QStringLiteral("%1已作废").arg(k.label));
    if (needs == Needs::voided && !voided) throw CorrectionError(QStringLiteral("%1未作废").arg(k.label));
    // The callback makes its own checks on the row first and throws to refuse, so a refused change
    // reaches neither the UPDATE nor the history insert.
    apply(c, row);
    // old_row is the state before this change; the state after it is in the record itself or in
    // the old_row of the next entry. k.key is what history() searches by, so renaming a key would
    // cut existing entries off from their records.
    c.execute(QStringLiteral("INSERT INTO record_amendments (kind, record_id, patient_id, action, old_row, reason, "
                             "user_id, username, ts) VALUES (?,?,?,?,?,?,?,?,?)"),
              {k.key, id, row.value(QStringLiteral("patient_id")), action, json_of(row), reason.trimmed(),
               user->value(QStringLiteral("id")), user->text(QStringLiteral("username")), store::now()});
  });
  // Reached only when the transaction returned without throwing, so refused changes aren't logged
  // here. Both texts go into one arg() call, so a "%1" typed in the reason stays as typed.
  store::log_action(user, QStringLiteral("修改记录"), QStringLiteral("%1 #%2").arg(k.key).arg(id),
                    QStringLiteral("%1：%2").arg(action_label(action), reason.trimmed()));
}

// Returns the trimmed text; callers must store that result, not their input. Failures are
// InputError, unlike the CorrectionError used for refused operations.
QString checked_date(const QString& text) {
  if (!store::is_date_text(text.trimmed())) throw InputError(QStringLiteral("日期格式应为 YYYY-MM-DD"));
  return text.trimmed();
}

}  // namespace

// No range check: `kind` must be one of the enumerators listed in kinds().
const KindInfo& info(Kind kind) { return kinds()[static_cast<size_t>(kind)]; }

// The reverse of KindInfo::key, matched exactly and with case; an unknown key gives none instead
// of an error.
std::optional<Kind> kind_of(const QString& key) {
  for (const KindInfo& k : kinds())
    if (k.key == key) return k.kind;
  return std::nullopt;
}

bool may_restore(const User& user) {
  const QString role = role_of(user);
  return role == QLatin1String("director") || role == QLatin1String("super_admin");
}

// Sets the given columns of a current record. The permitted columns leave out the void columns, a
// medication's stop_date and a follow-up's status, so those change through their own functions
// with their own checks.
void amend_record(Kind kind, qint64 id, const store::RowVersion& seen, const QVariantMap& values, const QString& reason,
                  const User& user) {
  const KindInfo& k = info(kind);
  if (values.isEmpty()) throw CorrectionError(QStringLiteral("没有要修改的内容"));
  QStringList sets;
  store::Params params;
  // Names and values are appended in the same step, so the nth placeholder belongs to the nth
  // parameter. For a medication with dose and note given, this yields "dose=?,note=?" with the
  // parameters dose, note and, added last for the WHERE, the id.
  for (auto it = values.begin(); it != values.end(); ++it) {
    // Only the kind's own column names reach the statement; values are bound.
    if (!k.columns.contains(it.key())) throw CorrectionError(QStringLiteral("不能修改字段 %1").arg(it.key()));
    sets << QStringLiteral("%1=?").arg(it.key());
    params << it.value();
  }
  params << id;
  change(kind, id, seen, QStringLiteral("amend"), reason, user, Needs::current,
         [&](store::Connection& c, const store::Record&) {
           c.execute(QStringLiteral("UPDATE %1 SET %2 WHERE id=?").arg(k.table, sets.join(QLatin1Char(','))), params);
         });
}

// The row stays in its table with the void columns filled in; current_row() then no longer returns
// it, while voided_records() lists it.
void void_record(Kind kind, qint64 id, const store::RowVersion& seen, const QString& reason, const User& user) {
  const KindInfo& k = info(kind);
  change(kind, id, seen, QStringLiteral("void"), reason, user, Needs::current,
         [&](store::Connection& c, const store::Record&) {
           c.execute(QStringLiteral("UPDATE %1 SET voided_at=?, voided_by=?, void_reason=? WHERE id=?").arg(k.table),
                     {store::now(), user->text(QStringLiteral("username")), reason.trimmed(), id});
         });
}

// Two permissions are needed: the role tested here, and the kind's module tested in change().
// Clearing the three void columns loses nothing, since the history entry's old_row keeps who
// voided the record, when and why.
void restore_record(Kind kind, qint64 id, const store::RowVersion& seen, const QString& reason, const User& user) {
  if (!may_restore(user)) throw CorrectionError(QStringLiteral("仅科室主任或超级管理员可恢复作废记录"));
  const KindInfo& k = info(kind);
  change(kind, id, seen, QStringLiteral("restore"), reason, user, Needs::voided,
         [&](store::Connection& c, const store::Record&) {
           c.execute(
               QStringLiteral("UPDATE %1 SET voided_at=NULL, voided_by=NULL, void_reason=NULL WHERE id=?").arg(k.table),
               {id});
         });
}

// Accepts today and the start date itself. The dates are compared as text, which orders YYYY-MM-DD
// correctly: "2024-03-09" sorts before "2024-03-10". A start date that is missing or not in that
// form sets no lower limit.
void check_stop_date(const store::Record& medication, const QString& stop_date) {
  const QString date = checked_date(stop_date);
  // A stop to come would count as stopped from today on.
  if (date > store::today()) throw InputError(QStringLiteral("停药日期不能晚于今天"));
  const QString start = medication.text(QStringLiteral("start_date"));
  if (store::is_date_text(start) && date < start)
    throw InputError(QStringLiteral("停药日期不能早于开始日期 %1").arg(start));
}

void stop_medication(qint64 medication_id, const store::RowVersion& seen, const QString& stop_date,
                     const QString& reason, const User& user) {
  // check_stop_date() returns nothing, so the trimmed date to be stored is made here.
  const QString date = stop_date.trimmed();
  change(Kind::medication, medication_id, seen, QStringLiteral("stop"), reason, user, Needs::current,
         [&](store::Connection& c, const store::Record& row) {
           // A second stop is refused so that it can't overwrite the first date and reason;
           // undo_stop() has to come first.
           if (!row.text(QStringLiteral("stop_date")).isEmpty()) throw CorrectionError(QStringLiteral("该药物已停用"));
           check_stop_date(row, date);
           c.execute(QStringLiteral("UPDATE medications SET stop_date=?, stop_reason=? WHERE id=?"),
                     {date, reason.trimmed(), medication_id});
         });
}

// The inverse of stop_medication(). The cleared date and reason remain in the old_row of the
// history entry.
void undo_stop(qint64 medication_id, const store::RowVersion& seen, const QString& reason, const User& user) {
  change(Kind::medication, medication_id, seen, QStringLiteral("unstop"), reason, user, Needs::current,
         [&](store::Connection& c, const store::Record& row) {
           if (row.text(QStringLiteral("stop_date")).isEmpty()) throw CorrectionError(QStringLiteral("该药物未停用"));
           c.execute(QStringLiteral("UPDATE medications SET stop_date=NULL, stop_reason=NULL WHERE id=?"),
                     {medication_id});
         });
}

void reschedule_task(qint64 followup_id, const store::RowVersion& seen, const QString& due_date, const QString& reason,
                     const User& user) {
  const QString date = checked_date(due_date);
  // Any status but done goes back to pending, so moving an overdue or lost task to a new date
  // reopens it.
  change(
      Kind::followup, followup_id, seen, QStringLiteral("reschedule"), reason, user, Needs::current,
      [&](store::Connection& c, const store::Record& row) {
        if (row.text(QStringLiteral("status")) == QLatin1String("done"))
          throw CorrectionError(QStringLiteral("已完成的随访任务不能改期"));
        c.execute(QStringLiteral("UPDATE followups SET due_date=?, status='pending' WHERE id=?"), {date, followup_id});
      });
}

void mark_lost(qint64 followup_id, const store::RowVersion& seen, int attempts, const QString& notes,
               const User& user) {
  if (attempts < 1) throw CorrectionError(QStringLiteral("请填写回访尝试次数"));
  const QString reason = QStringLiteral("回访 %1 次未果：%2").arg(attempts).arg(notes.trimmed());
  // Tested separately because `reason` already contains the fixed words and the count, so the
  // blank-reason check in change() would never catch missing notes.
  if (notes.trimmed().isEmpty()) throw CorrectionError(QStringLiteral("请填写回访记录"));
  change(Kind::followup, followup_id, seen, QStringLiteral("lost"), reason, user, Needs::current,
         [&](store::Connection& c, const store::Record& row) {
           // Judged on the row read inside the transaction, so a task that has since been done or
           // rescheduled is refused.
           if (row.text(QStringLiteral("status")) != QLatin1String("overdue"))
             throw CorrectionError(QStringLiteral("只有已逾期的随访任务可标记失访"));
           c.execute(QStringLiteral("UPDATE followups SET status='lost', call_attempts=?, call_notes=? WHERE id=?"),
                     {attempts, notes.trimmed(), followup_id});
         });
}

// A voided record gives none, just as a missing one does.
std::optional<store::Record> current_row(Kind kind, qint64 id) {
  // The table name comes from the kinds above, never from input.
  const store::Records rows =
      store::query(QStringLiteral("SELECT * FROM %1 WHERE id=? AND voided_at IS NULL").arg(info(kind).table), {id});
  if (rows.empty()) return std::nullopt;
  return rows.front();
}

// Newest first by id, which also orders entries sharing a timestamp. Both kind and id are needed,
// as ids from different tables can coincide. The record's own row isn't read, so this works for
// voided records too.
store::Records history(Kind kind, qint64 id) {
  return store::query(QStringLiteral("SELECT ts, username, action, reason, old_row FROM record_amendments "
                                     "WHERE kind=? AND record_id=? ORDER BY id DESC"),
                      {info(kind).key, id});
}

std::vector<VoidedRecord> voided_records() {
  std::vector<VoidedRecord> out;
  for (const KindInfo& k : kinds()) {
    // The "r." prefix is needed because medications and patients both have a name column. The
    // patient's is returned as patient_name, leaving "name" for the medication's.
    QStringList picked;
    for (const QString& c : k.summary) picked << QStringLiteral("r.") + c;
    // Table and column names come from the kinds above, never from input.
    const store::Records rows = store::query(
        QStringLiteral("SELECT r.id, r.voided_at, r.voided_by, r.void_reason, p.name AS patient_name, p.patient_no, "
                       "%1 FROM %2 r LEFT JOIN patients p ON p.id = r.patient_id WHERE r.voided_at IS NOT NULL")
            .arg(picked.join(QStringLiteral(", ")), k.table));
    for (const store::Record& r : rows) {
      // Empty columns are skipped, so a medication without a dose reads "start_date name" with no
      // trailing blank.
      QStringList summary;
      for (const QString& c : k.summary)
        if (!r.text(c).isEmpty()) summary << r.text(c);
      out.push_back(
          {k.kind, r.integer(QStringLiteral("id")).value_or(0),
           QStringLiteral("%1(%2)").arg(r.text(QStringLiteral("patient_name")), r.text(QStringLiteral("patient_no"))),
           summary.join(QLatin1Char(' ')), r.text(QStringLiteral("voided_at")), r.text(QStringLiteral("voided_by")),
           r.text(QStringLiteral("void_reason"))});
    }
  }
  // The rows arrive kind by kind in no stated order, so the merged list is sorted here: latest
  // voiding first, then by kind, then higher id. Since kind and id together identify a record,
  // ties always resolve the same way.
  std::stable_sort(out.begin(), out.end(), [](const VoidedRecord& a, const VoidedRecord& b) {
    if (a.voided_at != b.voided_at) return a.voided_at > b.voided_at;
    if (a.kind != b.kind) return a.kind < b.kind;
    return a.id > b.id;
  });
  return out;
}

// The keys must equal the action strings passed to change(). An action without a label is returned
// as it is, so it still shows up in the log.
QString action_label(const QString& action) {
  static const std::array<std::pair<const char*, const char*>, 7> labels = {{{"amend", "修改"},
                                                                             {"void", "作废"},
                                                                             {"restore", "恢复"},
                                                                             {"stop", "停药"},
                                                                             {"unstop", "撤销停药"},
                                                                             {"reschedule", "改期"},
                                                                             {"lost", "标记失访"}}};
  for (const auto& [key, label] : labels)
    if (action == QLatin1String(key)) return QString::fromUtf8(label);
  return action;
}

}  // namespace corrections
