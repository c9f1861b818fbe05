/*
 * Chooses, row by row, between a picture's bytes in the database and its file in the image folder.
 * The list functions read hashes, and thumbnails where wanted, in batches up front, then answer in
 * the order of the rows given. Opening one picture reads its hash first, then tries the local
 * cache, then fetches the bytes, and caches them only once their SHA-256 matches. A row with an
 * empty picture_sha256 has no bytes to open on the server, which sends the reader to the image
 * folder.
 */
#include "core/store/picture_store.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringList>
#include <algorithm>
#include <future>

#include "core/store/files.h"
#include "core/store/paths.h"
#include "core/store/picture_cache.h"
#include "core/store/settings.h"

namespace store {
namespace {

// Names come from here, never from input.
QString table_name(PictureTable t) {
  return t == PictureTable::Images ? QStringLiteral("images") : QStringLiteral("report_images");
}

// How many ids one statement asks for.
constexpr size_t IDS_PER_STATEMENT = 500;

struct Stored {
  QByteArray thumbnail;
  QString sha256;
};

// The thumbnail and SHA-256 of the rows of one table, by id.
QHash<qint64, Stored> stored_of(PictureTable table, const std::vector<qint64>& ids, bool with_thumbnails) {
  QHash<qint64, Stored> out;
  // Slices the ids: 1200 of them go out as statements of 500, 500 and 200.
  for (size_t first = 0; first < ids.size(); first += IDS_PER_STATEMENT) {
    const size_t end = std::min(ids.size(), first + IDS_PER_STATEMENT);
    Params params;
    for (size_t i = first; i < end; ++i) params << ids[i];
    // The id is cast to text because query_bytes gives binary values and toLongLong reads digits.
    // NULL in the thumbnail's place keeps r[2] valid without fetching thumbnails.
    const QString sql = QStringLiteral("SELECT CAST(id AS TEXT), picture_sha256, %1 FROM %2 WHERE id IN (%3)")
                            .arg(with_thumbnails ? QStringLiteral("thumbnail") : QStringLiteral("NULL"),
                                 table_name(table), QStringList(params.size(), QStringLiteral("?")).join(u','));
    for (const QByteArrayList& r : query_bytes(sql, params))
      out.insert(r[0].toLongLong(), {r[2], QString::fromLatin1(r[1])});
  }
  return out;
}

QHash<qint64, Stored> stored_rows(const std::vector<PictureRow>& rows, PictureTable table, bool with_thumbnails) {
  std::vector<qint64> ids;
  for (const PictureRow& r : rows)
    if (r.table == table) ids.push_back(r.id);
  return ids.empty() ? QHash<qint64, Stored>() : stored_of(table, ids, with_thumbnails);
}

// What the database holds of the rows' pictures, each table read once;
// nothing off the server, where every picture is a file.
class StoredPictures {
 public:
  StoredPictures(const std::vector<PictureRow>& rows, bool with_thumbnails) {
    if (!pictures_in_database()) return;
    images_ = stored_rows(rows, PictureTable::Images, with_thumbnails);
    report_images_ = stored_rows(rows, PictureTable::ReportImages, with_thumbnails);
  }
  Stored of(const PictureRow& r) const {
    // An id that was not found gives an empty Stored, which callers take as "look for a file".
    return (r.table == PictureTable::Images ? images_ : report_images_).value(r.id);
  }

