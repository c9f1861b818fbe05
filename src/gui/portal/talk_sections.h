#pragma once
#include <QWidget>

#include "gui/shell/app_state.h"

class QLineEdit;
class QPlainTextEdit;

// The education texts for the patient's disease.
class EducationSection : public QWidget {
  Q_OBJECT
 public:
  EducationSection(QWidget* parent, AppState& app);
  void show_patient();

 private:
  void build_edu(QWidget* parent);
  AppState& app_;
  QPlainTextEdit* edu_text_ = nullptr;
};

// The conversation with the doctor: the messages and the entry to send one,
// as the patient or as the doctor replying.
class MessagesSection : public QWidget {
  Q_OBJECT
 public:
  MessagesSection(QWidget* parent, AppState& app);
  // Shows the conversation and marks the doctor's replies read.
  void show_patient();
  void send_msg(bool as_doctor = false);

 private:
  void build_msg(QWidget* parent);
  AppState& app_;
  QPlainTextEdit* msg_text_ = nullptr;
  QLineEdit* msg_entry_ = nullptr;
};
