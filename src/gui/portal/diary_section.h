#pragma once
#include <QWidget>
#include <functional>
#include <vector>

#include "core/portal/diary.h"
#include "gui/shell/app_state.h"

class QBoxLayout;
class QComboBox;
class QLineEdit;
class QTreeView;

// The symptom diary: today's self-assessment form beside the trend chart and
// the history table (stacked where the column is narrow).
class DiarySection : public QWidget {
  Q_OBJECT
 public:
  // `saved` runs after an entry is stored, so the whole portal shows it.
  DiarySection(QWidget* parent, AppState& app, std::function<void()> saved);

  void show_patient(const std::vector<portal::DiaryEntry>& diary);
  void submit_diary();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build_diary(QWidget* parent);
  void _draw_diary_chart();
  // Puts the two sub-columns side by side when they fit, else stacked.
  void _fit_diary();

  AppState& app_;
  std::function<void()> saved_;
  QWidget* diary_host_ = nullptr;
  QBoxLayout* diary_lay_ = nullptr;
  QWidget* diary_left_ = nullptr;
  std::vector<QComboBox*> symptom_boxes_;
  QLineEdit* note_ = nullptr;
  QWidget* diary_chart_ = nullptr;
  portal::DiaryChart diary_chart_data_;
  QTreeView* diary_table_ = nullptr;
};
