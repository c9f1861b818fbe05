/*
 * Builds two synthetic photos whose true alignment is known and measures how far an estimated
 * transform lies from it. One generator, seeded by the caller, feeds the draws of shape, change,
 * camera and exposure in turn, so adding, removing or moving a draw alters the later ones for the
 * same seed. The hair units are placed in a scene larger than the photos, the scene is rendered
 * once for each visit, and each photo is then sampled from its scene through a homography.
 */
#include "support/synthetic_scalp.h"

#include <cmath>
#include <numbers>
#include <opencv2/imgproc.hpp>
#include <random>
#include <vector>

namespace {

struct Hair {
  std::vector<cv::Point> points;
  int thickness;
  int shade;
};

struct Unit {
  cv::Point follicle;
  int radius;
  std::vector<Hair> hairs;
};

// u draws from [0, 1), so the casts give a radius of 2 to 4 and 1 to 3 hairs. The hairs of a unit
// share one flow direction and leave it by at most 0.6 radians.
Unit random_unit(std::mt19937& rng, cv::Size canvas) {
  std::uniform_real_distribution<double> u(0, 1);
  Unit unit;
  unit.follicle = {static_cast<int>(u(rng) * canvas.width), static_cast<int>(u(rng) * canvas.height)};
  unit.radius = 2 + static_cast<int>(u(rng) * 3);
  const int hairs = 1 + static_cast<int>(u(rng) * 3);
  const double flow = u(rng) * 2 * std::numbers::pi;
  for (int i = 0; i < hairs; ++i) {
    Hair h;
    double angle = flow + (u(rng) - 0.5) * 1.2;
    const double bend = (u(rng) - 0.5) * 0.08;
    const int length = 15 + static_cast<int>(u(rng) * 45);
    cv::Point2d p = unit.follicle;
    h.points.push_back(unit.follicle);
    // Walks the hair in steps of 3 pixels, turning by the same bend each time. A length of 20
    // gives 7 steps (s = 0 to 18) and so 8 points with the follicle. p stays in floating point, so
    // that rounding a point does not carry over to the next.
    for (int s = 0; s < length; s += 3) {
      p += cv::Point2d(3 * std::cos(angle), 3 * std::sin(angle));
      angle += bend;
      h.points.emplace_back(static_cast<int>(std::lround(p.x)), static_cast<int>(std::lround(p.y)));
    }
    h.thickness = 1 + static_cast<int>(u(rng) * 2.5);
    h.shade = 20 + static_cast<int>(u(rng) * 60);
    unit.hairs.push_back(std::move(h));
  }
  return unit;
}

cv::Mat render(const cv::Mat& skin, const std::vector<Unit>& units) {
  cv::Mat out = skin.clone();
  for (const Unit& unit : units) {
    for (const Hair& h : unit.hairs) cv::polylines(out, h.points, false, cv::Scalar(h.shade), h.thickness, cv::LINE_AA);
    cv::circle(out, unit.follicle, unit.radius, cv::Scalar(60), cv::FILLED, cv::LINE_AA);
  }
  return out;
}

// Smooth shading drawn at a sixteenth of the size, blurred and enlarged.
cv::Mat smooth_skin(std::mt19937& rng, cv::Size canvas) {
  std::uniform_real_distribution<double> u(0, 1);
  // Whole-number division: a canvas under 16 pixels on either side would leave nothing to draw on.
  const cv::Size small(canvas.width / 16, canvas.height / 16);
  cv::Mat skin(small, CV_8UC1, cv::Scalar(175));
  for (int i = 0; i < 30; ++i)
    cv::circle(skin, {static_cast<int>(u(rng) * small.width), static_cast<int>(u(rng) * small.height)},
               static_cast<int>(small.width * (0.05 + 0.15 * u(rng))), cv::Scalar(150 + 50 * u(rng)), cv::FILLED);
  cv::GaussianBlur(skin, skin, cv::Size(), small.width * 0.04);
  cv::resize(skin, skin, canvas, 0, 0, cv::INTER_CUBIC);
  return skin;
}

}  // namespace

