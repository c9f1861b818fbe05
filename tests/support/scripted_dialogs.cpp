#include "support/scripted_dialogs.h"

ScriptedDialogs::ScriptedDialogs() {
  ui::set_dialog_handler([this](const ui::DialogCall& c) -> QVariant {
    calls_.push_back(c);
    if (!answers_.empty()) {
      QVariant v = answers_.front();
      answers_.pop_front();
      return v;
    }
    return c.kind == QLatin1String("confirm") ? QVariant(true) : QVariant();
  });
}

ScriptedDialogs::~ScriptedDialogs() { ui::set_dialog_handler({}); }
