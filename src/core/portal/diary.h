#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/portal/content.h"

// The symptom diary: the patient's self-assessments on the symptom scale,
// stored as finished home checks, their index and how they are shown.
namespace portal {

using Scores = QMap<QString, double>;
struct DiaryEntry {
  QString date;  // ten characters, or empty
  Scores scores;
  QString note;
};
// The symptom diary, oldest first: every diary row whose payload holds at
// least one numeric score.
std::vector<DiaryEntry> diary_rows(Pid pid);
// The mean of the negative symptoms present, to two decimals.
std::optional<double> neg_index(const Scores& scores);

// The score of a chosen option: its first character (after trimming) read as
// a digit, else 0.
int option_score(const QString& option);
// The diary payload of one submission: type, scores, labels, note, submitted_at.
nlohmann::ordered_json diary_payload(const std::vector<int>& scores, const QStringList& labels, const QString& note,
                                     const QString& submitted_at);
// The payload's stored text: one line, ", " and ": ", non-ASCII as itself.
QString diary_payload_text(const nlohmann::ordered_json& payload);
// A diary submission at `at` (a time text), stored as a finished home check.
void add_diary(qint64 pid, const QString& payload_text, const QString& at);

// The history table, newest first: date, 掉发, 出油, 瘙痒, 新生, 症状指数, 说明.
std::vector<QStringList> diary_table(const std::vector<DiaryEntry>& entries);
// The trend chart: x labels and the series that every entry can fill.
struct DiaryChart {
  QStringList labels;
  std::vector<std::pair<QString, std::vector<double>>> series;
};
DiaryChart diary_chart(const std::vector<DiaryEntry>& entries);

}  // namespace portal
