#include "core/archive/patient_search.h"

#include <QAnyStringView>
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

PatientIndex::PatientIndex(const std::vector<PatientEntry>& patients) {
  for (const PatientEntry& p : patients) add(p.id, {p.name, p.patient_no, p.phone, p.id_card, p.gender, p.birth_date});
  finish();
}

void PatientIndex::add(qint64 id, const std::array<QString, 6>& fields) {
  const auto at = static_cast<uint32_t>(ids_.size());
  ids_.push_back(id);
  starts_.push_back(static_cast<uint32_t>(texts_.size()));
  for (const QString& f : fields) {
    const qsizetype from = texts_.size();
    texts_ += f;
    for (qsizetype i = from; i < texts_.size(); ++i)
      if (texts_.at(i) == SEPARATOR) texts_[i] = QLatin1Char(' ');
    texts_ += SEPARATOR;
  }
  // What a search compares, and whether the texts as they stand, compared
  // without regard to case, read the same.
  const QStringView plain = searched(at);
  QString key;
  qsizetype from = 0;
  for (int f = 0; f < 4; ++f) {
    const qsizetype end = plain.indexOf(SEPARATOR, from);
    key += fold(plain.sliced(from, end - from).toString());
    key += SEPARATOR;
    from = end + 1;
  }
  bool same = key.size() == plain.size();
  for (qsizetype i = 0; same && i < key.size(); ++i) same = key.at(i) == plain.at(i).toCaseFolded();
  if (!same) folded_.emplace(at, key);
  pending_starts_.push_back(static_cast<uint32_t>(pending_units_.size()));
  const size_t first = pending_units_.size();
  for (const QChar c : key)
    if (c != SEPARATOR) pending_units_.push_back(c.unicode());
  std::sort(pending_units_.begin() + static_cast<std::ptrdiff_t>(first), pending_units_.end());
  pending_units_.erase(std::unique(pending_units_.begin() + static_cast<std::ptrdiff_t>(first), pending_units_.end()),
                       pending_units_.end());
}

void PatientIndex::finish() {
  starts_.push_back(static_cast<uint32_t>(texts_.size()));
  texts_.squeeze();
  pending_starts_.push_back(static_cast<uint32_t>(pending_units_.size()));
  unit_starts_.assign(0x10001, 0);
  for (const char16_t u : pending_units_) ++unit_starts_[size_t(u) + 1];
  for (size_t u = 1; u < unit_starts_.size(); ++u) unit_starts_[u] += unit_starts_[u - 1];
  postings_.resize(pending_units_.size());
  std::vector<uint32_t> next(unit_starts_.begin(), unit_starts_.end() - 1);
  for (uint32_t at = 0; at < ids_.size(); ++at)
    for (uint32_t k = pending_starts_[at]; k < pending_starts_[at + 1]; ++k) postings_[next[pending_units_[k]]++] = at;
  std::vector<char16_t>().swap(pending_units_);
  std::vector<uint32_t>().swap(pending_starts_);
  by_id_.resize(ids_.size());
  for (uint32_t at = 0; at < by_id_.size(); ++at) by_id_[at] = at;
  std::stable_sort(by_id_.begin(), by_id_.end(), [this](uint32_t a, uint32_t b) { return ids_[a] < ids_[b]; });
}

QStringView PatientIndex::searched(size_t position) const {
  const QStringView all(texts_);
  const qsizetype from = starts_[position];
  qsizetype end = from;
  for (int f = 0; f < 4; ++f) end = all.indexOf(SEPARATOR, end) + 1;
  return all.sliced(from, end - from);
}

PatientEntry PatientIndex::at(size_t position) const {
  const QStringView all(texts_);
  std::array<QString, 6> f;
  qsizetype from = starts_[position];
  for (QString& field : f) {
    const qsizetype end = all.indexOf(SEPARATOR, from);
    field = all.sliced(from, end - from).toString();
    from = end + 1;
  }
  return {ids_[position], f[0], f[1], f[4], f[5], f[2], f[3]};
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
  // Without the birth date, which no list shows: a shorter read. Texts that
  // repeat (a gender) are read once into a reused slot.
  PatientIndex index;
  std::array<QString, 6> fields;
  store::each_row(QStringLiteral("SELECT id, name, patient_no, phone, id_card, gender FROM patients ORDER BY id DESC"),
                  {}, [&](const store::RowView& r) {
                    for (int f = 0; f < 5; ++f) {
                      const QUtf8StringView text = r.text(f + 1);
                      if (!QAnyStringView::equal(text, fields[size_t(f)])) fields[size_t(f)] = text.toString();
                    }
                    index.add(r.integer(0), fields);
                  });
  index.finish();
  return index;
}

std::optional<size_t> PatientIndex::position_of(qint64 id) const {
  const auto it =
      std::lower_bound(by_id_.begin(), by_id_.end(), id, [this](uint32_t at, qint64 v) { return ids_[at] < v; });
  if (it == by_id_.end() || ids_[*it] != id) return std::nullopt;
  return *it;
}

std::vector<uint32_t> PatientIndex::search(const QString& query) const {
  const QStringList pieces = fold(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  std::vector<uint32_t> out;
  if (pieces.isEmpty()) {
    out.resize(ids_.size());
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = i;
    return out;
  }
  // The fewest patients to check: those holding the query's rarest unit.
  uint32_t first = 0, last = 0;
  bool any = false;
  for (const QString& piece : pieces)
    for (const QChar c : piece) {
      const uint32_t b = unit_starts_[c.unicode()], e = unit_starts_[size_t(c.unicode()) + 1];
      if (b == e) return out;  // a unit no patient's texts hold
      if (!any || e - b < last - first) {
        first = b;
        last = e;
        any = true;
      }
    }
  for (uint32_t k = first; k < last; ++k) {
    const uint32_t at = postings_[k];
    const auto it = folded_.empty() ? folded_.end() : folded_.find(at);
    const bool folded = it != folded_.end();
    const QStringView key = folded ? QStringView(it->second) : searched(at);
    const Qt::CaseSensitivity cs = folded ? Qt::CaseSensitive : Qt::CaseInsensitive;
    if (std::all_of(pieces.begin(), pieces.end(), [&](const QString& piece) { return key.contains(piece, cs); }))
      out.push_back(at);
  }
  return out;
}

}  // namespace archive
