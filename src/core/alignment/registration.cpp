// Automatic registration with OpenCV, built only when OpenCV is found, as
// the module folivra_alignment.so that the program loads on first use
// (automatic.cpp).
#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "core/alignment/alignment.h"

namespace alignment {

namespace {

cv::Mat view_mat(const GreyView& v) {
  return cv::Mat(v.height, v.width, CV_8UC1, const_cast<std::uint8_t*>(v.data), static_cast<size_t>(v.stride));
}

// A copy no larger than WORK_SIDE on its longest side, and the factor it
// was shrunk by.
std::pair<cv::Mat, double> working_copy(const GreyView& v) {
  const cv::Mat m = view_mat(v);
  const double f = std::min(1.0, double(WORK_SIDE) / std::max(v.width, v.height));
  if (f >= 1.0) return {m, 1.0};
  cv::Mat out;
  cv::resize(m, out, cv::Size(), f, f, cv::INTER_AREA);
  return {out, f};
}

Homography from_mat(const cv::Mat& m) {
  Homography h;
  for (int i = 0; i < 9; ++i) h[static_cast<size_t>(i)] = m.at<double>(i / 3, i % 3) / m.at<double>(2, 2);
  return h;
}

cv::Mat to_mat(const Homography& h, int type) {
  cv::Mat m(3, 3, CV_64F);
  for (int i = 0; i < 9; ++i) m.at<double>(i / 3, i % 3) = h[static_cast<size_t>(i)];
  cv::Mat out;
  m.convertTo(out, type);
  return out;
}

double corner_shift(const Homography& a, const Homography& b, int w, int h) {
  double worst = 0;
  for (const QPointF p : {QPointF(0, 0), QPointF(w, 0), QPointF(w, h), QPointF(0, h)}) {
    const QPointF d = apply(a, p) - apply(b, p);
    worst = std::max(worst, std::hypot(d.x(), d.y()));
  }
  return worst;
}

// Refines `h` (second → first, working pixels) by ECC on half-size copies;
// the refinement is kept only when it converges near the start.
Homography refine(const cv::Mat& first, const cv::Mat& second, const Homography& h) {
  cv::Mat a, b;
  cv::resize(first, a, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
  cv::resize(second, b, cv::Size(), 0.5, 0.5, cv::INTER_AREA);
  const Homography half = compose(scaling(0.5, 0.5), compose(h, scaling(2, 2)));
  // ECC's warp takes the template's (first's) pixels to the input's (second's).
  const auto start = inverse(half);
  if (!start) return h;
  cv::Mat warp = to_mat(*start, CV_32F);
  try {
    cv::findTransformECC(a, b, warp, cv::MOTION_HOMOGRAPHY,
                         cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, 1e-5), cv::noArray(), 5);
  } catch (const cv::Exception&) {
    return h;  // did not converge
  }
  cv::Mat warp64;
  warp.convertTo(warp64, CV_64F);
  const auto refined_half = inverse(from_mat(warp64));
  if (!refined_half) return h;
  const Homography refined = compose(scaling(2, 2), compose(*refined_half, scaling(0.5, 0.5)));
  if (corner_shift(refined, h, second.cols, second.rows) > 8) return h;
  return refined;
}

Registration register_by_features(const GreyView& first_view, const GreyView& second_view) {
  Registration out;
  out.refusal = QString::fromUtf8(REFUSAL);
  if (!first_view.data || !second_view.data || first_view.width < 16 || first_view.height < 16 ||
      second_view.width < 16 || second_view.height < 16)
    return out;
  const auto [first, ff] = working_copy(first_view);
  const auto [second, fs] = working_copy(second_view);

  cv::Ptr<cv::ORB> orb = cv::ORB::create(4000);
  std::vector<cv::KeyPoint> k1, k2;
  cv::Mat d1, d2;
  orb->detectAndCompute(first, cv::noArray(), k1, d1);
  orb->detectAndCompute(second, cv::noArray(), k2, d2);
  if (k1.size() < 4 || k2.size() < 4) return out;

  // Matches that are each other's best (cross check) and clearly better
  // than the second best (ratio test).
  cv::BFMatcher matcher(cv::NORM_HAMMING);
  std::vector<std::vector<cv::DMatch>> forward;
  matcher.knnMatch(d2, d1, forward, 2);
  std::vector<cv::DMatch> backward;
  matcher.match(d1, d2, backward);
  std::vector<cv::Point2f> p1, p2;
  for (const auto& m : forward) {
    if (m.size() < 2 || m[0].distance > 0.8f * m[1].distance) continue;
    if (backward[static_cast<size_t>(m[0].trainIdx)].trainIdx != m[0].queryIdx) continue;
    p2.push_back(k2[static_cast<size_t>(m[0].queryIdx)].pt);
    p1.push_back(k1[static_cast<size_t>(m[0].trainIdx)].pt);
  }
  if (p1.size() < static_cast<size_t>(MIN_INLIERS)) return out;

  std::vector<unsigned char> mask;
  const cv::Mat hm = cv::findHomography(p2, p1, cv::RANSAC, 3.0, mask, 4000, 0.999);
  if (hm.empty()) return out;
  out.inliers = static_cast<int>(std::count(mask.begin(), mask.end(), 1));
  Homography h = from_mat(hm);
  if (out.inliers < MIN_INLIERS || !plausible(h, second.cols, second.rows)) return out;

  h = refine(first, second, h);
  // Back to the given pictures' pixels.
  h = compose(scaling(1 / ff, 1 / ff), compose(h, scaling(fs, fs)));
  if (!plausible(h, second_view.width, second_view.height)) return out;
  out.transform = h;
  out.refusal.clear();
  return out;
}

}  // namespace

}  // namespace alignment

// The module's entry, found by its name.
extern "C" void folivra_register_pair(const alignment::GreyView* first, const alignment::GreyView* second,
                                      alignment::Registration* out) {
  *out = alignment::register_by_features(*first, *second);
}
