#pragma once
#include <QString>
#include <QStringList>

#include <vector>

#include "core/util/ordered_map.h"

// The dictionary: the vocabularies the clinic edits at run time. The
// diseases and their categories, the standard plan library, the
// medications, the physical-therapy and nursing items, the dermoscopic sign
// dictionary and its groups are one object for the whole run, holding the
// built-in contents from static initialisation on.
//
// Read it through the names below, at the moment of use: a widget that
// copied a table takes it afresh when it is shown. The names are read-only.
// The object changes only through the editor's edits (dictionary_logic.h)
// and through a snapshot applied or the built-in contents put back
// (dictionary_store.h); each table keeps its identity, only its contents
// change. Do not read them from another file's static initialiser.
// Everything runs on the GUI thread; there is no locking.
namespace dictionary {

// One standard treatment plan. `items` is free text: the built-in plans hold
// one line separated by "；", edited plans may hold several lines.
struct Plan {
  QString name;
  QString disease;  // a disease name
  QString stage;    // one of reference::STAGES
  QString items;
  bool operator==(const Plan&) const = default;
};

// One sign of the dictionary. The record is replaced as a whole when edited.
struct SignRecord {
  QString category;  // the name of the group that lists the sign
  QString name;      // shown on check boxes, in reports and the browser
  QString definition;
  QString typical_diseases;
  bool operator==(const SignRecord&) const = default;
};

// One group of signs: its name (a category) and its ordered keys.
struct SignGroup {
  QString name;
  QStringList keys;
  bool operator==(const SignGroup&) const = default;
};

// The whole dictionary, member by member in the order of its file.
struct Tables {
  QStringList disease_types;
  util::OrderedMap<QString> disease_category;
  QStringList medications;
  std::vector<Plan> plan_library;
  util::OrderedMap<SignRecord> signs;
  std::vector<SignGroup> sign_groups;
  QStringList physio_items;
  QStringList nursing_items;
  bool operator==(const Tables&) const = default;
};

// The built-in contents.
const Tables& builtin_tables();

// Disease names in display order (every disease drop-down, the dictionary
// list). No duplicates. The first entry is the disease of a plan newly added
// in the dictionary editor.
extern const QStringList& DISEASE_TYPES;

// Disease name -> category text ("非瘢痕性", "瘢痕性" or "感染相关"), in
// insertion order. A disease without an entry has the empty category. Keys
// need not be in DISEASE_TYPES and vice versa.
extern const util::OrderedMap<QString>& DISEASE_CATEGORY;

// The plan library in display order. Names may repeat.
extern const std::vector<Plan>& PLAN_LIBRARY;

// Medication names in order, no duplicates. This list IS the drug group of
// reference::PLAN_DETAIL_OPTIONS.
extern const QStringList& MEDICATIONS;

// The ready-made items of the groups "物理治疗" and "护理/养护", no duplicates.
extern const QStringList& PHYSIO_ITEMS;
extern const QStringList& NURSING_ITEMS;

// Sign key -> record, in insertion order (24 built in).
//
//     for (const auto& [key, sign] : dermoscopy::DERMOSCOPY_SIGNS) ...
//     if (const SignRecord* s = dermoscopy::DERMOSCOPY_SIGNS.find(key)) ...
extern const util::OrderedMap<SignRecord>& DERMOSCOPY_SIGNS;

// The groups in display order: "毛干形态" (8), "毛囊开口" (8), "皮面结构" (7),
// "毛细血管" (1) built in; keys move between groups and groups are appended
// as signs are edited.
extern const std::vector<SignGroup>& SIGN_GROUPS;

}  // namespace dictionary
