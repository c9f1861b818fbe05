/*
 * Turns one dictionary edit into the text of an operation-log entry and passes it on to the log.
 */
#include "core/dictionary/dictionary_changes.h"

#include <nlohmann/json.hpp>

#include "core/store/oplog.h"

namespace dictionary {

using namespace Qt::Literals::StringLiterals;

QString change_detail(const QString& entry, const QString& before, const QString& after) {
  // The three-argument arg() fills all places in one pass, so a "%2" typed into an entry stays as
  // it is.
  return u"%1：%2 → %3"_s.arg(entry, before, after);
}

void log_change(const std::optional<store::Record>& user, const QString& table, const QString& entry,
                const QString& before, const QString& after) {
  store::log_action(user, u"字典修改"_s, table, change_detail(entry, before, after));
}

QString record_text(const QStringList& fields) {
  // JSON texts joined by ", ", as sign records are written elsewhere.
  QStringList texts;
  // dump() quotes and escapes each text, so a quotation mark or line break inside one cannot split
  // the record.
  for (const QString& f : fields)
    texts << QString::fromStdString(
        nlohmann::ordered_json(f.toStdString()).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  return u"["_s + texts.join(u", "_s) + u"]"_s;
}

QString position_entry(qsizetype at) { return u"第 %1 项"_s.arg(at + 1); }

}  // namespace dictionary
