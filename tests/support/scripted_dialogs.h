#pragma once
#include <QVariant>
#include <deque>
#include <functional>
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

  void answer(const QVariant& v) { answers_.push_back({v, {}}); }
  // The same, with `meanwhile` run while that dialog is open: what another
  // desk does while this one is asking.
  void answer(const QVariant& v, std::function<void()> meanwhile) { answers_.push_back({v, std::move(meanwhile)}); }
  const std::vector<ui::DialogCall>& calls() const { return calls_; }
  // The last call, or an empty one when there was none.
  ui::DialogCall last() const { return calls_.empty() ? ui::DialogCall{} : calls_.back(); }
  void clear() { calls_.clear(); }

 private:
  struct Answer {
    QVariant value;
    std::function<void()> meanwhile;
  };
  std::deque<Answer> answers_;
  std::vector<ui::DialogCall> calls_;
};
