#pragma once

// The program's entry: dictionary edits, database, theme, login window,
// event loop, hard exit. Returns only when start-up failed (non-zero).
int run_folivra(int argc, char** argv);

// Whether a window can be shown (a display or an explicit Qt platform).
bool display_available();
