#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

#include "core/portal/content.h"

// The symptom diary in the portal: a submission stored as a finished home
// check, and how the entries are shown.
namespace portal {

// The entries and their index, as the portal's sections name them.
using diary::diary_rows;
using diary::DiaryEntry;
using diary::neg_index;
using diary::Scores;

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
