#pragma once
#include <QFrame>
#include <QImage>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

#include "core/store/picture_store.h"
#include "gui/shell/app_state.h"

class QLabel;
class QPushButton;

// The third column of the detection panel, "毛发检测报告单（皮肤镜）": the
// attached external report image of the current patient, with upload,
// removal and a full-size viewer, and the system's own report as text that
// can be shown and hidden.
class DetectionReportColumn : public QWidget {
  Q_OBJECT
 public:
  // The patient check of the panel, asked before every write: the current
  // patient when it exists, otherwise none after a warning.
  using PatientCheck = std::function<PatientId(const QString& no_patient_text)>;

  DetectionReportColumn(QWidget* parent, AppState& app, PatientCheck require_patient);
  ~DetectionReportColumn() override;

  // Shows the current patient's latest attached image and report text.
  void refresh_report();
  void load_report_image();
  void show_report_image(const store::PictureRow& row);
  void upload_report_image();
  void remove_report_image();
  void toggle_report_text();
  void open_report_image_full();

  // The path of the attached image on show, if any.
  std::optional<QString> report_image_path() const {
    return report_row_ ? std::optional<QString>(report_row_->stored_path) : std::nullopt;
  }
  // The scaled copy on show (null when none).
  QImage report_image_shown() const { return report_scaled_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PatientId pid() const { return app_.current_patient_id(); }
  void _fit_report_image();
  void reset_report_image();

  AppState& app_;
  PatientCheck require_patient_;
  QPointer<QFrame> image_frame_;
  QLabel* image_label_ = nullptr;
  QLabel* file_label_ = nullptr;
  QFrame* text_holder_ = nullptr;
  QWidget* holder_gap_ = nullptr;
  QWidget* text_inner_ = nullptr;
  QPushButton* toggle_btn_ = nullptr;
  std::optional<store::PictureRow> report_row_;
  QImage report_loaded_;
  QImage report_scaled_;
};
