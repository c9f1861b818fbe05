#pragma once
#include <QString>
#include <functional>
#include <optional>

#include "core/store/picture_store.h"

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

// The patient's latest report image row, or none.
std::optional<store::PictureRow> latest_image(qint64 patient_id);

// Whether a report image row holds exactly this path.
bool is_registered(const QString& path);

// Registers an uploaded copy of the patient on `date`; on the server with
// the picture's bytes, in one transaction.
// Answers the row's id.
qint64 register_image(qint64 patient_id, const QString& path, const QString& date,
                      const store::PictureData& picture = {});

// Attaches the file `source` as the patient's report image on `date` and
// answers its row. On SQLite a copy under a name no earlier upload
// holds is written durably into the image folder (created first), readable
// by its owner only and with the source's modification time; on the server
// the bytes and their thumbnail go into the row under such a name. Throws std::runtime_error with the reason (nothing is registered
// then).
store::PictureRow attach_image(qint64 patient_id, const QString& source, const QString& date,
                               const store::ThumbnailMaker& thumbnail);

// Removes the patient's rows of the path (a missing patient matches none).
void unregister_image(std::optional<qint64> patient_id, const QString& path);

}  // namespace report_attachment
