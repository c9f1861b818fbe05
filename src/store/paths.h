#pragma once
#include <QString>

// Where Folivra keeps its files. FOLIVRA_HOME, when set, replaces the base
// folder (tests, portable installs); the data folder is always BASE/data.
namespace store {

QString base_dir();
QString data_dir();
QString db_path();
QString image_dir();
QString backup_dir();

// The extension of a chosen file, lower-cased with its dot, taken from the
// last dot of its base name (either separator ends a folder); empty when the
// base name has no dot. Archive and report image names end with it.
QString file_extension(const QString& path);

}  // namespace store
