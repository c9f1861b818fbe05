#include "core/dictionary/dictionary_logic.h"

#include "core/dictionary/dictionary_store.h"
#include "core/reference/reference_tables.h"

namespace dictionary {

namespace {

// Takes `key` out of every group and appends it to the group called
// `category`, which is appended first when missing.
void place_in_group(const QString& key, const QString& category) {
  for (dermoscopy::SignGroup& group : dermoscopy::SIGN_GROUPS) group.keys.removeAll(key);
  dermoscopy::SignGroup* group = dermoscopy::find_group(category);
  if (!group) {
    dermoscopy::SIGN_GROUPS.push_back({category, {}});
    group = &dermoscopy::SIGN_GROUPS.back();
  }
  group->keys.append(key);
}

}  // namespace

int find_trimmed(const QStringList& list, const QString& text, int skip) {
  const QString wanted = text.trimmed();
  for (int i = 0; i < list.size(); ++i)
    if (i != skip && list[i].trimmed() == wanted) return i;
  return -1;
}

bool is_sign_key(const QString& key) { return find_trimmed(dermoscopy::DERMOSCOPY_SIGNS.keys(), key) >= 0; }

void add_disease(const QString& name) {
  reference::DISEASE_TYPES.append(name);
  reference::DISEASE_CATEGORY.insert_or_assign(name, dict_store::DISEASE_CATEGORIES.first());
}

void delete_disease(const QString& name) {
  reference::DISEASE_TYPES.removeAll(name);
  reference::DISEASE_CATEGORY.erase(name);
}

void save_sign(const QString& key, const dermoscopy::SignRecord& record) {
  dermoscopy::DERMOSCOPY_SIGNS.insert_or_assign(key, record);
  place_in_group(key, record.category);
}

void add_sign(const QString& key, const QString& name) {
  const QString category = dict_store::SIGN_CATEGORIES.first();
  dermoscopy::DERMOSCOPY_SIGNS.insert_or_assign(key, {category, name, QString(), QString()});
  place_in_group(key, category);
}

void delete_sign(const QString& key) {
  dermoscopy::DERMOSCOPY_SIGNS.erase(key);
  for (dermoscopy::SignGroup& group : dermoscopy::SIGN_GROUPS) group.keys.removeAll(key);
}

}  // namespace dictionary
