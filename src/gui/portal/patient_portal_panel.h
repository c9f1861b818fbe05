#pragma once
#include <QString>
#include <functional>
#include <vector>

#include "core/portal/diary.h"
#include "core/store/db.h"
#include "gui/shell/base_panel.h"

class DiarySection;
class EducationSection;
class HomeSection;
class MessagesSection;
class PhotosSection;
class WeeklyReportSection;

// "患者端": the current patient's data as the patient's mobile view would
// show it: summary tiles, the day's to-do and check-in, the symptom diary,
// progress photos, the weekly report, education and messages, each section
// a widget of its own. A demonstration inside the doctor-side program; it
// writes only check-ins, diary entries and messages.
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
  bool preview_pending() const;
  void view_photo();
  void compare_photos();

 private:
  void build();
  // A titled box of the two-column grid, in reading order, holding the
  // section `make` builds into it.
  void _section(int order, const QString& title, const std::function<QWidget*(QWidget*)>& make);

  QWidget* grid_ = nullptr;
  std::vector<portal::DiaryEntry> diary_;  // read at the start of each refresh
  HomeSection* home_ = nullptr;
  DiarySection* diary_section_ = nullptr;
  PhotosSection* photos_ = nullptr;
  WeeklyReportSection* report_ = nullptr;
  EducationSection* education_ = nullptr;
  MessagesSection* messages_ = nullptr;
};
