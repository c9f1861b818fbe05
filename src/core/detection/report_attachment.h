#pragma once
#include <QSize>
#include <QString>
#include <functional>
#include <optional>

// The display-free rules of the detection panel's report column: how the
// attached report image is fitted to its frame and how its copy is named.
namespace report_attachment {

// The size at which an iw × ih image is shown in a frame of fw × fh: shrunk
// to fit inside the frame less 12 pixels (but never below 40 × 40 bounds),
// never enlarged. None while the frame is not laid out (a side of 1 or less)
// or the image is empty.
std::optional<QSize> fit_size(int iw, int ih, int fw, int fh);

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
