#pragma once
#include <opencv2/core.hpp>

#include "core/alignment/alignment.h"

// Synthetic scalp photos of one area at two visits: hair units (a follicle
// and one to three hairs) on smooth skin, the second photo taken with the
// camera moved by a known transform, a different exposure, sensor noise,
// and a share of the hair units changed.
struct ScalpPair {
  cv::Mat first;                // grey, 8 bit
  cv::Mat second;               // grey, 8 bit
  alignment::Homography truth;  // second → first
};

// `changed`: the share of hair units replaced between the visits (1 gives
// unrelated photos of the same kind). The same seed gives the same pair.
ScalpPair synthetic_pair(unsigned seed, double changed, cv::Size size);

// The largest distance, in the first photo's pixels, between where `found`
// and `truth` put the corners of a `size` second photo.
double corner_error(const alignment::Homography& found, const alignment::Homography& truth, cv::Size size);

// A grey view on a matrix.
alignment::GreyView grey_view(const cv::Mat& m);
