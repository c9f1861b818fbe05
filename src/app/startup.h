#pragma once

// The program's entry: dictionary edits, database, theme, login window,
// event loop, hard exit. Returns only when start-up failed (non-zero).
int run_folivra(int argc, char** argv);
