/*
 * Defines the symptom scale of the diary and reads a patient's entries back from the followups
 * table. diary_rows parses each stored form, keeps the scores that read as numbers and drops
 * entries left with none. neg_index then condenses one entry's scores into a single mean over the
 * symptoms where a higher score is worse.
 */
#include "core/diary/symptom_diary.h"

#include <cmath>
#include <string>

#include "core/detection/detection_logic.h"
#include "core/followup/followup_form.h"
#include "core/store/db.h"
#include "core/store/text_rules.h"

namespace diary {

namespace {

// Takes a JSON number or a text that parse_decimal accepts, so 3 and "3" both give 3.0. Booleans,
// null and other types give none.
std::optional<double> score_number(const nlohmann::ordered_json& v) {
  if (v.is_number()) {
    const double d = v.get<double>();
    if (std::isfinite(d)) return d;
    return std::nullopt;
  }
  if (v.is_string()) return detection::parse_decimal(QString::fromStdString(v.get<std::string>()));
  return std::nullopt;
}

}  // namespace

// The digit that opens each level text is its score. The closing flag is true where a higher score
// is worse; new hair and sleep improve as they rise and carry false.
const std::vector<Symptom> SYMPTOM_SCALE = {
    {QStringLiteral("fall"), QStringLiteral("掉发量"),
     store::utf8_list({"0 几乎不掉", "1 轻微", "2 中等", "3 较多", "4 大量"}), true},
    {QStringLiteral("oil"), QStringLiteral("头皮出油"),
     store::utf8_list({"0 清爽", "1 轻微", "2 中等", "3 较油", "4 严重"}), true},
    {QStringLiteral("itch"), QStringLiteral("瘙痒/刺痛"),
     store::utf8_list({"0 无", "1 轻微", "2 中等", "3 明显", "4 难忍"}), true},
    {QStringLiteral("scale"), QStringLiteral("头皮脱屑"),
     store::utf8_list({"0 无", "1 少量", "2 中等", "3 较多", "4 大量"}), true},
    {QStringLiteral("newhair"), QStringLiteral("新生毛发"),
     store::utf8_list({"0 未见", "1 极少", "2 少量", "3 较多", "4 明显"}), false},
    {QStringLiteral("sleep"), QStringLiteral("睡眠质量"),
     store::utf8_list({"0 很差", "1 较差", "2 一般", "3 良好", "4 很好"}), false},
    {QStringLiteral("stress"), QStringLiteral("精神压力"),
     store::utf8_list({"0 无", "1 轻微", "2 中等", "3 较大", "4 很大"}), true},
};

// Built from SYMPTOM_SCALE during static initialisation, which runs in order of definition within
// a source file, so it must stay below the scale.
const QStringList SYMPTOM_NEG = [] {
  QStringList keys;
  for (const Symptom& s : SYMPTOM_SCALE)
    if (s.negative) keys << s.key;
  return keys;
}();

QString symptom_label(const QString& key) {
  for (const Symptom& s : SYMPTOM_SCALE)
    if (s.key == key) return s.label;
  return {};
}

std::vector<DiaryEntry> diary_rows(std::optional<qint64> pid) {
  std::vector<DiaryEntry> out;
  if (!pid) return out;
  // A form longer than the reader takes is refused by it whole; one
  // character past the limit is enough to tell, and a damaged row of many
  // megabytes is then never copied out of the database.
  const store::Records rows = store::query(
      QStringLiteral("SELECT due_date, created_at, completed_at, substr(form_data, 1, ?) AS form_data FROM followups "
                     "WHERE patient_id=? AND tier=? AND voided_at IS NULL ORDER BY COALESCE(completed_at, created_at, "
                     "due_date) NULLS FIRST, id"),
      {followup_form::MAX_FORM_BYTES + 1, *pid, DIARY_TIER});
  for (const store::Record& r : rows) {
    const nlohmann::ordered_json form = followup_form::parse_form(r.text(QStringLiteral("form_data")));
    const auto it = form.find("scores");
    if (it == form.end() || !it->is_object()) continue;
    DiaryEntry e;
    for (auto s = it->begin(); s != it->end(); ++s)
      if (const auto v = score_number(s.value())) e.scores.insert(QString::fromStdString(s.key()), *v);
    if (e.scores.isEmpty()) continue;
    // Follows the same preference as COALESCE in the query, so the date shown is the one the rows
    // are sorted by. Ten characters keep the date part of an ISO timestamp.
    for (const char* column : {"completed_at", "created_at", "due_date"}) {
      const QString t = r.text(QLatin1String(column));
      if (!t.isEmpty()) {
        e.date = t.left(10);
        break;
      }
    }
    // A text note is taken as it is, null counts as no note, and any other value is shown as its
    // JSON text.
    const auto note = form.find("note");
    if (note != form.end() && note->is_string())
      e.note = QString::fromStdString(note->get<std::string>());
    else if (note != form.end() && !note->is_null())
      e.note = detection::to_json_text(*note);
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<double> neg_index(const Scores& scores) {
  double sum = 0;
  int n = 0;
  for (const QString& key : SYMPTOM_NEG) {
    const auto it = scores.constFind(key);
    // A missing symptom is left out of the mean instead of counting as 0. Scores of 3, 2 and 2
    // give 7 / 3, rounded to 2.33.
    if (it == scores.constEnd()) continue;
    sum += *it;
    ++n;
  }
  // Without any matching score there is no index, which also avoids dividing by zero.
  if (n == 0) return std::nullopt;
  return store::round_to(sum / n, 2);
}

}  // namespace diary
