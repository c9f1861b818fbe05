#pragma once
#include <QList>
#include <QString>
#include <memory>

#include "core/archive/patient_search.h"
#include "core/store/row_version.h"

#include "gui/shell/base_panel.h"

class ImageGallery;
class QBoxLayout;
class PatientListModel;
class QComboBox;
class QLineEdit;
class QTreeView;
namespace ui {
class RowsModel;
}

// "建档": the patient list, the base data, etiology screening and typing
// forms, the image archive and the treatment history of one patient per
// page ("一人一档"). Selecting a patient makes it the current patient.
class PatientArchivePanel : public BasePanel {
  Q_OBJECT
 public:
  PatientArchivePanel(QWidget* container, AppState& app);

  void refresh() override;
  void prefetch_first_screen() override;
  bool still_loading() const override;
  // The list of all patients, and the shown patient's records.
  bool shows_change(const store::Change& change) const override;
  void reload_changes() override;
  void load_list();
  void on_select();
  void new_patient();
  void save_base();
  void save_eti();
  void save_dx();
  void upload_img();
  void recover_orphans();
  void load_img_gallery();
  void load_hist_tree();
  void del_patient();
  // The search over the list: the patients whose name, case number, phone
  // or ID number holds the field's text (every patient when it is empty).
  void filter_list();

  ImageGallery* gallery() const { return gallery_; }

 private:
  void build_patient_column(QWidget* body, QBoxLayout* body_lay);
  void build_forms(QWidget* band);
  void build_images(QWidget* page, QBoxLayout* page_lay);
  void build_history(QWidget* page, QBoxLayout* page_lay);
  void fill_forms(qint64 patient_id);
  void clear_forms();
  void reload_choices();
  // Selects the list row of the patient; false when it is not listed.
  bool select_patient_row(qint64 patient_id);
  QString combo_value(int index) const;
  void set_combo(int index, const QString& value);
  std::optional<qint64> user_id() const;
  bool eventFilter(QObject* watched, QEvent* e) override;

  QLineEdit* search_ = nullptr;
  std::shared_ptr<const archive::PatientIndex> search_index_;  // read when a search begins
  QTreeView* patient_tree_ = nullptr;
  PatientListModel* patient_model_ = nullptr;
  QList<QLineEdit*> base_;  // the nine base fields, in form order
  // The patient's row as the base fields were filled from it: a save over
  // another workstation's later one is refused.
  store::RowVersion base_version_;
  QList<QLineEdit*> eti_;  // the seven screening fields
  QLineEdit* dx_date_ = nullptr;
  QList<QComboBox*> dx_;  // disease type, grade, stage, area, severity
  ImageGallery* gallery_ = nullptr;
  QTreeView* hist_tree_ = nullptr;
  ui::RowsModel* hist_model_ = nullptr;
  ui::RowsModel* followup_model_ = nullptr;  // the patient's follow-ups with their results
  // The list was read by the constructor and the event loop has not run
  // since: the refresh that shows the panel at login reads it no second time.
  bool list_just_read_ = false;
};
