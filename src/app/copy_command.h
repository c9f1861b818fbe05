#pragma once

// folivra --copy-to-server: copies the data folder's SQLite database onto the
// server DATABASE_URL names and prints, per table, the rows on each side and
// whether their checksums agree. Returns the exit status: 0 when every table
// matches, non-zero when the copy was refused, failed or undone.
int run_copy_to_server();
