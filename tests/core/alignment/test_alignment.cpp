// Transforms from picked points, the plausibility rules, and the kept
// alignment of an image pair.
#include <gtest/gtest.h>

#include <cmath>

#include "core/alignment/alignment.h"
#include "core/alignment/alignment_store.h"
#include "core/archive/patient_records.h"
#include "core/store/db.h"
#include "core/store/oplog.h"
#include "support/temp_home.h"

using namespace alignment;

namespace {

// Checks transforms computed from point pairs, the accept-or-refuse verdict on fixed matrices, and
// the stored alignment of two images. The geometric tests push points through a known matrix with
// apply, hand both lists to from_points, and measure how far the answer strays from the known
// matrix as the largest pixel distance over a set of probe points; coefficients are not compared,
// since a small change in a tilt term can move a far corner a lot. The storage test runs on a
// database and needs a patient and image rows before it can save an alignment.
double worst_gap(const Homography& a, const Homography& b, const std::vector<QPointF>& probes) {
  double worst = 0;
  for (const QPointF& p : probes) {
    const QPointF d = apply(a, p) - apply(b, p);
    worst = std::max(worst, std::hypot(d.x(), d.y()));
  }
  return worst;
}

// The corners and centre of a 2000 × 1500 picture plus one irregular point. The picked points lie
// inside the frame, so the corners show errors that grow outwards.
const std::vector<QPointF> PROBES = {{0, 0}, {2000, 0}, {2000, 1500}, {0, 1500}, {1000, 750}, {317, 1203}};

TEST(FromPoints, FourExactPairsReproduceTheTransform) {
  const Homography cases[] = {
      IDENTITY,
      {1.05, -0.2, 40, 0.21, 1.04, -75, 0, 0, 1},              // rotated, scaled, shifted
      {0.93, 0.15, 120, -0.12, 0.97, 30, 3.5e-5, -2.8e-5, 1},  // tilted
      {1.1, 0.02, -300.5, 0.01, 0.9, 211.25, -4e-5, 6e-5, 1},
  };
  // No three of these lie on a line. Each pair gives two equations, so four pairs settle the eight
  // free entries of a homography whose last entry is 1, and only rounding error may remain.
  const std::vector<QPointF> picked = {{210, 180}, {1790, 240}, {1710, 1330}, {260, 1280}};
  for (const Homography& truth : cases) {
    std::vector<QPointF> target;
    for (const QPointF& p : picked) target.push_back(apply(truth, p));
    const auto found = from_points(picked, target);
    ASSERT_TRUE(found);
    EXPECT_LT(worst_gap(*found, truth, PROBES), 1e-6);
  }
}

TEST(FromPoints, ThreePairsGiveTheAffineTransformAndMoreAreFitted) {
  // The bottom row 0, 0, 1 leaves six unknowns, exactly what three pairs of x and y supply.
  const Homography affine = {0.98, -0.17, 55, 0.17, 0.98, -20, 0, 0, 1};
  const std::vector<QPointF> three = {{100, 100}, {1900, 300}, {900, 1400}};
  std::vector<QPointF> target;
  for (const QPointF& p : three) target.push_back(apply(affine, p));
  const auto found = from_points(three, target);
  ASSERT_TRUE(found);
  EXPECT_LT(worst_gap(*found, affine, PROBES), 1e-6);

  // Six pairs off by ±1 px: the fit stays within a few pixels everywhere.
  const Homography truth = {0.95, 0.1, 30, -0.08, 1.02, 10, 2e-5, 1e-5, 1};
  const std::vector<QPointF> six = {{100, 100}, {1900, 120}, {1850, 1400}, {150, 1350}, {1000, 700}, {600, 1100}};
  std::vector<QPointF> noisy;
  // The shifts differ in sign from point to point, (-1, 1) for i = 0 and (1, -1) for i = 1, so no
  // common translation can absorb them. Each point is off by about 1.4 px.
  for (size_t i = 0; i < six.size(); ++i)
    noisy.push_back(apply(truth, six[i]) + QPointF(i % 2 ? 1 : -1, i % 3 ? -1 : 1));
  const auto fitted = from_points(six, noisy);
  ASSERT_TRUE(fitted);
  EXPECT_LT(worst_gap(*fitted, truth, PROBES), 4);
}

TEST(FromPoints, RefusesTooFewCollinearOrRepeatedPoints) {
  // The second image's points come first in each row, matching the argument order of from_points.
  const struct {
    const char* what;
    std::vector<QPointF> second, first;
  } cases[] = {
      {"two pairs", {{0, 0}, {10, 0}}, {{0, 0}, {10, 0}}},
      {"unequal lists", {{0, 0}, {10, 0}, {0, 10}}, {{0, 0}, {10, 0}}},
      {"three on a line", {{0, 0}, {10, 10}, {20, 20}}, {{0, 0}, {10, 10}, {20, 20}}},
      {"one point four times", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
      {"four on a line", {{0, 0}, {10, 0}, {20, 0}, {30, 0}}, {{0, 0}, {10, 0}, {20, 0}, {30, 0}}},
  };
  for (const auto& c : cases) EXPECT_FALSE(from_points(c.second, c.first)) << c.what;
}

TEST(Plausible, ScaleShearAndFoldingAreRefused) {
  const struct {
    const char* what;
    Homography h;
    bool ok;
  } cases[] = {
      {"identity", IDENTITY, true},
      {"rotated 12 degrees, scaled 1.12", {1.0955, -0.2329, 150, 0.2329, 1.0955, -80, 0, 0, 1}, true},
      {"moderate tilt", {1, 0, 0, 0, 1, 0, 4e-5, -4e-5, 1}, true},
      {"scale 0.45", {0.45, 0, 0, 0, 0.45, 0, 0, 0, 1}, false},
      {"scale 2.2", {2.2, 0, 0, 0, 2.2, 0, 0, 0, 1}, false},
      {"strong shear", {1, 0.9, 0, 0, 1, 0, 0, 0, 1}, false},
      {"mirrored", {-1, 0, 2000, 0, 1, 0, 0, 0, 1}, true},
      {"corner behind the camera", {1, 0, 0, 0, 1, 0, -6e-4, 0, 1}, false},
      {"not finite", {NAN, 0, 0, 0, 1, 0, 0, 0, 1}, false},
  };
  // The verdict depends on the picture size as well as the matrix. In the "corner behind the
  // camera" row the divisor at x = 2000 is 1 - 6e-4 × 2000 = -0.2, while the moderate tilt keeps
  // it between 0.94 and 1.08 at the corners.
  for (const auto& c : cases) EXPECT_EQ(plausible(c.h, 2000, 1500), c.ok) << c.what;
}

using KeptAlignment = SeededHome;

TEST_F(KeptAlignment, IsReplacedReadBackLoggedAndGoesWithEitherImage) {
  const qint64 patient = store::execute("INSERT INTO patients (patient_no, name) VALUES ('M1', '甲')");
  for (int i = 0; i < 3; ++i) archive::add_image(patient, "2026-01-0" + QString::number(i + 1), "头皮", "x.jpg", "");
  const auto ids = store::query_integers("SELECT id FROM images ORDER BY id");
  const store::Record doctor = store::query("SELECT * FROM users WHERE username='doctor'").front();
  const Homography h = {1.01, -0.02, 12.5, 0.02, 0.99, -7.25, 1e-6, -2e-6, 1};

  EXPECT_FALSE(load_alignment(ids[0], ids[1]));
  save_alignment(ids[0], ids[1], IDENTITY, Method::manual, 0, doctor);
  // Saving the same ordered pair again must overwrite the identity saved just above. That is why
  // three saves leave two rows below but three log entries.
  save_alignment(ids[0], ids[1], h, Method::automatic, 412, doctor);
  save_alignment(ids[0], ids[2], h, Method::manual, 0, doctor);
  const auto kept = load_alignment(ids[0], ids[1]);
  ASSERT_TRUE(kept);
  // Compared exactly, so the stored form must give back every double unchanged, the 1e-6 tilt
  // terms included.
  EXPECT_EQ(kept->transform, h);
  EXPECT_EQ(kept->method, Method::automatic);
  EXPECT_EQ(kept->inliers, 412);
  EXPECT_EQ(kept->username, "doctor");
  EXPECT_FALSE(kept->created_at.isEmpty());
  EXPECT_FALSE(load_alignment(ids[1], ids[0]));  // a pair has an order
  EXPECT_EQ(store::query_integers("SELECT COUNT(*) FROM image_alignments")[0], 2);
  EXPECT_EQ(store::query_integers("SELECT COUNT(*) FROM operation_logs WHERE action='影像对齐'")[0], 3);

  // Deleting the second image of one pair and then the first of the other.
  archive::delete_image_row(ids[1]);
  EXPECT_FALSE(load_alignment(ids[0], ids[1]));
  EXPECT_TRUE(load_alignment(ids[0], ids[2]));
  // ids[0] is the first image of the pair still kept. Plain SQL bypasses the archive's own
  // deletion, so the alignment row can only go through the database's rules.
  store::execute("DELETE FROM images WHERE id=?", {ids[0]});  // the engine's cascade alone
  EXPECT_EQ(store::query_integers("SELECT COUNT(*) FROM image_alignments")[0], 0);
}

}  // namespace
