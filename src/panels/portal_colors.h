/*
 * Ties the portal's tones to the theme's constants through one inline switch.
 */
#pragma once
#include "panels/portal_logic.h"
#include "ui/theme.h"

// The palette colour of a portal tone.
inline const char* portal_color(portal::Tone t) {
  switch (t) {
    case portal::Tone::Primary: return ui::PRIMARY;
    case portal::Tone::Success: return ui::SUCCESS;
    case portal::Tone::Warning: return ui::WARNING;
    case portal::Tone::Danger: return ui::DANGER;
    case portal::Tone::Accent: return ui::ACCENT;
    case portal::Tone::Muted: return ui::MUTED;
  }
  // A value matching none of the cases falls through to the text colour.
  return ui::TEXT;
}
