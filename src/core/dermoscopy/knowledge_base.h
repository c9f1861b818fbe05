#pragma once
#include <QString>
#include <QStringList>

#include <vector>

#include "core/dictionary/dictionary_tables.h"
#include "core/util/ordered_map.h"

// The dermoscopy knowledge base of the expert consensus on the dermoscopic
// diagnosis of hair diseases (《毛发疾病皮肤镜诊断专家共识》): the sign
// dictionary, the sign groups, the capillary vocabularies, the pull-test
// values and the disease profiles.
//
// The sign dictionary and the groups are the dictionary's
// (dictionary_tables.h), read here under their names at the moment of use;
// the other tables are fixed for the whole run. Do not read them from
// another file's static initialiser.
//
// What every reader may rely on:
//  1. every key listed in a group is a key of DERMOSCOPY_SIGNS, and every sign
//     record has its four texts;
//  2. every sign is listed in exactly one group, the one named by its category;
//  3. group names are among the four categories; the capillary group is found
//     by its name CAPILLARY_GROUP, never by its position;
//  4. the key "follicular_opening_lost", when ticked, marks a scarring visit;
//  5. the profiles, capillary vocabularies and pull-test values never change;
//  6. profile lists may name keys that are no longer signs (a user may delete
//     any sign): every reader of a profile list skips them (see known_keys()).
namespace dermoscopy {

using dictionary::DERMOSCOPY_SIGNS;
using dictionary::SIGN_GROUPS;
using dictionary::SignGroup;
using dictionary::SignRecord;

// The name of the capillary group, beside which the capillary drop-downs go.
inline const QString CAPILLARY_GROUP = QStringLiteral("毛细血管");

// The key that marks a scarring (permanent) alopecia.
inline const QString SCARRING_MARKER_KEY = QStringLiteral("follicular_opening_lost");

// The group called `name`, or nullptr. Valid until SIGN_GROUPS next changes.
const SignGroup* find_group(const QString& name);

// Fixed vocabularies.
extern const QStringList CAPILLARY_MORPHS;  // nine morphologies, "点状" ... "混合形态"
extern const QStringList CAPILLARY_ARRS;    // six arrangements, "弥漫性" ... "局灶性"
extern const QStringList PULL_TESTS;        // "未做" (the default), "阴性", "弱阳性", "阳性"

// The consensus picture of one disease. The key lists may name signs that
// were later deleted from the dictionary; filter them with known_keys().
struct DiseaseProfile {
  QString category;            // "非瘢痕性", "瘢痕性" or "感染相关"
  QStringList expected;        // signs commonly seen
  QStringList characteristic;  // specific signs; may repeat expected keys
  QStringList sensitivity;     // sensitive signs (reference only)
  QStringList activity;        // signs of active disease (reference only)
  QString rules;               // shown after "判别规则："
  QString differential;        // shown after "鉴别："
  QString reference;           // shown after "要点："
};

// Disease name -> profile, 14 profiles in the consensus order (browser order
// and the assessment's tie-breaking order). Fixed for the whole run.
extern const util::OrderedMap<DiseaseProfile> DISEASE_PROFILES;

// The keys of `keys` that are signs of the dictionary now, in their order.
QStringList known_keys(const QStringList& keys);

// The current display name of sign `key`, or the empty text when it is no
// longer a sign.
QString sign_name(const QString& key);

}  // namespace dermoscopy
