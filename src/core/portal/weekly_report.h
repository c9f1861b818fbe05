#pragma once
#include <QStringList>
#include <vector>

#include "core/portal/content.h"
#include "core/portal/diary.h"

// The weekly health report: this week against the last, in text and as a
// 14-day bar chart of the check-ins.
namespace portal {

struct WeeklyReport {
  Runs text;
  QStringList labels;  // empty without a patient (no chart)
  std::vector<double> values;
};
WeeklyReport weekly_report(Pid pid, const std::vector<DiaryEntry>& diary);

}  // namespace portal
