/*
 * Records each dialog call and answers from a queue; once that is empty, confirmations get true
 * and others an invalid QVariant.
 */
#include "support/scripted_dialogs.h"

ScriptedDialogs::ScriptedDialogs() {
  ui::set_dialog_handler([this](const ui::DialogCall& c) -> QVariant {
    calls_.push_back(c);
    if (!answers_.empty()) {
      const Answer a = answers_.front();
      // Removed before meanwhile runs, so a dialog opened there takes the next answer.
      answers_.pop_front();
      if (a.meanwhile) a.meanwhile();
      return a.value;
    }
    return c.kind == QLatin1String("confirm") ? QVariant(true) : QVariant();
  });
}

ScriptedDialogs::~ScriptedDialogs() { ui::set_dialog_handler({}); }
