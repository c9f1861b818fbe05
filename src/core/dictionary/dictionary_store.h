#pragma once
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

// Keeps the dictionary edits in dictionaries.json in the data folder, or, on
// the database server, in one document every workstation shares.
//
// The file holds a snapshot of the editable vocabularies: one JSON object
// with the members, in this order, "disease_types", "disease_category",
// "medications", "plan_library", "signs", "sign_groups", "physio", "nursing".
// It is written after every dictionary edit (snapshot_and_save) and read back
// once at start-up (load_and_apply), before the database is opened.
//
// On the server the same text is kept as numbered versions of one document
// (table dictionary_versions, the newest last). The store remembers which
// version the tables hold: a save adds the next version only if no other
// workstation has added one since (otherwise SaveConflict), and
// take_newer_version() brings another workstation's newer version in.
namespace dict_store {

using Snapshot = nlohmann::ordered_json;

// The category choices offered by the dictionary editor. The first sign
// category is the category of a newly added sign.
extern const QStringList SIGN_CATEGORIES;     // "毛干形态", "毛囊开口", "皮面结构", "毛细血管"
extern const QStringList DISEASE_CATEGORIES;  // "非瘢痕性", "瘢痕性", "感染相关"

// Raised by save() when the folder or the file cannot be written.
class SaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Raised by save() on the database server when another workstation saved a
// newer version after the one the tables hold was read: nothing was written,
// and the tables still hold the edit that was to be saved.
class SaveConflict : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The dictionary file: store::data_dir() + "/dictionaries.json".
QString dictionary_path();

// A snapshot of the eight members, copied from the tables as they stand now.
// It shares nothing with the tables.
Snapshot collect();

// Writes a snapshot into the tables, in place. Anything but an object changes
// nothing; a missing member leaves its table as it is; unknown members are
// ignored. Every member is checked before any is applied, and a member of the
// wrong form is skipped while the others still apply:
//  - "disease_types", "medications", "physio", "nursing": arrays of texts
//    without repeats;
//  - "disease_category": an object of texts;
//  - "plan_library": an array of objects whose "name", "disease", "stage" and
//    "items" are texts where present (a missing one becomes the empty text;
//    other members are dropped);
//  - "signs": an object of arrays of exactly four texts whose first text (the
//    category) is one of SIGN_CATEGORIES;
//  - "sign_groups": an array of [name, [keys...]] pairs, names among
//    SIGN_CATEGORIES and not repeated, no key listed twice.
// The sign dictionary and the groups are taken together: if, after applying
// the well-formed of the two, some group key were not a sign or some sign
// were not in exactly the group its category names, both keep their current
// contents.
void apply(const Snapshot& snapshot);

// The exact text written to the file: UTF-8, non-ASCII as itself, two-space
// indentation, one member or element per line, no byte-order mark.
std::string to_text(const Snapshot& snapshot);

// Creates the data folder when missing and replaces the dictionary file with
// `snapshot`, atomically and durably (store::write_file_durably), so a failed
// write (a full disk among them) never leaves a truncated file.
// On the server: adds `snapshot` as the version after the one the tables
// hold, unless another workstation added one first (SaveConflict); the
// oldest versions beyond the last KEPT_VERSIONS are removed.
// Throws SaveError on failure; the tables are not touched either way.
void save(const Snapshot& snapshot);

inline constexpr qint64 KEPT_VERSIONS = 50;
// The server's table of the versions (its changes are announced to the
// other workstations like those of every table).
inline constexpr const char* VERSIONS_TABLE = "dictionary_versions";

// The server's version the tables hold; 0 when they hold none (SQLite, or
// the built-in contents of a server that has no version yet).
qint64 version_held();

// On the server: when it holds a version newer than the one the tables hold,
// puts the built-in contents back and applies that version, as a start of
// the program does; returns true. A version the loader refuses (as
// load_and_apply refuses a file) leaves the tables as they are, with one
// line on standard error, and counts as held all the same, so that the next
// save supersedes it. On SQLite: nothing, false. Throws store::DbError.
bool take_newer_version();

// Makes the data folder's dictionary file, as the loader takes it, the
// server's first version, unless the server has one already (which stays).
// Throws store::DbError.
enum class FileCopy { copied, no_file, refused, server_has_one };
FileCopy copy_file_to_server();

// What the loader accepts. The built-in tables hold a few dozen entries
// each and a department adds some hundreds at most; a file far beyond that
// is damage or a mistake, and every window that lists a table would take it
// whole.
inline constexpr qsizetype MAX_FILE_BYTES = 4 * 1024 * 1024;
inline constexpr qsizetype MAX_TABLE_ENTRIES = 2000;

// Applies the text of a dictionary file. Returns null when it was taken (a
// JSON object in UTF-8, applied as apply() does), otherwise why it was
// refused ("larger than 4 MiB", "not UTF-8", "not JSON", "not a JSON
// object"), the tables untouched. A member holding more than
// MAX_TABLE_ENTRIES entries (for "sign_groups": keys) leaves its table as it
// is; its name is added to `too_many` when given.
const char* apply_text(const QByteArray& bytes, QStringList* too_many = nullptr);

// Reads the dictionary file, when it exists, and applies it; on the server,
// where the dictionary is the server's (take_newer_version), nothing. Call it once,
// first thing in main(), before the database is opened and before any window
// exists. Never fails: a missing or unreadable file leaves the built-in
// tables. A larger, non-UTF-8, non-JSON or non-object file leaves them too,
// and is renamed to dictionaries.json.rejected-{yyyyMMddHHmmss} (the clock's
// time) so that the first save cannot overwrite it; one line on standard
// error says so, as it names members left out for holding too many entries.
// Temporary files left by a save that was cut short are removed. Creates no
// file.
void load_and_apply() noexcept;

// collect(), then save() (which may throw SaveError); returns the snapshot.
// The dictionary editor calls it after every change to a table.
Snapshot snapshot_and_save();

// Puts the built-in contents back into every table the file can change, in
// place (tests, a future "restore defaults"); the tables then hold no
// server version. The file is not touched.
void reset_to_builtin();

}  // namespace dict_store
