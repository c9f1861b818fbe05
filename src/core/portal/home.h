#pragma once
#include <QString>
#include <optional>
#include <utility>
#include <vector>

#include "core/portal/content.h"
#include "core/portal/diary.h"
#include "core/store/db.h"
#include "core/util/tone.h"

// The portal's home: the summary tiles and the home text with its reminders.
namespace portal {

struct Tile {
  QString label;
  QString value;
  Tone tone;
};
// The six summary tiles, in display order; empty without a patient.
// `diary` is the patient's diary_rows(), read once for all sections.
std::vector<Tile> tiles(Pid pid, const std::vector<DiaryEntry>& diary);
// The next-visit tile for a follow-up (or none).
Tile next_visit_tile(const std::optional<store::Record>& followup);
// The symptom trend over the last two entries: text and colour.
std::pair<QString, Tone> trend(const std::vector<DiaryEntry>& entries);

// The home text, its reminders at the end.
Runs home_text(Pid pid, const std::vector<DiaryEntry>& diary);
// The reminders: the next visit, the medication rate, today's check-in, a
// clear worsening of the symptoms and unread doctor replies.
Runs reminders(qint64 pid, const std::vector<DiaryEntry>& diary);

}  // namespace portal
