#pragma once
#include <QHash>
#include <QMainWindow>
#include <QSize>
#include <vector>

#include "gui/shell/app_state.h"

class BasePanel;
class QComboBox;
class QFrame;
class QPushButton;
class QStackedWidget;
class QStringListModel;

// One row of the navigation table.
struct NavRow {
  QString label;
  QString key;
  QString panel;
  QString icon;
};
extern const std::vector<NavRow> NAV_DEF;

// The label a navigation row shows: the patient side reads "患者端（演示）".
QString nav_caption(const NavRow& row);
// The rows the role may use, in table order (the knowledge browser for all).
std::vector<NavRow> permitted_rows(const QString& role);
// The first size of the main window for a screen.
QSize main_geometry(int screen_w, int screen_h);

// The program's working window: sidebar, menu bar, patient bar, one panel.
class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(AppState& app, QWidget* master = nullptr);

  void show_panel(const QString& name);
  // Reads the whole patient list into the drop-down.
  void refresh_patient_cb();
  // The drop-down at construction: the current patient (or the newest,
  // made current) alone; refresh_patient_cb() reads the rest when needed.
  void show_current_patient();
  // Told of every change of the current patient; re-reads the drop-down.
  void sync_patient(PatientId pid);
  void on_patient_choice(int index);
  void choose_patient();
  void open_logs();
  void backup_data();
  void open_website();
  void show_help();
  void show_about();
  void on_exit();

  struct PanelSlot {
    QString name;
    QFrame* container;
    BasePanel* panel;                           // none when its construction failed, or until it is built
    std::function<BasePanel*(QWidget*)> build;  // empty once it has run
  };
  const std::vector<PanelSlot>& panels() const { return panels_; }
  const QString& active() const { return active_; }
  QComboBox* patient_cb() const { return patient_cb_; }
  const QHash<QString, QPushButton*>& nav_buttons() const { return nav_buttons_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  QWidget* build_sidebar(const QString& role);
  void build_menus(const QString& role);
  QWidget* build_top_bar(QWidget* parent);
  void add_panel(const QString& name, std::function<BasePanel*(QWidget*)> build);
  // Builds the slot's panel once; a failure shows its error in the container.
  void build_slot(PanelSlot& slot);
  // Builds the next panel not yet built, then lets the event loop run.
  void build_next_hidden();

  // Makes id current from the drop-down itself, which then needs no re-read.
  void make_current(qint64 id);

  AppState& app_;
  bool own_write_ = false;
  QHash<QString, QPushButton*> nav_buttons_;
  std::vector<PanelSlot> panels_;
  QString active_;
  QComboBox* patient_cb_ = nullptr;
  QStringListModel* patient_labels_ = nullptr;  // the drop-down's rows
  bool patient_list_whole_ = false;             // they are every patient
  QHash<QString, qint64> patient_map_;
  QPushButton* btn_exit_ = nullptr;
  QStackedWidget* content_ = nullptr;
};
