#pragma once
#include <QString>
#include <functional>

// The display-free rules of the detection panel's report column: how the
// copy of an attached report image is named.
namespace report_attachment {

// "report_{patient id}_{stamp}{extension}".
QString file_name(qint64 patient_id, const QString& stamp, const QString& extension);

// A name for a new copy in `dir` that no earlier upload holds: starting at
// the 14-digit `stamp`, the time moves on by one second while `taken` says
// the name is in use, so two uploads within one second keep both files.
QString unique_file_name(qint64 patient_id, const QString& stamp, const QString& extension,
                         const std::function<bool(const QString&)>& taken);

// The stored path of the patient's latest report image, or none.
std::optional<QString> latest_image(qint64 patient_id);

// Whether a report image row holds exactly this path.
bool is_registered(const QString& path);

// Registers an uploaded copy of the patient on `date`.
void register_image(qint64 patient_id, const QString& path, const QString& date);

// Removes the patient's rows of the path (a missing patient matches none).
void unregister_image(std::optional<qint64> patient_id, const QString& path);

}  // namespace report_attachment
