#pragma once
#include <QHash>
#include <QMainWindow>
#include <QSize>
#include <vector>

#include "core/store/changes.h"
#include "gui/shell/app_state.h"

namespace archive {
struct PatientEntry;
}
class BasePanel;
class PatientPicker;
class QLabel;
class QFrame;
class QPushButton;
class QStackedWidget;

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
  // Built shown, or hidden until reveal() (built while a login's password
  // is still being checked, so that the check and the building overlap).
  enum class Shown { AtOnce, Later };
  explicit MainWindow(AppState& app, Shown shown = Shown::AtOnce);
  ~MainWindow() override;

  // Puts the window on screen, maximised; the panels not built yet follow
  // once it is there.
  void reveal();

  void show_panel(const QString& name);
  // "刷新患者列表": the patient bar reads the current patient again (the
  // newest becomes current when it is gone); a search reads every patient.
  void refresh_patient_cb();
  // The patient bar shows the current patient, or makes the newest current.
  void show_current_patient();
  // Told of every change of the current patient; the bar shows it.
  void sync_patient(PatientId pid);
  // Before a change of patient: true when no patient's form holds unsaved
  // typing, or the user agrees to drop it.
  bool may_leave_patient();
  void choose_patient();
  // "系统" → "修改密码…": the logged-in user's own password.
  void change_password();
  void open_logs();
  void backup_data();
  void open_website();
  void show_help();
  void show_about();
  void on_exit();
  // What other workstations committed: the shown panel reads it again when
  // it shows any of it, unless its form holds unsaved typing, which a bar
  // keeps until the user reloads; the patient bar shows a renamed patient.
  void show_remote_changes(const QList<store::Change>& changes);
  // "重新载入" on that bar: the typing is dropped, the panel read again.
  void reload_remote_changes();
  // The server back after an outage, in which changes may have been missed:
  // the shown panel as if everything it shows had changed.
  void reload_after_outage();

  struct PanelSlot {
    QString name;
    QFrame* container;
    BasePanel* panel;                           // none when its construction failed, or until it is built
    std::function<BasePanel*(QWidget*)> build;  // empty once it has run
  };
  const std::vector<PanelSlot>& panels() const { return panels_; }
  const QString& active() const { return active_; }
  PatientPicker* patient_picker() const { return patient_picker_; }
  const QHash<QString, QPushButton*>& nav_buttons() const { return nav_buttons_; }
  // Whether the changes of other workstations reach this window (server only).
  bool listens_for_changes() const { return changes_ && changes_->listening(); }

 Q_SIGNALS:
  // Once, when the window is on screen and its first page's pictures are
  // decoded: what the user looks at first is complete.
  void first_screen_shown();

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
  QWidget* build_remote_bar(QWidget* parent);
  // The patient bar's texts for the current patient (none: left as they are).
  void show_patient_entry(const std::optional<archive::PatientEntry>& p);
  BasePanel* active_panel() const;

  AppState& app_;
  bool own_write_ = false;  // the patient bar itself makes a patient current
  QHash<QString, QPushButton*> nav_buttons_;
  std::vector<PanelSlot> panels_;
  QString active_;
  PatientPicker* patient_picker_ = nullptr;
  QLabel* patient_detail_ = nullptr;  // the current patient's gender and age
  QPushButton* btn_exit_ = nullptr;
  QStackedWidget* content_ = nullptr;
  QFrame* remote_bar_ = nullptr;  // "其他工作站已更新此患者的记录"
  store::ChangeFeed* changes_ = nullptr;
  bool first_screen_told_ = false;
};
