#pragma once
#include <QString>
#include <QStringList>

#include <cstddef>
#include <stdexcept>

#include "core/dictionary/dictionary_tables.h"

// The edits of the dictionary editor, the only way besides the snapshot
// store (dictionary_store.h) to change the dictionary. Each one changes a
// table in place and keeps the promises its readers rely on; writing the
// dictionary file afterwards is the caller's step. Positions are checked:
// one out of range throws std::out_of_range and changes nothing.
namespace dictionary {

// Raised by an edit that would give a table more entries than the
// dictionary loader takes back at the next start
// (dict_store::MAX_TABLE_ENTRIES; the sign groups count their keys too):
// nothing is changed.
class TableFull : public std::length_error {
 public:
  using std::length_error::length_error;
};

// The position of the first entry of `list` that equals `text` when both are
// trimmed of surrounding white space, leaving out position `skip`; -1 when
// there is none. Names, keys and item texts are compared this way, so that
// "斑秃 " is the same name as "斑秃".
int find_trimmed(const QStringList& list, const QString& text, int skip = -1);

// Whether some sign key equals `key` once both are trimmed.
bool is_sign_key(const QString& key);

// Appends a disease with the first disease category ("非瘢痕性").
void add_disease(const QString& name);
// Removes a disease and its category. Plans, profiles and stored diagnoses
// that name it keep naming it.
void delete_disease(const QString& name);
// Gives `disease` the category `category`; a disease that had one keeps its
// place in the category table.
void set_disease_category(const QString& disease, const QString& category);

// Replaces the record of sign `key` (which keeps its place in the
// dictionary) and moves the key to the end of the group its category names,
// appending that group when there is none. Groups are never removed.
void save_sign(const QString& key, const SignRecord& record);
// Adds a sign with the first sign category, the name and empty texts, listed
// last, at the end of its category's group (wherever that group stands).
void add_sign(const QString& key, const QString& name);
// Removes a sign and its key from every group; a group left empty stays.
// Profiles keep naming the key.
void delete_sign(const QString& key);

// The three lists of unique names the editor keeps.
enum class NameList { medications, physio_items, nursing_items };
const QStringList& names(NameList list);
// Replaces, appends or removes one name; the caller keeps the names unique.
void rename(NameList list, int at, const QString& name);
void add_name(NameList list, const QString& name);
void delete_name(NameList list, int at);

// Replaces, appends or removes one plan of the library.
void save_plan(std::size_t at, const Plan& plan);
void add_plan(const Plan& plan);
void delete_plan(std::size_t at);

}  // namespace dictionary
