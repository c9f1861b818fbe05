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

}  // namespace store
