#pragma once
#include <QString>
#include <QStringList>

#include "core/dermoscopy/knowledge_base.h"

// The table edits of the dictionary editor that need no display. Each one
// changes a process-wide table in place and keeps the promises its readers
// rely on; writing the dictionary file afterwards is the caller's step.
namespace dictionary {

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

// Replaces the record of sign `key` (which keeps its place in the
// dictionary) and moves the key to the end of the group its category names,
// appending that group when there is none. Groups are never removed.
void save_sign(const QString& key, const dermoscopy::SignRecord& record);
// Adds a sign with the first sign category, the name and empty texts, listed
// last, at the end of its category's group (wherever that group stands).
void add_sign(const QString& key, const QString& name);
// Removes a sign and its key from every group; a group left empty stays.
// Profiles keep naming the key.
void delete_sign(const QString& key);

}  // namespace dictionary
