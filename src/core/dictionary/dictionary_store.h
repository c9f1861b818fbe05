#pragma once
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>

// Keeps the dictionary edits in dictionaries.json in the data folder.
//
// The file holds a snapshot of the editable vocabularies: one JSON object
// with the members, in this order, "disease_types", "disease_category",
// "medications", "plan_library", "signs", "sign_groups", "physio", "nursing".
// It is written after every dictionary edit (snapshot_and_save) and read back
// once at start-up (load_and_apply), before the database is opened. The
// store holds no state of its own besides the file's location.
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
// Throws SaveError on failure; the tables are not touched either way.
void save(const Snapshot& snapshot);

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

// Reads the dictionary file, when it exists, and applies it. Call it once,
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
// place (tests, a future "restore defaults"). The file is not touched.
void reset_to_builtin();

}  // namespace dict_store
