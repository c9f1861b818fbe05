/*
 * Reads settings from an ini file under the data folder, building the reader anew on each call.
 */
#include "store/settings.h"

#include <QSettings>

#include "store/paths.h"

namespace store {
namespace {

QString setting(const char* key, const char* fallback) {
  QSettings ini(data_dir() + QStringLiteral("/settings.ini"), QSettings::IniFormat);
  const QString value = ini.value(QString::fromLatin1(key)).toString();
  // A missing key and an empty value both give the fallback.
  return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

}  // namespace

QString initial_password() { return setting("INITIAL_PASSWORD", DEFAULT_INITIAL_PASSWORD); }
QString website_url() { return setting("WEBSITE_URL", DEFAULT_WEBSITE_URL); }

}  // namespace store
