#include <gtest/gtest.h>

#include <QByteArray>

#include "core/pictures/picture_rules.h"

using namespace pictures;

TEST(FitWithin, OneRuleForEveryBox) {
  struct Case {
    QSize image, box, shown;
  };
  const Case cases[] = {
      // Camera sizes into the comparison's box and a gallery thumbnail's
      // (a gallery 1000 pixels wide).
      {{4000, 3000}, {330, 300}, {330, 247}},
      {{4000, 3000}, {226, 170}, {226, 169}},
      {{4032, 3024}, {330, 300}, {330, 247}},
      {{4032, 3024}, {226, 170}, {226, 169}},
      {{6000, 4000}, {330, 300}, {330, 220}},
      {{6000, 4000}, {226, 170}, {226, 150}},
      {{3000, 4000}, {330, 300}, {225, 300}},
      {{3000, 4000}, {226, 170}, {127, 170}},
      {{1920, 1080}, {330, 300}, {330, 185}},
      {{1920, 1080}, {226, 170}, {226, 127}},
      // A product that is whole in exact arithmetic stays whole.
      {{4000, 3000}, {1280, 765}, {1020, 765}},
      {{1600, 1200}, {780, 700}, {780, 585}},
      {{100, 50}, {400, 400}, {100, 50}},  // never enlarged
      {{200, 100}, {200, 100}, {200, 100}},
      {{333, 1000}, {100, 100}, {33, 100}},  // whole parts
      {{10000, 1}, {330, 300}, {330, 1}},    // at least 1
      {{0, 10}, {100, 100}, {}},
      {{100, 100}, {0, 100}, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(fit_within(c.image, c.box), c.shown)
        << c.image.width() << "x" << c.image.height() << " in " << c.box.width() << "x" << c.box.height();
}

TEST(DecodeReduction, LargestPowerOfTwoStillAtLeastTheTarget) {
  EXPECT_EQ(decode_reduction({1000, 750}, {100, 75}), 8);
  EXPECT_EQ(decode_reduction({1000, 750}, {300, 225}), 2);  // a quarter, 250, would be too small
  EXPECT_EQ(decode_reduction({1000, 750}, {250, 188}), 4);  // rounded up: 250 × 188 is enough
  EXPECT_EQ(decode_reduction({1000, 750}, {600, 450}), 1);
  EXPECT_EQ(decode_reduction({8000, 6000}, {10, 10}), 8);  // libjpeg reduces by at most 8
  EXPECT_EQ(decode_reduction({4000, 3000}, {330, 247}), 8);
}

TEST(JpegComplete, OnlyAStreamThatReachesItsEndMarker) {
  const QByteArray soi("\xFF\xD8", 2), eoi("\xFF\xD9", 2);
  const QByteArray app0("\xFF\xE0\x00\x06JFIF", 8);
  const QByteArray sos("\xFF\xDA\x00\x04\x01\x00", 6);
  // Entropy-coded data with a stuffed FF, a restart marker and fill bytes.
  const QByteArray data("\x12\xFF\x00\x34\xFF\xD0\x56\xFF\xFF", 9);
  const QByteArray dht("\xFF\xC4\x00\x03\x00", 5);
  const QByteArray whole = soi + app0 + sos + data + eoi;
  const struct {
    const char* what;
    QByteArray bytes;
    bool complete;
  } cases[] = {
      {"whole", whole, true},
      {"progressive: two scans with a table between", soi + app0 + sos + data + dht + sos + data + eoi, true},
      {"bytes appended after the end (a phone's trailer)", whole + QByteArray("ftypmp42", 8), true},
      {"cut inside the scan", soi + app0 + sos + data.left(4), false},
      {"cut before the end marker", soi + app0 + sos + data, false},
      {"cut inside a segment", soi + app0.left(5), false},
      {"no start marker", app0 + sos + data + eoi, false},
      {"empty", QByteArray(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(jpeg_complete(c.bytes), c.complete) << c.what;
}
