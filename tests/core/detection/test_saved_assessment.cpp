/*
 * Checks that a detection keeps the opinion formed when it was saved, and that later edits of the
 * sign dictionary are noticed without altering it. The tests save a record through the real save
 * path, read the row back, and compare the kept opinion with one worked out from the current
 * tables. The last test asks the opposite question: how many stored detections a proposed
 * dictionary would change. Dictionary edits act on shared tables, so a row or fingerprint meant as
 * the "before" state has to be read ahead of the edit.
 */
#include <gtest/gtest.h>

#include "core/dermoscopy/assessment_trace.h"
#include "core/detection/detection_logic.h"
#include "core/detection/saved_assessment.h"
#include "core/dictionary/dictionary_logic.h"
#include "core/store/schema.h"
#include "support/table_fixture.h"

using namespace detection;
using Json = nlohmann::ordered_json;

namespace {

// The issue's own record: under 斑秃 it reads 斑秃 80 %, active, risk 中.
const Json ALOPECIA_FOUR = {{"black_dot", 1}, {"exclamation_hair", 1}, {"broken_hair", 1}, {"yellow_dot", 1}};

class SavedAssessmentTest : public TablesFixture {
 protected:
  // The base set-up runs first; the database must then be initialised before the helpers below can
  // insert anything.
  void SetUp() override {
    TablesFixture::SetUp();
    store::init_db();
  }

  // Returns the new patient's id. An empty diagnosis writes no diagnosis row at all, which is how
  // the tests get an undiagnosed patient.
  qint64 patient(const QString& name, const QString& diagnosis = {}) {
    const qint64 id = store::execute("INSERT INTO patients (patient_no, name) VALUES (?, ?)", {"M-" + name, name});
    if (!diagnosis.isEmpty())
      store::execute("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, ?)", {id, diagnosis});
    return id;
  }

  // Saves through save_detection, so the opinion is stored along with the record, and finds the
  // new row as the one with the highest id. Only the last metric is filled: its 35.0 comes back as
  // "atrophy", while the empty ones must be stored as null and not as 0.
  qint64 save(qint64 pid, const Json& signs, const QString& diagnosis, std::optional<double> ratio = std::nullopt) {
    Detection d;
    d.visit_date = "2024-05-01";
    d.metrics = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 35.0};
    d.thin_hair_ratio = ratio;
    d.pull_test = "未做";
    d.signs_json = to_json_text(signs);
    save_detection(pid, d, diagnosis);
    return store::query("SELECT MAX(id) AS id FROM detections").front().integer("id").value_or(0);
  }

  // Reads the row afresh on each call, so a test sees what is stored now. The id must exist,
  // because front() needs at least one row.
  store::Record row(qint64 id) { return store::query("SELECT * FROM detections WHERE id=?", {id}).front(); }
};

TEST_F(SavedAssessmentTest, SavingKeepsTheOpinionItsRulesAndItsDictionary) {
  const qint64 pid = patient("甲", "斑秃");
  // Taken before saving, so that it describes the dictionary the saved opinion was formed with. A
  // SHA-256 in hexadecimal has 64 digits.
  const QString fingerprint = rules_dictionary_fingerprint();
  const store::Record r = row(save(pid, ALOPECIA_FOUR, "斑秃", 12.0));
  EXPECT_EQ(r.real("atrophy"), 35.0);
  EXPECT_TRUE(r.value("inflammation").isNull());
  EXPECT_EQ(r.text("signs_json"), to_json_text(ALOPECIA_FOUR));
  EXPECT_EQ(r.integer("assessment_rules_version"), dermoscopy::ASSESSMENT_RULES_VERSION);
  EXPECT_EQ(r.text("assessment_dictionary_sha256"), fingerprint);
  EXPECT_EQ(fingerprint.size(), 64);

  const std::optional<SavedAssessment> kept = saved_assessment(r);
  ASSERT_TRUE(kept);
  // The same diagnosis, signs and thin hair ratio as in the save; with other inputs the two
  // opinions could differ for reasons unrelated to storage.
  const dermoscopy::Assessment now = dermoscopy::assess_detection("斑秃", ALOPECIA_FOUR, 12.0);
  EXPECT_TRUE(kept->assessment.same_opinion(now));
  EXPECT_EQ(kept->assessment.trace, now.trace);
  EXPECT_EQ(kept->assessment.suggested_disease, "斑秃");

  const DetectionOpinion o = detection_opinion(r, "斑秃");
  EXPECT_FALSE(o.changed);
}

TEST_F(SavedAssessmentTest, ADictionaryEditChangesTodaysOpinionButNeverTheKeptOne) {
  const qint64 pid = patient("甲", "斑秃");
  const qint64 id = save(pid, ALOPECIA_FOUR, "斑秃");
  const store::Record before = row(id);
  // Two of the four ticked signs lose their dictionary entry, while the record goes on naming
  // them. Today's opinion then rests on broken_hair and yellow_dot.
  dictionary::delete_sign("black_dot");
  dictionary::delete_sign("exclamation_hair");
  EXPECT_NE(rules_dictionary_fingerprint(), before.text("assessment_dictionary_sha256"));

  const store::Record after = row(id);
  EXPECT_EQ(after.values(), before.values());
  const DetectionOpinion o = detection_opinion(after, "斑秃");
  EXPECT_EQ(o.current.suggested_disease, "梅毒脱发");
  EXPECT_EQ(o.current.risk, "无");
  ASSERT_TRUE(o.saved);
  EXPECT_EQ(o.saved->assessment.suggested_disease, "斑秃");
  EXPECT_TRUE(o.changed);
  // The notice is built from the kept opinion alone. The rules version is written out as 1 here,
  // so raising ASSESSMENT_RULES_VERSION means changing this text too.
  EXPECT_EQ(changed_notice(*o.saved),
            "注意：本次检测保存时的评估为 斑秃 80%、活动期（黑点/感叹号/断发或拉发试验阳性，需积极治疗）、风险 中"
            "（规则版本 1）；字典或规则修改后结果不同。");
}

