#include "core/archive/patient_search.h"

#include <QAnyStringView>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

#include "core/report/report.h"
#include "core/store/db.h"

namespace archive {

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
  for (const PatientEntry& p : patients) {
    const std::array<QByteArray, 6> utf8{p.name.toUtf8(),    p.patient_no.toUtf8(), p.phone.toUtf8(),
                                         p.id_card.toUtf8(), p.gender.toUtf8(),     p.birth_date.toUtf8()};
    add(p.id, {utf8[0], utf8[1], utf8[2], utf8[3], utf8[4], utf8[5]});
  }
  finish();
}

namespace {

constexpr char SEP = 0x1F;

// A unit held by more than this share of the patients is not listed: a
// search by it alone checks every patient anyway.
constexpr double COMMON = 0.5;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// Whether `needle` (folded, so lower-case) is part of `text`, ignoring the
// case of ASCII letters in `text`.
bool contains_ascii_nocase(QByteArrayView text, QByteArrayView needle) {
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [](char t, char n) { return ascii_lower(t) == n; }) != text.end();
}

}  // namespace

void PatientIndex::add(qint64 id, const std::array<QByteArrayView, 6>& fields) {
  const auto at = static_cast<uint32_t>(ids_.size());
  ids_.push_back(id);
  starts_.push_back(static_cast<uint32_t>(texts_.size()));
  for (const QByteArrayView f : fields) {
    const size_t from = texts_.size();
    if (!f.isEmpty()) texts_.append(f.data(), static_cast<size_t>(f.size()));
    std::replace(texts_.begin() + static_cast<std::ptrdiff_t>(from), texts_.end(), SEP, ' ');
    texts_ += SEP;
  }
  // The units a search looks the patient up by: those of the folded texts.
  const QByteArrayView plain = searched(at);
  const size_t first = pending_units_.size();
  pending_starts_.push_back(static_cast<uint32_t>(first));
  if (std::all_of(plain.begin(), plain.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (const char c : plain)
      if (c != SEP) pending_units_.push_back(static_cast<char16_t>(ascii_lower(c)));
  } else if (const QString shown = QString::fromUtf8(plain); std::all_of(shown.begin(), shown.end(), [](QChar c) {
               return c.unicode() < 0x80 || (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF);
             })) {
    // ASCII and the unified ideographs fold to themselves but for ASCII case.
    for (const QChar c : shown)
      if (c != QChar(SEP))
        pending_units_.push_back(c.unicode() < 0x80 ? char16_t(ascii_lower(char(c.unicode()))) : c.unicode());
  } else {
    QString key;
    qsizetype from = 0;
    for (int f = 0; f < 4; ++f) {
      const qsizetype end = shown.indexOf(QChar(SEP), from);
      key += fold(shown.sliced(from, end - from)) + QChar(SEP);
      from = end + 1;
    }
    // Compared as they stand unless folding changed more than ASCII case.
    bool same = key.size() == shown.size();
    for (qsizetype i = 0; same && i < key.size(); ++i) {
      const QChar c = shown.at(i);
      same = key.at(i) == (c.unicode() < 0x80 ? QChar(ascii_lower(char(c.unicode()))) : c);
    }
    if (!same) folded_.emplace(at, key.toUtf8());
    for (const QChar c : key)
      if (c != QChar(SEP)) pending_units_.push_back(c.unicode());
  }
  std::sort(pending_units_.begin() + static_cast<std::ptrdiff_t>(first), pending_units_.end());
  pending_units_.erase(std::unique(pending_units_.begin() + static_cast<std::ptrdiff_t>(first), pending_units_.end()),
                       pending_units_.end());
}

void PatientIndex::finish() {
  starts_.push_back(static_cast<uint32_t>(texts_.size()));
  texts_.shrink_to_fit();
  pending_starts_.push_back(static_cast<uint32_t>(pending_units_.size()));
  holders_.assign(0x10000, 0);
  for (const char16_t u : pending_units_) ++holders_[u];
  const auto common = static_cast<uint32_t>(COMMON * static_cast<double>(ids_.size()));
  const auto listed = [&](size_t u) { return holders_[u] <= common; };
  unit_starts_.assign(0x10001, 0);
  for (size_t u = 0; u < 0x10000; ++u) unit_starts_[u + 1] = unit_starts_[u] + (listed(u) ? holders_[u] : 0);
  postings_.resize(unit_starts_.back());
  std::vector<uint32_t> next(unit_starts_.begin(), unit_starts_.end() - 1);
  for (uint32_t at = 0; at < ids_.size(); ++at)
    for (uint32_t k = pending_starts_[at]; k < pending_starts_[at + 1]; ++k)
      if (listed(pending_units_[k])) postings_[next[pending_units_[k]]++] = at;
  std::vector<char16_t>().swap(pending_units_);
  std::vector<uint32_t>().swap(pending_starts_);
  ids_.shrink_to_fit();
  starts_.shrink_to_fit();
  by_id_.resize(ids_.size());
  for (uint32_t at = 0; at < by_id_.size(); ++at) by_id_[at] = at;
  std::stable_sort(by_id_.begin(), by_id_.end(), [this](uint32_t a, uint32_t b) { return ids_[a] < ids_[b]; });
}

QByteArrayView PatientIndex::searched(size_t position) const {
  const QByteArrayView all(texts_.data(), static_cast<qsizetype>(texts_.size()));
  const qsizetype from = starts_[position];
  qsizetype end = from;
  for (int f = 0; f < 4; ++f) end = all.indexOf(SEP, end) + 1;
  return all.sliced(from, end - from);
}

PatientEntry PatientIndex::at(size_t position) const {
  const QByteArrayView all(texts_.data(), static_cast<qsizetype>(texts_.size()));
  std::array<QString, 6> f;
  qsizetype from = starts_[position];
  for (QString& field : f) {
    const qsizetype end = all.indexOf(SEP, from);
    field = QString::fromUtf8(all.sliced(from, end - from));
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
  // Without the birth date, which no list shows: a shorter read, each row's
  // texts copied straight into the index.
  PatientIndex index;
  store::each_row(QStringLiteral("SELECT id, name, patient_no, phone, id_card, gender FROM patients ORDER BY id DESC"),
                  {}, [&](const store::RowView& r) {
                    const auto bytes = [&](int column) {
                      const QUtf8StringView t = r.text(column);
                      return QByteArrayView(t.data(), t.size());
                    };
                    index.add(r.integer(0), {bytes(1), bytes(2), bytes(3), bytes(4), bytes(5), QByteArrayView()});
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

bool PatientIndex::matches(uint32_t position, const std::vector<QByteArray>& pieces) const {
  if (!folded_.empty())
    if (const auto it = folded_.find(position); it != folded_.end())
      return std::all_of(pieces.begin(), pieces.end(), [&](const QByteArray& p) { return it->second.contains(p); });
  const QByteArrayView text = searched(position);
  return std::all_of(pieces.begin(), pieces.end(), [&](const QByteArray& p) { return contains_ascii_nocase(text, p); });
}

std::vector<uint32_t> PatientIndex::search(const QString& query) const {
  const QStringList words = fold(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
  std::vector<uint32_t> out;
  if (words.isEmpty()) {
    out.resize(ids_.size());
    for (uint32_t i = 0; i < out.size(); ++i) out[i] = i;
    return out;
  }
  // The fewest patients to check: those listed under the query's rarest
  // unit, or all when every unit of it is common.
  std::optional<std::pair<uint32_t, uint32_t>> listed;
  for (const QString& word : words)
    for (const QChar c : word) {
      const char16_t u = c.unicode();
      if (holders_.empty() || holders_[u] == 0) return out;  // a unit no patient's texts hold
      const uint32_t b = unit_starts_[u], e = unit_starts_[size_t(u) + 1];
      if (b != e && (!listed || e - b < listed->second - listed->first)) listed = {b, e};
    }
  std::vector<QByteArray> pieces;
  for (const QString& word : words) pieces.push_back(word.toUtf8());
  if (listed) {
    for (uint32_t k = listed->first; k < listed->second; ++k)
      if (matches(postings_[k], pieces)) out.push_back(postings_[k]);
  } else {
    for (uint32_t at = 0; at < ids_.size(); ++at)
      if (matches(at, pieces)) out.push_back(at);
  }
  return out;
}

}  // namespace archive
