#pragma once
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>
#include <vector>

#include "core/dermoscopy/knowledge_base.h"
#include "gui/shell/base_panel.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTabWidget;
class QTreeView;
namespace ui {
class RowsModel;
}

// "字典管理": edits the clinical vocabularies while the program runs, one tab
// per table (diseases and their categories, dermoscopic signs, medications,
// the plan library, physical-therapy items, nursing items). Every change is
// made through the dictionary's edits, written to the operation log
// ("字典修改") and then to the dictionary file. Before an edit of the sign
// dictionary that would change the current assessment of saved detections,
// the panel says how many and asks.
//
// Each tab page carries a stable object name ("tab_disease", "tab_sign",
// "tab_medication", "tab_plan", "tab_physio", "tab_nursing") and holds its
// list ("list"), named editor fields and buttons named for the action and
// the table ("btn_save_disease", "btn_add_medication", "btn_delete_plan").
class DictionaryPanel : public BasePanel {
  Q_OBJECT
 public:
  DictionaryPanel(QWidget* container, AppState& app);
  ~DictionaryPanel() override;

  // The plan tab's drop-downs take the current diseases and stages; after
  // another workstation's version of the dictionary was taken in, every
  // list is filled again.
  void refresh() override;
  // Another workstation's save of the dictionary.
  bool shows_change(const store::Change& change) const override;

  // Fills every tab's list from the tables again, keeping the selections
  // whose entries are still there.
  void rebuild_lists();
  // The lists show the dictionary version held now (after this panel's own save).
  void lists_are_current();

  QTabWidget* tabs() const { return tabs_; }

  class NameListTab;

 private:
  void build_disease_tab();
  void build_sign_tab();
  void build_plan_tab();

  // Refills the list from its table and selects the row of `select`, if any.
  void rebuild_diseases(const QVariant& select = {});
  void select_disease();
  void save_disease();
  void add_disease();
  void delete_disease();

  void rebuild_signs(const QVariant& select = {});
  void select_sign();
  void save_sign();
  void add_sign();
  void delete_sign();

  // True when the edit may go ahead: it changes no saved detection's
  // current assessment, or the user agreed after being told how many.
  bool accept_impact(const util::OrderedMap<dermoscopy::SignRecord>& edited);

  void rebuild_plans(const QVariant& select = {});
  void select_plan();
  void save_plan();
  void add_plan();
  void delete_plan();
  void fill_plan_choices();

  QTabWidget* tabs_ = nullptr;

  QTreeView* disease_list_ = nullptr;
  QLabel* disease_name_ = nullptr;
  QComboBox* disease_category_ = nullptr;

  QTreeView* sign_list_ = nullptr;
  QLabel* sign_key_ = nullptr;
  QComboBox* sign_category_ = nullptr;
  QLineEdit* sign_name_ = nullptr;
  QPlainTextEdit* sign_definition_ = nullptr;
  QLineEdit* sign_typical_ = nullptr;

  QTreeView* plan_list_ = nullptr;
  QLineEdit* plan_name_ = nullptr;
  QComboBox* plan_disease_ = nullptr;
  QComboBox* plan_stage_ = nullptr;
  QPlainTextEdit* plan_items_ = nullptr;

  std::vector<std::unique_ptr<NameListTab>> name_tabs_;
  // The dictionary version the lists show (dict_store::version_held).
  qint64 shown_version_ = 0;
};
