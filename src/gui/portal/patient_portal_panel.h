#pragma once
#include <QImage>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

#include "core/portal/portal_logic.h"
#include "gui/shell/base_panel.h"

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTreeView;
namespace ui {
class RowsModel;
}

// "患者端": the current patient's data as the patient's mobile view would
// show it: summary tiles, the day's to-do and check-in, the symptom diary,
// progress photos, the weekly report, education and messages. A
// demonstration inside the doctor-side program; it writes only check-ins,
// diary entries and messages.
class PatientPortalPanel : public BasePanel {
  Q_OBJECT
 public:
  PatientPortalPanel(QWidget* container, AppState& app);

  void refresh() override;

  void submit_checkin();
  void submit_ci() { submit_checkin(); }
  void submit_diary();
  void submit_sc() { submit_diary(); }
  void gen_report();
  void send_msg(bool as_doctor = false);
  // Shows the row's picture in the preview; the picture is decoded on a
  // worker thread and appears when it is ready (preview_pending()).
  void show_photo(const store::Record* row);
  bool preview_pending() const { return preview_pending_; }
  void view_photo();
  void compare_photos();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  QWidget* _section(int order, const QString& title, const std::function<void(QWidget*)>& fn);
  void build_home(QWidget* parent);
  void build_diary(QWidget* parent);
  void build_photos(QWidget* parent);
  void build_report(QWidget* parent);
  void build_edu(QWidget* parent);
  void build_msg(QWidget* parent);

  void _render_tiles();
  void _place_tiles();
  void _render_todo();
  void _render_home_text();
  void _render_diary();
  void _draw_diary_chart();
  void _render_photos();
  void on_photo_select();
  void _render_report();
  void _draw_report_chart();
  void _render_edu();
  void _render_msg();
  // Puts the diary's two sub-columns side by side when they fit, else stacked.
  void _fit_diary();

  QWidget* grid_ = nullptr;
  std::vector<portal::DiaryEntry> diary_;  // read at the start of each refresh
  // Home.
  QWidget* tiles_host_ = nullptr;
  std::vector<portal::Tile> tiles_;
  std::vector<QFrame*> tile_frames_;
  int tiles_per_row_ = 0;
  QWidget* todo_box_ = nullptr;
  std::vector<std::pair<QString, QCheckBox*>> checks_;  // key → box: med, care, life
  QLabel* tip_ = nullptr;
  QPlainTextEdit* home_text_ = nullptr;
  // Diary.
  QWidget* diary_host_ = nullptr;
  QBoxLayout* diary_lay_ = nullptr;
  QWidget* diary_left_ = nullptr;
  std::vector<QComboBox*> symptom_boxes_;
  QLineEdit* note_ = nullptr;
  QWidget* diary_chart_ = nullptr;
  portal::DiaryChart diary_chart_data_;
  QTreeView* diary_table_ = nullptr;
  // Photos.
  QLabel* preview_ = nullptr;
  QImage preview_image_;
  int preview_request_ = 0;  // the latest show_photo; an older decode's result is dropped
  bool preview_pending_ = false;
  QTreeView* photo_table_ = nullptr;
  store::Records photo_map_;  // table row → image row
  // Weekly report.
  QPlainTextEdit* report_text_ = nullptr;
  QWidget* report_chart_ = nullptr;
  portal::WeeklyReport report_;
  // Education and messages.
  QPlainTextEdit* edu_text_ = nullptr;
  QPlainTextEdit* msg_text_ = nullptr;
  QLineEdit* msg_entry_ = nullptr;
};
