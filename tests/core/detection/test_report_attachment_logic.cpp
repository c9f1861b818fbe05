#include <gtest/gtest.h>

#include <QSet>

#include "core/detection/report_attachment.h"

using namespace report_attachment;

TEST(FileName, ReportImageNames) {
  EXPECT_EQ(file_name(12, QStringLiteral("20240501093015"), QStringLiteral(".jpg")),
            QStringLiteral("report_12_20240501093015.jpg"));
}

TEST(FileName, UploadsWithinOneSecondGetDistinctNames) {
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
