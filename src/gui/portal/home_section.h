#pragma once
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "core/portal/diary.h"
#include "core/portal/home.h"
#include "core/portal/readers.h"
#include "gui/shell/app_state.h"

class QCheckBox;
class QFrame;
class QLabel;
class QPlainTextEdit;

// The portal's home: the summary tiles, the day's to-do with its check-in,
// and the patient's record, plan and reminders.
class HomeSection : public QWidget {
  Q_OBJECT
 public:
  // `saved` runs after a check-in is stored, so the whole portal shows it.
  HomeSection(QWidget* parent, AppState& app, std::function<void()> saved);

  // Shows the current patient; `diary` is its diary, read once per refresh.
  void show_patient(const std::vector<portal::DiaryEntry>& diary);
  void submit_checkin();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  PatientId pid() const { return app_.current_patient_id(); }
  void build_home(QWidget* parent);
  void _render_tiles();
  void _place_tiles();
  void _render_todo();
  void _render_home_text();

  AppState& app_;
  std::function<void()> saved_;
  std::vector<portal::DiaryEntry> diary_;
  QWidget* tiles_host_ = nullptr;
  std::vector<portal::Tile> tiles_;
  std::vector<QFrame*> tile_frames_;
  int tiles_per_row_ = 0;
  QWidget* todo_box_ = nullptr;
  std::vector<std::pair<QString, QCheckBox*>> checks_;  // key → box: med, care, life
  portal::DayCheckin shown_checkin_;                    // what the boxes were ticked from
  QLabel* tip_ = nullptr;
  QPlainTextEdit* home_text_ = nullptr;
};
