/*
 * Lets a super administrator list, add, edit and delete login accounts; other roles get a refusal
 * text and no table or form. Selecting a row fills the form from the database and notes that row's
 * version, and save_user writes against this version. The add, save and delete actions share one
 * course: check the input, write through db_write, log the action, confirm it in a box and read
 * the list again. The id stored as each row's key links the table to the account, so actions don't
 * depend on row numbers.
 */
#include "gui/users/user_management_panel.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeView>
#include <QVBoxLayout>

#include "core/store/oplog.h"
#include "core/users/accounts.h"
#include "core/users/roles.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/rows_model.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/users/password_field.h"

using users::ACTIVE;

UserManagementPanel::UserManagementPanel(QWidget* container, AppState& state) : BasePanel(container, state) {
  setObjectName(QStringLiteral("UserManagementPanel"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // For a refused user the constructor ends here and table_ and the form pointers stay null. Code
  // that can run without the form's own widgets, such as refresh(), has to test for that first.
  if (!app.user || app.user->text(QStringLiteral("role")) != QLatin1String("super_admin")) {
    ui::notice(this, QStringLiteral("当前角色无用户管理权限（仅超级管理员可见）"))
        ->setObjectName(QStringLiteral("um_refusal"));
    outer->addStretch(1);
    return;
  }
  ui::page_header(this, QStringLiteral("用户管理"),
                  QStringLiteral("维护系统登录账号、姓名、密码、角色与科室；仅超级管理员可访问"));
  QWidget* inner = ui::add_scroll(this, false);
  auto* columns = new QWidget(inner);
  ui::vbox(inner)->addWidget(columns, 1);
  auto* cols = new QHBoxLayout(columns);
  cols->setContentsMargins(0, 0, 0, 0);
  auto* left = new QWidget(columns);
  auto* right = new QWidget(columns);
  cols->addWidget(left, 1);
  cols->addWidget(right, 1);
  for (QWidget* c : {left, right}) {
    auto* l = new QVBoxLayout(c);
    l->setContentsMargins(4, 4, 4, 4);
    l->setSpacing(0);
  }

  // The table and the form both exist before the first rows arrive, because the selection handler
  // writes straight into the form's fields.
  build_user_list(left);
  build_user_form(right);
  load_users();
}

// Left: the accounts, one row each.
void UserManagementPanel::build_user_list(QWidget* left) {
  ui::section(left, QStringLiteral("系统用户"));
  ui::TreeOptions opts;
  opts.name = QStringLiteral("系统用户");
  opts.margins = {0, 4, 0, 4};
  opts.height_rows = 18;
  table_ = ui::scrollable_tree(left,
                               {QStringLiteral("账号"), QStringLiteral("姓名"), QStringLiteral("角色"),
                                QStringLiteral("科室"), QStringLiteral("状态")},
                               opts);
  table_->setObjectName(QStringLiteral("user_table"));
  // The connection belongs to this selection model. Giving the view another model would bring a
  // new selection model and leave the handler unconnected.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          ui::guarded([this] { on_user_select(); }));
}

// Right: the form, its buttons and the note on what deleting refuses.
void UserManagementPanel::build_user_form(QWidget* right) {
  ui::section(right, QStringLiteral("用户编辑"));
  auto* form = new QWidget(right);
  auto* f = new QVBoxLayout(form);
  f->setContentsMargins(10, 6, 10, 6);
  f->setSpacing(2);
  right->layout()->addWidget(form);
  auto field = [&](const QString& caption, QWidget* input, const char* object_name) {
    input->setObjectName(QLatin1String(object_name));
    f->addWidget(ui::labelled(new QLabel(caption, form), input));
    f->addWidget(input);
  };
  username_ = new QLineEdit(form);
  field(QStringLiteral("账号(登录名)*"), username_, "um_username");
  name_ = new QLineEdit(form);
  field(QStringLiteral("姓名*"), name_, "um_name");
  password_ = new QLineEdit(form);
  mask_with_asterisks(password_);
  field(QStringLiteral("密码（新增必填；修改留空=不改动）"), password_, "um_password");
  role_ = new QComboBox(form);
  // The labels are added in the order of ROLES, and chosen_role() relies on that to turn an index
  // back into a role key.
  for (const auto& [key, label] : ROLES) role_->addItem(label);
  // A combo box selects its first item when it is filled. Taking that back makes the role a
  // deliberate choice, as add_user() and save_user() refuse an empty one.
  role_->setCurrentIndex(-1);
  field(QStringLiteral("角色*"), role_, "um_role");
  dept_ = new QLineEdit(form);
  field(QStringLiteral("科室"), dept_, "um_dept");
  status_ = new QComboBox(form);
  status_->addItems({ACTIVE, QStringLiteral("disabled")});
  // Unlike the role, an empty status is accepted: saving and adding read it as ACTIVE.
  status_->setCurrentIndex(-1);
  field(QStringLiteral("状态"), status_, "um_status");

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(4);
  const std::pair<QPushButton*, const char*> made[] = {
      {ui::btn_primary(form, QStringLiteral("新增用户"), [this] { add_user(); }), "um_add"},
      {ui::btn_ghost(form, QStringLiteral("保存修改"), [this] { save_user(); }), "um_save"},
      {ui::btn_danger(form, QStringLiteral("删除用户"), [this] { del_user(); }), "um_delete"},
      {ui::btn_ghost(form, QStringLiteral("清空"), [this] { clear_user_form(); }), "um_clear"},
  };
  for (const auto& [b, object_name] : made) {
    b->setObjectName(QLatin1String(object_name));
    buttons->addWidget(b);
  }
  buttons->addStretch(1);
  f->addSpacing(6);
  f->addLayout(buttons);

  auto* note =
      new QLabel(QStringLiteral("说明：删除含二次确认，不可删除当前登录账号，亦不可删除最后一个超级管理员。"), right);
  note->setFont(ui::font(8));
  note->setWordWrap(true);
  note->setContentsMargins(10, 0, 10, 0);
  note->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(ui::MUTED)));
  right->layout()->addWidget(note);
  // The constructor gave this widget a QVBoxLayout, so the cast holds; addStretch() is not part of
  // QLayout itself.
  static_cast<QVBoxLayout*>(right->layout())->addStretch(1);
}

