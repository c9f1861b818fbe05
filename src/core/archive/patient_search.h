#pragma once
#include <QString>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

// Finding a patient by typing: any part of the name, case number, phone or
// ID number. The patients are read once into memory, with a list per
// character of the patients whose texts hold it; a search then checks only
// the patients listed under the query's rarest character, so each keystroke
// costs no database round trip and no walk over every patient's row.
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

class PatientIndex {
 public:
  PatientIndex() = default;
  // The patients in the order a search lists them (newest first).
  explicit PatientIndex(std::vector<PatientEntry> patients);
  // Every patient in the database, newest first (birth dates left out).
  static PatientIndex read();

  size_t size() const { return patients_.size(); }
  const PatientEntry& at(size_t position) const { return patients_[position]; }
  // The position of the patient, or none when it is not in the index.
  std::optional<size_t> position_of(qint64 id) const;

  // The positions, ascending (newest first), of the patients matching the
  // query: it is split at blanks and every piece must be part of the name,
  // case number, phone or ID number. Case, full-width forms and surrounding
  // white space do not count. An empty query matches every patient.
  std::vector<uint32_t> search(const QString& query) const;

 private:
  std::vector<PatientEntry> patients_;
  std::vector<QString> keys_;  // the searchable texts of each patient, folded, joined by U+001F
  std::vector<std::vector<uint32_t>> postings_ =
      std::vector<std::vector<uint32_t>>(0x10000);  // unit → positions, ascending
  std::unordered_map<qint64, uint32_t> positions_;
};

// The text a search compares: compatibility-normalised (full-width digits
// and letters read as ASCII) and case-folded.
QString fold(const QString& text);

}  // namespace archive
