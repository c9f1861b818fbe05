#pragma once
#include <QString>

#include "core/util/tone.h"
#include "gui/kit/theme.h"

// The palette colours of statuses, shared by every view that shows them.

// The palette colour of a tone.
inline const char* tone_color(Tone t) {
  switch (t) {
    case Tone::Primary:
      return ui::PRIMARY;
    case Tone::Success:
      return ui::SUCCESS;
    case Tone::Warning:
      return ui::WARNING;
    case Tone::Danger:
      return ui::DANGER;
    case Tone::Accent:
      return ui::ACCENT;
    case Tone::Muted:
      return ui::MUTED;
  }
  return ui::TEXT;
}

// The colour of a follow-up status ("done", "overdue", "lost", "pending"),
// or nullptr for any other text.
inline const char* followup_status_color(const QString& status) {
  if (status == QLatin1String("done")) return ui::SUCCESS;
  if (status == QLatin1String("overdue")) return ui::DANGER;
  if (status == QLatin1String("lost")) return ui::ACCENT;
  if (status == QLatin1String("pending")) return ui::MUTED;
  return nullptr;
}
