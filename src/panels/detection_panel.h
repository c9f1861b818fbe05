#pragma once
#include <QImage>
#include <QMap>
#include <QPointer>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "app/base_panel.h"
#include "panels/detection_logic.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;
class QVBoxLayout;
class QWidget;

// The work panel "毛发检测": one hair and dermoscopy examination of the
// current patient is recorded and saved as a detections row; the panel shows
// the consensus assessment of the latest saved detection, assesses the
// unsaved form on demand, highlights the signs expected for the diagnosis,
// charts the measures over all visits, and in its third column holds the
// attached external report image and the system's own text report.
//
// Controls carry stable object names for tests and automation:
// "metric_<key>", "thin_hair_ratio", "pull_test", "follicular_opening_lost",
// "grade", "risk", "report_note", "sign_<key>", "cap_morph", "cap_arr",
// "expected_caption", "assessment", "chart_frame", "report_image_frame",
// "report_image_label", "report_file_label", "report_text_holder".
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

  // The report column.
  void refresh_report();
  void load_report_image();
  void show_report_image(const QString& path);
  void upload_report_image();
  void remove_report_image();
  void toggle_report_text();
  void open_report_image_full();

  // The path of the attached image on show, if any.
  std::optional<QString> report_image_path() const { return report_path_; }
  // The scaled copy on show (null when none).
  QImage report_image_shown() const { return report_scaled_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The sign groups as the boxes were made from them: group names with
  // their (key, name) pairs, in order.
  using SignLayout = std::vector<std::pair<QString, std::vector<std::pair<QString, QString>>>>;
  static SignLayout current_sign_layout();

  QWidget* build_card_a(QWidget* col);
  QWidget* build_card_b(QWidget* col);
  QWidget* build_card_c(QWidget* col);
  // The content frame of a card, `side` pixels from its sides and
  // `topbottom` from its top and bottom.
  static QVBoxLayout* card_content(QWidget* card, int side, int topbottom);
  // Removes every widget inside `w`.
  static void clear_widget(QWidget* w);
  void build_sign_boxes();
  void clear_form();
  void _redraw_det_chart();
  void _fit_report_image();
  void reset_report_image();

  // Card A.
  QMap<QString, QLineEdit*> metric_entries_;
  QLineEdit* thin_entry_ = nullptr;
  QComboBox* pull_combo_ = nullptr;
  QCheckBox* lost_check_ = nullptr;
  QComboBox* grade_combo_ = nullptr;
  QComboBox* risk_combo_ = nullptr;
  QPlainTextEdit* note_edit_ = nullptr;
  QTextEdit* assessment_ = nullptr;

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
  QPointer<QFrame> image_frame_;
  QLabel* image_label_ = nullptr;
  QLabel* file_label_ = nullptr;
  QFrame* text_holder_ = nullptr;
  QWidget* holder_gap_ = nullptr;
  QWidget* text_inner_ = nullptr;
  QPushButton* toggle_btn_ = nullptr;
  std::optional<QString> report_path_;
  QImage report_loaded_;
  QImage report_scaled_;
};
