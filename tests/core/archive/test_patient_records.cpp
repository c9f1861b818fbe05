// The archive's rows: each field lands in its own column, and the patient
// choices fall back to the newest patient.
#include <gtest/gtest.h>

#include "core/archive/patient_records.h"
#include "core/store/db.h"
#include "support/temp_home.h"

using namespace archive;

namespace {

using PatientRecords = SeededHome;

// Writes patients, etiology and diagnosis entries and images through the archive functions and
// reads them back column by column. The forms are filled by position, so the values are mostly
// distinct and a swapped pair of columns shows up as a wrong text. Later entries are added after
// earlier ones to check that lookups and lists put the newest first.
TEST_F(PatientRecords, FormsLandInTheirColumns) {
  const qint64 id = insert_patient({"", "王五", "男", "1990-01-02", "138", "110", "青霉素", "父亲", "熬夜"}, 1);
  EXPECT_TRUE(patient_exists(id));
  EXPECT_FALSE(patient_exists(id + 1000));
  // The form left the number empty, so both sides read the generated one.
  EXPECT_EQ(patient_no(id), read_patient(id)->text("patient_no"));

  update_base_data(id, {"ignored", "王六", "女", "1991-02-03", "139", "120", "无", "母亲", "规律"});
  const store::Record p = *read_patient(id);
  // The two lists run in parallel: entry i is the text expected in column i, so they must be
  // extended together.
  const QStringList expected = {"王六", "女", "1991-02-03", "139", "120", "无", "母亲", "规律"};
  const QStringList columns = {"name",    "gender",          "birth_date",     "phone",
                               "id_card", "allergy_history", "family_history", "habits"};
  for (int i = 0; i < columns.size(); ++i) EXPECT_EQ(p.text(columns[i]), expected[i]) << columns[i].toStdString();
  // An update leaves the case number as it was, whatever the form carries.
  EXPECT_NE(p.text("patient_no"), "ignored");

  EXPECT_FALSE(latest_etiology(id));
  add_etiology(id, "2026-01-01", {"a", "b", "c", "d", "e", "f", "old"});
  add_etiology(id, "2026-02-01", {"h", "t", "y", "b", "s", "f", "note"});
  const store::Record eti = *latest_etiology(id);
  EXPECT_EQ(eti.text("exam_date"), "2026-02-01");
  EXPECT_EQ(eti.text("hormone_level"), "h");
  EXPECT_EQ(eti.text("thyroid"), "y");
  EXPECT_EQ(eti.text("note"), "note");

  add_diagnosis(id, {"斑秃", "I级", "进展期", "顶部", "中", "2026-02-02", std::nullopt});
  const store::Record dx = *latest_diagnosis(id);
  EXPECT_EQ(dx.text("disease_type"), "斑秃");
  EXPECT_EQ(dx.text("stage"), "进展期");
  EXPECT_EQ(dx.text("severity"), "中");
  EXPECT_EQ(dx.text("diagnosed_at"), "2026-02-02");
  // A diagnosis without a doctor is stored as NULL, not as id 0.
  EXPECT_TRUE(dx.value("doctor_id").isNull());
}

TEST_F(PatientRecords, IdsPagesAndImages) {
  const qint64 older = insert_patient({"", "甲", "", "", "", "", "", "", ""}, std::nullopt);
  const qint64 newer = insert_patient({"", "乙", "", "", "", "", "", "", ""}, std::nullopt);
  // Ids come back in descending order, so the patient inserted last leads.
  EXPECT_EQ(patient_ids(), (std::vector<qint64>{newer, older}));
  EXPECT_EQ(patient_page(newer, newer).size(), 1u);

  add_image(older, "2026-01-01", "皮肤镜", "/data/images/a.jpg", "备注");
  add_image(older, "2026-01-02", "头皮全景", "/data/images/b.jpg", "");
  const store::Records images = patient_images(older);
  ASSERT_EQ(images.size(), 2u);
  // The image added last, which also has the later visit date, comes first.
  EXPECT_EQ(images[0].text("image_type"), "头皮全景");
  EXPECT_EQ(images[1].text("note"), "备注");
  delete_image_row(*images[0].integer("id"));
  // Only the row with the given id goes; the patient's other image stays.
  EXPECT_EQ(patient_images(older).size(), 1u);
  EXPECT_TRUE(patient_images(newer).empty());
}

}  // namespace
