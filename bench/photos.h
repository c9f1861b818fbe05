#pragma once
#include <QString>
#include <QStringList>

// Camera-like photos for the benchmarks: 4000 × 3000 pixels of smooth skin
// tones crossed by dark hairs, with the sensor noise of a real camera, so
// that a JPEG of one is 3–4 MB and decodes as slowly as a clinic's photo.
namespace bench {

// Writes `count` different photos as JPEG files named
// "{prefix}{two-digit index}.jpg" into `dir` (made when missing), in parallel,
// and returns their paths.
QStringList write_photos(const QString& dir, const QString& prefix, int count);

// The mean file size of the photos, in megabytes.
double mean_megabytes(const QStringList& paths);

// Removes the thumbnails the program keeps of its files in the cache of the
// data folder `data_dir`, so that every photo is shown as for the first
// time; answers how many went.
int drop_kept_thumbnails(const QString& data_dir);

}  // namespace bench
