/*
 * Turns the dictionary tables into one JSON snapshot and back, and keeps its text in a local file
 * or, under the Postgres engine, in numbered rows. On the way in, the text passes the size,
 * encoding and JSON checks, then each member its own form check, then signs and groups a joint
 * check, and only then are the tables assigned. g_version_held links the tables to a server row: a
 * save adds the number after it, a fetch looks for higher ones. Putting back the built-in tables
 * sets it to 0, so code that applies a server row records the number afterwards.
 */
#include "core/dictionary/dictionary_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/dictionary/dictionary_edit.h"
#include "core/store/clock.h"
#include "core/store/db.h"
#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/util/json_reader.h"

namespace dict_store {

using namespace Qt::Literals::StringLiterals;
using dictionary::Plan;
using dictionary::SignGroup;
using dictionary::SignRecord;
using util::OrderedMap;

// Matched exactly on loading: if a category is dropped or reworded here, a stored table that uses
// the old text is refused as a whole.
const QStringList SIGN_CATEGORIES = {u"毛干形态"_s, u"毛囊开口"_s, u"皮面结构"_s, u"毛细血管"_s};
const QStringList DISEASE_CATEGORIES = {u"非瘢痕性"_s, u"瘢痕性"_s, u"感染相关"_s};

namespace {

using Json = Snapshot;

QString text_of(const Json& value) { return QString::fromStdString(value.get_ref<const std::string&>()); }

Json json_list(const QStringList& texts) {
  Json out = Json::array();
  for (const QString& text : texts) out.push_back(text.toStdString());
  return out;
}

// ---- Form checks: each returns the member's contents, or nothing when the
// ---- member has the wrong form.

std::optional<QStringList> unique_texts(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  QStringList out;
  std::set<QString> seen;
  for (const Json& element : value) {
    if (!element.is_string()) return std::nullopt;
    const QString text = text_of(element);
    if (!seen.insert(text).second) return std::nullopt;
    out.append(text);
  }
  return out;
}

std::optional<OrderedMap<QString>> text_map(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  OrderedMap<QString> out;
  for (const auto& [key, element] : value.items()) {
    if (!element.is_string()) return std::nullopt;
    out.insert_or_assign(QString::fromStdString(key), text_of(element));
  }
  return out;
}

std::optional<std::vector<Plan>> plans(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<Plan> out;
  for (const Json& element : value) {
    if (!element.is_object()) return std::nullopt;
    Plan plan;
    // Pairs each JSON name with the plan field it fills, so one loop checks all four. A field of
    // the wrong type refuses the whole library, not just its plan.
    const std::pair<const char*, QString*> fields[] = {
        {"name", &plan.name}, {"disease", &plan.disease}, {"stage", &plan.stage}, {"items", &plan.items}};
    for (const auto& [member, field] : fields) {
      const auto it = element.find(member);
      if (it == element.end()) continue;
      if (!it->is_string()) return std::nullopt;
      *field = text_of(*it);
    }
    out.push_back(std::move(plan));
  }
  return out;
}

std::optional<OrderedMap<SignRecord>> signs(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  OrderedMap<SignRecord> out;
  for (const auto& [key, record] : value.items()) {
    // The four places are category, name, definition and typical diseases, in the order collect()
    // writes them; the record has no names to tell them apart.
    if (!record.is_array() || record.size() != 4) return std::nullopt;
    for (const Json& field : record)
      if (!field.is_string()) return std::nullopt;
    SignRecord sign{text_of(record[0]), text_of(record[1]), text_of(record[2]), text_of(record[3])};
    if (!SIGN_CATEGORIES.contains(sign.category)) return std::nullopt;
    out.insert_or_assign(QString::fromStdString(key), std::move(sign));
  }
  return out;
}

std::optional<std::vector<SignGroup>> sign_groups(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<SignGroup> out;
  std::set<QString> names;
  // Shared by all groups of the value, so a key repeated in another group is caught as well as one
  // repeated in its own.
  std::set<QString> keys;
  for (const Json& element : value) {
    if (!element.is_array() || element.size() != 2) return std::nullopt;
    const Json& name = element[0];
    const Json& members = element[1];
    if (!name.is_string() || !members.is_array()) return std::nullopt;
    SignGroup group{text_of(name), {}};
    if (!SIGN_CATEGORIES.contains(group.name) || !names.insert(group.name).second) return std::nullopt;
    for (const Json& key : members) {
      if (!key.is_string()) return std::nullopt;
      group.keys.append(text_of(key));
      if (!keys.insert(group.keys.back()).second) return std::nullopt;
    }
    out.push_back(std::move(group));
  }
  return out;
}

// Whether the sign dictionary and the groups keep the readers' promises:
// every group key is a sign, and every sign is listed in exactly one group,
// the one its category names.
bool consistent(const OrderedMap<SignRecord>& sign_table, const std::vector<SignGroup>& groups) {
  std::set<QString> placed;
  for (const SignGroup& group : groups) {
    for (const QString& key : group.keys) {
      const SignRecord* sign = sign_table.find(key);
      if (!sign || sign->category != group.name || !placed.insert(key).second) return false;
    }
  }
  // Every placed key is a distinct sign by now, so equal counts mean that no sign is left out:
  // with three signs and only two keys placed, 2 differs from 3 and the pair is refused.
  return static_cast<qsizetype>(placed.size()) == sign_table.size();
}

// How many entries a member holds; for the sign groups, their keys.
qsizetype entries_of(const char* name, const Json& value) {
  if (!value.is_structured()) return 0;
  qsizetype n = qsizetype(value.size());
  // Counted as group_entries() counts before an edit, so the editor and the loader agree on the
  // limit: four groups of ten keys make 44. Groups of the wrong form add no keys here;
  // sign_groups() refuses them.
  if (std::string_view(name) == "sign_groups" && value.is_array())
    for (const Json& group : value)
      if (group.is_array() && group.size() == 2 && group[1].is_array()) n += qsizetype(group[1].size());
  return n;
}

template <typename T>
std::optional<T> member(const Json& snapshot, const char* name, std::optional<T> (*check)(const Json&),
                        QStringList* too_many) {
  const auto it = snapshot.find(name);
  if (it == snapshot.end()) return std::nullopt;
  // The count comes before the form check, so an oversized table is never copied. An absent,
  // oversized or malformed member gives the same empty result; only the oversized one is named in
  // too_many.
  if (entries_of(name, *it) > MAX_TABLE_ENTRIES) {
    if (too_many) too_many->append(QString::fromLatin1(name));
    return std::nullopt;
  }
  return check(*it);
}

}  // namespace

QString dictionary_path() { return store::data_dir() + u"/dictionaries.json"_s; }

Snapshot collect() {
  Json snapshot = Json::object();
  // The ordered JSON type writes members in the order they are added, so the statements below fix
  // the order in the file.
  snapshot["disease_types"] = json_list(dictionary::DISEASE_TYPES);

  Json categories = Json::object();
  for (const auto& [disease, category] : dictionary::DISEASE_CATEGORY)
    categories[disease.toStdString()] = category.toStdString();
  snapshot["disease_category"] = std::move(categories);

  snapshot["medications"] = json_list(dictionary::MEDICATIONS);

  Json library = Json::array();
  for (const Plan& plan : dictionary::PLAN_LIBRARY) {
    Json record = Json::object();
    record["name"] = plan.name.toStdString();
    record["disease"] = plan.disease.toStdString();
    record["stage"] = plan.stage.toStdString();
    record["items"] = plan.items.toStdString();
    library.push_back(std::move(record));
  }
  snapshot["plan_library"] = std::move(library);

  Json sign_table = Json::object();
  for (const auto& [key, sign] : dictionary::DERMOSCOPY_SIGNS)
    sign_table[key.toStdString()] = json_list({sign.category, sign.name, sign.definition, sign.typical_diseases});
  snapshot["signs"] = std::move(sign_table);

  Json groups = Json::array();
  for (const SignGroup& group : dictionary::SIGN_GROUPS)
    groups.push_back(Json::array({group.name.toStdString(), json_list(group.keys)}));
  snapshot["sign_groups"] = std::move(groups);

  snapshot["physio"] = json_list(dictionary::PHYSIO_ITEMS);
  snapshot["nursing"] = json_list(dictionary::NURSING_ITEMS);
  return snapshot;
}

namespace {

void apply_bounded(const Snapshot& snapshot, QStringList* too_many) {
  if (!snapshot.is_object()) return;

  // Check everything first, so that nothing is half applied.
  const auto disease_types = member(snapshot, "disease_types", unique_texts, too_many);
  const auto disease_category = member(snapshot, "disease_category", text_map, too_many);
  const auto medications = member(snapshot, "medications", unique_texts, too_many);
  const auto plan_library = member(snapshot, "plan_library", plans, too_many);
  auto sign_table = member(snapshot, "signs", signs, too_many);
  auto groups = member(snapshot, "sign_groups", sign_groups, too_many);
  const auto physio = member(snapshot, "physio", unique_texts, too_many);
  const auto nursing = member(snapshot, "nursing", unique_texts, too_many);

  // For a member that is absent or refused, the table in use takes its place. A file with only
  // "signs" that adds a key therefore fails here, because no current group lists that key, and the
  // signs stay as they were.
  if (sign_table || groups) {
    const auto& next_signs = sign_table ? *sign_table : dictionary::DERMOSCOPY_SIGNS;
    const auto& next_groups = groups ? *groups : dictionary::SIGN_GROUPS;
    if (!consistent(next_signs, next_groups)) {
      sign_table.reset();
      groups.reset();
    }
  }

  // Every table keeps its identity: only its contents are replaced.
  dictionary::Tables& tables = dictionary::edit_tables();
  if (disease_types) tables.disease_types = *disease_types;
  if (disease_category) tables.disease_category = *disease_category;
  if (medications) tables.medications = *medications;
  if (plan_library) tables.plan_library = *plan_library;
  if (sign_table) tables.signs = *sign_table;
  if (groups) tables.sign_groups = *groups;
  if (physio) tables.physio_items = *physio;
  if (nursing) tables.nursing_items = *nursing;
  // The drug group is MEDICATIONS itself, so it already holds the new names.
}

}  // namespace

void apply(const Snapshot& snapshot) { apply_bounded(snapshot, nullptr); }

std::string to_text(const Snapshot& snapshot) { return snapshot.dump(2, ' ', /*ensure_ascii=*/false); }

namespace {

// The server's version the tables hold.
qint64 g_version_held = 0;

bool on_server() { return store::engine() == store::Engine::Postgres; }

// Adds the version after `held`, in one statement: only when no version
// after it exists yet (the newest may be far ahead of a workstation that
// held an old one), and only once when two workstations add it together
// (the version is the key).
void save_on_server(const std::string& text) {
  const qint64 next = g_version_held + 1;
  bool added = false;
  try {
    store::transaction([&](store::Connection& c) {
      // With version 7 held, next is 8: if a row 8 or a row 12 exists, nothing is inserted.
      // RETURNING gives a row back only for a real insert, so an empty result means another
      // workstation was first.
      added = !c.query(QStringLiteral("INSERT INTO dictionary_versions (version, content, saved_at) "
                                      "SELECT ?, ?, ? WHERE NOT EXISTS "
                                      "(SELECT 1 FROM dictionary_versions WHERE version >= ?) "
                                      "ON CONFLICT (version) DO NOTHING RETURNING version"),
                       {next, QString::fromStdString(text), store::now(), next})
                   .empty();
      // Runs in the same transaction as the insert, so old rows go only if the new one is in.
      // Adding version 60 removes 10 and below and leaves at most 11 to 60.
      if (added)
        c.execute(QStringLiteral("DELETE FROM dictionary_versions WHERE version <= ?"), {next - KEPT_VERSIONS});
    });
  } catch (const store::DbError& e) {
    throw SaveError(std::string("cannot save to the database server: ") + e.what());
  }
  // Thrown with g_version_held unchanged, so take_newer_version() still finds the row that got in
  // first.
  if (!added) throw SaveConflict("another workstation saved the dictionary first");
  g_version_held = next;
}

}  // namespace

qint64 version_held() { return g_version_held; }

void save(const Snapshot& snapshot) {
  const std::string text = to_text(snapshot);
  if (on_server()) {
    save_on_server(text);
    return;
  }
  const QString folder = store::data_dir();
  if (!store::make_private_dir(folder)) throw SaveError("cannot create the data folder " + folder.toStdString());
  try {
    store::write_file_durably(dictionary_path(), QByteArray::fromStdString(text));
  } catch (const store::FileError& e) {
    throw SaveError(std::string("cannot write ") + e.what());
  }
}

namespace {

// A file the loader refuses is kept under a name of its own before a save
// can overwrite it, and start-up says so on standard error.
void keep_rejected(const QString& path, const char* why) {
  const QString kept = path + u".rejected-"_s + store::compact_stamp();
  // QFile::rename() does not overwrite: if a file of that name exists, the refused one stays where
  // it is and the message says so.
  const bool moved = QFile::rename(path, kept);
  std::fprintf(
      stderr, "%s\n",
      (moved ? u"dictionary file %1 rejected (%2), kept as %3; the built-in dictionaries are used"_s
             : u"dictionary file %1 rejected (%2) and could not be kept as %3; the built-in dictionaries are used"_s)
          .arg(path, QString::fromUtf8(why), kept)
          .toLocal8Bit()
          .constData());
}

// A save writes a temporary file beside the dictionary file and renames it;
// a process killed in between leaves it (named by QSaveFile: the file's name,
// a dot and six letters or digits). No other process writes here while this
// one holds the data folder.
void remove_left_temporaries() {
  const QDir folder(store::data_dir());
  const QString prefix = QFileInfo(dictionary_path()).fileName() + u'.';
  // The six question marks match exactly six characters, so a kept
  // "dictionaries.json.rejected-..." file is not listed. Hidden files are asked for because the
  // filter leaves them out otherwise.
  for (const QString& name : folder.entryList({prefix + u"??????"_s}, QDir::Files | QDir::Hidden)) {
    const QStringView tail = QStringView(name).mid(prefix.size());
    // The pattern lets any character through; this keeps to ASCII letters and digits, so
    // "dictionaries.json.aB3x9Z" goes and "dictionaries.json.a-3x9Z" stays.
    if (std::all_of(tail.begin(), tail.end(), [](QChar c) { return c.isLetterOrNumber() && c.unicode() < 128; }))
      QFile::remove(folder.filePath(name));
  }
}

}  // namespace

namespace {

// The JSON object of a dictionary text, or why the loader refuses it.
const char* parse_text(const QByteArray& bytes, std::optional<Json>& parsed) {
  if (bytes.size() > MAX_FILE_BYTES) return "larger than 4 MiB";
  QStringDecoder utf8(QStringDecoder::Utf8);
  // The decoder works only when its result is converted to a QString, so this otherwise unused
  // text is what sets the error flag read next.
  [[maybe_unused]] const QString decoded = utf8(bytes);
  if (utf8.hasError()) return "not UTF-8";
  // May be filled even when a reason is returned, as for a JSON array; callers use it only after a
  // null result.
  parsed = util::read_json(std::string_view(bytes.constData(), size_t(bytes.size())));
  if (!parsed) return "not JSON";
  if (!parsed->is_object()) return "not a JSON object";
  return nullptr;
}

void report_too_many(const QString& source, const QStringList& too_many) {
  if (too_many.isEmpty()) return;
  std::fprintf(
      stderr, "%s\n",
      u"dictionary %1: %2 hold more than %3 entries and are left as they were"_s.arg(source, too_many.join(u", "_s))
          .arg(MAX_TABLE_ENTRIES)
          .toLocal8Bit()
          .constData());
}

}  // namespace

const char* apply_text(const QByteArray& bytes, QStringList* too_many) {
  std::optional<Json> parsed;
  if (const char* why = parse_text(bytes, parsed)) return why;
  apply_bounded(*parsed, too_many);
  return nullptr;
}

bool take_newer_version() {
  if (!on_server()) return false;
  // Each row is a complete snapshot, so only the highest is read: a workstation holding 3 when the
  // server is at 9 goes straight to 9.
  const store::Records newest = store::query(
      QStringLiteral(
          "SELECT version, content FROM dictionary_versions WHERE version > ? ORDER BY version DESC LIMIT 1"),
      {g_version_held});
  if (newest.empty()) return false;
  const qint64 version = newest.front().integer(u"version"_s).value_or(0);
  const QString source = u"version %1 on the database server"_s.arg(version);
  std::optional<Json> parsed;
  if (const char* why = parse_text(newest.front().text(u"content"_s).toUtf8(), parsed)) {
    std::fprintf(
        stderr, "%s\n",
        u"dictionary %1 rejected (%2); the dictionaries stay as they were"_s.arg(source, QString::fromUtf8(why))
            .toLocal8Bit()
            .constData());
  } else {
    QStringList too_many;
    // Members this version lacks or has in a wrong form then show the built-in contents, not what
    // an earlier version left there.
    reset_to_builtin();
    apply_bounded(*parsed, &too_many);
    report_too_many(source, too_many);
  }
  // Set after reset_to_builtin(), which puts it to 0, and for a refused version too, so the same
  // row is not fetched again and again.
  g_version_held = version;
  return true;
}

FileCopy copy_file_to_server() {
  QFile file(dictionary_path());
  if (!file.open(QIODevice::ReadOnly)) return FileCopy::no_file;
  std::optional<Json> parsed;
  if (parse_text(file.read(MAX_FILE_BYTES + 1), parsed)) return FileCopy::refused;
  // What a workstation would have shown: the file applied to the built-in
  // tables, its members of the wrong form left out.
  reset_to_builtin();
  apply_bounded(*parsed, nullptr);
  // Collected from the tables, not copied from the file, so unknown members are dropped and the
  // eight known ones are always present.
  const QString text = QString::fromStdString(to_text(collect()));
  // Of two workstations copying at once, one gets the row and the other server_has_one. The tables
  // hold the file's contents either way with version 0 held, so the next take_newer_version()
  // replaces them with the server's row.
  const bool added = !store::query(QStringLiteral("INSERT INTO dictionary_versions (version, content, saved_at) "
                                                  "SELECT 1, ?, ? WHERE NOT EXISTS (SELECT 1 FROM dictionary_versions) "
                                                  "ON CONFLICT (version) DO NOTHING RETURNING version"),
                                   {text, store::now()})
                          .empty();
  return added ? FileCopy::copied : FileCopy::server_has_one;
}

void load_and_apply() noexcept {
  try {
    if (on_server()) return;
    // Placed before the exists() test so that leftovers go even when there is no dictionary file.
    remove_left_temporaries();
    const QString path = dictionary_path();
    QFile file(path);
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) return;
    // One byte past the limit tells a file too large without reading it all.
    const QByteArray bytes = file.read(MAX_FILE_BYTES + 1);
    // Closed before keep_rejected() renames it; Windows can refuse to rename an open file.
    file.close();
    QStringList too_many;
    if (const char* why = apply_text(bytes, &too_many)) keep_rejected(path, why);
    report_too_many(u"file "_s + path, too_many);
  } catch (...) {
    // Start-up goes on with whatever the tables hold; apply() changes them
    // only after every check has passed, so they are never half written.
  }
}

Snapshot snapshot_and_save() {
  Snapshot snapshot = collect();
  // Nothing is rolled back when save() throws: the tables keep the edit, and the snapshot is not
  // returned.
  save(snapshot);
  return snapshot;
}

void reset_to_builtin() {
  dictionary::edit_tables() = dictionary::builtin_tables();
  // With 0 held, a save on a server that has versions ends in SaveConflict until
  // take_newer_version() has run.
  g_version_held = 0;
}

}  // namespace dict_store