 private:
  QHash<qint64, Stored> images_, report_images_;
};

}  // namespace

PictureRow picture_row(PictureTable table, const Record& row) {
  return {table, row.integer(QStringLiteral("id")).value_or(0), row.integer(QStringLiteral("patient_id")).value_or(-1),
          row.text(QStringLiteral("image_path"))};
}

bool pictures_in_database() { return engine() == Engine::Postgres; }

PictureData read_upload(const QString& file, const ThumbnailMaker& thumbnail) {
  QFile in(file);
  if (!in.open(QIODevice::ReadOnly))
    throw FileError(QStringLiteral("%1: %2").arg(file, in.errorString()).toStdString());
  PictureData data;
  data.bytes = in.readAll();
  // readAll returns what it got even when reading fails midway; without this check a cut-off
  // picture would be stored under a hash that matches it.
  if (in.error() != QFileDevice::NoError)
    throw FileError(QStringLiteral("%1: %2").arg(file, in.errorString()).toStdString());
  if (thumbnail) data.thumbnail = thumbnail(data.bytes);
  return data;
}

void put_picture(Connection& c, PictureTable table, qint64 id, const PictureData& data) {
  if (data.empty() || !c.on_server()) return;
  // One UPDATE sets all three columns, so the hash and thumbnail stay in step with the bytes. The
  // row must exist already; an empty thumbnail is stored as NULL.
  c.execute(QStringLiteral("UPDATE %1 SET picture = ?, picture_sha256 = ?, thumbnail = ? WHERE id = ?")
                .arg(table_name(table)),
            {data.bytes, sha256_hex(data.bytes), data.thumbnail.isEmpty() ? QVariant() : QVariant(data.thumbnail), id});
}

std::vector<PictureSource> thumbnail_sources(const std::vector<PictureRow>& rows) {
  std::vector<PictureSource> out(rows.size());
  const StoredPictures stored(rows, true);
  for (size_t i = 0; i < rows.size(); ++i) {
    const PictureRow& r = rows[i];
    const Stored s = stored.of(r);
    if (!s.thumbnail.isEmpty()) {
      out[i].bytes = s.thumbnail;
    } else if (!s.sha256.isEmpty()) {
      // Unlike the batch read above, this queries the server for this row alone and may download
      // the full picture.
      out[i].file = picture_file(r);  // stored without a thumbnail: the picture itself
    } else {
      // A file, whose thumbnail the cache keeps once it is made.
      out[i].file = image_file(r.stored_path, r.patient_id);
      out[i].kept = thumbnail_entry(out[i].file);
    }
  }
  return out;
}

std::vector<bool> pictures_present(const std::vector<PictureRow>& rows) {
  std::vector<bool> out(rows.size());
  const StoredPictures stored(rows, false);
  for (size_t i = 0; i < rows.size(); ++i) {
    const PictureRow& r = rows[i];
    // A stored hash settles it without looking in the folder; the bytes themselves are not checked
    // here.
    out[i] = !stored.of(r).sha256.isEmpty() || !image_file(r.stored_path, r.patient_id).isEmpty();
  }
  return out;
}

QString open_picture(const PictureRow& row, const PictureOpener& open) {
  if (!pictures_in_database()) {
    const QString file = image_file(row.stored_path, row.patient_id);
    if (!file.isEmpty() && open) open(file, {});
    return file;
  }
  const QString table = table_name(row.table);
  // A damaged cache entry is dropped and the picture fetched again, once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Read anew on each attempt. A row that is gone or belongs to another patient counts as one
    // without a hash.
    const auto found =
        query_bytes(QStringLiteral("SELECT picture_sha256 FROM %1 WHERE id = ? AND patient_id = ?").arg(table),
                    {row.id, row.patient_id});
    const QString sha = found.empty() ? QString() : QString::fromLatin1(found.front()[0]);
    if (sha.isEmpty()) {
      // A row kept without bytes: the image folder's file, if this workstation has it.
      const QString file = image_file(row.stored_path, row.patient_id);
      if (!file.isEmpty() && open) open(file, {});
      return file;
    }
    // The hash becomes a file name in the cache, so its form is checked first.
    if (!is_sha256_hex(sha)) throw DbError(QStringLiteral("影像数据校验失败（id=%1）").arg(row.id).toStdString());
    QString file = cached_entry(sha);
    QByteArray bytes;
    if (!file.isEmpty()) {
      QFile f(file);
      if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    }
    if (bytes.isEmpty()) {
      // From here an empty `file` means the bytes came from the server, even if an unreadable or
      // empty cache entry exists.
      file.clear();
      const auto fetched = query_bytes(QStringLiteral("SELECT picture FROM %1 WHERE id = ?").arg(table), {row.id});
      if (fetched.empty()) return {};  // deleted since its hash was read
      bytes = fetched.front()[0];
    }
    // The check runs beside the decoding, which it decides on.
    std::future<QString> hash = std::async(std::launch::async, [&bytes] { return sha256_hex(bytes); });
    if (open) open({}, bytes);
    if (hash.get() == sha) return file.isEmpty() ? cache_picture(sha, bytes, picture_cache_bytes()) : touched(file);
    if (file.isEmpty()) throw DbError(QStringLiteral("影像数据校验失败（id=%1）").arg(row.id).toStdString());
    // With the entry gone, the second attempt misses the cache and fetches.
    QFile::remove(file);
  }
  // Reached when both attempts read a cache entry that failed its hash, for instance because it
  // could not be removed.
  throw DbError(QStringLiteral("影像数据校验失败（id=%1）").arg(row.id).toStdString());
}

QString picture_file(const PictureRow& row) { return open_picture(row, {}); }

}  // namespace store
