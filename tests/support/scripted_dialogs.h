#pragma once
#include <QVariant>
#include <deque>
#include <vector>

#include "gui/kit/dialogs.h"

// Answers the program's dialogs in a test and records each one. Answers are
// taken in order; when none is queued a question is answered yes and every
// prompt or file dialog is cancelled. Removed again when it goes out of scope.
class ScriptedDialogs {
 public:
  ScriptedDialogs();
  ~ScriptedDialogs();
  ScriptedDialogs(const ScriptedDialogs&) = delete;
  ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

  void answer(const QVariant& v) { answers_.push_back(v); }
  const std::vector<ui::DialogCall>& calls() const { return calls_; }
  // The last call, or an empty one when there was none.
  ui::DialogCall last() const { return calls_.empty() ? ui::DialogCall{} : calls_.back(); }
  void clear() { calls_.clear(); }

 private:
  std::deque<QVariant> answers_;
  std::vector<ui::DialogCall> calls_;
};
