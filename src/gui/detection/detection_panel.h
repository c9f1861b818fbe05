#pragma once
#include <QMap>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/detection/detection_logic.h"
#include "gui/shell/base_panel.h"
#include "gui/shell/record_actions.h"

class DetectionReportColumn;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QTreeView;
class QWidget;

// The work panel "毛发检测": one hair and dermoscopy examination of the
// current patient is recorded and saved as a detections row; the panel shows
// the consensus assessment of the latest saved detection, assesses the
// unsaved form on demand, highlights the signs expected for the diagnosis,
// charts the measures over all visits, and in its third column holds the
// attached external report image and the system's own text report
// (DetectionReportColumn).
//
// Controls carry stable object names for tests and automation:
// "metric_<key>", "thin_hair_ratio", "pull_test", "follicular_opening_lost",
// "grade", "risk", "report_note", "sign_<key>", "cap_morph", "cap_arr",
// "expected_caption", "assessment", "assessment_notice", "open_trace", "chart_frame", "report_image_frame",
// "report_image_label", "report_file_label", "report_text_holder"; the list of
// saved detections "det_list" with "btn_amend_det" (fills the form with the
// chosen detection, whose save then asks the reason and writes the
// amendment), "btn_void_det" and "btn_det_history".
class DetectionPanel : public BasePanel {
  Q_OBJECT
 public:
  DetectionPanel(QWidget* container, AppState& app);
  ~DetectionPanel() override;

  void refresh() override;

  // Fills the form from the patient's latest detection; with no patient or
  // no detection the form goes back to its initial state, so that another
  // patient's values are never shown (or saved) for this one.
  void load_latest();
  void highlight_expected();
  QString current_disease() const;
  detection::SignRecord collect_signs() const;
  void save();
  void auto_risk();
  void draw_assessment();
  void draw_chart();
  void open_report();
  // Opens "评估依据" for what the assessment text shows: the assessed
  // unsaved form, or the latest saved detection (today's trace beside the
  // one kept at save time when the two opinions differ).
  void open_trace();

  DetectionReportColumn* report_column() const { return report_column_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The sign groups as the boxes were made from them: group names with
  // their (key, name) pairs, in order.
  using SignLayout = std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>>;
  static SignLayout current_sign_layout();

  // Card A: the measures, grade, risk, note, the save and assessment
  // buttons and the assessment text.
  void build_measure_card(QWidget* col);
  // Card B: the expected-sign caption and the sign boxes.
  void build_sign_card(QWidget* col);
  void build_sign_boxes();
  // The list of saved detections under the columns.
  void build_record_list(QWidget* inner);
  void fill_record_list();
  // "清空表单": measures, signs, grade, risk and note emptied, the pull test
  // "未做"; an amendment in progress is given up.
  void clear_form();
  // Fills the form from a stored detections row.
  void load_row(const store::Record& row);
  // The form as a detection; none after the warning when a measure is not a
  // number or the note is too long.
  std::optional<detection::Detection> read_form();
  // What the panel shows of the patient's saved detections, after a save.
  void show_saved();
  // The line over the form naming the visit it was filled from (none: hidden).
  void show_loaded_from(const QString& visit_date);
  void _redraw_det_chart();

  // Card A.
  QMap<QString, QLineEdit*> metric_entries_;
  QLineEdit* thin_entry_ = nullptr;
  QComboBox* pull_combo_ = nullptr;
  QCheckBox* lost_check_ = nullptr;
  QComboBox* grade_combo_ = nullptr;
  QComboBox* risk_combo_ = nullptr;
  QPlainTextEdit* note_edit_ = nullptr;
  QLabel* loaded_line_ = nullptr;
  QPushButton* save_btn_ = nullptr;
  QTextEdit* assessment_ = nullptr;
  QLabel* notice_ = nullptr;
  // The assessment of the unsaved form while the text shows it.
  std::optional<dermoscopy::Assessment> form_assessment_;

  // Card B.
  QLabel* expected_caption_ = nullptr;
  QWidget* sign_holder_ = nullptr;
  std::vector<std::pair<QString, QCheckBox*>> sign_checks_;
  QComboBox* cap_morph_ = nullptr;
  QComboBox* cap_arr_ = nullptr;
  SignLayout built_layout_;

  // The chart.
  QPointer<QFrame> chart_frame_;
  int chart_width_ = 0;

  // Card C.
  DetectionReportColumn* report_column_ = nullptr;

  // The saved detections.
  QTreeView* records_ = nullptr;
  std::unique_ptr<record_actions::AmendForm> amend_;
};
