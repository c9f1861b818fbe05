#pragma once
#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

// The data folders the program is started on, each made in a child process
// (so that the photo makers' threads and the store's state stay out of the
// driver) under `root`, and reused when the folder is there already.
namespace blackbox {

// Starts `program` with `args` on the data folder `home` (FOLIVRA_HOME), its
// output and errors appended to the file `log`; returns its process id.
pid_t start(const char* program, const std::vector<std::string>& args, const QString& home, const char* log);

// 10,000 patients, the newest with 40 camera photos of one visit.
QString login_home(const QString& root);
// `patients` patients without photos.
QString lists_home(const QString& root, int patients);
// One patient with five years of care (the timeline benchmark's: 60
// detections, 200 photos, 30 plans, 20 medications, 1,800 check-ins, 300
// diary entries) and 1,000 messages with the doctor.
QString care_home(const QString& root);

// 10,000 patients with 100,000 follow-up tasks over two years around today.
QString followup_home(const QString& root);
// 1,000 patients and 200 dermoscopic signs more in the dictionary file.
QString knowledge_home(const QString& root);

// Up to `count` of the archived photos of the data folder.
QStringList photos(const QString& home, int count);

}  // namespace blackbox