void UserManagementPanel::load_users() {
  std::vector<ui::Row> rows;
  // The role is shown by its label, while the other cells hold the stored text. The account id
  // becomes the row key that selected_id() and refresh() work with.
  for (const store::Record& r : users::list_accounts())
    rows.push_back({{r.text(QStringLiteral("username")), r.text(QStringLiteral("name")),
                     role_label(r.text(QStringLiteral("role"))), r.text(QStringLiteral("department")),
                     r.text(QStringLiteral("status"))},
                    r.value(QStringLiteral("id")),
                    {},
                    {}});
  ui::rows_model(table_)->set_rows(std::move(rows));
}

void UserManagementPanel::refresh() {
  if (!table_) return;  // a role without the right sees only the refusal
  // Taken before the rows are replaced: the account may come back at another row number, and only
  // its id finds it again.
  const auto id = selected_id();
  load_users();
  if (!id) return;
  // Blocking the signals keeps on_user_select() from running when the row is selected again. It
  // would fill the form from the database, losing unsaved typing, and replace account_version_
  // with a newer one.
  const QSignalBlocker keep_form(table_->selectionModel());
  const int row = ui::rows_model(table_)->find_key(*id);
  // An account that has disappeared from the list has no row to select; the form keeps its text
  // all the same.
  if (row >= 0) ui::select_row(table_, row);
}

std::optional<qint64> UserManagementPanel::selected_id() const {
  const int row = ui::selected_row(table_);
  if (row < 0) return std::nullopt;
  return ui::rows_model(table_)->key(row).toLongLong();
}

// Returns the role key for the label on show. The index is trusted only if ROLES has the same
// label at that place; otherwise the text itself is returned. With nothing chosen that text is
// empty, which the callers treat as a missing role.
QString UserManagementPanel::chosen_role() const {
  const int i = role_->currentIndex();
  if (i >= 0 && size_t(i) < ROLES.size() && role_->currentText() == ROLES[size_t(i)].second)
    return ROLES[size_t(i)].first;
  return role_->currentText();
}

void UserManagementPanel::on_user_select() {
  const auto id = selected_id();
  if (!id) return;
  // The version is read before the account. If another write lands between the two reads, the form
  // holds newer data than the version stands for, and a later save meets a mismatch. In the
  // opposite order, old form data would pass as current.
  account_version_ = store::row_version(QStringLiteral("users"), *id);
  const std::optional<store::Record> account = users::find_account(*id);
  if (!account) return;
  const store::Record& u = *account;
  username_->setText(u.text(QStringLiteral("username")));
  name_->setText(u.text(QStringLiteral("name")));
  // The stored password is not shown. The entry starts empty, which on saving means that the
  // password stays as it is.
  password_->clear();
  const QString role = u.text(QStringLiteral("role"));
  const QString label = role_label(role);
  // When role_label() gives the key back unchanged, there is no label to look up and the box is
  // left empty. Saving then asks for a role first.
  role_->setCurrentIndex(label == role ? -1 : role_->findText(label));
  dept_->setText(u.text(QStringLiteral("department")));
  const QString status = u.text(QStringLiteral("status"));
  status_->setCurrentIndex(status_->findText(status.isEmpty() ? ACTIVE : status));
  mark_loaded();
}

