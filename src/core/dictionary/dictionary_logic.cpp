/*
 * Carries out the dictionary edits on the tables in memory. An adding edit first checks that its
 * tables stay within the loader's limit and only then writes through edit_tables(), so a refused
 * edit leaves everything as it was. A sign lives in two places, the sign table and one group's key
 * list, and the edits here change both together so that the saved snapshot passes the loader's
 * cross-check.
 */
#include "core/dictionary/dictionary_logic.h"

#include <algorithm>
#include <stdexcept>

#include "core/dictionary/dictionary_edit.h"
#include "core/dictionary/dictionary_store.h"

namespace dictionary {

namespace {

// Takes `key` out of every group and appends it to the group called
// `category`, which is appended first when missing.
void place_in_group(const QString& key, const QString& category) {
  std::vector<SignGroup>& groups = edit_tables().sign_groups;
  // Removing first keeps a key in one group at most; a key already in the target group moves to
  // its end.
  for (SignGroup& group : groups) group.keys.removeAll(key);
  for (SignGroup& group : groups)
    if (group.name == category) {
      group.keys.append(key);
      return;
    }
  groups.push_back({category, {key}});
}

QStringList& edit_names(NameList list) {
  Tables& tables = edit_tables();
  switch (list) {
    case NameList::medications:
      return tables.medications;
    case NameList::physio_items:
      return tables.physio_items;
    case NameList::nursing_items:
      return tables.nursing_items;
  }
  throw std::out_of_range("unknown name list");
}

void check_position(qsizetype at, qsizetype size) {
  if (at < 0 || at >= size) throw std::out_of_range("no entry at this position");
}

// Refuses an edit after which a table would hold `entries`.
void check_room(qsizetype entries) {
  // The argument is the count after the edit: 2000 still passes, 2001 throws.
  if (entries > dict_store::MAX_TABLE_ENTRIES) throw TableFull("the table is full");
}

// The entries of the sign groups as the loader counts them: the groups and
// their keys.
qsizetype group_entries() {
  qsizetype n = 0;
  // Two groups with 3 and 5 keys count as 10.
  for (const SignGroup& group : SIGN_GROUPS) n += 1 + group.keys.size();
  return n;
}

bool has_group(const QString& category) {
  return std::any_of(SIGN_GROUPS.begin(), SIGN_GROUPS.end(), [&](const SignGroup& g) { return g.name == category; });
}

// Refuses placing `key` in the group `category` (place_in_group) when the
// groups would grow beyond the limit.
void check_group_room(const QString& key, const QString& category) {
  const bool listed =
      std::any_of(SIGN_GROUPS.begin(), SIGN_GROUPS.end(), [&](const SignGroup& g) { return g.keys.contains(key); });
  // A listed key only moves and takes no new entry; an unlisted key whose group is missing takes
  // two.
  check_room(group_entries() + (listed ? 0 : 1) + (has_group(category) ? 0 : 1));
}

}  // namespace

int find_trimmed(const QStringList& list, const QString& text, int skip) {
  const QString wanted = text.trimmed();
  // Skipping a row lets a new text for it be compared with the others without matching its old
  // self.
  for (int i = 0; i < list.size(); ++i)
    if (i != skip && list[i].trimmed() == wanted) return i;
  return -1;
}

bool is_sign_key(const QString& key) { return find_trimmed(DERMOSCOPY_SIGNS.keys(), key) >= 0; }

void add_disease(const QString& name) {
  check_room(DISEASE_TYPES.size() + 1);
  // Both tables are checked before either is written, so a full category table cannot leave a
  // disease without its category.
  check_room(DISEASE_CATEGORY.size() + (DISEASE_CATEGORY.contains(name) ? 0 : 1));
  edit_tables().disease_types.append(name);
  edit_tables().disease_category.insert_or_assign(name, dict_store::DISEASE_CATEGORIES.first());
}

void delete_disease(const QString& name) {
  edit_tables().disease_types.removeAll(name);
  edit_tables().disease_category.erase(name);
}

void set_disease_category(const QString& disease, const QString& category) {
  check_room(DISEASE_CATEGORY.size() + (DISEASE_CATEGORY.contains(disease) ? 0 : 1));
  edit_tables().disease_category.insert_or_assign(disease, category);
}

void save_sign(const QString& key, const SignRecord& record) {
  check_room(DERMOSCOPY_SIGNS.size() + (DERMOSCOPY_SIGNS.contains(key) ? 0 : 1));
  check_group_room(key, record.category);
  edit_tables().signs.insert_or_assign(key, record);
  place_in_group(key, record.category);
}

void add_sign(const QString& key, const QString& name) {
  const QString category = dict_store::SIGN_CATEGORIES.first();
  check_room(DERMOSCOPY_SIGNS.size() + (DERMOSCOPY_SIGNS.contains(key) ? 0 : 1));
  check_group_room(key, category);
  // insert_or_assign would replace an existing record with empty texts, so the key must be a new
  // one.
  edit_tables().signs.insert_or_assign(key, {category, name, QString(), QString()});
  place_in_group(key, category);
}

void delete_sign(const QString& key) {
  edit_tables().signs.erase(key);
  // A key left in a group without its sign would make the loader refuse both sign tables at the
  // next start.
  for (SignGroup& group : edit_tables().sign_groups) group.keys.removeAll(key);
}

// The reference is to the live list, so later edits show through it.
const QStringList& names(NameList list) { return edit_names(list); }

void rename(NameList list, int at, const QString& name) {
  QStringList& table = edit_names(list);
  check_position(at, table.size());
  table[at] = name;
}

void add_name(NameList list, const QString& name) {
  check_room(edit_names(list).size() + 1);
  edit_names(list).append(name);
}

void delete_name(NameList list, int at) {
  QStringList& table = edit_names(list);
  check_position(at, table.size());
  table.removeAt(at);
}

void save_plan(std::size_t at, const Plan& plan) { edit_tables().plan_library.at(at) = plan; }

void add_plan(const Plan& plan) {
  check_room(qsizetype(PLAN_LIBRARY.size()) + 1);
  edit_tables().plan_library.push_back(plan);
}

void delete_plan(std::size_t at) {
  std::vector<Plan>& library = edit_tables().plan_library;
  // erase() does not check its position; a value too large for the signed type turns negative here
  // and is refused too.
  check_position(qsizetype(at), qsizetype(library.size()));
  library.erase(library.begin() + std::ptrdiff_t(at));
}

}  // namespace dictionary
