#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "core/archive/archive_logic.h"
#include "core/store/db.h"
#include "core/store/picture_store.h"

// Reading and writing the archive's own rows: the patient, its screenings,
// diagnoses, images and treatment history, and the patient lists the
// windows offer.
namespace archive {

// Whether a patient row with the id exists.
bool patient_exists(qint64 patient_id);

// The whole patient row, or none when it is gone.
std::optional<store::Record> read_patient(qint64 patient_id);

// The patient's name and case number, or none when it is gone.
std::optional<store::Record> name_and_number(qint64 patient_id);

// The case number of the patient (empty when it is gone).
QString patient_no(qint64 patient_id);

// Every patient's id, newest first.
std::vector<qint64> patient_ids();

// Id, case number, name and gender of the patients with ids from `newest`
// down to `oldest`, newest first.
store::Records patient_page(qint64 newest, qint64 oldest);

// Updates the patient's base data; the case number is never changed.
void update_base_data(qint64 patient_id, const BaseData& data);

// The latest etiology screening and diagnosis rows of the patient.
std::optional<store::Record> latest_etiology(qint64 patient_id);
std::optional<store::Record> latest_diagnosis(qint64 patient_id);

// The screening fields in the order of the form: hormone level, trace
// elements, thyroid, blood routine, sebum, follicle inflammation, note.
void add_etiology(qint64 patient_id, const QString& exam_date, const QStringList& fields);

struct Diagnosis {
  QString disease_type, grade, stage, alopecia_area, severity, diagnosed_at;
  std::optional<qint64> doctor_id;
};
void add_diagnosis(qint64 patient_id, const Diagnosis& dx);

// Registers an archived image of the patient: its file, or on the server its
// bytes (`picture`), stored with the row in one transaction.
void add_image(qint64 patient_id, const QString& visit_date, const QString& type, const QString& path,
               const QString& note, const store::PictureData& picture = {});

// The patient's image rows, newest first.
store::Records patient_images(qint64 patient_id);

// Removes the image row (not its file; bytes kept in the row go with it).
void delete_image_row(qint64 image_id);

// Id, start date, plan name and stage of the patient's treatments, newest first.
store::Records treatment_history(qint64 patient_id);

}  // namespace archive
