#pragma once
#include <QString>
#include <QStringList>
#include <vector>

class QWidget;

// The window "评估依据 - {patient name}（{visit date}）": why the assessment
// says what it says, one column per assessment (today's, and the one kept at
// save time when it differs), side by side.
namespace detection_ui {

struct TraceColumn {
  QString heading;
  QStringList lines;  // the trace as sentences
};

// Opens the window owned by `master` (not modal, deleted when closed) with
// `columns` side by side and, under them, `note` in muted text when it is
// not empty. The columns' text views are named "trace_0", "trace_1" …, their
// headings "trace_heading_0" …, the note "trace_note".
QWidget* open_assessment_trace_window(QWidget* master, const QString& patient_name, const QString& visit_date,
                                      const std::vector<TraceColumn>& columns, const QString& note = {});

}  // namespace detection_ui
