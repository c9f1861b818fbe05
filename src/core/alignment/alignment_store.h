#pragma once
#include <QString>
#include <optional>

#include "core/alignment/alignment.h"
#include "core/store/db.h"

// The kept transform of a pair of archived images, so that reopening the
// pair shows it aligned at once. A pair is kept once (the latest
// alignment); deleting either image deletes it.
namespace alignment {

enum class Method { automatic, manual };

struct StoredAlignment {
  Homography transform = IDENTITY;  // second → first
  Method method = Method::manual;
  int inliers = 0;  // automatic only
  QString username;
  QString created_at;
};

// The alignment kept for the pair, or none.
std::optional<StoredAlignment> load_alignment(qint64 first_image_id, qint64 second_image_id);

// Keeps the pair's alignment (replacing an earlier one) by `user`, at the
// store's current time, and logs "影像对齐". Throws store::DbError.
void save_alignment(qint64 first_image_id, qint64 second_image_id, const Homography& transform, Method method,
                    int inliers, const std::optional<store::Record>& user);

}  // namespace alignment
