/*
 * Two sections of the patient portal: one shows education text for the current patient's disease,
 * the other a conversation with an entry line. Each builds its widgets once in the constructor and
 * fills them in show_patient(), which reads the current patient from the shared AppState on each
 * call. Sending checks for a patient and for text, writes to the database, logs the action and
 * then calls show_patient() to draw the conversation again.
 */
#include "gui/portal/talk_sections.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>

#include "core/portal/readers.h"
#include "core/store/oplog.h"
#include "gui/kit/dialogs.h"
#include "gui/kit/guard.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/theme.h"
#include "gui/kit/widgets.h"
#include "gui/portal/portal_text.h"
#include "gui/shell/base_panel.h"

using portal_ui::clear_layout;
using portal_ui::muted;
using portal_ui::plain_host;
using portal_ui::text_area;
using portal_ui::write_runs;

EducationSection::EducationSection(QWidget* parent, AppState& app) : QWidget(parent), app_(app) {
  ui::vbox(this);
  build_edu(this);
}

MessagesSection::MessagesSection(QWidget* parent, AppState& app) : QWidget(parent), app_(app) {
  ui::vbox(this);
  build_msg(this);
}

void EducationSection::build_edu(QWidget* parent) {
  edu_text_ = text_area(parent, QStringLiteral("分型科普"), 12);
  edu_text_->setObjectName(QStringLiteral("edu_text"));
  ui::place(parent, edu_text_, QMargins(0, 4, 0, 0));
}

void EducationSection::show_patient() {
  write_runs(edu_text_, portal::education(portal::disease(app_.current_patient_id())), portal_ui::TextStyles{12});
}

void MessagesSection::build_msg(QWidget* parent) {
  ui::section(parent, QStringLiteral("与医生的消息"));
  msg_text_ = text_area(parent, QStringLiteral("与医生的消息"), 16);
  msg_text_->setObjectName(QStringLiteral("msg_text"));
  ui::place(parent, msg_text_);
  auto* bar = plain_host(parent, QBoxLayout::LeftToRight, 6);
  msg_entry_ = new QLineEdit(bar);
  msg_entry_->setObjectName(QStringLiteral("msg_entry"));
  msg_entry_->setAccessibleName(QStringLiteral("消息内容"));
  // Return in the entry sends as the patient; replying as the doctor takes the second button.
  connect(msg_entry_, &QLineEdit::returnPressed, this, ui::guarded([this] { send_msg(false); }));
  static_cast<QBoxLayout*>(bar->layout())->addWidget(msg_entry_, 1);
  QPushButton* send = ui::btn_primary(bar, QStringLiteral("发送"), [this] { send_msg(false); });
  send->setObjectName(QStringLiteral("btn_send"));
  QPushButton* reply = ui::btn_primary(bar, QStringLiteral("以医生身份回复"), [this] { send_msg(true); });
  reply->setObjectName(QStringLiteral("btn_reply"));
  bar->layout()->addWidget(send);
  bar->layout()->addWidget(reply);
  ui::place(parent, bar, QMargins(0, 4, 0, 2));
}

void MessagesSection::show_patient() {
  const PatientId p = app_.current_patient_id();
  write_runs(msg_text_, portal::messages_text(p));
  // With no patient the text area is still rewritten, but nothing is marked. The marking follows
  // messages_text(), so the text is composed from the state before it.
  if (p) portal::mark_doctor_replies_read(*p);
  msg_text_->moveCursor(QTextCursor::End);
  msg_text_->verticalScrollBar()->setValue(msg_text_->verticalScrollBar()->maximum());
}

// An early return leaves the typed text in the entry, so a blank message or a failed write costs
// the user nothing.
void MessagesSection::send_msg(bool as_doctor) {
  const PatientId p = ::require_patient(app_, this);
  if (!p) return;
  const QString content = msg_entry_->text().trimmed();
  if (content.isEmpty()) {
    ui::warn(QStringLiteral("提示"), QStringLiteral("请输入消息内容"), this);
    return;
  }
  const QString sender = as_doctor ? QStringLiteral("doctor") : QStringLiteral("patient");
  // The name stays empty for a patient's message, and also for a doctor's reply when no user is
  // set.
  const QString name = as_doctor && app_.user ? app_.user->text(QStringLiteral("name")) : QString();
  const bool ok = ::db_write(this, [&] { portal::send_message(*p, as_doctor, name, content); });
  if (!ok) return;
  // Reached only after a successful write. A doctor's reply for patient 7 is logged as "id=7
  // doctor".
  store::log_action(app_.user, QStringLiteral("医患留言"), QStringLiteral("患者"),
                    QStringLiteral("id=%1 %2").arg(*p).arg(sender));
  msg_entry_->clear();
  show_patient();
}
