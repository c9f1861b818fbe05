#pragma once
#include "core/store/row_version.h"
#include "gui/shell/base_panel.h"

class QComboBox;
class QLineEdit;
class QTreeView;

// The super administrator's panel for login accounts.
class UserManagementPanel : public BasePanel {
  Q_OBJECT
 public:
  UserManagementPanel(QWidget* container, AppState& app);

  // Accounts change only on this panel, so showing it changes nothing the
  // administrator sees: the list is read again with the same row selected,
  // and the form keeps what it holds, unsaved typing included.
  void refresh() override;
  bool shows_change(const store::Change& change) const override { return change.table == QLatin1String("users"); }

  void load_users();
  void on_user_select();
  void add_user();
  void save_user();
  void del_user();
  void clear_user_form();

 private:
  void build_user_list(QWidget* left);
  void build_user_form(QWidget* right);
  std::optional<qint64> selected_id() const;
  QString chosen_role() const;

  QTreeView* table_ = nullptr;
  QLineEdit* username_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* password_ = nullptr;
  QComboBox* role_ = nullptr;
  QLineEdit* dept_ = nullptr;
  QComboBox* status_ = nullptr;
  // The account's row as the form was filled from it.
  store::RowVersion account_version_;
};
