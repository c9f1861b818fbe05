#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/store/db.h"
#include "core/store/row_version.h"

// Correcting saved records with a trace: every amendment, void, restore,
// stop or reschedule keeps the row as it was (as JSON), the reason, who and
// when in record_amendments, in the same transaction as the change, and
// logs "修改记录". A voided row stays in its table with voided_at, voided_by
// and void_reason set; every reader of current records skips it.
//
// Every change names the version `seen` of the record, read when the form or
// action that asks for it was opened: a record changed since (on this
// workstation or another) is refused with store::RecordChanged and nothing
// is written.
namespace corrections {

enum class Kind { detection, plan, followup, efficacy, medication, checkin, adverse_reaction };

struct KindInfo {
  Kind kind;
  QString key;          // stored in record_amendments.kind: "detection"
  QString table;        // "detections"
  QString label;        // "检测记录"
  QString module;       // the work module whose permission amend and void need
  QStringList columns;  // the columns an amendment may write
  QStringList summary;  // the columns that tell a record apart in a list: its date and name
};

const KindInfo& info(Kind kind);
std::optional<Kind> kind_of(const QString& key);

// A correction refused: the message is shown to the user as it stands.
class CorrectionError : public std::runtime_error {
 public:
  explicit CorrectionError(const QString& message) : std::runtime_error(message.toStdString()) {}
  QString message() const { return QString::fromStdString(what()); }
};

// A correction refused for what was typed into it: a date that is no date,
// or one the record cannot have.
class InputError : public CorrectionError {
 public:
  using CorrectionError::CorrectionError;
};

using User = std::optional<store::Record>;

// Whether the user's role may restore a voided record: director or super administrator.
bool may_restore(const User& user);

// Writes the given columns (each must be one of the kind's columns) of a
// current record. The reason is required.
void amend_record(Kind kind, qint64 id, const store::RowVersion& seen, const QVariantMap& values, const QString& reason,
                  const User& user);
// Marks a current record void.
void void_record(Kind kind, qint64 id, const store::RowVersion& seen, const QString& reason, const User& user);
// Brings a voided record back; director or super administrator only.
void restore_record(Kind kind, qint64 id, const store::RowVersion& seen, const QString& reason, const User& user);

// Refuses (InputError) a stop date of the medication row that is no date,
// lies after today or before the medication's start: a stop to come would
// count as stopped at once.
void check_stop_date(const store::Record& medication, const QString& stop_date);
// Stops a current medication on a date check_stop_date takes, for a reason.
void stop_medication(qint64 medication_id, const store::RowVersion& seen, const QString& stop_date,
                     const QString& reason, const User& user);
// Takes back the stop of a medication stopped by mistake: it is current
// again, its stop date and reason kept in the history.
void undo_stop(qint64 medication_id, const store::RowVersion& seen, const QString& reason, const User& user);
// Gives a follow-up task that is not done a new due date; it becomes
// pending again (the overdue sweep marks it again once that date passes).
void reschedule_task(qint64 followup_id, const store::RowVersion& seen, const QString& due_date, const QString& reason,
                     const User& user);
// Marks an overdue task lost after failed call attempts (at least one),
// which moves it to the call-back list.
void mark_lost(qint64 followup_id, const store::RowVersion& seen, int attempts, const QString& notes, const User& user);

// The record as stored, when it exists and is not void.
std::optional<store::Record> current_row(Kind kind, qint64 id);

// The history of one record, newest first: ts, username, action, reason
// and old_row (the row before the change, as JSON).
store::Records history(Kind kind, qint64 id);

// One voided record as the restore list shows it.
struct VoidedRecord {
  Kind kind;
  qint64 id = 0;
  QString patient;  // "{name}({patient_no})"
  QString summary;  // the record's summary columns, blank-separated
  QString voided_at, voided_by, reason;
};
// Every voided record of every patient, the latest voided first.
std::vector<VoidedRecord> voided_records();

// "修改", "作废", "恢复", "停药", "撤销停药", "改期", "标记失访" for a stored action.
QString action_label(const QString& action);

}  // namespace corrections
