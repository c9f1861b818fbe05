// Automatic registration on synthetic scalp pairs with a known transform.
#include <gtest/gtest.h>

#include "core/alignment/alignment.h"
#include "support/synthetic_scalp.h"

using namespace alignment;

namespace {

// Registers generated picture pairs whose true transform is known and measures the answer by its
// error at the picture corners. Each attempt ends either in a transform, which must be close to
// the truth, or in a refusal carrying the fixed REFUSAL text. A wrong transform therefore counts
// as worse than none.
const cv::Size SIZE(1200, 900);

TEST(Registration, AlignsPairsWithUpToAThirdOfTheHairChanged) {
  for (const double changed : {0.0, 0.15, 0.3}) {
    int within = 0;
    for (unsigned seed = 1; seed <= 10; ++seed) {
      const ScalpPair pair = synthetic_pair(seed, changed, SIZE);
      const Registration r = register_pair(grey_view(pair.first), grey_view(pair.second));
      const double error = r.transform ? corner_error(*r.transform, pair.truth, SIZE) : -1;
      if (r.transform && error <= 2) ++within;
      if (r.transform) {
        EXPECT_LE(error, 10) << "changed " << changed << " seed " << seed;
      } else {
        EXPECT_EQ(r.refusal.toStdString(), REFUSAL);
      }
    }
    // Nine of ten seeds must land within 2 px at each level of change. The tenth may be refused or
    // less exact, but an accepted error above 10 px still fails.
    EXPECT_GE(within, 9) << "changed " << changed;
  }
}

TEST(Registration, RefusesUnrelatedAndMostlyChangedPairsRatherThanMisalign) {
  int refused = 0;
  for (unsigned seed = 21; seed <= 30; ++seed) {
    const ScalpPair pair = synthetic_pair(seed, 0.6, SIZE);
    const Registration r = register_pair(grey_view(pair.first), grey_view(pair.second));
    if (r.transform) {
      EXPECT_LE(corner_error(*r.transform, pair.truth, SIZE), 10) << "seed " << seed;
    } else {
      ++refused;
    }
  }
  EXPECT_GT(refused, 0);
  for (unsigned seed = 41; seed <= 45; ++seed) {
    // The pictures registered come from seeds 100 apart, such as 41 and 141, so no true transform
    // links them.
    const ScalpPair a = synthetic_pair(seed, 0, SIZE), b = synthetic_pair(seed + 100, 0, SIZE);
    const Registration r = register_pair(grey_view(a.first), grey_view(b.second));
    EXPECT_FALSE(r.transform) << "seed " << seed;
    EXPECT_EQ(r.refusal.toStdString(), REFUSAL);
  }
}

TEST(Registration, LargePicturesAreWorkedOnShrunkAndAnsweredInTheirOwnPixels) {
  const cv::Size big(3000, 2250);
  const ScalpPair pair = synthetic_pair(7, 0.1, big);
  const Registration r = register_pair(grey_view(pair.first), grey_view(pair.second));
  ASSERT_TRUE(r.transform) << r.refusal.toStdString();
  EXPECT_LE(corner_error(*r.transform, pair.truth, big), 2 * 1.5);  // 2 px at the working size
}

}  // namespace
