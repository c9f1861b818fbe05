#pragma once
#include <QWidget>

#include "core/portal/weekly_report.h"
#include "gui/shell/app_state.h"

class QPlainTextEdit;

// The weekly health report: its text and the 14-day check-in chart.
class WeeklyReportSection : public QWidget {
  Q_OBJECT
 public:
  WeeklyReportSection(QWidget* parent, AppState& app);

  void show_patient(const std::vector<portal::DiaryEntry>& diary);
  // Reads the diary again and writes the report afresh.
  void gen_report();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PatientId pid() const { return app_.current_patient_id(); }
  void build_report(QWidget* parent);
  void _draw_report_chart();

  AppState& app_;
  QPlainTextEdit* report_text_ = nullptr;
  QWidget* report_chart_ = nullptr;
  portal::WeeklyReport report_;
};