TEST_F(SavedAssessmentTest, WhatDoesNotChangeTheOpinionRaisesNoNotice) {
  const qint64 pid = patient("甲", "斑秃");
  const qint64 id = save(pid, ALOPECIA_FOUR, "斑秃");
  // A new diagnosis changes today's opinion, not the rules or the dictionary.
  store::execute("INSERT INTO diagnosis (patient_id, disease_type) VALUES (?, '梅毒脱发')", {pid});
  DetectionOpinion o = detection_opinion(row(id), "梅毒脱发");
  // The two opinions differ and yet nothing counts as changed, so "changed" cannot be a plain
  // comparison of the current opinion with the kept one.
  EXPECT_FALSE(o.current.same_opinion(o.saved->assessment));
  EXPECT_FALSE(o.changed);
  // Nor does a sign that the record does not tick, or a new definition.
  dictionary::delete_sign("comma_hair");
  // A copy, since the table can only be written through the dictionary functions.
  dermoscopy::SignRecord yellow = *dermoscopy::DERMOSCOPY_SIGNS.find("yellow_dot");
  yellow.definition = "新定义";
  dictionary::save_sign("yellow_dot", yellow);
  EXPECT_FALSE(detection_opinion(row(id), "斑秃").changed);
}

TEST_F(SavedAssessmentTest, OlderRowsHaveNoKeptOpinion) {
  const qint64 pid = patient("甲", "斑秃");
  const qint64 id =
      store::execute("INSERT INTO detections (patient_id, visit_date, signs_json) VALUES (?, '2023-01-01', ?)",
                     {pid, to_json_text(ALOPECIA_FOUR)});
  const DetectionOpinion o = detection_opinion(row(id), "斑秃");
  EXPECT_FALSE(o.saved);
  EXPECT_FALSE(o.changed);
  EXPECT_EQ(o.current.suggested_disease, "斑秃");
  // Damage in the kept text reads as nothing kept.
  store::execute("UPDATE detections SET assessment_json='{\"risk\": 1}' WHERE id=?", {id});
  // The text is valid JSON, but its risk is a number and the rest of an opinion is absent.
  EXPECT_FALSE(saved_assessment(row(id)));
}

TEST_F(SavedAssessmentTest, CountsTheDetectionsWhoseOpinionAnEditWouldChange) {
  const qint64 aa = patient("甲", "斑秃");
  const qint64 none = patient("乙");
  save(aa, ALOPECIA_FOUR, "斑秃");                        // black dots decide alopecia areata here
  save(none, {{"black_dot", 1}, {"comma_hair", 1}}, "");  // 头癣 either way; 黑点征 is not among its names
  save(none, {{"yellow_dot", 1}}, "");                    // 梅毒脱发 1/3, then 1/2: its reference set shrinks
  save(none, {{"monilethrix", 1}}, "");                   // a sign no profile names
  store::execute("INSERT INTO detections (patient_id, signs_json) VALUES (?, '{\"black_dot\": \"True\"}')",
                 {none});  // an older row: 梅毒脱发 33 %, then nothing

  // Works on a copy: the proposed dictionary is passed as an argument and the real tables stay as
  // they are, so the checks do not affect each other.
  const auto without = [](std::initializer_list<const char*> keys) {
    util::OrderedMap<dermoscopy::SignRecord> signs = dermoscopy::DERMOSCOPY_SIGNS;
    for (const char* k : keys) signs.erase(k);
    return signs;
  };
  // The three are the alopecia record, the one with yellow_dot alone and the older row. The last
  // shows that the text "True" counts as a tick, just like 1.
  EXPECT_EQ(detections_changed_by(without({"black_dot"})), 3);
  // One record does tick this sign, but its opinion is the same with or without it.
  EXPECT_EQ(detections_changed_by(without({"monilethrix"})), 0);
  EXPECT_EQ(detections_changed_by(without({"pustule"})), 0);
  EXPECT_EQ(detections_changed_by(dermoscopy::DERMOSCOPY_SIGNS), 0);
  // A new name shows in the matched signs of every record that matches it.
  util::OrderedMap<dermoscopy::SignRecord> renamed = dermoscopy::DERMOSCOPY_SIGNS;
  // Two of the saved records tick yellow_dot. Their percentages stay the same, yet the new name
  // alone makes them count.
  renamed.find("yellow_dot")->name = "黄点";
  EXPECT_EQ(detections_changed_by(renamed), 2);
  // Only the category changed: no rule reads it.
  util::OrderedMap<dermoscopy::SignRecord> moved = dermoscopy::DERMOSCOPY_SIGNS;
  moved.find("black_dot")->category = "皮面结构";
  EXPECT_EQ(detections_changed_by(moved), 0);
}

}  // namespace
