#pragma once
#include <QMap>
#include <QString>
#include <QStringList>

// The settings of the program, read from settings.ini in the data folder
// (plain KEY=value lines, keys INITIAL_PASSWORD, WEBSITE_URL, DATABASE_URL
// and PICTURE_CACHE_MB); defaults otherwise.
namespace store {

inline constexpr const char* DEFAULT_INITIAL_PASSWORD = "580746";
inline constexpr const char* DEFAULT_WEBSITE_URL = "https://www.karvelle.com";

QString initial_password();
QString website_url();
// The database server's libpq connection string (URI or keyword form);
// empty, the default, for the SQLite file in the data folder. The program
// never writes it, and a password is best kept out of it (~/.pgpass or
// PGPASSWORD).
QString database_url();

inline constexpr qint64 DEFAULT_PICTURE_CACHE_MB = 1024;
// How many bytes the local cache of full pictures fetched from the database
// server may hold (PICTURE_CACHE_MB, in mebibytes; 1024 when unset or not a
// whole number of at least 0).
qint64 picture_cache_bytes();

// Reads the text of a settings file: a value is everything after the first
// "=" of its line, trimmed; the key is what stands before it, trimmed. Blank
// lines and lines starting with "#" or ";" are comments. A line without "="
// or with an unknown key is skipped, and a sentence saying so (with its line
// number) is added to `complaints`. A later line wins over an earlier one.
QMap<QString, QString> parse_settings(const QString& text, QStringList* complaints);

}  // namespace store
