#include "core/archive/patient_search.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "core/report/report.h"
#include "core/store/db.h"

namespace archive {

namespace {

constexpr QChar SEPARATOR(0x1F);  // never typed, so no query piece spans two fields

}  // namespace

QString fold(const QString& text) {
  // ASCII and the unified ideographs are their own compatibility forms:
  // most names, numbers and phones need no normalising.
  const bool plain = std::all_of(text.begin(), text.end(), [](QChar c) {
    return c.unicode() < 0x80 || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
  });
  return (plain ? text : text.normalized(QString::NormalizationForm_KC)).toCaseFolded();
}

QString bar_label(const PatientEntry& p) { return QStringLiteral("%1(%2)").arg(p.name, p.patient_no); }

QString chooser_label(const PatientEntry& p) { return QStringLiteral("%1（%2）").arg(p.name, p.patient_no); }

QString gender_age(const PatientEntry& p, int current_year) {
  QStringList parts;
  if (!p.gender.trimmed().isEmpty()) parts << p.gender.trimmed();
  if (const auto age = report::age_text(p.birth_date, current_year)) parts << *age;
  return parts.join(QLatin1Char(' '));
}

PatientIndex::PatientIndex(std::vector<PatientEntry> patients) : patients_(std::move(patients)) {
  keys_.reserve(patients_.size());
  positions_.reserve(patients_.size());
  std::vector<char16_t> seen;
  for (uint32_t at = 0; at < patients_.size(); ++at) {
    const PatientEntry& p = patients_[at];
    positions_.emplace(p.id, at);
    QString key =
        fold(p.name) + SEPARATOR + fold(p.patient_no) + SEPARATOR + fold(p.phone) + SEPARATOR + fold(p.id_card);
    seen.assign(key.utf16(), key.utf16() + key.size());
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    for (const char16_t unit : seen)
      if (unit != SEPARATOR.unicode()) postings_[unit].push_back(at);
    keys_.push_back(std::move(key));
  }
}

namespace {

const QString ENTRY_COLUMNS =
    QStringLiteral("SELECT id, name, patient_no, gender, birth_date, phone, id_card FROM patients ");

PatientEntry entry_of(const store::Record& r) {
  const QVariantList& v = r.values();
  return {v[0].toLongLong(), v[1].toString(), v[2].toString(), v[3].toString(),
          v[4].toString(),   v[5].toString(), v[6].toString()};
}

std::optional<PatientEntry> first_entry(const store::Records& rows) {
  if (rows.empty()) return std::nullopt;
  return entry_of(rows.front());
}

}  // namespace

std::optional<PatientEntry> patient_entry(qint64 id) {
  return first_entry(store::query(ENTRY_COLUMNS + QStringLiteral("WHERE id = ?"), {id}));
}

std::optional<PatientEntry> newest_patient() {
  return first_entry(store::query(ENTRY_COLUMNS + QStringLiteral("ORDER BY id DESC LIMIT 1")));
}

PatientIndex PatientIndex::read() {
  // Without the birth date, which no list shows: a shorter read.
  const store::Records rows = store::query(
      QStringLiteral("SELECT id, name, patient_no, gender, phone, id_card FROM patients ORDER BY id DESC"));
  std::vector<PatientEntry> patients;
  patients.reserve(rows.size());
  for (const store::Record& r : rows) {
    const QVariantList& v = r.values();
    patients.push_back(
        {v[0].toLongLong(), v[1].toString(), v[2].toString(), v[3].toString(), {}, v[4].toString(), v[5].toString()});
  }
  return PatientIndex(std::move(patients));
}

std::optional<size_t> PatientIndex::position_of(qint64 id) const {
  const auto it = positions_.find(id);
  if (it == positions_.end()) return std::nullopt;
  return it->second;
}

std::vector<uint32_t> PatientIndex::search(const QString& query) const {
  const QStringList pieces = fold(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  std::vector<uint32_t> out;
  if (pieces.isEmpty()) {
    out.resize(patients_.size());
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = i;
    return out;
  }
  // The fewest patients to check: those holding the query's rarest unit.
  const std::vector<uint32_t>* candidates = nullptr;
  for (const QString& piece : pieces)
    for (const QChar c : piece) {
      const std::vector<uint32_t>& listed = postings_[c.unicode()];
      if (listed.empty()) return out;  // a unit no patient's texts hold
      if (!candidates || listed.size() < candidates->size()) candidates = &listed;
    }
  for (const uint32_t at : *candidates) {
    const QString& key = keys_[at];
    if (std::all_of(pieces.begin(), pieces.end(), [&](const QString& piece) { return key.contains(piece); }))
      out.push_back(at);
  }
  return out;
}

}  // namespace archive
