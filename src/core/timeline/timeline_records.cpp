/*
 * Gathers one patient's history from the database into dated lists and works out the axis, plan
 * bars and weekly figures drawn from them. read_records() fills the lists in id order, then drops
 * undated rows and sorts by date; axis_span() relies on the dates being valid and plan_bars() on
 * their order. read_records() does not look at roles, so keep_permitted() has to run on its result
 * before a user with limited rights is shown it.
 */
#include "core/timeline/timeline_records.h"

#include <QSet>
#include <algorithm>

#include "core/dermoscopy/assessment_trace.h"
#include "core/detection/saved_assessment.h"
#include "core/diary/symptom_diary.h"
#include "core/store/db.h"
#include "core/store/text_rules.h"
#include "core/users/roles.h"

namespace timeline {

namespace {

// Keeps the rows with a date, in date order; rows of one day keep the
// order they came in.
template <typename T, typename DateOf>
void sort_dated(std::vector<T>& rows, DateOf date) {
  // Undated rows must go before the sort, since the code that uses the lists compares dates
  // without checking that they are valid.
  std::erase_if(rows, [&](const T& r) { return !date(r).isValid(); });
  std::stable_sort(rows.begin(), rows.end(), [&](const T& a, const T& b) { return date(a) < date(b); });
}

// Text that is no date becomes an invalid QDate, the mark by which sort_dated() drops a row. For a
// medication's stop_date the row stays, and the invalid date means it is still being taken.
QDate day(const store::Record& r, const char* column) {
  return date_of(r.text(QLatin1String(column))).value_or(QDate());
}

}  // namespace

std::optional<QDate> date_of(const QString& text) { return store::date_from_text(text.left(10)); }

// A list added to Records has to be added here as well as in axis_span() and keep_permitted();
// otherwise it is not counted, can fall outside the axis, or stays visible to roles without its
// module.
bool Records::empty() const {
  return detections.empty() && photos.empty() && plans.empty() && medications.empty() && reactions.empty() &&
         checkins.empty() && diary.empty() && evaluations.empty() && followups.empty();
}

Records read_records(qint64 pid) {
  Records out;
  // One connection and one snapshot for the tables read here.
  store::transaction([&](store::Connection& c) {
    // The patient id goes in front of the other arguments, so patient_id=? must be the first
    // placeholder in each statement run through this helper.
    const auto rows = [&](const char* sql, QVariantList args = {}) {
      args.prepend(pid);
      return c.query(QString::fromUtf8(sql), args);
    };
    // The highest id counts as the current diagnosis. It matters only for detections without a
    // kept assessment, and stays empty when the patient has none.
    const store::Records diagnosis =
        rows("SELECT disease_type FROM diagnosis WHERE patient_id=? ORDER BY id DESC LIMIT 1");
    const QString disease = diagnosis.empty() ? QString() : diagnosis.front().text(QStringLiteral("disease_type"));
    for (const store::Record& r :
         rows("SELECT id, visit_date, follicle_density, hair_thickness, grade, risk, signs_json, thin_hair_ratio, "
              "pull_test, follicular_opening_lost, assessment_json, assessment_rules_version, "
              "assessment_dictionary_sha256 FROM detections WHERE patient_id=? AND voided_at IS NULL ORDER BY id")) {
      const std::optional<detection::SavedAssessment> kept = detection::saved_assessment(r);
      // A kept assessment is shown as saved. A row without one is assessed at each read, so its
      // suggestion and risk reason can change when a new diagnosis is entered.
      const dermoscopy::Assessment a =
          kept ? kept->assessment : dermoscopy::assess_detection(detection::assessment_input(r, disease));
      // The last "%" has no digit after it, so arg() leaves it in place as the per cent sign.
      const QString suggestion =
          a.suggested_disease.isEmpty()
              ? QString()
              : QStringLiteral("%1 %2%").arg(a.suggested_disease).arg(dermoscopy::score_percent(a.suggested_score));
      out.detections.push_back({*r.integer(QStringLiteral("id")), day(r, "visit_date"),
                                r.real(QStringLiteral("follicle_density")), r.real(QStringLiteral("hair_thickness")),
                                r.text(QStringLiteral("grade")), r.text(QStringLiteral("risk")), kept.has_value(),
                                suggestion, dermoscopy::risk_reason(a)});
    }
    // The braces fill Photo by position. Path, type and note are all strings, so a swapped pair
    // would still compile.
    for (const store::Record& r :
         rows("SELECT id, visit_date, image_type, image_path, note FROM images WHERE patient_id=? ORDER BY id"))
      out.photos.push_back({*r.integer(QStringLiteral("id")), day(r, "visit_date"),
                            r.text(QStringLiteral("image_path")), r.text(QStringLiteral("image_type")),
                            r.text(QStringLiteral("note"))});
    // Voided plans are left out here, so in plan_bars() the plan before a voided one runs on to
    // the next plan that is kept.
    for (const store::Record& r :
         rows("SELECT plan_name, stage, is_custom, adjust_reason, start_date FROM treatments WHERE patient_id=? "
              "AND voided_at IS NULL ORDER BY id"))
      out.plans.push_back({day(r, "start_date"), r.text(QStringLiteral("plan_name")), r.text(QStringLiteral("stage")),
                           r.integer(QStringLiteral("is_custom")).value_or(0) != 0,
                           r.text(QStringLiteral("adjust_reason"))});
    for (const store::Record& r :
         rows("SELECT id, name, dose, route, course, start_date, stop_date FROM medications WHERE patient_id=? "
              "AND voided_at IS NULL ORDER BY id"))
      out.medications.push_back({*r.integer(QStringLiteral("id")), day(r, "start_date"), r.text(QStringLiteral("name")),
                                 r.text(QStringLiteral("dose")), r.text(QStringLiteral("route")),
                                 r.text(QStringLiteral("course")), day(r, "stop_date")});
    // The LEFT JOIN keeps reactions that name no medication. The join does not test whether the
    // medication is voided, so a reaction still shows the name of one that was.
    for (const store::Record& r :
         rows("SELECT a.symptom, a.severity, a.note, a.record_date, m.name FROM adverse_reactions a "
              "LEFT JOIN medications m ON m.id = a.medication_id WHERE a.patient_id=? AND a.voided_at IS NULL ORDER BY "
              "a.id"))
      out.reactions.push_back({day(r, "record_date"), r.text(QStringLiteral("symptom")),
                               r.text(QStringLiteral("severity")), r.text(QStringLiteral("note")),
                               r.text(QStringLiteral("name"))});
    // A check-in without medication taken is kept too, because weekly_adherence() starts counting
    // at the first check-in of either kind.
    for (const store::Record& r :
         rows("SELECT date, medication_done FROM adherence WHERE patient_id=? AND voided_at IS NULL ORDER BY id"))
      out.checkins.push_back({day(r, "date"), r.integer(QStringLiteral("medication_done")).value_or(0) != 0});
    for (const store::Record& r : rows("SELECT period, satisfaction, conclusion, eval_date FROM efficacy WHERE "
                                       "patient_id=? AND voided_at IS NULL "
                                       "ORDER BY id")) {
      // Stays empty when no score was entered, which keeps a missing answer apart from a score of
      // 0.
      std::optional<double> satisfaction;
      if (const auto v = r.integer(QStringLiteral("satisfaction"))) satisfaction = static_cast<double>(*v);
      out.evaluations.push_back(
          {day(r, "eval_date"), satisfaction, r.text(QStringLiteral("period")), r.text(QStringLiteral("conclusion"))});
    }
    // IS DISTINCT FROM keeps follow-ups whose tier is NULL; a plain <> would yield NULL for them
    // and drop them.
    for (const store::Record& r :
         rows("SELECT tier, due_date, status, relapse_recorded, relapse_cause FROM followups "
              "WHERE patient_id=? AND tier IS DISTINCT FROM ? AND voided_at IS NULL ORDER BY id",
              {diary::DIARY_TIER}))
      out.followups.push_back({day(r, "due_date"), r.text(QStringLiteral("tier")), r.text(QStringLiteral("status")),
                               r.integer(QStringLiteral("relapse_recorded")).value_or(0) != 0,
                               r.text(QStringLiteral("relapse_cause"))});
  });
  // Read after the transaction has ended, so the diary is not part of its snapshot. An entry
  // without an index adds no point.
  for (const diary::DiaryEntry& e : diary::diary_rows(pid))
    if (const auto index = diary::neg_index(e.scores)) out.diary.push_back({date_of(e.date).value_or(QDate()), *index});

  // The sorts wait until the lists are filled. Rows arrived by id, which the stable sort keeps as
  // the order within one day.
  sort_dated(out.detections, [](const Detection& d) { return d.date; });
  sort_dated(out.photos, [](const Photo& p) { return p.date; });
  sort_dated(out.plans, [](const Plan& p) { return p.start; });
  sort_dated(out.medications, [](const Medication& m) { return m.start; });
  sort_dated(out.reactions, [](const Reaction& x) { return x.date; });
  sort_dated(out.checkins, [](const Checkin& x) { return x.date; });
  sort_dated(out.diary, [](const DiaryPoint& d) { return d.date; });
  sort_dated(out.evaluations, [](const Evaluation& e) { return e.date; });
  sort_dated(out.followups, [](const Followup& f) { return f.due; });
  return out;
}

Span axis_span(const Records& r, const QDate& today) {
  QDate first = today, last = today;
  const QDate latest = today.addDays(MAX_DAYS_AHEAD);
  // Only the late end is capped. With today at 2024-03-07, a due date in 2204 moves the end no
  // further than 2025-03-08, and that record then lies beyond the axis although it stays in its
  // list.
  const auto see = [&](const QDate& d) {
    first = std::min(first, d);
    last = std::max(last, std::min(d, latest));
  };
  for (const auto& x : r.detections) see(x.date);
  for (const auto& x : r.photos) see(x.date);
  for (const auto& x : r.plans) see(x.start);
  for (const auto& x : r.medications) see(x.start);
  for (const auto& x : r.reactions) see(x.date);
  for (const auto& x : r.checkins) see(x.date);
  for (const auto& x : r.diary) see(x.date);
  for (const auto& x : r.evaluations) see(x.date);
  for (const auto& x : r.followups) see(x.due);
  // Both ends count, hence the + 1 and - 1: 2024-03-01 to 2024-03-07 is 7 days, so the start moves
  // back to 2024-02-07, which makes 30.
  if (first.daysTo(last) + 1 < MIN_SPAN_DAYS) first = last.addDays(-(MIN_SPAN_DAYS - 1));
  return {first, last};
}

// The bars point into `plans`, which must outlive them and must not be resized or reordered while
// they are in use.
std::vector<PlanBar> plan_bars(const std::vector<Plan>& plans, const QDate& today) {
  std::vector<PlanBar> out;
  for (size_t i = 0; i < plans.size(); ++i) {
    // Of two plans starting on one day, the earlier in the list gets a bar of no length. The max
    // keeps a newest plan that starts after today from ending before it begins.
    const QDate to = i + 1 < plans.size() ? plans[i + 1].start : std::max(today, plans[i].start);
    out.push_back({&plans[i], plans[i].start, to});
  }
  return out;
}

// Takes the check-ins in any order. Those dated after today do not set the start, and when no
// others exist the result is empty.
std::vector<Week> weekly_adherence(const std::vector<Checkin>& checkins, const QDate& today) {
  std::vector<Week> out;
  QDate first;
  for (const Checkin& c : checkins)
    if (c.date <= today && (!first.isValid() || c.date < first)) first = c.date;
  if (!first.isValid()) return out;
  // As a set of days, several check-ins on one day count once, and a single one with medication
  // taken is enough for that day.
  QSet<QDate> taken;
  for (const Checkin& c : checkins)
    if (c.medication) taken.insert(c.date);
  // dayOfWeek() runs from 1 for Monday to 7 for Sunday. A first check-in on Thursday 2024-03-07
  // adds 1 - 4 = -3 days and gives Monday 2024-03-04.
  for (QDate monday = first.addDays(1 - first.dayOfWeek()); monday <= today; monday = monday.addDays(7)) {
    Week w{monday, 0, 0, 0};
    // Clips the first week at the first check-in and the current week at today. Days without a
    // check-in still count in w.days, as not taken.
    for (QDate d = std::max(monday, first); d <= std::min(monday.addDays(6), today); d = d.addDays(1)) {
      ++w.days;
      if (taken.contains(d)) ++w.days_taken;
    }
    // w.days is at least 1, because the first week contains `first` and later weeks start no later
    // than today. A first week from Thursday to Sunday with 3 of its 4 days taken gives 75.0.
    w.rate = store::round_to(100.0 * w.days_taken / w.days, 1);
    out.push_back(w);
  }
  return out;
}

QString status_label(const QString& status) {
  if (status == QLatin1String("pending")) return QStringLiteral("待随访");
  if (status == QLatin1String("overdue")) return QStringLiteral("逾期");
  if (status == QLatin1String("done")) return QStringLiteral("已完成");
  if (status == QLatin1String("lost")) return QStringLiteral("失访");
  // An unknown status is shown as stored rather than hidden.
  return status;
}

// Clears the lists in place, so a caller that needs the full records must keep its own copy.
// Reactions follow the medication module, and check-ins and diary the patient module.
void keep_permitted(Records& records, const QString& role) {
  const auto keep = [&role](const char* module, auto& list) {
    if (!has_perm(role, QLatin1String(module))) list.clear();
  };
  keep("detection", records.detections);
  keep("archive", records.photos);
  keep("plan", records.plans);
  keep("medication", records.medications);
  keep("medication", records.reactions);
  keep("patient", records.checkins);
  keep("patient", records.diary);
  keep("efficacy", records.evaluations);
  keep("followup", records.followups);
}

}  // namespace timeline
