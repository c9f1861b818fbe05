#pragma once
#include <QString>
#include <QStringList>

// Where Folivra keeps its files. FOLIVRA_HOME, when set, replaces the base
// folder (tests, portable installs); the data folder is always BASE/data.
namespace store {

QString base_dir();
QString data_dir();
QString db_path();
QString image_dir();
QString backup_dir();

// The folder the program's own modules lie in (modules.h): the
// executable's; the build folder for a program run from inside it (the
// tests and benchmarks, in folders below it).
QString module_dir();

// The extension of a chosen file, lower-cased with its dot, taken from the
// last dot of its base name (either separator ends a folder); empty when the
// base name has no dot. Archive and report image names end with it.
QString file_extension(const QString& path);

// Stored image paths (images.image_path, report_images.image_path) are only
// ever followed into the current image folder.
//
// The file a stored path of a patient's row names, for reading: the path
// itself when, with symlinks and ".." resolved, it lies inside the current
// image folder; otherwise the file of the same name in the image folder (a
// moved or restored data folder keeps its pictures). Either way the file's
// resolved name must be one of the patient's own (names_patient), so that a
// row of one patient never reaches another patient's file. Empty when there
// is no such file.
QString image_file(const QString& stored_path, qint64 patient_id);

// Whether an image folder file name is one the program gives the patient's
// files: "p{id}_…" (archive images) or "report_{id}_…" (report images).
bool names_patient(const QString& file_name, qint64 patient_id);

// Removes the file a stored path of the patient's row names (image_file),
// with the thumbnail the cache keeps of it (drop_thumbnail). A
// file that exists at the stored path outside the image folder is left
// alone: the answer is then LeftAlone, and the caller says so.
enum class ImageRemoval { Removed, Missing, LeftAlone };
ImageRemoval remove_image_file(const QString& stored_path, qint64 patient_id);

// The sentence added to a removal's message for files left alone; empty when
// there are none.
QString left_alone_text(const QStringList& paths);

// Creates a folder with its parents; every folder it creates is private to
// the owner (0700). False when it cannot.
bool make_private_dir(const QString& path);

}  // namespace store