ScalpPair synthetic_pair(unsigned seed, double changed, cv::Size size) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  const auto between = [&](double lo, double hi) { return lo + (hi - lo) * u(rng); };
  // The scene is larger than either photo, so that the moved camera still
  // sees scalp everywhere.
  const int margin = size.width / 3;
  const cv::Size canvas(size.width + 2 * margin, size.height + 2 * margin);
  const cv::Mat skin = smooth_skin(rng, canvas);
  // One unit for every 900 scene pixels: a 600 x 480 photo has a margin of 200, a 1000 x 880 scene
  // and 977 units.
  const int count = canvas.area() / 900;
  std::vector<Unit> before, after;
  for (int i = 0; i < count; ++i) before.push_back(random_unit(rng, canvas));
  // A replaced unit is drawn afresh at a new place. Kept units use up one draw too; `changed` 0
  // keeps them all and 1 replaces them all.
  for (const Unit& unit : before) after.push_back(u(rng) < changed ? random_unit(rng, canvas) : unit);

  // second → first: about the centre, rotated, scaled, tilted, shifted.
  const double angle = between(-12, 12) * std::numbers::pi / 180, scale = between(0.88, 1.12);
  const double cx = size.width / 2.0, cy = size.height / 2.0;
  const alignment::Homography rotate = {scale * std::cos(angle),
                                        -scale * std::sin(angle),
                                        0,
                                        scale * std::sin(angle),
                                        scale * std::cos(angle),
                                        0,
                                        0,
                                        0,
                                        1};
  // After centring, x runs to half the width, so each axis changes the perspective divisor by at
  // most 0.04.
  const alignment::Homography tilt = {
      1, 0, 0, 0, 1, 0, between(-0.08, 0.08) / size.width, between(-0.08, 0.08) / size.height, 1};
  const alignment::Homography to_centre = {1, 0, -cx, 0, 1, -cy, 0, 0, 1};
  const alignment::Homography back = {
      1, 0, cx + between(-0.05, 0.05) * size.width, 0, 1, cy + between(-0.05, 0.05) * size.height, 0, 0, 1};
  ScalpPair pair;
  pair.truth = alignment::compose(back, alignment::compose(rotate, alignment::compose(tilt, to_centre)));
  // Scales the matrix to end in 1. Element 8 is divided last, so the divisor holds for the eight
  // before it.
  for (double& v : pair.truth) v /= pair.truth[8];

  const alignment::Homography offset = {1, 0, double(margin), 0, 1, double(margin), 0, 0, 1};
  const auto warp = [&](const cv::Mat& scene, const alignment::Homography& h) {
    cv::Mat m(3, 3, CV_64F), out;
    for (int i = 0; i < 9; ++i) m.at<double>(i / 3, i % 3) = h[static_cast<size_t>(i)];
    // The matrix leads from photo pixel to scene pixel, which is what WARP_INVERSE_MAP expects;
    // without the flag OpenCV would invert it first.
    cv::warpPerspective(scene, out, m, size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REFLECT);
    return out;
  };
  pair.first = warp(render(skin, before), offset);
  // A second-photo pixel goes through truth to the first photo's coordinates, then by the margin
  // into the scene.
  pair.second = warp(render(skin, after), alignment::compose(offset, pair.truth));
  // Another exposure at the second visit; sensor noise in both.
  pair.second.convertTo(pair.second, -1, between(0.8, 1.2), between(-20, 20));
  for (cv::Mat* m : {&pair.first, &pair.second}) {
    // Signed 16 bits hold negative noise and sums beyond 255; the conversion back clamps to
    // 0..255.
    cv::Mat noise(size, CV_16SC1);
    cv::randn(noise, 0, 4);
    cv::Mat wide;
    m->convertTo(wide, CV_16SC1);
    wide += noise;
    wide.convertTo(*m, CV_8UC1);
  }
  return pair;
}

// Four corners determine a homography, so 0 means that both transforms agree everywhere.
double corner_error(const alignment::Homography& found, const alignment::Homography& truth, cv::Size size) {
  double worst = 0;
  for (const QPointF c :
       {QPointF(0, 0), QPointF(size.width, 0), QPointF(size.width, size.height), QPointF(0, size.height)}) {
    const QPointF d = alignment::apply(found, c) - alignment::apply(truth, c);
    worst = std::max(worst, std::hypot(d.x(), d.y()));
  }
  return worst;
}

// The row step is passed in bytes, so padded rows work; m must stay alive while the view is used.
alignment::GreyView grey_view(const cv::Mat& m) { return {m.data, m.cols, m.rows, static_cast<int>(m.step[0])}; }