void UserManagementPanel::add_user() {
  // The login name and the display name are trimmed, but the password is taken exactly as typed,
  // spaces included.
  const QString username = username_->text().trimmed();
  const QString name = name_->text().trimmed();
  const QString password = password_->text();
  const QString role = chosen_role();
  if (username.isEmpty() || name.isEmpty() || password.isEmpty() || role.isEmpty()) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("账号、姓名、密码、角色均为必填"), this);
    return;
  }
  // Tested with the trimmed name, the same string that add_account() receives below.
  if (users::username_taken(username)) {
    ui::warn(QStringLiteral("重复"), QStringLiteral("该账号已存在"), this);
    return;
  }
  const QString status = status_->currentText().isEmpty() ? ACTIVE : status_->currentText();
  // After a failed write nothing is logged and the form keeps its content, so the input can be
  // corrected and sent again.
  if (!db_write([&] { users::add_account(username, password, {name, role, dept_->text().trimmed(), status}); })) return;
  store::log_action(app.user, QStringLiteral("用户管理"), QStringLiteral("新增用户"),
                    QStringLiteral("%1/%2/%3").arg(username, name, role));
  ui::info(QStringLiteral("新增成功"), QStringLiteral("用户 %1 已创建").arg(username), this);
  clear_user_form();
  load_users();
}

// Writes the form to the selected account. The login name is not among the values handed to
// update_account(), so an update covers the name, role, department, status and, if one is typed,
// the password.
void UserManagementPanel::save_user() {
  const auto id = selected_id();
  if (!id) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请先在左侧选择要修改的用户"), this);
    return;
  }
  const QString name = name_->text().trimmed();
  const QString role = chosen_role();
  if (name.isEmpty() || role.isEmpty()) {
    ui::warn(QStringLiteral("必填"), QStringLiteral("姓名与角色不能为空"), this);
    return;
  }
  const QString status = status_->currentText().isEmpty() ? ACTIVE : status_->currentText();
  // The check gets the new role and status, since a super administrator can be lost through
  // either: by a change to another role or by being disabled.
  if (!users::can_save_account(*id, role, status)) {
    ui::warn(QStringLiteral("禁止"), QStringLiteral("不能移除最后一个超级管理员账号"), this);
    return;
  }
  const QString dept = dept_->text().trimmed();
  const QString password = password_->text();
  if (!db_write([&] {
        // The result becomes the new account_version_, so a second save without selecting the row
        // again is compared with the state this save left behind. If the call throws, the
        // assignment doesn't happen and the old version stays.
        account_version_ = store::write_if_unchanged(QStringLiteral("users"), *id, account_version_, [&] {
          users::update_account(*id, {name, role, dept, status}, password);
        });
      }))
    return;
  store::log_action(app.user, QStringLiteral("用户管理"), QStringLiteral("修改用户"),
                    QStringLiteral("id=%1/%2").arg(*id).arg(role));
  ui::info(QStringLiteral("保存成功"), QStringLiteral("用户信息已更新"), this);
  load_users();
}

void UserManagementPanel::del_user() {
  const auto id = selected_id();
  if (!id) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请先在左侧选择要删除的用户"), this);
    return;
  }
  // Read afresh, because the account may have gone since the list was loaded; then there is
  // nothing to delete.
  const std::optional<store::Record> account = users::find_account(*id);
  if (!account) return;
  const store::Record& u = *account;
  // Two optionals are compared here. The right one holds a value at this point, so a user record
  // without an id never counts as equal.
  if (app.user && app.user->integer(QStringLiteral("id")) == id) {
    ui::warn(QStringLiteral("禁止"), QStringLiteral("不能删除当前登录账号"), this);
    return;
  }
  if (!users::can_remove_super_admin(*id)) {
    ui::warn(QStringLiteral("禁止"), QStringLiteral("不能删除最后一个超级管理员账号"), this);
    return;
  }
  // The name comes from the stored record and not from the form, which may hold unsaved edits. It
  // is needed after the deletion for the log and the message.
  const QString username = u.text(QStringLiteral("username"));
  if (!ui::confirm(
          QStringLiteral("确认删除"),
          QStringLiteral("确定删除用户「%1」（%2）？\n此操作不可恢复！").arg(username, u.text(QStringLiteral("name"))),
          this))
    return;
  if (!db_write([&] { users::delete_account(*id); })) return;
  store::log_action(app.user, QStringLiteral("用户管理"), QStringLiteral("删除用户"), username);
  ui::info(QStringLiteral("删除成功"), QStringLiteral("用户 %1 已删除").arg(username), this);
  clear_user_form();
  load_users();
}

void UserManagementPanel::clear_user_form() {
  for (QLineEdit* e : {username_, name_, password_, dept_}) e->clear();
  role_->setCurrentIndex(-1);
  // A cleared form starts with ACTIVE on show, whereas the role has to be picked.
  status_->setCurrentIndex(status_->findText(ACTIVE));
  // Without a selected row, save_user() and del_user() ask for one first. The handler this sets
  // off returns early, so the fields stay cleared.
  ui::select_row(table_, -1);
}
