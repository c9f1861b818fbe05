/*
 * Keeps one row of image_alignments for a pair of image ids: the nine matrix elements, how they
 * were found, by whom and when. The pair is ordered, so (3, 5) and (5, 3) are separate entries.
 * save_alignment() replaces the row and then logs the action; load_alignment() turns the row back
 * into a struct.
 */
#include "core/alignment/alignment_store.h"

#include "core/store/clock.h"
#include "core/store/oplog.h"

namespace alignment {

namespace {

// These words are stored in the method column, and load_alignment() reads anything but the first
// as manual, so changing them alters how existing rows are read.
const QString METHOD_AUTOMATIC = QStringLiteral("automatic");
const QString METHOD_MANUAL = QStringLiteral("manual");

}  // namespace

std::optional<StoredAlignment> load_alignment(qint64 first_image_id, qint64 second_image_id) {
  const store::Records rows =
      store::query(QStringLiteral("SELECT m0, m1, m2, m3, m4, m5, m6, m7, m8, method, inliers, username, created_at "
                                  "FROM image_alignments WHERE first_image_id=? AND second_image_id=?"),
                   {first_image_id, second_image_id});
  if (rows.empty()) return std::nullopt;
  const store::Record& r = rows.front();
  StoredAlignment a;
  for (int i = 0; i < 9; ++i) {
    const auto v = r.real(QStringLiteral("m%1").arg(i));
    // One missing element makes the whole row count as no alignment.
    if (!v) return std::nullopt;
    a.transform[static_cast<size_t>(i)] = *v;
  }
  a.method = r.text(QStringLiteral("method")) == METHOD_AUTOMATIC ? Method::automatic : Method::manual;
  a.inliers = static_cast<int>(r.integer(QStringLiteral("inliers")).value_or(0));
  a.username = r.text(QStringLiteral("username"));
  a.created_at = r.text(QStringLiteral("created_at"));
  return a;
}

void save_alignment(qint64 first_image_id, qint64 second_image_id, const Homography& transform, Method method,
                    int inliers, const std::optional<store::Record>& user) {
  // Values are appended in the INSERT's column order: two ids, nine elements, then five more, 16
  // in all.
  store::Params params = {first_image_id, second_image_id};
  for (double v : transform) params.append(v);
  params.append(method == Method::automatic ? METHOD_AUTOMATIC : METHOD_MANUAL);
  params.append(inliers);
  params.append(user ? user->value(QStringLiteral("id")) : QVariant());
  params.append(user ? user->text(QStringLiteral("username")) : QStringLiteral("system"));
  params.append(store::now());
  // Delete and insert share one transaction, so the old row does not go without the new one.
  store::transaction([&](store::Connection& c) {
    c.execute(QStringLiteral("DELETE FROM image_alignments WHERE first_image_id=? AND second_image_id=?"),
              {first_image_id, second_image_id});
    c.execute(QStringLiteral("INSERT INTO image_alignments (first_image_id, second_image_id, m0, m1, m2, m3, m4, m5, "
                             "m6, m7, m8, method, inliers, user_id, username, created_at) "
                             "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
              params);
  });
  // Reached only after the transaction returned, so a save that throws is not logged.
  store::log_action(user, QStringLiteral("影像对齐"), QStringLiteral("影像"),
                    QStringLiteral("id=%1,%2 %3")
                        .arg(first_image_id)
                        .arg(second_image_id)
                        .arg(method == Method::automatic ? QStringLiteral("自动") : QStringLiteral("手动")));
}

}  // namespace alignment
