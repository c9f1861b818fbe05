#pragma once
#include <QString>
#include <QStringList>

#include <optional>

#include "core/store/db.h"

// The operation-log entries of the dictionary editor, so that a changed
// opinion can be traced to the edit that changed it.
namespace dictionary {

// The side of a change on which the entry does not exist (an addition's
// before, a deletion's after).
inline const QString NO_ENTRY = QStringLiteral("（无）");

// The detail of one change: "{entry}：{before} → {after}".
QString change_detail(const QString& entry, const QString& before, const QString& after);

// Writes one entry with the action "字典修改", the table as the editor names
// it ("疾病分类", "征象分类", "药品", "治疗方案", "物理治疗", "护理养护") as the
// target, and change_detail() as the detail. Never fails towards its caller.
void log_change(const std::optional<store::Record>& user, const QString& table, const QString& entry,
                const QString& before, const QString& after);

// A record's texts as a JSON array on one line, as the dictionary file holds
// a sign: ["毛囊开口", "黑点征", …].
QString record_text(const QStringList& fields);

// The entry of a list whose rows are known by their position: "第 {n} 项",
// counted from 1.
QString position_entry(qsizetype at);

}  // namespace dictionary
