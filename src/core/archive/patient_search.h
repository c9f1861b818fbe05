#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// Finding a patient by typing: any part of the name, case number, phone or
// ID number. The patients are read once into memory, with a list per
// character of the patients whose texts hold it; a search then checks only
// the patients listed under the query's rarest character, so each keystroke
// costs no database round trip and no walk over every patient's row.
namespace store {
class Connection;
}

namespace archive {

// One patient as a search lists it.
struct PatientEntry {
  qint64 id = 0;
  QString name, patient_no, gender, birth_date, phone, id_card;
};

// "{name}({patient_no})", as the top bar lists a patient.
QString bar_label(const PatientEntry& p);
// "{name}（{patient_no}）", as the patient chooser lists a patient.
QString chooser_label(const PatientEntry& p);
// "{gender} {age}" (either left out when unknown), for the year `current_year`.
QString gender_age(const PatientEntry& p, int current_year);

// The patient, or none when there is no such patient.
std::optional<PatientEntry> patient_entry(qint64 id);
// The newest patient (highest id), or none when there are no patients.
std::optional<PatientEntry> newest_patient();

// The patients held compactly, for lists of any length: their texts in one
// UTF-8 buffer, and the patients listed under each character their texts
// hold, except for characters nearly every patient's texts hold (digits,
// the case number's letter), which would not narrow a search.
class PatientIndex {
 public:
  PatientIndex() = default;
  // The patients in the order a search lists them (newest first).
  explicit PatientIndex(const std::vector<PatientEntry>& patients);
  // Every patient in the database, newest first (birth dates left out),
  // read without a record per row.
  static PatientIndex read();
  // The same on the connection `c`.
  static PatientIndex read(store::Connection& c);
  // The index for a search beginning now: the one another search under way
  // already holds (the top bar's, the archive's, the chooser's), so that one
  // copy serves them all, or read afresh when none is held, or when patients
  // were saved or deleted here or added elsewhere since it was read. The
  // last holder to let go of it frees it.
  static std::shared_ptr<const PatientIndex> shared();
  // Called by whatever saves or deletes a patient: the next search reads anew.
  static void patients_changed();
  // While the answer is held, the index is kept ready for shared(): read at
  // once on a worker thread (a connection of its own), and again after each
  // change here once the event loop next turns (the change then saved), so
  // that a list's first opening finds it read. shared() waits for a read
  // under way rather than reading the patients a second time. The last
  // holder gone, the index goes, once no read is left under way.
  [[nodiscard]] static std::shared_ptr<void> keep_ready();

  size_t size() const { return ids_.size(); }
  // The patient at `position`, its texts copied out of the index. A U+001F
  // in a text (a control character nobody types) reads as a blank.
  PatientEntry at(size_t position) const;
  qint64 id(size_t position) const { return ids_[position]; }
  // The position of the patient, or none when it is not in the index.
  std::optional<size_t> position_of(qint64 id) const;

  // The positions, ascending (newest first), of the patients matching the
  // query: it is split at blanks and every piece must be part of the name,
  // case number, phone or ID number. Case, full-width forms and surrounding
  // white space do not count. An empty query matches every patient.
  std::vector<uint32_t> search(const QString& query) const;

 private:
  // Starts the read keep_ready() keeps the index with.
  static void read_in_background();
  // The fields in the order kept: name, case number, phone, ID number (the
  // searched ones), gender, birth date; each as UTF-8.
  void add(qint64 id, const std::array<QByteArrayView, 6>& fields);
  // Lists the patients under their units, on several threads for a long list.
  void finish();
  // Calls fn with every UTF-16 unit of the patient's folded searched texts,
  // a unit as often as it occurs.
  template <class Fn>
  void each_unit(uint32_t position, Fn&& fn) const;
  // The searched fields of the patient as they stand, each followed by
  // U+001F.
  QByteArrayView searched(size_t position) const;
  bool matches(uint32_t position, const std::vector<QByteArray>& pieces) const;

  std::vector<qint64> ids_;
  // Each patient's fields, each followed by U+001F; starts_[i] is where
  // patient i begins, starts_[size()] the end.
  std::string texts_;
  std::vector<uint32_t> starts_;
  // The folded searched fields of the few patients whose texts a search
  // could not compare as they stand, ignoring the case of ASCII letters
  // (full-width forms, other scripts' cases), by position.
  std::unordered_map<uint32_t, QByteArray> folded_;
  // Per UTF-16 unit of the folded texts: how many patients hold it, and,
  // unless nearly all do, which: postings_[unit_starts_[u] .. unit_starts_[u + 1]).
  std::vector<uint32_t> holders_;
  std::vector<uint32_t> unit_starts_;
  std::vector<uint32_t> postings_;
  // Positions by ascending id, for position_of; empty when the ids descend
  // (as the database's patients are read), which a search halves as it is.
  std::vector<uint32_t> by_id_;
};

// Hands what a list of every patient freed (a read's page cache and
// counts, a list's rows) back to the system at once: the allocator would
// otherwise keep it, tens of megabytes at a million patients.
void give_back_freed_memory();

// The text a search compares: compatibility-normalised (full-width digits
// and letters read as ASCII) and case-folded.
QString fold(const QString& text);

}  // namespace archive
