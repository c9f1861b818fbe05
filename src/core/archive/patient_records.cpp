/*
 * Runs the SQL for a patient's own rows: base data, screenings, diagnoses, images and treatments.
 * Lookups of a single row pass through one helper that turns an empty result into no value, while
 * lists are returned as the database orders them. "Latest" and "newest" mean the highest id
 * throughout, not a date in the row. Writes that take two steps run in one transaction, and a
 * change to the base data is announced to PatientIndex.
 */
#include "core/archive/patient_records.h"
#include "core/archive/patient_search.h"

namespace archive {

namespace {

// Takes the rows by value so that the first can be moved out instead of copied; the others are
// dropped.
std::optional<store::Record> first(store::Records rows) {
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

}  // namespace

bool patient_exists(qint64 patient_id) {
  return !store::query(QStringLiteral("SELECT 1 FROM patients WHERE id=?"), {patient_id}).empty();
}

std::optional<store::Record> read_patient(qint64 patient_id) {
  return first(store::query(QStringLiteral("SELECT * FROM patients WHERE id=?"), {patient_id}));
}

std::optional<store::Record> name_and_number(qint64 patient_id) {
  return first(store::query(QStringLiteral("SELECT name, patient_no FROM patients WHERE id=?"), {patient_id}));
}

QString patient_no(qint64 patient_id) {
  const std::optional<store::Record> r =
      first(store::query(QStringLiteral("SELECT patient_no FROM patients WHERE id=?"), {patient_id}));
  return r ? r->text(QStringLiteral("patient_no")) : QString();
}

std::vector<qint64> patient_ids() {
  return store::query_integers(QStringLiteral("SELECT id FROM patients ORDER BY id DESC"));
}

// Both bounds are inclusive and there is no LIMIT: 90 down to 51 gives at most 40 rows, fewer
// where ids are missing. Bounds taken from neighbouring entries of patient_ids() therefore make
// pages that do not overlap.
store::Records patient_page(qint64 newest, qint64 oldest) {
  return store::query(
      QStringLiteral("SELECT id, patient_no, name, gender FROM patients WHERE id <= ? AND id >= ? ORDER BY id DESC"),
      {newest, oldest});
}

void update_base_data(qint64 patient_id, const BaseData& d) {
  // Told before the update, as in insert_patient(): the background reread waits for the event loop
  // and so runs after this function has returned.
  PatientIndex::patients_changed();
  // The patient_no in `d` is ignored. An id without a row changes nothing.
  store::execute(
      QStringLiteral("UPDATE patients SET name=?, gender=?, birth_date=?, phone=?, id_card=?, "
                     "allergy_history=?, family_history=?, habits=? WHERE id=?"),
      {d.name, d.gender, d.birth_date, d.phone, d.id_card, d.allergy_history, d.family_history, d.habits, patient_id});
}

// A screening entered last wins even if its exam date is older than that of an earlier entry.
std::optional<store::Record> latest_etiology(qint64 patient_id) {
  return first(store::query(
      QStringLiteral("SELECT * FROM etiology_screening WHERE patient_id=? ORDER BY id DESC LIMIT 1"), {patient_id}));
}

std::optional<store::Record> latest_diagnosis(qint64 patient_id) {
  return first(store::query(QStringLiteral("SELECT * FROM diagnosis WHERE patient_id=? ORDER BY id DESC LIMIT 1"),
                            {patient_id}));
}

void add_etiology(qint64 patient_id, const QString& exam_date, const QStringList& fields) {
  // Values are bound by position: the id and the date, then the fields. The statement has nine
  // placeholders, so `fields` must hold exactly seven texts, in the order of the columns.
  store::Params params{patient_id, exam_date};
  for (const QString& f : fields) params << f;
  store::execute(QStringLiteral("INSERT INTO etiology_screening (patient_id, exam_date, hormone_level, "
                                "trace_elements, thyroid, blood_routine, sebum, follicle_inflammation, note) "
                                "VALUES (?,?,?,?,?,?,?,?,?)"),
                 params);
}

void add_diagnosis(qint64 patient_id, const Diagnosis& dx) {
  // A diagnosis without a doctor stores NULL, through the empty QVariant, rather than an id of 0.
  store::execute(QStringLiteral("INSERT INTO diagnosis (patient_id, disease_type, grade, stage, alopecia_area, "
                                "severity, diagnosed_at, doctor_id) VALUES (?,?,?,?,?,?,?,?)"),
                 {patient_id, dx.disease_type, dx.grade, dx.stage, dx.alopecia_area, dx.severity, dx.diagnosed_at,
                  dx.doctor_id ? QVariant(*dx.doctor_id) : QVariant()});
}

void add_image(qint64 patient_id, const QString& visit_date, const QString& type, const QString& path,
               const QString& note, const store::PictureData& picture) {
  store::transaction([&](store::Connection& c) {
    // The new row's id is needed to attach the picture, so the row comes first. If storing the
    // picture throws, the transaction takes the row back as well.
    const qint64 id = c.execute(QStringLiteral("INSERT INTO images (patient_id, visit_date, image_type, image_path, "
                                               "note) VALUES (?,?,?,?,?)"),
                                {patient_id, visit_date, type, path, note});
    store::put_picture(c, store::PictureTable::Images, id, picture);
  });
}

store::Records patient_images(qint64 patient_id) {
  // The column list is put into the text because a placeholder can stand only for a value; the
  // patient's id is still bound.
  return store::query(QStringLiteral("SELECT %1 FROM images WHERE patient_id=? ORDER BY id DESC")
                          .arg(QLatin1String(store::IMAGE_COLUMNS)),
                      {patient_id});
}

void delete_image_row(qint64 image_id) {
  // The alignments of the image go with it, also where the engine does not
  // cascade.
  store::transaction([image_id](store::Connection& c) {
    // An image can be either half of an alignment, hence the id bound twice. The alignments go
    // first so that none refers to a missing image.
    c.execute(QStringLiteral("DELETE FROM image_alignments WHERE first_image_id=? OR second_image_id=?"),
              {image_id, image_id});
    // A file left in the image folder under its archive name has no row after this, and
    // recover_orphans() would register it again. To be rid of the picture for good, the caller
    // must remove the file too.
    c.execute(QStringLiteral("DELETE FROM images WHERE id=?"), {image_id});
  });
}

// Voided treatments are left out. The order is that of entry, not of start_date.
store::Records treatment_history(qint64 patient_id) {
  return store::query(
      QStringLiteral("SELECT id, start_date, plan_name, stage FROM treatments WHERE patient_id=? AND voided_at IS NULL "
                     "ORDER BY id DESC"),
      {patient_id});
}

}  // namespace archive
