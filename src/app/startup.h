#pragma once

// The program's entry: dictionary edits, database, theme, login window,
// event loop, hard exit. Returns only when start-up failed (non-zero), or
// with 0 after answering --version or --help.
int run_folivra(int argc, char** argv);
