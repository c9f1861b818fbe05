/*
 * Checks how report images are named and how their rows are registered, found and removed. The
 * naming tests touch no store: the caller hands in a predicate that tells which names are taken.
 * The row test runs on the seeded database as one sequence, where each check builds on the rows
 * left by the calls before it.
 */
#include <gtest/gtest.h>

#include <QSet>

#include "core/detection/report_attachment.h"
#include "core/store/db.h"
#include "support/temp_home.h"

using namespace report_attachment;

TEST(FileName, ReportImageNames) {
  EXPECT_EQ(file_name(12, QStringLiteral("20240501093015"), QStringLiteral(".jpg")),
            QStringLiteral("report_12_20240501093015.jpg"));
}

TEST(FileName, UploadsWithinOneSecondGetDistinctNames) {
  // The two taken seconds follow each other, so 20241231235959 has to step to 20250101000000 and
  // then to 20250101000001. Counting up the digits alone would give 20241231235960, which is no
  // time.
  QSet<QString> used{QStringLiteral("report_7_20241231235959.png"), QStringLiteral("report_7_20250101000000.png")};
  const auto taken = [&](const QString& n) { return used.contains(n); };
  // Free: the upload's own time.
  EXPECT_EQ(unique_file_name(7, QStringLiteral("20241231235958"), QStringLiteral(".png"), taken),
            QStringLiteral("report_7_20241231235958.png"));
  // Taken twice in a row: the time moves on across the year's end.
  EXPECT_EQ(unique_file_name(7, QStringLiteral("20241231235959"), QStringLiteral(".png"), taken),
            QStringLiteral("report_7_20250101000001.png"));
  // Another extension or patient does not collide.
  EXPECT_EQ(unique_file_name(7, QStringLiteral("20241231235959"), QStringLiteral(".jpg"), taken),
            QStringLiteral("report_7_20241231235959.jpg"));
  EXPECT_EQ(unique_file_name(8, QStringLiteral("20241231235959"), QStringLiteral(".png"), taken),
            QStringLiteral("report_8_20241231235959.png"));
}

using ReportImageRows = SeededHome;

TEST_F(ReportImageRows, LatestIsShownAndRemovalKeepsToItsPatient) {
  store::execute("INSERT INTO patients (id, patient_no, name) VALUES (1, 'M1', '甲'), (2, 'M2', '乙')");
  EXPECT_FALSE(report_attachment::latest_image(1));
  report_attachment::register_image(1, "/d/report_1_a.jpg", "2026-01-01");
  report_attachment::register_image(1, "/d/report_1_b.jpg", "2026-01-02");
  report_attachment::register_image(2, "/d/shared.jpg", "2026-01-02");
  EXPECT_EQ(report_attachment::latest_image(1)->stored_path, "/d/report_1_b.jpg");
  EXPECT_TRUE(report_attachment::is_registered("/d/report_1_a.jpg"));
  // A prefix shared by both of patient 1's paths is no match; the whole path has to be equal.
  EXPECT_FALSE(report_attachment::is_registered("/d/report_1_"));

  report_attachment::unregister_image(1, "/d/shared.jpg");  // another patient's row stays
  EXPECT_TRUE(report_attachment::is_registered("/d/shared.jpg"));
  // Leaving out the patient is no wildcard: a row that belongs to patient 1 stays.
  report_attachment::unregister_image(std::nullopt, "/d/report_1_b.jpg");
  EXPECT_EQ(report_attachment::latest_image(1)->stored_path, "/d/report_1_b.jpg");
  // Patient and path both fit, so the row goes and the older image becomes the latest again.
  report_attachment::unregister_image(1, "/d/report_1_b.jpg");
  EXPECT_EQ(report_attachment::latest_image(1)->stored_path, "/d/report_1_a.jpg");
}
