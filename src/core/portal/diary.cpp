/*
 * Turns a submitted symptom form into a stored followups row, and stored entries back into a table
 * and a chart. On the way in, option_score() reads the scores, diary_payload() builds the JSON,
 * diary_payload_text() serializes it and add_diary() saves that text. On the way out,
 * diary_table() and diary_chart() expect the entries oldest first. Both treat an absent score as a
 * gap, not as zero.
 */
#include "core/portal/diary.h"

#include <string>

#include "core/detection/detection_logic.h"
#include "core/report/report.h"
#include "core/store/db.h"
#include "core/store/text_rules.h"

namespace portal {

int option_score(const QString& option) {
  const QString t = option.trimmed();
  if (t.isEmpty()) return 0;
  // digitValue() gives -1 for a character that is no digit, which becomes 0 below; "3 较多" gives 3.
  const int d = t.front().digitValue();
  return d < 0 ? 0 : d;
}

nlohmann::ordered_json diary_payload(const std::vector<int>& scores, const QStringList& labels, const QString& note,
                                     const QString& submitted_at) {
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["type"] = "symptom_diary";
  nlohmann::ordered_json s = nlohmann::ordered_json::object(), l = nlohmann::ordered_json::object();
  for (size_t i = 0; i < SYMPTOM_SCALE.size(); ++i) {
    const std::string key = SYMPTOM_SCALE[i].key.toStdString();
    // A score or label missing from a short list is stored as 0 or empty text, so each key of the
    // scale is present in the payload.
    s[key] = i < scores.size() ? scores[i] : 0;
    l[key] = i < static_cast<size_t>(labels.size()) ? labels[static_cast<qsizetype>(i)].toStdString() : std::string();
  }
  payload["scores"] = std::move(s);
  payload["labels"] = std::move(l);
  payload["note"] = note.trimmed().toStdString();
  payload["submitted_at"] = submitted_at.toStdString();
  return payload;
}

QString diary_payload_text(const nlohmann::ordered_json& payload) { return detection::to_json_text(payload); }

std::vector<QStringList> diary_table(const std::vector<DiaryEntry>& entries) {
  std::vector<QStringList> out;
  out.reserve(entries.size());
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    QStringList cells{it->date};
    for (const char* key : {"fall", "oil", "itch", "newhair"}) {
      const auto v = it->scores.constFind(QLatin1String(key));
      cells << (v == it->scores.constEnd() ? QStringLiteral("-") : report::number_text(*v));
    }
    const auto idx = neg_index(it->scores);
    cells << (idx ? store::fixed(*idx, 1) : QStringLiteral("-")) << it->note;
    out.push_back(std::move(cells));
  }
  return out;
}

DiaryChart diary_chart(const std::vector<DiaryEntry>& entries) {
  DiaryChart out;
  for (const DiaryEntry& e : entries) out.labels << (e.date.isEmpty() ? QStringLiteral("-") : e.date.mid(5));
  // Without this return, the size comparisons below would hold as 0 == 0 and add empty series.
  if (entries.empty()) return out;
  for (const char* key : {"fall", "oil", "itch", "newhair"}) {
    std::vector<double> values;
    for (const DiaryEntry& e : entries) {
      const auto v = e.scores.constFind(QLatin1String(key));
      // One gap ends the scan and leaves values shorter than entries, so the series is dropped
      // rather than drawn out of step with the labels.
      if (v == e.scores.constEnd()) break;
      values.push_back(*v);
    }
    if (values.size() == entries.size()) out.series.emplace_back(symptom_label(QLatin1String(key)), std::move(values));
  }
  std::vector<double> index;
  for (const DiaryEntry& e : entries) {
    const auto v = neg_index(e.scores);
    if (!v) break;
    index.push_back(*v);
  }
  if (index.size() == entries.size()) out.series.emplace_back(QStringLiteral("症状指数"), std::move(index));
  return out;
}

// at must begin with the date, since its first ten characters become due_date.
void add_diary(qint64 pid, const QString& payload_text, const QString& at) {
  store::execute(QStringLiteral("INSERT INTO followups (patient_id, tier, due_date, status, form_data, created_at, "
                                "completed_at) VALUES (?,?,?,?,?,?,?)"),
                 {pid, DIARY_TIER, at.left(10), QStringLiteral("done"), payload_text, at, at});
}

}  // namespace portal
