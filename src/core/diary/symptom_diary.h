#pragma once
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The symptom diary the patient keeps at home: its scale, the entries read
// back from the finished home checks that hold them, and their index. The
// portal writes and shows the diary; the timeline draws its index.
namespace diary {

struct Symptom {
  QString key;
  QString label;
  QStringList options;  // for the scores 0 to 4, each beginning with its digit
  bool negative;        // lower is better
};
extern const std::vector<Symptom> SYMPTOM_SCALE;
// The keys of the negative symptoms, in scale order.
extern const QStringList SYMPTOM_NEG;
// SYMPTOM_LABEL: the label of a symptom key (empty for an unknown key).
QString symptom_label(const QString& key);

// The follow-up tier under which diary entries are stored.
inline const QString DIARY_TIER = QStringLiteral("居家自查");

using Scores = QMap<QString, double>;
struct DiaryEntry {
  QString date;  // ten characters, or empty
  Scores scores;
  QString note;
};
// The symptom diary, oldest first: every diary row whose payload holds at
// least one numeric score.
std::vector<DiaryEntry> diary_rows(std::optional<qint64> pid);
// The mean of the negative symptoms present, to two decimals.
std::optional<double> neg_index(const Scores& scores);

}  // namespace diary
