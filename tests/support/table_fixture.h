#pragma once
#include <gtest/gtest.h>
#include <QString>
#include <QStringList>

#include <ostream>
#include <set>

#include "core/dermoscopy/knowledge_base.h"
#include "core/dictionary/dictionary_store.h"
#include "support/qt_printers.h"
#include "support/temp_home.h"

// The process-wide tables are put back to their built-in contents before and
// after every test, so that no test sees another's edits, whatever the order.
// Each test also gets its own empty data folder.
class TablesFixture : public TempHome {
 protected:
  void SetUp() override {
    TempHome::SetUp();
    dict_store::reset_to_builtin();
  }
  void TearDown() override {
    dict_store::reset_to_builtin();
    TempHome::TearDown();
  }
};

// What every reader of the sign tables relies on: every group key is a sign,
// every sign is in exactly one group and that group is named by its category,
// and group names are sign categories. Returns the first broken promise, or
// the empty text.
inline QString broken_sign_invariant() {
  std::set<QString> placed;
  std::set<QString> names;
  for (const auto& group : dermoscopy::SIGN_GROUPS) {
    if (!dict_store::SIGN_CATEGORIES.contains(group.name)) return "group name " + group.name;
    if (!names.insert(group.name).second) return "repeated group " + group.name;
    for (const QString& key : group.keys) {
      const dermoscopy::SignRecord* sign = dermoscopy::DERMOSCOPY_SIGNS.find(key);
      if (!sign) return "group key without sign " + key;
      if (sign->category != group.name) return "sign in the wrong group " + key;
      if (!placed.insert(key).second) return "sign listed twice " + key;
    }
  }
  for (const auto& [key, sign] : dermoscopy::DERMOSCOPY_SIGNS)
    if (!placed.count(key)) return "sign in no group " + key;
  return {};
}
