#include "core/archive/patient_search.h"

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <QAnyStringView>
#include <QRegularExpression>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <system_error>
#include <thread>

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
  ids_.reserve(patients.size());
  starts_.reserve(patients.size() + 1);
  for (const PatientEntry& p : patients) {
    const std::array<QByteArray, 6> utf8{p.name.toUtf8(),    p.patient_no.toUtf8(), p.phone.toUtf8(),
                                         p.id_card.toUtf8(), p.gender.toUtf8(),     p.birth_date.toUtf8()};
    add(p.id, {utf8[0], utf8[1], utf8[2], utf8[3], utf8[4], utf8[5]});
  }
  finish();
}

namespace {

constexpr char SEP = 0x1F;
constexpr size_t UNITS = 0x10000;

// A unit held by more than this share of the patients is not listed: a
// search by it alone checks every patient anyway.
constexpr double COMMON = 0.5;

// From this many patients on, the lists are made on several threads.
constexpr uint32_t PARALLEL_FROM = 50'000;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; }

// Whether `needle` (folded, so lower-case) is part of `text`, ignoring the
// case of ASCII letters in `text`.
bool contains_ascii_nocase(QByteArrayView text, QByteArrayView needle) {
  return std::search(text.begin(), text.end(), needle.begin(), needle.end(),
                     [](char t, char n) { return ascii_lower(t) == n; }) != text.end();
}

// Whether UTF-8 `text` is ASCII and unified ideographs only: texts that fold
// to themselves but for the case of ASCII letters (most names and numbers).
bool folds_to_itself(QByteArrayView text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    if (end - p < 3 || (p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return false;
    const unsigned cp = ((p[0] & 0x0Fu) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
    if (cp < 0x4E00 || cp > 0x9FFF) return false;
    p += 3;
  }
  return true;
}

// Calls fn with the UTF-16 units of UTF-8 `text`; a byte that begins no
// whole sequence reads as U+FFFD.
template <class Fn>
void each_utf16_unit(QByteArrayView text, Fn&& fn) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned lead = *p;
    if (lead < 0x80) {
      fn(char16_t(lead));
      ++p;
      continue;
    }
    const int len = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    char32_t cp = lead & (0x7Fu >> len);
    bool whole = len > 0 && end - p >= len;
    for (int k = 1; whole && k < len; ++k) {
      whole = (p[k] & 0xC0) == 0x80;
      cp = (cp << 6) | (p[k] & 0x3Fu);
    }
    if (!whole) {
      fn(char16_t(0xFFFD));
      ++p;
      continue;
    }
    if (cp >= 0x10000) {
      fn(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
      fn(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      fn(char16_t(cp));
    }
    p += len;
  }
}

// The database's patients and the index read from them: reused while held
// and while nothing says the patients changed.
struct Shared {
  std::weak_ptr<const PatientIndex> index;
  quint64 generation = 0;  // of the patients when it was read
  qint64 newest = 0;       // the highest patient id when it was read
};
Shared g_shared;
quint64 g_generation = 0;

// The index kept ready (keep_ready): held here between searches, the read
// under way on a worker thread with the patients' state it started at, and
// every read not finished yet (one a change made stale among them).
struct Kept {
  std::weak_ptr<void> keeping;
  bool reread_queued = false;
  std::shared_ptr<const PatientIndex> index;
  std::shared_future<std::shared_ptr<const PatientIndex>> reading;
  quint64 generation = 0;
  qint64 newest = 0;
  std::vector<std::shared_future<std::shared_ptr<const PatientIndex>>> in_flight;
};
Kept g_kept;

bool keeping() { return !g_kept.keeping.expired(); }

// Held by whoever keeps the index ready; the last one gone, the index is
// let go, and no read is left running on a connection of its own.
struct Keeping {
  Keeping() = default;
  Keeping(const Keeping&) = delete;
  Keeping& operator=(const Keeping&) = delete;
  ~Keeping() {
    for (const auto& read : g_kept.in_flight) read.wait();
    g_kept = {};
  }
};

qint64 newest_id() {
  const std::vector<qint64> v = store::query_integers(QStringLiteral("SELECT max(id) FROM patients"));
  return v.empty() ? 0 : v.front();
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
  const QByteArrayView plain = searched(at);
  if (folds_to_itself(plain)) return;
  const QString shown = QString::fromUtf8(plain);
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
}

template <class Fn>
void PatientIndex::each_unit(uint32_t position, Fn&& fn) const {
  QByteArrayView text = searched(position);
  if (!folded_.empty())
    if (const auto it = folded_.find(position); it != folded_.end()) text = it->second;
  each_utf16_unit(text, [&](char16_t u) {
    if (u != SEP) fn(u < 0x80 ? char16_t(ascii_lower(char(u))) : u);
  });
}

void PatientIndex::finish() {
  starts_.push_back(static_cast<uint32_t>(texts_.size()));
  if (texts_.capacity() > texts_.size() + texts_.size() / 8) texts_.shrink_to_fit();
  ids_.shrink_to_fit();
  starts_.shrink_to_fit();
  const auto n = static_cast<uint32_t>(ids_.size());

  // Each slice of the patients counted and listed by its own thread: first
  // how many patients of the slice hold each unit, then, once the lists'
  // places are known, the slice's patients written into them, after those
  // of the slices before, so that every list ascends.
  struct Slice {
    uint32_t from = 0, to = 0;
    std::vector<uint32_t> count;  // per unit; then where the slice writes next
    std::vector<uint32_t> seen;   // per unit: the patient last counted
  };
  const unsigned threads = n < PARALLEL_FROM ? 1 : std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<Slice> slices(threads);
  for (unsigned k = 0; k < threads; ++k) {
    slices[k].from = static_cast<uint32_t>(uint64_t(n) * k / threads);
    slices[k].to = static_cast<uint32_t>(uint64_t(n) * (k + 1) / threads);
  }
  const auto on_slices = [&slices](const auto& work) {
    std::vector<std::thread> helpers;
    for (size_t k = 1; k < slices.size(); ++k) {
      try {
        helpers.emplace_back([&work, &slice = slices[k]] { work(slice); });
      } catch (const std::system_error&) {
        work(slices[k]);  // no thread to spare: done here
      }
    }
    work(slices[0]);
    for (std::thread& t : helpers) t.join();
  };
  // The patients of a slice, each unit they hold once per patient.
  const auto each_held = [this](Slice& s, const auto& fn) {
    std::fill(s.seen.begin(), s.seen.end(), UINT32_MAX);
    for (uint32_t at = s.from; at < s.to; ++at)
      each_unit(at, [&](char16_t u) {
        if (s.seen[u] != at) {
          s.seen[u] = at;
          fn(u, at);
        }
      });
  };

  on_slices([&](Slice& s) {
    s.count.assign(UNITS, 0);
    s.seen.resize(UNITS);
    each_held(s, [&s](char16_t u, uint32_t) { ++s.count[u]; });
  });
  holders_.assign(UNITS, 0);
  for (const Slice& s : slices)
    for (size_t u = 0; u < UNITS; ++u) holders_[u] += s.count[u];
  const auto common = static_cast<uint32_t>(COMMON * static_cast<double>(n));
  const auto listed = [&](size_t u) { return holders_[u] <= common; };
  unit_starts_.assign(UNITS + 1, 0);
  for (size_t u = 0; u < UNITS; ++u) unit_starts_[u + 1] = unit_starts_[u] + (listed(u) ? holders_[u] : 0);
  postings_.resize(unit_starts_.back());
  std::vector<uint32_t> next(unit_starts_.begin(), unit_starts_.end() - 1);
  for (Slice& s : slices)
    for (size_t u = 0; u < UNITS; ++u) next[u] += std::exchange(s.count[u], next[u]);
  on_slices([&](Slice& s) {
    each_held(s, [&](char16_t u, uint32_t at) {
      if (listed(u)) postings_[s.count[u]++] = at;
    });
  });

  by_id_.clear();
  if (!std::is_sorted(ids_.begin(), ids_.end(), std::greater<>())) {
    by_id_.resize(ids_.size());
    for (uint32_t at = 0; at < by_id_.size(); ++at) by_id_[at] = at;
    std::stable_sort(by_id_.begin(), by_id_.end(), [this](uint32_t a, uint32_t b) { return ids_[a] < ids_[b]; });
  }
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
  store::Connection c = store::get_conn();
  return read(c);
}

PatientIndex PatientIndex::read(store::Connection& c) {
  // Without the birth date, which no list shows: a shorter read, each row's
  // texts copied straight into the index. The first (highest) id bounds the
  // number of patients and the first rows their texts' length, so that the
  // index grows once instead of doubling (which held two copies at once).
  constexpr size_t SAMPLE = 4096;
  constexpr qint64 MOST_RESERVED = qint64(1) << 23;
  PatientIndex index;
  size_t expected = 0;
  c.each_row(QStringLiteral("SELECT id, name, patient_no, phone, id_card, gender FROM patients ORDER BY id DESC"), {},
             [&](const store::RowView& r) {
               const auto bytes = [&](int column) {
                 const QUtf8StringView t = r.text(column);
                 return QByteArrayView(t.data(), t.size());
               };
               const qint64 id = r.integer(0);
               if (index.ids_.empty()) {
                 expected = static_cast<size_t>(std::clamp<qint64>(id, 1, MOST_RESERVED));
                 index.ids_.reserve(expected);
                 index.starts_.reserve(expected + 1);
               }
               index.add(id, {bytes(1), bytes(2), bytes(3), bytes(4), bytes(5), QByteArrayView()});
               if (index.ids_.size() == SAMPLE && expected > SAMPLE)
                 index.texts_.reserve(index.texts_.size() / SAMPLE * expected / 100 * 105);
             });
  index.finish();
  return index;
}

std::shared_ptr<const PatientIndex> PatientIndex::shared() {
  const qint64 newest = newest_id();
  if (auto held = g_shared.index.lock(); held && g_shared.generation == g_generation && g_shared.newest == newest)
    return held;
  std::shared_ptr<const PatientIndex> fresh;
  if (g_kept.reading.valid() && g_kept.generation == g_generation && g_kept.newest == newest) {
    // Read already on the worker thread: waited for, not read twice. A
    // failed read there is tried again here, where its error reaches the list.
    try {
      fresh = g_kept.reading.get();
    } catch (const std::exception&) {
    }
    g_kept.reading = {};
  }
  if (!fresh) fresh = std::make_shared<const PatientIndex>(read());
  g_shared = {fresh, g_generation, newest};
  if (keeping()) g_kept.index = fresh;
  return fresh;
}

void give_back_freed_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

std::shared_ptr<void> PatientIndex::keep_ready() {
  if (auto held = g_kept.keeping.lock()) return held;
  auto keeping = std::make_shared<Keeping>();
  g_kept.keeping = keeping;
  read_in_background();
  return keeping;
}

void PatientIndex::read_in_background() {
  g_kept.reread_queued = false;
  if (!keeping()) return;
  auto promise = std::make_shared<std::promise<std::shared_ptr<const PatientIndex>>>();
  g_kept.reading = promise->get_future().share();
  g_kept.generation = g_generation;
  g_kept.newest = newest_id();
  std::erase_if(g_kept.in_flight,
                [](const auto& read) { return read.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
  g_kept.in_flight.push_back(g_kept.reading);
  QThreadPool::globalInstance()->start([promise, place = store::connection_place()] {
    std::shared_ptr<const PatientIndex> index;
    try {
      store::with_own_connection(place,
                                 [&](store::Connection& c) { index = std::make_shared<const PatientIndex>(read(c)); });
    } catch (...) {
      promise->set_exception(std::current_exception());
      return;
    }
    promise->set_value(std::move(index));
    give_back_freed_memory();
  });
}

void PatientIndex::patients_changed() {
  ++g_generation;
  if (!keeping()) return;
  // Let go of the old patients; read them again once the change is saved
  // (the caller saves it after telling), a single read for several changes.
  g_kept.index.reset();
  g_kept.reading = {};
  if (std::exchange(g_kept.reread_queued, true)) return;
  QTimer::singleShot(0, [] { read_in_background(); });
}

std::optional<size_t> PatientIndex::position_of(qint64 id) const {
  if (by_id_.empty()) {
    const auto it = std::lower_bound(ids_.begin(), ids_.end(), id, std::greater<>());
    if (it == ids_.end() || *it != id) return std::nullopt;
    return static_cast<size_t>(it - ids_.begin());
  }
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
