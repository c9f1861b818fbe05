/*
 * Looks up settings one key at a time. Each getter passes its key and default to setting(), which
 * opens settings.ini afresh, has parse_settings() turn the text into a map and picks the value
 * from it. Nothing is cached here, so an edit shows at the next call, and complaints about bad
 * lines go to stderr again on each read.
 */
#include "core/store/settings.h"

#include <QFile>
#include <cstdio>

#include "core/store/paths.h"

namespace store {
namespace {

// A key passed to setting() must be listed here too: parse_settings() drops the others, and the
// getter would then return its default.
const QStringList KEYS = {QStringLiteral("INITIAL_PASSWORD"), QStringLiteral("WEBSITE_URL"),
                          QStringLiteral("DATABASE_URL"), QStringLiteral("PICTURE_CACHE_MB")};

QString setting(const char* key, const char* fallback) {
  QFile file(data_dir() + QStringLiteral("/settings.ini"));
  if (!file.open(QIODevice::ReadOnly)) return QString::fromUtf8(fallback);
  QStringList complaints;
  const auto values = parse_settings(QString::fromUtf8(file.readAll()), &complaints);
  for (const QString& c : complaints)
    std::fprintf(stderr, "%s: %s\n", QFile::encodeName(file.fileName()).constData(), c.toUtf8().constData());
  // An absent key and one with nothing after its "=" both come out empty here, so either takes the
  // fallback.
  const QString value = values.value(QString::fromLatin1(key));
  return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

}  // namespace

QMap<QString, QString> parse_settings(const QString& text, QStringList* complaints) {
  QMap<QString, QString> out;
  QString body = text;
  if (body.startsWith(QChar(0xFEFF))) body.remove(0, 1);
  const QStringList lines = body.split(QLatin1Char('\n'));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';'))) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    const QString where = QStringLiteral("line %1").arg(i + 1);
    if (eq < 0) {
      if (complaints) complaints->append(where + QStringLiteral(" has no \"=\" and is ignored"));
      continue;
    }
    const QString key = line.left(eq).trimmed();
    if (!KEYS.contains(key)) {
      if (complaints) complaints->append(where + QStringLiteral(": unknown key \"%1\" is ignored").arg(key));
      continue;
    }
    out.insert(key, line.mid(eq + 1).trimmed());
  }
  return out;
}

QString initial_password() { return setting("INITIAL_PASSWORD", DEFAULT_INITIAL_PASSWORD); }
QString website_url() { return setting("WEBSITE_URL", DEFAULT_WEBSITE_URL); }
QString database_url() { return setting("DATABASE_URL", ""); }

qint64 picture_cache_bytes() {
  bool ok = false;
  // Empty or non-numeric text leaves ok false and so takes the default, while 0 is accepted as a
  // size of zero bytes.
  const qint64 mb = setting("PICTURE_CACHE_MB", "").toLongLong(&ok);
  return (ok && mb >= 0 ? mb : DEFAULT_PICTURE_CACHE_MB) * 1024 * 1024;
}

}  // namespace store
